// The program's own resident template: the words that the parser, the installer and the
// controller read and write in it, and the writers that give them their values.
#pragma once
#include <stdint.h>
#include "frontend/vectors.h"
#include "platform/types.h"
#include "resident/image.h"

// Word `index` of HandlerTable: 0 keyboard entry, 1 timer entry, 2 and 3 their vector slots,
// 4 the mouse entry, 5 its slot.
inline uint16_t HandlerTableWord(uint8_t index)
{
    const uint8_t* t = ResidentImage + Image::HandlerTable + 2 * index;
    return uint16_t(t[0] | t[1] << 8);
}

// The entry and the far-jump slot of handler `i` in the order of the monitor's vectors:
// keyboard, timer, mouse
// (words 0, 1, 4 and 2, 3, 5).
inline uint16_t HandlerEntry(uint8_t i) { return HandlerTableWord(uint8_t(i + (i & 2))); }
inline uint16_t HandlerSlot(uint8_t i) { return HandlerTableWord(uint8_t(i + 2 + (i >> 1))); }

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

// The vector that the copy's far jump `place` leads to: offset, then segment, as a far pointer
// lies in memory.
inline void SetTemplateVector(uint8_t place, FarPointer found)
{
    __builtin_memcpy(ResidentImage + HandlerSlot(place), &found, sizeof found);
}
