// The speaker of the simulated PC: the timer's channel 2 programmed through ports 43h and 42h,
// gated by port 61h, recorded as tones on the timer's ticks.
#include "pcsim/speaker.h"

namespace pcsim {

uint8_t Speaker::In(uint16_t port) const
{
    if (port == 0x42)
        return uint8_t(lowNext ? divisor : divisor >> 8);
    return port61;
}

void Speaker::Out(uint16_t port, uint8_t value, uint64_t ticks)
{
    switch (port) {
    case 0x43:
        if ((value >> 6) == 2 && ((value >> 4) & 3) != 0) {
            access = (value >> 4) & 3;
            lowNext = true;
            programmed = false;
            UpdateTone(ticks);
        }
        break;
    case 0x42:
        if (access == 1) {
            divisor = value;
            programmed = true;
        } else if (access == 2) {
            divisor = uint16_t(value << 8);
            programmed = true;
        } else if (lowNext) {
            latch = value;
            lowNext = false;
        } else {
            divisor = uint16_t(latch | (value << 8));
            lowNext = true;
            programmed = true;
        }
        UpdateTone(ticks);
        break;
    default:  // 61h
        port61 = value;
        UpdateTone(ticks);
        break;
    }
}

// The speaker sounds channel 2's square wave while the gate (bit 0) and the data bit (bit 1)
// of port 61h are both set and the channel has a divisor.
void Speaker::UpdateTone(uint64_t ticks)
{
    bool on = (port61 & 0x03) == 0x03 && programmed;
    Tone* current = !tones.empty() && tones.back().sounding ? &tones.back() : nullptr;
    if (current && (!on || current->divisor != divisor)) {
        current->lengthTicks = ticks - current->startTick;
        current->sounding = false;
        current = nullptr;
    }
    if (on && !current)
        tones.push_back(Tone{ticks, 0, divisor, true});
}

}  // namespace pcsim
