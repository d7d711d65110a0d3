// Start of a run: the checks, the output channel, the banner, the introduction and the help.
#pragma once
#include <stdint.h>

void StartUpChecks();
bool StdoutIsRedirected();
void PrintBanner();
void PrintIntroduction();
[[noreturn]] void PrintHelp();
// Every key typed before is dropped; then a key ends the wait and is taken with any others, or
// a press of a Shift, Ctrl or Alt key whose bit in the BIOS flags `shiftKeys` names.
void WaitForKey(uint8_t shiftKeys);
