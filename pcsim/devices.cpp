// The I/O devices of the simulated PC: VGA CRT and attribute controllers, the timer's speaker
// channel and port 61h, the interrupt controller, and the keyboard controller's ports.
#include "pcsim/machine.h"

#include <cstdio>

namespace pcsim {

namespace {

// What the VGA BIOS programs for mode 3 (80x25 text, 400 lines). 11h = 8Eh keeps 00h-07h
// write-protected, as DOSBox and the IBM BIOS leave it.
const uint8_t Mode3Crtc[0x19] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
                                 0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
const uint8_t Mode3Attr[0x15] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
                                 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};

}  // namespace

void Machine::SetupDevices()
{
    for (int i = 0; i < 0x19; ++i)
        crtc[i] = Mode3Crtc[i];
    for (int i = 0; i < 0x15; ++i)
        attr[i] = Mode3Attr[i];
    attrAddress = 0x20;
    attrFlipData = false;
    miscOutput = 0x67;
}

void Machine::Trace(bool write, uint16_t port, uint8_t value)
{
    if (portTrace.size() >= 1000000)
        portTrace.erase(portTrace.begin(), portTrace.begin() + 500000);
    portTrace.push_back(PortAccess{write, port, value, FarPtr{Get(UC_X86_REG_CS), CurrentIp()}});
}

uint8_t Machine::PortIn(uint16_t port)
{
    uint8_t v = 0xFF;
    switch (port) {
    case 0x20: v = picInService; break;
    case 0x21: v = picMask; break;
    case 0x42: v = uint8_t(pitLowNext ? pitDivisor2 : pitDivisor2 >> 8); break;
    case 0x60: v = port60; break;
    case 0x61: v = port61; break;
    case 0x64: v = 0x1C; break;
    case 0x3C0: v = attrAddress; break;
    case 0x3C1: v = (attrAddress & 0x1F) < 0x15 ? attr[attrAddress & 0x1F] : 0; break;
    case 0x3CC: v = miscOutput; break;
    case 0x3D4: v = crtcIndex; break;
    case 0x3D5: v = crtcIndex < 0x19 ? crtc[crtcIndex] : 0; break;
    case 0x3BA:
    case 0x3DA:
        // Reading an input status register puts the attribute flip-flop back to "address".
        // Retrace and display-enable alternate so that programs waiting for either go on.
        attrFlipData = false;
        v = (statusToggle++ & 1) ? 0x09 : 0x00;
        break;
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
        if (value == 0x20) {
            ++eois;
            for (int i = 0; i < 8; ++i)
                if (picInService & (1 << i)) {
                    picInService &= uint8_t(~(1 << i));
                    break;
                }
        } else if ((value & 0xF8) == 0x60) {
            picInService &= uint8_t(~(1 << (value & 7)));
        }
        break;
    case 0x21: picMask = value; break;
    case 0x43:
        if ((value >> 6) == 2 && ((value >> 4) & 3) != 0) {
            pitAccess2 = (value >> 4) & 3;
            pitLowNext = true;
            pitCh2Programmed = false;
            UpdateTone();
        }
        break;
    case 0x42:
        if (pitAccess2 == 1) {
            pitDivisor2 = value;
            pitCh2Programmed = true;
        } else if (pitAccess2 == 2) {
            pitDivisor2 = uint16_t(value << 8);
            pitCh2Programmed = true;
        } else if (pitLowNext) {
            pitLatchCh2 = value;
            pitLowNext = false;
        } else {
            pitDivisor2 = uint16_t(pitLatchCh2 | (value << 8));
            pitLowNext = true;
            pitCh2Programmed = true;
        }
        UpdateTone();
        break;
    case 0x61:
        port61 = value;
        UpdateTone();
        break;
    case 0x60: {
        char b[64];
        snprintf(b, sizeof b, "keyboard command %02Xh written to port 60h is ignored", value);
        Note(b);
        break;
    }
    case 0x3C0:
        if (!attrFlipData)
            attrAddress = value & 0x3F;
        else if ((attrAddress & 0x1F) < 0x15)
            attr[attrAddress & 0x1F] = value;
        attrFlipData = !attrFlipData;
        break;
    case 0x3C2: miscOutput = value; break;
    case 0x3D4: crtcIndex = value; break;
    case 0x3D5:
        if (crtcIndex >= 0x19)
            break;
        if (crtcIndex <= 0x07 && (crtc[0x11] & 0x80)) {
            // Protected by 11h bit 7; only the line-compare bit 8 of 07h gets through.
            if (crtcIndex == 0x07)
                crtc[7] = uint8_t((crtc[7] & ~0x10) | (value & 0x10));
            break;
        }
        crtc[crtcIndex] = value;
        break;
    default: break;
    }
}

// The speaker sounds channel 2's square wave while the gate (bit 0) and the data bit (bit 1)
// of port 61h are both set and the channel has a divisor.
void Machine::UpdateTone()
{
    bool on = (port61 & 0x03) == 0x03 && pitCh2Programmed;
    Tone* current = !tones.empty() && tones.back().sounding ? &tones.back() : nullptr;
    if (current && (!on || current->divisor != pitDivisor2)) {
        current->lengthTicks = ticks - current->startTick;
        current->sounding = false;
        current = nullptr;
    }
    if (on && !current)
        tones.push_back(Tone{ticks, 0, pitDivisor2, true});
}

}  // namespace pcsim
