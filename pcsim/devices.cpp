// The I/O devices of the simulated PC: VGA CRT and attribute controllers with the retrace they
// time, the timer's speaker channel and port 61h, the two interrupt controllers, and the
// keyboard controller (an 8042 with its auxiliary port).
#include "pcsim/machine.h"

#include <cstdio>

namespace pcsim {

namespace {

// What the VGA BIOS programs for mode 3 (80x25 text, 400 lines). 11h = 8Eh keeps 00h-07h
// write-protected, as DOSBox and the IBM BIOS leave it.
const uint8_t Mode3Crtc[0x19] = {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
                                 0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF};
// What the VGA BIOS programs for the graphics modes (IBM VGA values; DOSBox reads back the same
// 07h, 10h, 11h and 17h for mode 12h), and the miscellaneous output register with the dot clock.
const uint8_t Mode0DCrtc[0x19] = {0x2D, 0x27, 0x28, 0x90, 0x2B, 0x80, 0xBF, 0x1F, 0x00, 0xC0, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x14, 0x00, 0x96, 0xB9, 0xE3, 0xFF};
const uint8_t Mode0ECrtc[0x19] = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0xC1, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x00, 0x96, 0xB9, 0xE3, 0xFF};
const uint8_t Mode10Crtc[0x19] = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x40, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0x83, 0x85, 0x5D, 0x28, 0x0F, 0x63, 0xBA, 0xE3, 0xFF};
const uint8_t Mode12Crtc[0x19] = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF};
const uint8_t Mode13Crtc[0x19] = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF};

struct ModeTiming {
    const uint8_t* crtc;
    uint8_t misc;
};

// Text modes keep mode 3's timing (the 40-column ones differ only horizontally, which nothing here reads).
ModeTiming TimingOf(uint8_t mode)
{
    switch (mode) {
    case 0x0D: return {Mode0DCrtc, 0x63};
    case 0x0E: return {Mode0ECrtc, 0x63};
    case 0x0F:
    case 0x10: return {Mode10Crtc, 0xA3};
    case 0x11:
    case 0x12: return {Mode12Crtc, 0xE3};
    case 0x13: return {Mode13Crtc, 0x63};
    default: return {Mode3Crtc, 0x67};
    }
}

// A byte takes about a millisecond to come in over the keyboard's or the mouse's serial line.
constexpr uint64_t TransferTime = InstructionsPerSecond / 1000;

const uint8_t Mode3Attr[0x15] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
                                 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};

}  // namespace

void Machine::SetupDevices(uint8_t mode)
{
    ModeTiming t = TimingOf(mode);
    for (int i = 0; i < 0x19; ++i)
        crtc[i] = t.crtc[i];
    for (int i = 0; i < 0x15; ++i)
        attr[i] = Mode3Attr[i];
    attrAddress = 0x20;
    attrFlipData = false;
    miscOutput = t.misc;
}

// The vertical sync leaves the CRTC while the retrace starts within the frame and the
// controller runs; moved beyond the vertical total, it never comes (the suspend switch).
bool Machine::VerticalSyncOn() const
{
    const auto& c = crtc;
    unsigned verticalTotal = c[0x06] | ((c[0x07] & 0x01) << 8) | ((c[0x07] & 0x20) << 4);
    unsigned retraceStart = c[0x10] | ((c[0x07] & 0x04) << 6) | ((c[0x07] & 0x80) << 2);
    return (c[0x17] & 0x80) && retraceStart <= verticalTotal;
}

// Input status 1 as the beam moves on the machine's clock: the dot clock of the miscellaneous
// output register (25.175 or 28.322 MHz, 8 or 9 dots a character), CRTC 00h characters a line,
// the vertical total + 2 lines a frame. Bit 3 is set from the retrace start for as many lines
// as 11h's end value says, and only while the vertical sync is on; bit 0 while the display is
// not drawing (beyond the horizontal or the vertical display end).
uint8_t Machine::InputStatus() const
{
    const auto& c = crtc;
    bool clock28 = ((miscOutput >> 2) & 3) == 1;
    unsigned __int128 dotsPerSecond = clock28 ? 28322000u : 25175000u;
    unsigned dotsPerChar = clock28 ? 9 : 8;
    unsigned charsPerLine = c[0x00] + 5u;
    // characters drawn so far: clock * (seconds per instruction) * dots per second / dots per character
    unsigned __int128 chars = (unsigned __int128)Clock() * 65536 * dotsPerSecond /
                              ((unsigned __int128)InstructionsPerTick * 1193182 * dotsPerChar);
    unsigned verticalTotal = c[0x06] | ((c[0x07] & 0x01) << 8) | ((c[0x07] & 0x20) << 4);
    unsigned retraceStart = c[0x10] | ((c[0x07] & 0x04) << 6) | ((c[0x07] & 0x80) << 2);
    unsigned displayEnd = c[0x12] | ((c[0x07] & 0x02) << 7) | ((c[0x07] & 0x40) << 3);
    unsigned lines = verticalTotal + 2;
    unsigned column = unsigned(chars % charsPerLine);
    unsigned line = unsigned((chars / charsPerLine) % lines);
    unsigned retraceLength = ((c[0x11] & 0x0F) - (retraceStart & 0x0F)) & 0x0F;
    if (!retraceLength)
        retraceLength = 16;
    uint8_t v = 0;
    if (VerticalSyncOn() && line >= retraceStart && line < retraceStart + retraceLength)
        v |= 0x08;
    if (column > c[0x01] || line > displayEnd)
        v |= 0x01;
    return v;
}

