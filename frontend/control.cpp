// The actions on an installed copy: OFF, ON, UNLOAD and STATUS, with their messages.
#include "frontend/control.h"
#include "frontend/copy.h"
#include "frontend/display.h"
#include "frontend/install.h"
#include "frontend/template.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/farmem.h"
#include "platform/runtime.h"

namespace {

// Exit codes of the control runs that did not do what was asked, for batch files: ERRORLEVEL 2
// finds no copy, 3 finds one that could not be taken out.
constexpr uint8_t ExitNotInstalled = 2;
constexpr uint8_t ExitNotUnloaded = 3;

constexpr uint16_t TicksPerMinute = 1092;   // 18.2 a second

[[noreturn]] void SetResidentActive(Action action, uint16_t block)
{
    if (!block) {
        WriteLine("Parameter-Change not possible because Programm is not installed");
        EndRun(ExitNotInstalled);
    }
    uint8_t state = CopyActiveByte(block);
    // An inactive copy holds nothing off, but an immediate switch-off beside it would stay dark:
    // the copy's own switch-off never takes a dark display for its picture.
    if (state == 0)
        ShowPicture();
    if (action == ActionOff) {
        if (state == 0) {
            WriteLine("Mode not changed, program is already inactive");
        } else {
            StopCopy(block);
            WriteLine("memory resident copy de-activated");
        }
    } else {
        if (state == 1) {
            WriteLine("Mode not changed, program is already active");
        } else {
            PokeByte(CopyImage(block), Image::Active, 1);
            WriteLine("memory resident copy activated");
        }
    }
    EndRun(0);
}

[[noreturn]] void UnloadResident(const FoundCopy& found)
{
    if (!found.block) {
        WriteLine("Unload not possible because Programm is not installed");
        EndRun(ExitNotInstalled);
    }
    if (!UnhookCopy(found.block)) {
        WriteLine("Unload not possible because another program has");
        WriteLine("modified the interrupt vectors after Lunivar installation.");
        EndRun(ExitNotUnloaded);
    }
    // Both vectors have left the copy before its memory goes back, so no interrupt enters
    // freed memory.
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

// A line of the status where this byte of an active copy is not 0.
struct MomentLine {
    uint8_t field;
    const char* text;
};
const MomentLine MomentLines[] = {
    {Image::HotkeyHold, "Hotkey pressed: letting go of its keys keeps the display off"},
    {Image::DisplayOffMark, "Display held off since the switch-off: a key brings it back"},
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
[[noreturn]] void ReportStatus(const FoundCopy& found)
{
    if (!found.block) {
        WriteLine("Lunivar is not installed");
        EndRun(ExitNotInstalled);
    }
    uint16_t image = CopyImage(found.block);
    WriteText("Lives in ");
    CopyMemory memory = found.Memory();
    if (memory == CopyConventional) {
        WriteLine("conventional memory");
    } else {
        WriteText(memory == CopyXmsUpper ? "an XMS" : "a DOS");
        WriteLine(" upper memory block");
    }
    uint16_t ticks = PeekWord(image, Image::TimeoutTicks);
    uint16_t minutes = ticks / TicksPerMinute;
    bool inSeconds = ticks % TicksPerMinute || minutes < 2 || minutes > 30;
    // Only a copy that counts towards a switch-off will activate anything after its time: not
    // an inactive one, a dark one, one in the hold after the hotkey (dark at its next tick),
    // nor one under Windows, which restarts its count at every warning slot.
    bool windows = WindowsRuns();
    uint8_t active = PeekByte(image, Image::Active);
    uint8_t dark = PeekByte(image, Image::DisplayOffMark);
    bool counting = active && !(dark | PeekByte(image, Image::HotkeyHold) | windows);
    WriteTimeoutLine(inSeconds ? uint16_t((uint32_t(ticks) * 10 + 91) / 182) : minutes, inSeconds,
                     counting ? ActivatedAfter : "Power Saving is set to ");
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
    if (active) {
        if (windows)
            WriteLine(WindowsRunsLine);
        // The warning slots raise WarningPhase, which stays set over the dark display for its
        // waking key. The seconds are those still to come, rounded up: "in 0 seconds" never
        // shows while the display is still on.
        if (PeekByte(image, Image::WarningPhase) && !dark) {
            uint16_t idle = PeekWord(image, Image::IdleTicks);
            uint16_t left = ticks > idle ? uint16_t(ticks - idle) : 0;
            WriteText("Warning phase: Power Saving will be activated in ");
            WriteNumber((uint32_t(left) * 10 + 181) / 182);
            WriteLine(" seconds");
        }
        for (const MomentLine& line : MomentLines)
            if (PeekByte(image, line.field))
                WriteLine(line.text);
    }
    EndRun(0);
}

}  // namespace

void ControlResident(Action action)
{
    FoundCopy found = FindResidentCopy();
    if (found.block)
        WriteFoundLine(found.block);
    if (action == ActionStatus)
        ReportStatus(found);
    if (action == ActionUnload)
        UnloadResident(found);
    SetResidentActive(action, found.block);
}
