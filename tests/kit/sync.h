// The CRTC registers that hold the vertical sync: what a copy saves at its switch-off and writes
// back at its switch-on, and what a mode set programs.
#pragma once

#include "pcsim/pc.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace lunivar {

// CRTC 07h (overflow), 10h (vertical retrace start) and 11h (vertical retrace end).
struct Sync {
    uint8_t overflow = 0, retraceStart = 0, retraceEnd = 0;
    bool operator==(const Sync& o) const
    {
        return overflow == o.overflow && retraceStart == o.retraceStart && retraceEnd == o.retraceEnd;
    }
};

// The timings of the text mode 3 and of the graphics mode 12h as the BIOS sets them.
constexpr Sync Mode3Sync = {0x1F, 0x9C, 0x8E};
constexpr Sync Mode12Sync = {0x3E, 0xEA, 0x8C};

Sync ReadSync(const pcsim::Pc& pc);

// As the BIOS programs them at a mode set: the protection of 00h-07h off first.
void SetSync(pcsim::Pc& pc, const Sync& s);

std::string Text(const Sync& s);
std::ostream& operator<<(std::ostream& os, const Sync& s);

}  // namespace lunivar