uint8_t Machine::KbcStatus() const
{
    if (profile.keyboard == KeyboardController::Xt)
        return 0xFF;
    // System flag, command last written, keyboard not inhibited.
    return uint8_t(0x1C | (kbcFull ? 0x01 : 0) | (kbcFull && kbcAux ? 0x20 : 0));
}

// A byte whose IRQ is taken at this moment (Key(), KeyOnWait, Raise): a byte of the queue that
// waited in the buffer goes back in front of the queue, its request withdrawn.
void Machine::KbcLoad(uint8_t value, bool aux)
{
    if (kbcFull) {
        for (auto it = pendingIrqs.begin(); it != pendingIrqs.end(); ++it)
            if (it->controller) {
                pendingIrqs.erase(it);
                kbcQueue.push_front(QueuedByte{kbcOut, kbcAux});
                break;
            }
    }
    kbcOut = value;
    kbcAux = aux;
    kbcFull = true;
}

// Port 60h keeps the last byte; a read while it waits takes it out of the buffer. When its
// interrupt had not reached the CPU, the request goes with it: the handler never sees the byte.
uint8_t Machine::KbcReadData()
{
    if (!kbcFull)
        return kbcOut;
    kbcFull = false;
    kbcReadyAt = Clock() + TransferTime;
    bool stolen = false;
    for (auto it = pendingIrqs.begin(); it != pendingIrqs.end(); ++it)
        if (it->controller) {
            pendingIrqs.erase(it);
            stolen = true;
            break;
        }
    if (profile.keyboard != KeyboardController::Xt && kbcReads.size() < 1000000)
        kbcReads.push_back(ControllerRead{kbcOut, kbcAux ? Device::Aux : Device::Keyboard,
                                          FarPtr{Get(UC_X86_REG_CS), CurrentIp()}, stolen});
    return kbcOut;
}

bool Machine::KbcEnterNext()
{
    if (kbcFull || kbcQueue.empty() || Clock() < kbcReadyAt)
        return false;
    QueuedByte b = kbcQueue.front();
    kbcQueue.pop_front();
    kbcOut = b.value;
    kbcAux = b.aux;
    kbcFull = true;
    PendingIrq irq;
    irq.line = b.aux ? 12 : 1;
    irq.scan = b.value;
    irq.controller = true;
    pendingIrqs.push_back(irq);
    return true;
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
    case 0xA0: v = picInService2; break;
    case 0xA1: v = picMask2; break;
    case 0x42: v = uint8_t(pitLowNext ? pitDivisor2 : pitDivisor2 >> 8); break;
    case 0x60: v = KbcReadData(); break;
    case 0x61: v = port61; break;
    case 0x64: v = KbcStatus(); break;
    case 0x3C0: v = attrAddress; break;
    case 0x3C1: v = (attrAddress & 0x1F) < 0x15 ? attr[attrAddress & 0x1F] : 0; break;
    case 0x3CC: v = miscOutput; break;
    case 0x3D4: v = crtcIndex; break;
    case 0x3D5: v = crtcIndex < 0x19 ? crtc[crtcIndex] : 0; break;
    case 0x3BA:
    case 0x3DA:
        // Reading an input status register puts the attribute flip-flop back to "address".
        attrFlipData = false;
        v = InputStatus();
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
    case 0xA0:
        if (value == 0x20) {
            ++slaveEois;
            for (int i = 0; i < 8; ++i)
                if (picInService2 & (1 << i)) {
                    picInService2 &= uint8_t(~(1 << i));
                    break;
                }
        } else if ((value & 0xF8) == 0x60) {
            picInService2 &= uint8_t(~(1 << (value & 7)));
        }
        break;
    case 0xA1: picMask2 = value; break;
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
