// Immediate mode.
#include "frontend/immediate.h"
#include "frontend/copy.h"
#include "frontend/display.h"
#include "frontend/install.h"
#include "frontend/startup.h"
#include "platform/console.h"
#include "platform/runtime.h"

namespace {

// The resident copy wakes on Shift, Ctrl and Alt alone, so they end the wait as well.
constexpr uint8_t AnyShiftKey = 0x0F;

DisplayMethod offMethod;
SavedRegisters offSaved;
uint16_t heldCopy;

// The break key ends the wait through the console, and a write that fails at the wait's flush
// ends it as a run-time error; the picture must not stay dark then, nor the copy held.
void RestoreBeforeExit()
{
    SwitchDisplayOn(offMethod, offSaved);
    LetCopyRun(heldCopy);
}

}  // namespace

void RunImmediateMode(DisplayMethod method, bool noWait)
{
    // An EGA's or CGA's CRTC cannot be read back, so the "restore" would write garbage, and the
    // fixed-frequency monitors of those cards must not lose their sync.
    RequireVga();
    if (noWait) {
        // An active copy takes the display over, so that its next key brings the picture back;
        // a switch-off of ours would stay until some run cleared it.
        if (!LeaveDisplayToCopy())
            SwitchDisplayOff(method);
        return;
    }
    // An installed copy that switched off during the wait would save the registers already
    // dark as its own and write them back at its next activity: it sits the wait out.
    heldCopy = HoldCopyInactive();
    offMethod = method;
    offSaved = SwitchDisplayOff(method);
    {
        ExitCleanupScope restore(RestoreBeforeExit);
        WaitForKey(AnyShiftKey);
    }
    SwitchDisplayOn(method, offSaved);
    LetCopyRun(heldCopy);
}
