// The CRTC registers that hold the vertical sync: what a copy saves at its switch-off and writes
// back at its switch-on, and what a mode set programs.
#include "kit/sync.h"

#include <cstdio>

namespace lunivar {

Sync ReadSync(const pcsim::Pc& pc) { return Sync{pc.Crtc(0x07), pc.Crtc(0x10), pc.Crtc(0x11)}; }

void SetSync(pcsim::Pc& pc, const Sync& s)
{
    pc.SetCrtc(0x11, uint8_t(s.retraceEnd & 0x7F));   // protection off, so that 07h takes its value
    pc.SetCrtc(0x07, s.overflow);
    pc.SetCrtc(0x10, s.retraceStart);
    pc.SetCrtc(0x11, s.retraceEnd);
}

std::string Text(const Sync& s)
{
    char t[40];
    std::snprintf(t, sizeof t, "07h %02X 10h %02X 11h %02X", s.overflow, s.retraceStart, s.retraceEnd);
    return t;
}

std::ostream& operator<<(std::ostream& os, const Sync& s) { return os << Text(s); }

}  // namespace lunivar
