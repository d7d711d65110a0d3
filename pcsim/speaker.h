// The speaker of the simulated PC: channel 2 of the timer, port 61h, and the tones they sound.
#pragma once

#include "pcsim/pc.h"

#include <cstdint>
#include <vector>

namespace pcsim {

struct Speaker {
    uint8_t In(uint16_t port) const;
    void Out(uint16_t port, uint8_t value, uint64_t ticks);  // `ticks`: the timer ticks so far

    uint8_t port61 = 0x30;
    uint16_t latch = 0;                  // the low byte of a divisor written in two halves
    uint16_t divisor = 0;
    bool programmed = false;
    bool lowNext = true;
    uint8_t access = 3;                  // 1 low byte only, 2 high byte only, 3 low then high
    std::vector<Tone> tones;

private:
    void UpdateTone(uint64_t ticks);
};

}  // namespace pcsim
