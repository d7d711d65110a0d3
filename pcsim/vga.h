// The VGA of the simulated PC: the CRT and attribute controllers, the miscellaneous output
// register, and the retrace they time.
#pragma once

#include "pcsim/pc.h"

#include <array>
#include <cstdint>

namespace pcsim {

struct Vga {
    void SetMode(uint8_t mode);          // the registers as the VGA BIOS programs them
    uint8_t In(uint16_t port, uint64_t clock);
    void Out(uint16_t port, uint8_t value);
    bool VerticalSyncOn() const;
    uint8_t InputStatus(uint64_t clock) const;  // 3DAh/3BAh at this moment of the machine's clock
    Dpms Monitor() const;

    std::array<uint8_t, 0x19> crtc{};
    uint8_t crtcIndex = 0;
    std::array<uint8_t, 0x15> attr{};
    uint8_t attrAddress = 0x20;
    bool attrFlipData = false;           // the attribute controller's flip-flop: the next write is data
    uint8_t miscOutput = 0x67;
};

}  // namespace pcsim
