// The run, from the console's start to the chosen action: every action ends the run.
#include "frontend/arguments.h"
#include "frontend/control.h"
#include "frontend/immediate.h"
#include "frontend/install.h"
#include "frontend/startup.h"
#include "memory/xms.h"
#include "platform/console.h"
#include "platform/runtime.h"

namespace {

[[noreturn]] void DispatchAction(const Arguments& a)
{
    if (!a.AnyArgument || a.HelpAsked) {
        PrintIntroduction();
        if (a.HelpAsked)
            PrintHelp(a.BadArgument);
    }
    switch (a.ChosenAction) {
    case ActionHelp:
        PrintHelp(a.BadArgument);
    case ActionNow:
        RunImmediateMode(a.Options.Method, a.Options.NoWait);
        EndRun(0);
    case ActionInstall:
        InstallResident(a.Options);
    default:
        ControlResident(a.ChosenAction);
    }
}

}  // namespace

extern "C" [[noreturn]] void LunivarMain()
{
    StartRuntime();
    ConsoleStart();
    StartUpChecks();
    XmsStartUp();
    // Settled before PrintBanner, so the banner and all later text share one channel. The messages
    // of StartUpChecks come earlier and go to the screen.
    if (StdoutIsRedirected())
        RedirectOutput();
    PrintBanner();
    DispatchAction(ParseArguments());
}
