// The installed copy: the search that finds it by the running program's own template, and the
// changes that later runs make to it.
#include "frontend/copy.h"
#include "frontend/display.h"
#include "frontend/template.h"
#include "frontend/vectors.h"
#include "memory/mcb.h"
#include "memory/umblink.h"
#include "memory/xms.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/farmem.h"

namespace {

// Counts the differences, but answers whether the memory is a copy: fewer than the threshold.
bool CountImageMismatches(uint16_t owner)
{
    uint16_t differences = 0;
    for (uint16_t j = 0; j < ImageSize; ++j)
        if (PeekByte(owner, uint16_t(ImageOffsetInBlock + j)) != ResidentImage[j])
            ++differences;
    return differences < MatchThreshold;
}

// Only a copy that an installer made: it filled both far jumps with the vectors it found,
// which are never 0000:0000 on a running PC. Every image that was never installed holds
// 0000:0000 there: the template of a run that has ended (or of this run), the executable's
// bytes in a disk cache.
bool IsInstalledCopy(uint16_t owner)
{
    uint16_t image = uint16_t(owner + HeaderParagraphs);
    return PeekDword(image, Image::OldKeyboardVector) && PeekDword(image, Image::OldTimerVector) &&
           CountImageMismatches(owner);
}

// The paragraph behind the last block that a walk met.
uint32_t walkEnd;

uint16_t Walk(uint16_t mcb)
{
    for (; mcb; mcb = NextMcb(mcb)) {
        walkEnd = uint32_t(mcb) + PeekWord(mcb, Mcb::Size) + 1;
        uint16_t owner = PeekWord(mcb, Mcb::Owner);
        if (IsInstalledCopy(owner))
            return owner;
    }
    return 0;
}

// An XMS driver's upper memory blocks need no control block in front (DOS below 5, or DOS
// without UMB), so a copy there is looked for at every paragraph of the upper area that DOS
// does not manage: from `dosEnd`, where DOS's own chain ends, or A000h. A block of DOS's is a
// copy only as its owner word says (the walks): free, or a program's that has ended, it is
// none, whatever it still holds. One code word of the image, never variable, sorts out nearly
// every paragraph before the full count.
uint16_t SearchRawUpper(uint32_t dosEnd)
{
    uint16_t code = *reinterpret_cast<const uint16_t*>(ResidentImage + Image::ResidentDisplayOff);
    uint32_t image = dosEnd + HeaderParagraphs;
    if (image < 0xA000)
        image = 0xA000;
    for (; image <= 0xFFFF; ++image)
        if (PeekWord(uint16_t(image), Image::ResidentDisplayOff) == code &&
            IsInstalledCopy(uint16_t(image - HeaderParagraphs)))
            return uint16_t(image - HeaderParagraphs);
    return 0;
}

// The copy's own switch-on, for a copy that will not get the tick to do it (deactivated,
// unhooked, or given new settings): its saved registers back in the order of its wake, then
// whatever else a switch-off of this program left. True where the copy held the display off.
// The caller holds interrupts off, so no tick of the copy comes in between.
bool WakeDisplay(uint16_t image)
{
    bool held = PeekWord(image, Image::DisplayOffMark);
    if (held) {
        SavedRegisters saved;
        saved.Overflow = PeekByte(image, Image::SavedOverflow);
        saved.RetraceStart = PeekByte(image, Image::SavedRetraceStart);
        saved.RetraceEnd = PeekByte(image, Image::SavedRetraceEnd);
        RestoreVerticalSync(saved);
    }
    ClearSwitchOff();
    return held;
}

// The installed copy where it is active, else 0.
uint16_t FindActiveCopy()
{
    uint16_t block = FindResidentCopy().block;
    return block && CopyActiveByte(block) ? block : 0;
}

// The template's own runtime fields are those of a fresh copy: active, no counts, display on.
void FromTemplate(uint16_t image, uint16_t from, uint16_t to)
{
    FarCopy(image, from, OwnSegment(), from, uint16_t(to - from));
}

}  // namespace

CopyMemory FoundCopy::Memory() const
{
    if (raw)
        return CopyXmsUpper;
    return block < ConventionalTop() ? CopyConventional : CopyDosUpper;
}

