// Control of an installed copy, found by comparing memory with the own template: its state
// reported, switched, or the copy taken out.
#include "frontend/control.h"
#include "frontend/display.h"
#include "frontend/install.h"
#include "memory/umblink.h"
#include "memory/mcb.h"
#include "memory/xms.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/farmem.h"
#include "platform/runtime.h"
#include "frontend/template.h"
#include "frontend/vectors.h"

namespace {

// A live copy differs from the template only in its 26 variable bytes (fields, vector slots,
// save bytes, the last key byte), and in practice in fewer than 22 of them; other memory
// differs in far more. An unload complements 22 code bytes, certain differences, so a dead
// copy reaches the threshold.
constexpr uint16_t MatchThreshold = 22;
constexpr uint16_t ImageOffsetInBlock = HeaderParagraphs * 16;
constexpr uint16_t ActiveInBlock = ImageOffsetInBlock + Image::Active;

// Exit codes of the control runs that did not do what was asked, for batch files: ERRORLEVEL 2
// finds no copy, 3 finds one that could not be taken out.
constexpr uint8_t ExitNotInstalled = 2;
constexpr uint8_t ExitNotUnloaded = 3;

constexpr uint16_t TicksPerMinute = 1092;   // 18.2 a second

// Found by the search of raw upper memory: no control block describes it, only the driver
// can take it back.
bool foundRaw;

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
// unhooked, or given new settings): its saved registers back in the order of its wake.
// The caller holds interrupts off, so no tick of the copy comes in between.
bool WakeDisplay(uint16_t image)
{
    if (!PeekWord(image, Image::DisplayOffMark))
        return false;
    SavedRegisters saved;
    saved.Overflow = PeekByte(image, Image::SavedOverflow);
    saved.RetraceStart = PeekByte(image, Image::SavedRetraceStart);
    saved.RetraceEnd = PeekByte(image, Image::SavedRetraceEnd);
    RestoreVerticalSync(saved);
    return true;
}

// The template's own runtime fields are those of a fresh copy: active, no counts, display on.
void FromTemplate(uint16_t image, uint16_t from, uint16_t to)
{
    FarCopy(image, from, OwnSegment(), from, uint16_t(to - from));
}

// A copy that will get no further tick (deactivated or unhooked) leaves the display on, with
// the fresh count that its wake would have started, and the speaker quiet.
void StopCopy(uint16_t block)
{
    uint16_t image = uint16_t(block + HeaderParagraphs);
    DisableInterrupts();
    if (WakeDisplay(image))
        FromTemplate(image, Image::IdleTicks, Image::SavedSpeakerPort);
    uint8_t speaker = PeekByte(image, Image::SavedSpeakerPort);
    if (speaker) {
        OutByte(0x61, uint8_t((InByte(0x61) | 0x03) & speaker));   // as the copy's BeepOff
        PokeByte(image, Image::SavedSpeakerPort, 0);
    }
    PokeByte(block, ActiveInBlock, 0);
    EnableInterrupts();
}

void WriteFoundLine(uint16_t found)
{
    WriteText("Program found in memory segment ");
    WriteHexWord(found);
    LineEnd();
}

[[noreturn]] void SetResidentActive(Action action, uint16_t found)
{
    if (!found) {
        WriteLine("Parameter-Change not possible because Programm is not installed");
        EndRun(ExitNotInstalled);
    }
    uint8_t state = PeekByte(found, ActiveInBlock);
    if (action == ActionOff) {
        if (state == 0) {
            WriteLine("Mode not changed, program is already inactive");
        } else {
            StopCopy(found);
            WriteLine("memory resident copy de-activated");
        }
    } else {
        if (state == 1) {
            WriteLine("Mode not changed, program is already active");
        } else {
            PokeByte(found, ActiveInBlock, 1);
            WriteLine("memory resident copy activated");
        }
    }
    EndRun(0);
}

bool ReleaseCopy(uint16_t found)
{
    bool ok;
    if (foundRaw) {
        XmsReleaseUmb(found);
        return true;
    }
    if (found < ConventionalTop()) {
        DosFree(found, ok);
        return ok;
    }
    if (UmbLinkUsable()) {
        if (!LinkOn())
            return false;
        DosFree(found, ok);
        LinkBack();
        return ok;
    }
    // Without the driver's entry point no release can be made; the copy is unhooked already.
    if (!XmsPresent())
        return false;
    XmsReleaseUmb(found);
    return true;
}

[[noreturn]] void UnloadResident(uint16_t found)
{
    if (!found) {
        WriteLine("Unload not possible because Programm is not installed");
        EndRun(ExitNotInstalled);
    }
    uint16_t imageSegment = uint16_t(found + HeaderParagraphs);
    FarPointer keyboard, timer;
    ReadMonitorVectors(keyboard, timer);
    if (keyboard.segment != imageSegment || timer.segment != imageSegment) {
        WriteLine("Unload not possible because another program has");
        WriteLine("modified the interrupt vectors after Lunivar installation.");
        EndRun(ExitNotUnloaded);
    }
    StopCopy(found);
    // Both vectors leave the copy before its memory goes back, so no interrupt enters freed memory.
    WriteMonitorVectors(PeekFarPointer(imageSegment, HandlerTableWord(2)),
                        PeekFarPointer(imageSegment, HandlerTableWord(3)));
    // Unrecognisable before the memory goes: a released block keeps its bytes, and a copy
    // whose release fails must not be taken for a live one by any later run.
    for (uint16_t j = Image::FieldsEnd; j < Image::FieldsEnd + MatchThreshold; ++j)
        PokeByte(imageSegment, j, uint8_t(~ResidentImage[j]));
    if (ReleaseCopy(found)) {
        WriteLine("Program unloaded from memory");
        EndRun(0);
    }
    WriteLine("ERROR, Program deactivated but memory probably not released");
    EndRun(ExitNotUnloaded);
}

// A line of the status for each of these bytes of the copy: the item, then the first text
// after it, or the second where the byte holds `other`. DisplayOffMark's high byte is never
// set, so its low byte tells whether the display is held off.
struct StateLine {
    uint8_t field;
    uint8_t other;
    const char* texts;
};
const StateLine StateLines[] = {
    {Image::NoBeep, 1, "Warning tones: \0on\0off"},
    {Image::Active, 0, "Copy is \0active\0inactive"},
    {Image::DisplayOffMark, 0, "Display is \0held off\0on"},
};

const char* NextText(const char* text)
{
    while (*text++) {
    }
    return text;
}

// What the copy is doing, from its own fields, changing nothing. The copy keeps ticks, not the
// words typed: whole minutes where the minutes of an installation (2 to 30) give exactly
// these ticks, else the seconds that round to them (a tick is 10/182 of a second).
[[noreturn]] void ReportStatus(uint16_t found)
{
    if (!found) {
        WriteLine("Lunivar is not installed");
        EndRun(ExitNotInstalled);
    }
    uint16_t image = uint16_t(found + HeaderParagraphs);
    WriteText("Lives in ");
    if (found < ConventionalTop()) {
        WriteLine("conventional memory");
    } else {
        WriteText(foundRaw ? "an XMS" : "a DOS");
        WriteLine(" upper memory block");
    }
    uint16_t ticks = PeekWord(image, Image::TimeoutTicks);
    uint16_t minutes = ticks / TicksPerMinute;
    bool inSeconds = ticks % TicksPerMinute || minutes < 2 || minutes > 30;
    WriteTimeoutLine(inSeconds ? uint16_t((uint32_t(ticks) * 10 + 91) / 182) : minutes, inSeconds);
    uint16_t mask = PeekWord(image, Image::HotkeyMask);
    if (mask & ~AnyHotkeyBit) {
        WriteLine("no hotkey");
    } else {
        WriteText("Hotkey: ");
        for (uint8_t i = 0; i < 4; ++i)
            if (mask & HotkeyBits[i])
                WriteChar(HotkeyLetters[i]);
        LineEnd();
    }
    for (const StateLine& line : StateLines) {
        WriteText(line.texts);
        const char* text = NextText(line.texts);
        if (PeekByte(image, line.field) == line.other)
            text = NextText(text);
        WriteLine(text);
    }
    EndRun(0);
}

}  // namespace

