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
SavedRegisters SwitchDisplayOff(DisplayMethod method);
// CRTC 11h, 07h, 10h, 11h from `saved`, the order in which the resident copy switches on too,
// but only while the retrace start still holds the switch-off's FFh; the caller holds
// interrupts off.
void RestoreVerticalSync(const SavedRegisters& saved);
void SwitchDisplayOn(DisplayMethod method, const SavedRegisters& saved);