FoundCopy FindResidentCopy()
{
    bool linked = DosVersion().major >= 5 && LinkOn();
    FoundCopy found = {Walk(FirstMcb()), false};
    uint32_t dosEnd = walkEnd;   // with the link on, through DOS's upper memory too
    if (linked)
        LinkBack();
    if (!found.block) {
        uint16_t upper = UpperChainStart();
        if (upper)
            found.block = Walk(upper);
    }
    if (!found.block && XmsPresent()) {
        found.block = SearchRawUpper(dosEnd);
        found.raw = found.block != 0;
    }
    return found;
}

void WriteFoundLine(uint16_t block)
{
    WriteText("Program found in memory segment ");
    WriteHexWord(block);
    LineEnd();
}

// A copy that will get no further tick (deactivated or unhooked) leaves the display on, with
// the fresh count that its wake would have started, and the speaker quiet.
void StopCopy(uint16_t block)
{
    uint16_t image = CopyImage(block);
    DisableInterrupts();
    if (WakeDisplay(image))
        FromTemplate(image, Image::IdleTicks, Image::SavedSpeakerPort);
    uint8_t speaker = PeekByte(image, Image::SavedSpeakerPort);
    if (speaker) {
        OutByte(0x61, uint8_t((InByte(0x61) | 0x03) & speaker));   // as the copy's BeepOff
        PokeByte(image, Image::SavedSpeakerPort, 0);
    }
    PokeByte(image, Image::Active, 0);
    EnableInterrupts();
}

void RenewCopy(uint16_t block)
{
    uint16_t image = CopyImage(block);
    DisableInterrupts();
    WakeDisplay(image);
    // The parsed HotkeyMask, TimeoutTicks and NoBeep, then Active and a fresh count.
    FromTemplate(image, Image::HotkeyMask, Image::SavedSpeakerPort);
    EnableInterrupts();
}

uint16_t HoldCopyInactive()
{
    uint16_t block = FindActiveCopy();
    // A copy that holds the display off gives it back first, as for OFF: the registers that
    // immediate mode saves next are then the real ones, and its key brings the picture back.
    if (block)
        StopCopy(block);
    return block;
}

void LetCopyRun(uint16_t block)
{
    if (!block)
        return;
    // The key that ended the wait never reached the copy: it counts as that key would have,
    // and it ends a warning, so the display does not go dark again moments later.
    DisableInterrupts();
    FromTemplate(CopyImage(block), Image::Active, Image::SavedSpeakerPort);
    EnableInterrupts();
}

bool LeaveDisplayToCopy()
{
    uint16_t block = FindActiveCopy();
    if (!block)
        return false;
    uint16_t image = CopyImage(block);
    // What the copy's hotkey writes: the next tick switches off, and the keys still being let go
    // pass uncounted for the hold. A copy that holds the display off already keeps it so.
    DisableInterrupts();
    if (!PeekWord(image, Image::DisplayOffMark)) {
        PokeByte(image, Image::HotkeyHold, Image::HoldTicks);
        PokeByte(image, Image::KeyActivity, 0);
        PokeWord(image, Image::IdleTicks, PeekWord(image, Image::TimeoutTicks));
    }
    EnableInterrupts();
    return true;
}

bool UnhookCopy(uint16_t block)
{
    uint16_t image = CopyImage(block);
    for (uint8_t i = 0; i < MonitorVectorCount; ++i)
        if (GetMonitorVector(i).segment != image)
            return false;
    StopCopy(block);
    for (uint8_t i = 0; i < MonitorVectorCount; ++i)
        SetMonitorVector(i, PeekFarPointer(image, HandlerSlot(i)));
    return true;
}

bool ReleaseCopy(const FoundCopy& copy)
{
    uint16_t block = copy.block;
    // Unrecognisable before the memory goes: a released block keeps its bytes, and a copy
    // whose release fails must not be taken for a live one by any later run.
    for (uint16_t j = Image::FieldsEnd; j < Image::FieldsEnd + MatchThreshold; ++j)
        PokeByte(CopyImage(block), j, uint8_t(~ResidentImage[j]));
    bool ok;
    switch (copy.Memory()) {
    case CopyXmsUpper:
        return XmsReleaseUmb(block);
    case CopyConventional:
        DosFree(block, ok);
        return ok;
    default:
        break;
    }
    if (UmbLinkUsable()) {
        if (!LinkOn())
            return false;
        DosFree(block, ok);
        LinkBack();
        return ok;
    }
    // Without the driver's entry point no release can be made; the copy is unhooked already.
    // A DOS block that the link could not reach is no block of the driver's: it says so.
    return XmsPresent() && XmsReleaseUmb(block);
}
