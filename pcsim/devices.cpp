// The I/O ports of the simulated PC: each port to its device (interrupt controllers, timer and
// speaker, keyboard controller, VGA), with the trace of every access.
#include "pcsim/machine.h"

#include <cstdio>

namespace pcsim {

// Routes port reads and writes by port number to the interrupt controllers, the speaker and timer,
// the keyboard controller or the VGA, and keeps each access in portTrace with the CS:IP current at
// that moment. PortIn traces after the device has answered, because the entry holds the answer;
// PortOut traces before the device acts. A port without a case reads as FFh and ignores writes,
// but still leaves its trace entry.
void Machine::Trace(bool write, uint16_t port, uint8_t value)
{
    // Dropping the older half in one go, once a million entries are held, bounds the memory and
    // keeps the costly erase from the front rare.
    if (portTrace.size() >= 1000000)
        portTrace.erase(portTrace.begin(), portTrace.begin() + 500000);
    portTrace.push_back(PortAccess{write, port, value, FarPtr{Get(UC_X86_REG_CS), CurrentIp()}});
}

uint8_t Machine::PortIn(uint16_t port)
{
    uint8_t v = 0xFF;
    switch (port) {
    case 0x20:
    case 0x21:
    case 0xA0:
    case 0xA1: v = pic.In(port); break;
    case 0x42:
    case 0x61: v = speaker.In(port); break;
    case 0x60: v = kbc.ReadData(); break;
    case 0x64: v = kbc.Status(); break;
    case 0x3C0:
    case 0x3C1:
    case 0x3CC:
    case 0x3D4:
    case 0x3D5:
    case 0x3BA:
    case 0x3DA: v = vga.In(port, Clock()); break;
    default: break;
    }
    Trace(false, port, v);
    return v;
}

void Machine::PortOut(uint16_t port, uint8_t value)
{
    Trace(true, port, value);
    switch (port) {
    case 0x20:
    case 0x21:
    case 0xA0:
    case 0xA1: pic.Out(port, value); break;
    case 0x42:
    case 0x43:
    case 0x61: speaker.Out(port, value, ticks); break;
    case 0x60: {
        char b[64];
        snprintf(b, sizeof b, "keyboard command %02Xh written to port 60h is ignored", value);
        Note(b);
        break;
    }
    case 0x3C0:
    case 0x3C2:
    case 0x3D4:
    case 0x3D5: vga.Out(port, value); break;
    default: break;
    }
}

}  // namespace pcsim
