// Immediate mode.
#include "frontend/immediate.h"
#include "frontend/display.h"
#include "frontend/startup.h"
#include "platform/console.h"

namespace {

DisplayMethod offMethod;
SavedRegisters offSaved;

// The break key ends the wait through the console; the picture must not stay dark then.
void RestoreBeforeBreak() { SwitchDisplayOn(offMethod, offSaved); }

}  // namespace

void RunImmediateMode(DisplayMethod method, bool noWait)
{
    offMethod = method;
    offSaved = SwitchDisplayOff(method);
    if (noWait)
        return;
    SetBreakAction(RestoreBeforeBreak);
    WaitForKey();
    SetBreakAction(nullptr);
    SwitchDisplayOn(method, offSaved);
}
