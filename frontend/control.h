// Control of an installed copy: off, on, unload, its status, and new settings from a second
// installation.
#pragma once
#include <stdint.h>
#include "frontend/run.h"

[[noreturn]] void ControlResident(Action action);
// The block of the installed copy, 0 when there is none.
uint16_t FindResidentCopy();
// The template's timeout, hotkey and no-beep into the copy found, a fresh count, active.
[[noreturn]] void ChangeResidentSettings(uint16_t found);
// An active copy is held inactive (its block is returned, else 0) until LetCopyRun; a display
// that it holds off comes back first, and a tone it sounds ends.
uint16_t HoldCopyInactive();
void LetCopyRun(uint16_t block);
