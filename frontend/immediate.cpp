// Immediate mode.
#include "frontend/immediate.h"
#include "frontend/control.h"
#include "frontend/display.h"
#include "frontend/startup.h"
#include "platform/console.h"

namespace {

DisplayMethod offMethod;
SavedRegisters offSaved;
uint16_t heldCopy;

// The break key ends the wait through the console; the picture must not stay dark then.
void RestoreBeforeBreak()
{
    SwitchDisplayOn(offMethod, offSaved);
    LetCopyRun(heldCopy);
}

}  // namespace

void RunImmediateMode(DisplayMethod method, bool noWait)
{
    // An installed copy that switched off during the wait would save the registers already
    // dark as its own and write them back at its next activity: it sits the wait out.
    if (!noWait)
        heldCopy = HoldCopyInactive();
    offMethod = method;
    offSaved = SwitchDisplayOff(method);
    if (noWait)
        return;
    SetBreakAction(RestoreBeforeBreak);
    WaitForKey();
    SetBreakAction(nullptr);
    SwitchDisplayOn(method, offSaved);
    LetCopyRun(heldCopy);
}
