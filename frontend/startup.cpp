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
    "press any key to continue";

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

}  // namespace

void StartUpChecks()
{
    // The console writes through the BIOS only, so output already respects any video mode.
    if (CursorColumn() != 1)
        LineEnd();
    DosVersionInfo v = DosVersion();
    if (v.major < 3) {
        WriteText("This program needs DOS version 3.0 or higher\a\r\n(you are using version ");
        WriteNumber(v.major);
        WriteChar('.');
        WriteNumber(v.minor);
        WriteLine(")");
        EndRun(255);
    }
}

bool StdoutIsRedirected()
{
    uint16_t info;
    bool ok;
    DeviceInformation(1, info, ok);
    if (!ok)
        info = 0xFFFF;
    return (info & 0x82) != 0x82;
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

void WaitForKey(uint8_t shiftKeys)
{
    // A device such as a printer or a serial line shows the prompt before the wait, not after.
    FlushOutput();
    while (KeyAvailable())
        ReadKey();
    // Shift, Ctrl and Alt put nothing into the buffer: a press of one in `shiftKeys` during the
    // wait ends it too. Letting go of one that was held before does not.
    uint8_t held = BiosShiftFlags() & shiftKeys;
    while (!KeyAvailable()) {
        uint8_t now = BiosShiftFlags() & shiftKeys;
        if (now & ~held)
            break;
        held = now;
    }
    while (KeyAvailable())
        ReadKey();
}

void PrintHelp()
{
    WriteText(HelpPage1);
    WaitForKey(0);
    WriteChar('\r');
    ClearToEndOfLine();
    LineEnd();
    WriteText(HelpPage2);
    EndRun(0);
}
