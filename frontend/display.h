// The immediate display switch: three ways to put a VGA monitor into a power-saving state.
#pragma once
#include <stdint.h>
#include "frontend/run.h"

struct SavedRegisters {
    uint8_t Overflow;       // CRTC 07h
    uint8_t RetraceStart;   // CRTC 10h
    uint8_t RetraceEnd;     // CRTC 11h
    uint8_t ModeControl;    // CRTC 17h
};

uint8_t ReadCrtc(uint8_t index);
void WriteCrtc(uint8_t index, uint8_t value);
// Clears first whatever an earlier switch-off left, so what it saves is a working picture.
SavedRegisters SwitchDisplayOff(DisplayMethod method);
// CRTC 11h, 07h, 10h, 11h from `saved`, the order in which the resident copy switches on too,
// but only while the retrace start still holds the switch-off's FFh; the caller holds
// interrupts off, and clears what is left with ClearSwitchOff.
void RestoreVerticalSync(const SavedRegisters& saved);
// Whatever a switch-off of this program left (retrace start 3FFh, the syncs disabled, the
// picture blanked) is undone, the suspend with the mode's working timings; nothing else is
// touched. ClearSwitchOff for a caller that holds interrupts off, ShowPicture holds them itself.
void ClearSwitchOff();
void ShowPicture();
void SwitchDisplayOn(DisplayMethod method, const SavedRegisters& saved);