uint16_t FindResidentCopy()
{
    bool linked = DosVersion().major >= 5 && LinkOn();
    uint16_t found = Walk(FirstMcb());
    uint32_t dosEnd = walkEnd;   // with the link on, through DOS's upper memory too
    if (linked)
        LinkBack();
    if (!found) {
        uint16_t upper = UpperChainStart();
        if (upper)
            found = Walk(upper);
    }
    if (!found && XmsPresent()) {
        found = SearchRawUpper(dosEnd);
        foundRaw = found != 0;
    }
    return found;
}

void ChangeResidentSettings(uint16_t found)
{
    uint16_t image = uint16_t(found + HeaderParagraphs);
    DisableInterrupts();
    WakeDisplay(image);
    // The parsed HotkeyMask, TimeoutTicks and NoBeep, then Active and a fresh count.
    FromTemplate(image, Image::HotkeyMask, Image::SavedSpeakerPort);
    EnableInterrupts();
    WriteFoundLine(found);
    WriteLine("settings of the memory resident copy changed");
    EndRun(0);
}

uint16_t HoldCopyInactive()
{
    uint16_t found = FindResidentCopy();
    if (!found || !PeekByte(found, ActiveInBlock))
        return 0;
    // A copy that holds the display off gives it back first, as for OFF: the registers that
    // immediate mode saves next are then the real ones, and its key brings the picture back.
    StopCopy(found);
    return found;
}

void LetCopyRun(uint16_t block)
{
    if (block)
        PokeByte(block, ActiveInBlock, 1);
}

void ControlResident(Action action)
{
    uint16_t found = FindResidentCopy();
    if (found)
        WriteFoundLine(found);
    if (action == ActionStatus)
        ReportStatus(found);
    if (action == ActionUnload)
        UnloadResident(found);
    SetResidentActive(action, found);
}
