// Immediate display switching through the CRT and attribute controllers.
#include "frontend/display.h"
#include "platform/farmem.h"

namespace {

constexpr uint16_t CrtcIndex = 0x3D4;
constexpr uint16_t CrtcData = 0x3D5;
constexpr uint16_t AttributeAddress = 0x3C0;

// Reading an input status register puts the attribute controller's flip-flop back to its
// address state, so the next write to 3C0h is taken as an address.
void WriteAttributeAddress(uint8_t value)
{
    InByte(0x3BA);
    InByte(0x3DA);
    OutByte(AttributeAddress, value);
}

// The vertical retrace start (CRTC 10h) of every standard VGA mode, by its vertical blank start
// (15h), which a switch-off leaves alone: 350 lines (modes 0Fh, 10h), 400 (the text modes, and the
// 200-line modes double-scanned) and 480 (11h, 12h). Bits 8 and 9 of both are the same there.
const uint8_t StandardRetraces[][2] = {{0x63, 0x83}, {0x96, 0x9C}, {0xE7, 0xEA}};

// Working timings for the mode that is set, from the registers that a switch-off leaves alone
// (`overflow` is 07h as it reads now): a standard mode's exactly as its mode set programs them,
// any other mode's a pulse where its blanking starts, outside the picture, which every monitor
// takes. The pulse lasts two lines, as in every standard mode.
SavedRegisters WorkingSync(uint8_t overflow)
{
    uint8_t start = ReadCrtc(0x15);
    for (const auto& r : StandardRetraces)
        if (r[0] == start) {
            start = r[1];
            break;
        }
    SavedRegisters s;
    // Blank start bit 8 (07h bit 3) and bit 9 (09h bit 5) as retrace start bits 8 and 9.
    s.Overflow = uint8_t((overflow & 0x7B) | (overflow & 0x08) >> 1 | (ReadCrtc(0x09) & 0x20) << 2);
    s.RetraceStart = start;
    s.RetraceEnd = uint8_t((ReadCrtc(0x11) & 0xF0) | ((start + 2) & 0x0F));
    return s;
}

}  // namespace

// Not inlined: a call is shorter than the two port accesses, and every sequence makes many.
__attribute__((noinline)) uint8_t ReadCrtc(uint8_t index)
{
    OutByte(CrtcIndex, index);
    return InByte(CrtcData);
}

__attribute__((noinline)) void WriteCrtc(uint8_t index, uint8_t value)
{
    OutByte(CrtcIndex, index);
    OutByte(CrtcData, value);
}

SavedRegisters SwitchDisplayOff(DisplayMethod method)
{
    SavedRegisters saved = {0, 0, 0, 0};
    DisableInterrupts();
    // What an earlier run left switched off is not saved as the picture to give back.
    ClearSwitchOff();
    if (method == MethodOff) {
        saved.ModeControl = ReadCrtc(0x17);
        WriteCrtc(0x17, saved.ModeControl & 0x7F);   // bit 7 drives both sync outputs
    } else if (method == MethodSuspend) {
        saved.Overflow = ReadCrtc(0x07);
        saved.RetraceStart = ReadCrtc(0x10);
        saved.RetraceEnd = ReadCrtc(0x11);
        // 11h bit 7 write-protects 00h-07h: clear it before 07h can take the retrace bits.
        WriteCrtc(0x11, 0x70);
        WriteCrtc(0x10, 0xFF);
        // Retrace start 3FFh lies beyond every scan line, so no vertical sync pulse comes.
        WriteCrtc(0x07, saved.Overflow | 0x84);
        WriteCrtc(0x11, saved.RetraceEnd & 0xF0);
    } else {
        WriteAttributeAddress(0x00);                  // palette address source off: picture blank
    }
    EnableInterrupts();
    return saved;
}

void RestoreVerticalSync(const SavedRegisters& saved)
{
    // A program that set a video mode since the switch-off has its own timings there now; no
    // mode puts the retrace start at FFh, so anything else is no longer ours to give back.
    if (ReadCrtc(0x10) != 0xFF)
        return;
    WriteCrtc(0x11, saved.RetraceEnd & 0x7F);   // 07h is write-protected until this bit is clear
    WriteCrtc(0x07, saved.Overflow);
    WriteCrtc(0x10, saved.RetraceStart);
    WriteCrtc(0x11, saved.RetraceEnd);
}

void ClearSwitchOff()
{
    // Saved values that were themselves a switch-off's (a copy that switched off over a dark
    // display) may just have gone back: they give way to the mode's working timings too.
    uint8_t overflow = ReadCrtc(0x07);
    if ((overflow & 0x84) == 0x84 && ReadCrtc(0x10) == 0xFF)
        RestoreVerticalSync(WorkingSync(overflow));
    uint8_t mode = ReadCrtc(0x17);
    if (!(mode & 0x80))
        WriteCrtc(0x17, mode | 0x80);
    // With the flip-flop at the address, 3C0h reads back the address register.
    InByte(0x3DA);
    if (!(InByte(AttributeAddress) & 0x20))
        WriteAttributeAddress(0x20);
}

void ShowPicture()
{
    DisableInterrupts();
    ClearSwitchOff();
    EnableInterrupts();
}

void SwitchDisplayOn(DisplayMethod method, const SavedRegisters& saved)
{
    DisableInterrupts();
    if (method == MethodOff) {
        WriteCrtc(0x17, saved.ModeControl);
    } else if (method == MethodSuspend) {
        RestoreVerticalSync(saved);
    } else {
        WriteAttributeAddress(0x20);
    }
    EnableInterrupts();
}
