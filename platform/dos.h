// Thin wrappers over the DOS interrupt 21h functions the program relies on.
// Success is DOS's carry flag clear; calls that yield a segment report failure as 0.
#pragma once
#include "platform/types.h"

struct DosVersionInfo {
    uint8_t major;
    uint8_t minor;
};
DosVersionInfo DosVersion();                                    // 30h

FarPointer GetVector(uint8_t number);                           // 35h
void SetVector(uint8_t number, FarPointer handler);             // 25h

[[noreturn]] void KeepResident(uint8_t code, uint16_t paragraphs);  // 31h
[[noreturn]] void Terminate(uint8_t code);                      // 4Ch
[[noreturn]] void ExitThroughPsp();                             // INT 20h at PSP:0000, CS = PSP

uint16_t DosAllocate(uint16_t paragraphs);                      // 48h
void DosFree(uint16_t segment, bool& ok);                       // 49h

FarPointer ListOfLists();                                       // 52h

void GetAllocStrategy(uint16_t& strategy, bool& ok);            // 5800h
void SetAllocStrategy(uint8_t strategy, bool& ok);              // 5801h
void GetUmbLink(uint8_t& link, bool& ok);                       // 5802h
void SetUmbLink(uint8_t link, bool& ok);                        // 5803h

void DeviceInformation(uint16_t handle, uint16_t& info, bool& ok);  // 4400h
// Bytes written, or DOS's error code when ok is false.
uint16_t DosWrite(uint16_t handle, const void* data, uint16_t count, bool& ok);  // 40h
void DosClose(uint16_t handle);                                 // 3Eh
// A character from standard input if one is waiting, never a wait and never DOS's break check;
// false when none is (an exhausted file included).
bool DosInputReady();                                           // 06h, DL = FFh

// The PSP segment DOS started this program with.
extern "C" uint16_t ProgramPsp;
