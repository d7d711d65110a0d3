// The simulated BIOS's pointing device: INT 15h C2xxh and the bytes or events that its INT 74h
// hands to the driver's handler.
#include "pcsim/bios.h"

#include "pcsim/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pcsim {

// INT 15h C2xxh as a PS/2 BIOS answers them: AH = 0 and carry clear, or carry set with AH = 01h
// (invalid function), 02h (invalid input) or 05h (no far call installed). Reset, initialise and
// disable stop the device from reporting; only an enabled device with a handler calls it.
void Bios::PointingService(Regs& r)
{
    auto answer = [&](uint8_t code) {
        r.setAh(code);
        m.SetCarry(r, code != 0);
    };
    if (m.profile.keyboard != KeyboardController::Ps2) {
        answer(0x86);  // no pointing-device port
        return;
    }
    switch (r.al()) {
    case 0x00:
        if (r.bh() > 1)
            return answer(0x01);
        if (r.bh() == 1 && !mouseDriver.segment && !mouseDriver.offset)
            return answer(0x05);
        mouseEnabled = r.bh() == 1;
        packet.clear();
        return answer(0);
    case 0x01:
        mouseEnabled = false;
        packet.clear();
        r.bx = 0x00AA;  // BH device ID 00h (a standard mouse), BL AAh (self-test passed)
        return answer(0);
    case 0x02: return answer(r.bh() <= 6 ? 0 : 0x02);  // sample rate 10-200 a second
    case 0x03: return answer(r.bh() <= 3 ? 0 : 0x02);  // 1-8 counts per millimetre
    case 0x04:
        r.setBh(0x00);
        return answer(0);
    case 0x05:
        if (r.bh() < 1 || r.bh() > 8)
            return answer(0x02);
        packetSize = r.bh();
        mouseEnabled = false;
        packet.clear();
        return answer(0);
    case 0x06:
        if (r.bh() == 0) {
            r.setBl(uint8_t(mouseEnabled ? 0x20 : 0));
            r.cx = uint16_t((r.cx & 0xFF00) | 0x02);  // 4 counts per millimetre
            r.setDl(100);                             // samples a second
        } else if (r.bh() > 2) {
            return answer(0x01);
        }
        return answer(0);
    case 0x07:
        mouseDriver = FarPtr{r.es, r.bx};
        m.mem.W16(Lin(RomSegment, m.rom[RomMouseDriver]), r.bx);
        m.mem.W16(Lin(RomSegment, uint16_t(m.rom[RomMouseDriver] + 2)), r.es);
        return answer(0);
    default: return answer(0x01);
    }
}

// A byte INT 74h read from port 60h. A packet begins with its sync bit (bit 3); once it is
// whole, an enabled device's handler gets its first three bytes.
bool Bios::MouseByte(Regs& r)
{
    uint8_t b = r.al();
    if (auxBytes.size() < 1000000)
        auxBytes.push_back(b);
    if (packet.empty() && !(b & 0x08))
        return false;
    packet.push_back(b);
    if (packet.size() < std::max<size_t>(packetSize, 3))
        return false;
    std::vector<uint8_t> p;
    p.swap(packet);
    return ToDriver(r, p.data());
}

// The emulator's INT 74h: the event its IRQ 12 was raised for, as a packet.
bool Bios::MouseEvent(Regs& r)
{
    if (mouseEvents.empty())
        return false;
    std::array<uint8_t, 3> e = mouseEvents.front();
    mouseEvents.pop_front();
    if (auxBytes.size() < 1000000)
        auxBytes.insert(auxBytes.end(), e.begin(), e.end());
    return ToDriver(r, e.data());
}

// The packet's words for the ROM to stack, when an enabled device has a handler to call.
bool Bios::ToDriver(Regs& r, const uint8_t* p)
{
    if (!mouseEnabled || (!mouseDriver.segment && !mouseDriver.offset))
        return false;
    r.bx = p[0];
    r.cx = p[1];
    r.dx = p[2];
    ++driverCalls;
    return true;
}

}  // namespace pcsim
