// The interrupt controllers of the simulated PC: masks, in-service bits, priorities and EOIs.
#include "pcsim/pic.h"

namespace pcsim {

namespace {

// Lines of the slave controller (8-15) reach the master through IRQ 2.
int MasterLine(int line) { return line >= 8 ? 2 : line; }

// A non-specific EOI ends the highest-priority level in service; a specific one (60h + n) names it.
void EndOfInterrupt(uint8_t value, uint8_t& inService, int& count)
{
    if (value == 0x20) {
        ++count;
        for (int i = 0; i < 8; ++i)
            if (inService & (1 << i)) {
                inService &= uint8_t(~(1 << i));
                break;
            }
    } else if ((value & 0xF8) == 0x60) {
        inService &= uint8_t(~(1 << (value & 7)));
    }
}

}  // namespace

int Pic::Priority(int line) { return line >= 8 ? 32 + line - 8 : line < 2 ? line * 16 : (line + 1) * 16; }

bool Pic::Masked(int line) const
{
    return (mask & (1 << MasterLine(line))) || (line >= 8 && (slaveMask & (1 << (line - 8))));
}

int Pic::Blocking(int line) const
{
    uint8_t blocking = uint8_t(inService & ((1 << (MasterLine(line) + 1)) - 1));
    for (int in = 0; in < 8; ++in)
        if (blocking & (1 << in))
            return in;
    return -1;
}

void Pic::Accept(int line)
{
    inService |= uint8_t(1 << MasterLine(line));
    if (line >= 8)
        slaveInService |= uint8_t(1 << (line - 8));
}

void Pic::EndService(int line)
{
    inService &= uint8_t(~(1 << MasterLine(line)));
    if (line >= 8)
        slaveInService &= uint8_t(~(1 << (line - 8)));
}

uint8_t Pic::In(uint16_t port) const
{
    switch (port) {
    case 0x20: return inService;
    case 0x21: return mask;
    case 0xA0: return slaveInService;
    default: return slaveMask;  // A1h
    }
}

void Pic::Out(uint16_t port, uint8_t value)
{
    switch (port) {
    case 0x20: EndOfInterrupt(value, inService, eois); break;
    case 0x21: mask = value; break;
    case 0xA0: EndOfInterrupt(value, slaveInService, slaveEois); break;
    default: slaveMask = value; break;  // A1h
    }
}

}  // namespace pcsim
