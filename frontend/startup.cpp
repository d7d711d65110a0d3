// Start-up checks, banner, introduction, help pages and the key wait.
#include "frontend/startup.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/runtime.h"
#include "version.h"

namespace {

const char IntroductionText[] =
    "    No postal address: Lunivar is a community project.\r\n"
    "    Report problems on the Lunivar project's issue tracker.\r\n"
    "\r\n"
    "This screen saver switches VESA DPMS compatible computer monitors\r\n"
    "to power-saving suspend mode.\r\n"
    "\r\n"
    "WARNING: do not use this program if your monitor does not support\r\n"
    "DPMS (Display Power Management Signaling) or it might become damaged!\r\n"
    "\r\n";

#define HELP_PROMPT "press any key to continue"
const char HelpPage1[] =
    "Installation Syntax: Lunivar tX[s] [umb] [kXY] [nobeep]\r\n"
    "with:\r\n"
    "  tX     install and activate after X minutes\r\n"
    "  tXs    install and activate after X seconds (only for testing!)\r\n"
    "  umb    load into upper memory block if available\r\n"
    "  kXY    define XY as hotkey (A:Alt, C:Ctrl, L/R: left/right shift)\r\n"
    "         example: kcl will define ctrl + left-shift as hotkey\r\n"
    "  nobeep do not beep shortly before activating\r\n"
    "\r\n"
    "Example: Lunivar t15 umb klr\r\n"
    "\r\n"
    HELP_PROMPT;
const char* const Prompt = HelpPage1 + sizeof HelpPage1 - sizeof HELP_PROMPT;

const char HelpPage2[] =
    "command line use (does not stay resident)\r\n"
    "     Lunivar now         suspend mode (one sync signal off)\r\n"
    "     Lunivar now both    off mode     (both syncs off)\r\n"
    "     Lunivar now blank   blank mode   (only video signal off)\r\n"
    "\r\n"
    "mode change:\r\n"
    "     Lunivar off        de-activate memory resident copy\r\n"
    "     Lunivar on         activate    memory resident copy\r\n"
    "\r\n"
    "     Lunivar unload     unload from memory\r\n";

// Exit code of a run that reported a bad argument and then did nothing but show the help, so
// that a batch file learns that nothing was installed.
constexpr uint8_t ExitBadArguments = 4;

// The device information word of a handle; FFFFh, the console's bits, when DOS cannot say.
__attribute__((noinline)) uint16_t HandleInformation(uint16_t handle)
{
    uint16_t info;
    bool ok;
    DeviceInformation(handle, info, ok);
    return ok ? info : 0xFFFF;
}

// Bits 7 and 0: the console's own input device, the keyboard.
bool StdinIsKeyboard()
{
    return (HandleInformation(0) & 0x81) == 0x81;
}

}  // namespace

void StartUpChecks()
{
    // The console writes through the BIOS only, so output already respects any video mode.
    if (CursorColumn() != 1)
        LineEnd();
    DosVersionInfo v = DosVersion();
    if (v.major < 3) {
        WriteText("This program needs DOS version 3.0 or higher\a\r\n(you are using version ");
        // DOS 1 has no function 30h and leaves AL 0: its version is not known more closely.
        if (v.major) {
            WriteNumber(v.major);
            WriteChar('.');
            WriteNumber(v.minor);
        } else {
            WriteText("1.x");
        }
        WriteLine(")");
        EndRun(255);
    }
}

bool StdoutIsRedirected()
{
    return (HandleInformation(1) & 0x82) != 0x82;
}

void PrintBanner()
{
    LineEnd();
    HighIntensity();
    WriteText("LUNIVAR");
    NormalAttribute();
    WriteLine(", screen saver for power-saving monitors, version " LUNIVAR_VERSION);
    WriteLine("Copyright (C) 2026 the Lunivar developers; free software under the MIT licence.");
}

void PrintIntroduction()
{
    WriteText(IntroductionText);
}

void WaitForKey(uint8_t shiftKeys, bool orInput)
{
    // A device such as a printer or a serial line shows the prompt before the wait, not after.
    FlushOutput();
    while (KeyAvailable())
        ReadKey();
    // A character typed on a CTTY terminal or waiting in a file or pipe (ECHO.|LUNIVAR) answers
    // as well. It is not dropped beforehand as typed keys are: a file's were all there before.
    // An empty or exhausted input leaves the keyboard to end the wait.
    bool input = orInput && !StdinIsKeyboard();
    // Shift, Ctrl and Alt put nothing into the buffer: a press of one in `shiftKeys` during the
    // wait ends it too. Letting go of one that was held before does not.
    uint8_t held = BiosShiftFlags() & shiftKeys;
    while (!KeyAvailable()) {
        if (input && DosInputReady())
            break;
        uint8_t now = BiosShiftFlags() & shiftKeys;
        if (now & ~held)
            break;
        held = now;
    }
    while (KeyAvailable())
        ReadKey();
}

void PrintHelp(bool badArgument)
{
    WriteText(HelpPage1);
    // Sent to a file, NUL or a printer, the prompt would leave a wait that nobody sees: the
    // screen shows it too, and loses it again as the screen's own prompt would go.
    ShowOnScreen(Prompt);
    WaitForKey(0, true);
    WriteChar('\r');
    ScreenLineStart();
    ClearToEndOfLine();
    LineEnd();
    WriteText(HelpPage2);
    EndRun(badArgument ? ExitBadArguments : 0);
}
