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

}  // namespace

uint8_t ReadCrtc(uint8_t index)
{
    OutByte(CrtcIndex, index);
    return InByte(CrtcData);
}

void WriteCrtc(uint8_t index, uint8_t value)
{
    OutByte(CrtcIndex, index);
    OutByte(CrtcData, value);
}

SavedRegisters SwitchDisplayOff(DisplayMethod method)
{
    SavedRegisters saved = {0, 0, 0, 0};
    DisableInterrupts();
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
