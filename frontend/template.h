// The program's own resident template: the words that the parser, the installer and the
// controller read and write in it, and the writers that give them their values.
#pragma once
#include <stdint.h>
#include "platform/types.h"
#include "resident/image.h"

// Word `index` of HandlerTable: 0 keyboard entry, 1 timer entry, 2 and 3 the vector slots.
inline uint16_t HandlerTableWord(uint8_t index)
{
    const uint8_t* t = ResidentImage + Image::HandlerTable + 2 * index;
    return uint16_t(t[0] | t[1] << 8);
}

// The hotkey's letters, as typed after "k", and their bits in HotkeyMask, which is the BIOS
// keyboard flag word at 0040h:0017h: left Alt and left Ctrl in its high byte, the Shift keys
// in its low byte.
inline constexpr char HotkeyLetters[4] = {'A', 'C', 'L', 'R'};
inline constexpr uint16_t HotkeyBits[4] = {0x0200, 0x0100, 0x0002, 0x0001};
constexpr uint16_t AnyHotkeyBit = 0x0303;

inline void WriteTemplateWord(uint16_t offset, uint16_t value)
{
    ResidentImage[offset] = uint8_t(value);
    ResidentImage[offset + 1] = uint8_t(value >> 8);
}

// What the parser reads into the template, and the installer captures there: a copy is the
// template as these left it.
inline void SetTemplateTimeout(uint16_t ticks) { WriteTemplateWord(Image::TimeoutTicks, ticks); }
inline void SetTemplateHotkey(uint16_t mask) { WriteTemplateWord(Image::HotkeyMask, mask); }
inline void SetTemplateNoBeep() { ResidentImage[Image::NoBeep] = 1; }
inline void SetTemplateLastKeyByte(uint8_t code) { ResidentImage[Image::LastKeyByte] = code; }

// The vectors that the copy's far jumps lead to: offset, then segment, in each slot, as a far
// pointer lies in memory.
inline void SetTemplateVectors(FarPointer keyboard, FarPointer timer)
{
    __builtin_memcpy(ResidentImage + HandlerTableWord(2), &keyboard, sizeof keyboard);
    __builtin_memcpy(ResidentImage + HandlerTableWord(3), &timer, sizeof timer);
}
