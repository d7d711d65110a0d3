// The VGA of the simulated PC: the registers each mode sets, their ports, the retrace timed on
// the machine's clock, and what a DPMS monitor makes of the sync pulses.
#include "pcsim/vga.h"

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

const uint8_t Mode3Attr[0x15] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
                                 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};

}  // namespace

void Vga::SetMode(uint8_t mode)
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
bool Vga::VerticalSyncOn() const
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
uint8_t Vga::InputStatus(uint64_t clock) const
{
    const auto& c = crtc;
    bool clock28 = ((miscOutput >> 2) & 3) == 1;
    unsigned __int128 dotsPerSecond = clock28 ? 28322000u : 25175000u;
    unsigned dotsPerChar = clock28 ? 9 : 8;
    unsigned charsPerLine = c[0x00] + 5u;
    // characters drawn so far: clock * (seconds per instruction) * dots per second / dots per character
    unsigned __int128 chars = (unsigned __int128)clock * 65536 * dotsPerSecond /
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

uint8_t Vga::In(uint16_t port, uint64_t clock)
{
    switch (port) {
    case 0x3C0: return attrAddress;
    case 0x3C1: return (attrAddress & 0x1F) < 0x15 ? attr[attrAddress & 0x1F] : 0;
    case 0x3CC: return miscOutput;
    case 0x3D4: return crtcIndex;
    case 0x3D5: return crtcIndex < 0x19 ? crtc[crtcIndex] : 0;
    default:
        // Reading an input status register (3BAh, 3DAh) puts the attribute flip-flop back to "address".
        attrFlipData = false;
        return InputStatus(clock);
    }
}

void Vga::Out(uint16_t port, uint8_t value)
{
    switch (port) {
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

// A DPMS monitor reads the sync pulses: no vertical sync means suspend, no horizontal sync
// standby, neither of them off. Blanking keeps both and only darkens the picture.
Dpms Vga::Monitor() const
{
    const auto& c = crtc;
    bool syncsEnabled = c[0x17] & 0x80;
    bool vsync = VerticalSyncOn();
    bool hsync = syncsEnabled && c[0x04] <= unsigned(c[0x00]) + 5;
    if (!vsync && !hsync)
        return Dpms::Off;
    if (!vsync)
        return Dpms::Suspend;
    if (!hsync)
        return Dpms::Standby;
    if (!(attrAddress & 0x20))
        return Dpms::Blank;
    return Dpms::On;
}

}  // namespace pcsim
