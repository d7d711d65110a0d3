// The run, from the console's start to the chosen action.
#include "frontend/arguments.h"
#include "frontend/startup.h"
#include "memory/xms.h"
#include "platform/console.h"
#include "platform/runtime.h"

extern "C" [[noreturn]] void LunivarMain()
{
    StartRuntime();
    ConsoleStart();
    StartUpChecks();
    XmsStartUp();
    if (StdoutIsRedirected())
        RedirectOutput();
    PrintBanner();
    ParseArguments();
    DispatchAction();
}
