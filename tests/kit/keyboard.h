// The keys the tests press and the BIOS data words that show what the BIOS made of them.
#pragma once

#include "pcsim/pc.h"

#include <cstdint>
#include <vector>

namespace lunivar {

// Make and break codes of the keys the tests press.
inline const std::vector<uint8_t> EnterKey = {0x1C, 0x9C};
inline const std::vector<uint8_t> F1Key = {0x3B, 0xBB};

// Scan codes (set 1) that the tests type.
namespace Scan {
constexpr uint8_t Release = 0x80;
constexpr uint8_t LeftCtrl = 0x1D;
constexpr uint8_t LeftShift = 0x2A;
constexpr uint8_t RightShift = 0x36;
constexpr uint8_t A = 0x1E;
constexpr uint8_t Space = 0x39;
constexpr uint8_t Enter = 0x1C;
constexpr uint8_t Extended = 0xE0;
}  // namespace Scan

// BIOS data area words that show whether the BIOS keyboard handler saw a byte.
constexpr uint16_t BiosData = 0x0040;
constexpr uint16_t KeyFlags = 0x0017;
constexpr uint16_t BufferHead = 0x001A;
constexpr uint16_t BufferTail = 0x001C;

inline bool KeyboardBufferEmpty(const pcsim::Pc& pc)
{
    return pc.PeekWord(BiosData, BufferHead) == pc.PeekWord(BiosData, BufferTail);
}

}  // namespace lunivar
