// Start of a run: the checks, the output channel, the banner, the introduction and the help.
#pragma once
#include <stdint.h>

void StartUpChecks();
bool StdoutIsRedirected();
void PrintBanner();
void PrintIntroduction();
// Ends with exit code 0, or 4 after an argument error.
[[noreturn]] void PrintHelp(bool badArgument);
// Every key typed before is dropped; then a key ends the wait and is taken with any others, or
// a press of a Shift, Ctrl or Alt key whose bit in the BIOS flags `shiftKeys` names, or with
// `orInput` a character from DOS standard input where that is not the keyboard.
void WaitForKey(uint8_t shiftKeys, bool orInput = false);
