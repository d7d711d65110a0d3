// Installation of the resident copy, low or in an upper memory block.
#pragma once
#include "frontend/run.h"

[[noreturn]] void InstallResident(const OptionSet& options);
// Returns only on a VGA (display combination code 08h, active or alternate); elsewhere the run
// ends with the message and exit code 1, before any port is touched.
void RequireVga();
// "Power Saving will be activated after N minutes with no keypress", or N seconds; `lead` in
// place of the words before the number.
extern const char ActivatedAfter[];
void WriteTimeoutLine(uint16_t amount, bool inSeconds, const char* lead = ActivatedAfter);
// Inside a Windows DOS box the copy never switches the display off: installation and STATUS
// say so.
extern const char WindowsRunsLine[];
