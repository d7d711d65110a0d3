// Control of an installed copy: found by comparing memory with the own template.
#include "frontend/control.h"
#include "memory/dosumb.h"
#include "memory/mcb.h"
#include "memory/xms.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/farmem.h"
#include "platform/runtime.h"
#include "frontend/template.h"

namespace {

// A copy may differ in its fields, slots and save bytes (25 bytes); its code may not.
constexpr uint16_t MatchThreshold = 22;
constexpr uint16_t ImageOffsetInBlock = HeaderParagraphs * 16;

bool CountImageMismatches(uint16_t owner)
{
    uint16_t differences = 0;
    for (uint16_t j = 0; j < ImageSize; ++j)
        if (PeekByte(owner, uint16_t(ImageOffsetInBlock + j)) != ResidentImage[j])
            ++differences;
    return differences < MatchThreshold;
}

uint16_t Walk(uint16_t mcb)
{
    for (; mcb; mcb = NextMcb(mcb)) {
        uint16_t owner = PeekWord(mcb, Mcb::Owner);
        if (CountImageMismatches(owner))
            return owner;
    }
    return 0;
}

[[noreturn]] void SetResidentActive(Action action, uint16_t found)
{
    if (!found) {
        WriteLine("Parameter-Change not possible because Programm is not installed");
        EndRun(0);
    }
    uint16_t active = uint16_t(ImageOffsetInBlock + Image::Active);
    uint8_t state = PeekByte(found, active);
    if (action == ActionOff) {
        if (state == 0) {
            WriteLine("Mode not changed, program is already inactive");
        } else {
            PokeByte(found, active, 0);
            WriteLine("memory resident copy de-activated");
        }
    } else {
        if (state == 1) {
            WriteLine("Mode not changed, program is already active");
        } else {
            PokeByte(found, active, 1);
            WriteLine("memory resident copy activated");
        }
    }
    EndRun(0);
}

bool ReleaseCopy(uint16_t found)
{
    bool ok;
    if (found < ConventionalTop()) {
        DosFree(found, ok);
        return ok;
    }
    if (UmbLinkUsable()) {
        uint8_t state;
        bool read, linked = false, freed = false;
        GetUmbLink(state, read);
        if (read)
            SetUmbLink(1, linked);
        if (read && linked)
            DosFree(found, freed);
        SetUmbLink(state, ok);
        return read && linked && freed;
    }
    // Without the driver's entry point no release can be made; the copy is unhooked already.
    if (!XmsPresent)
        return false;
    XmsReleaseUmb(found);
    return true;
}

[[noreturn]] void UnloadResident(uint16_t found)
{
    if (!found) {
        WriteLine("Unload not possible because Programm is not installed");
        EndRun(0);
    }
    uint16_t imageSegment = uint16_t(found + HeaderParagraphs);
    FarPointer keyboard, timer;
    ReadMonitorVectors(keyboard, timer);
    if (keyboard.segment != imageSegment || timer.segment != imageSegment) {
        WriteLine("Unload not possible because another program has");
        WriteLine("modified the interrupt vectors after Lunivar installation.");
        EndRun(0);
    }
    // Both vectors leave the copy before its memory goes back, so no interrupt enters freed memory.
    WriteMonitorVectors(PeekFarPointer(imageSegment, HandlerTableWord(2)),
                        PeekFarPointer(imageSegment, HandlerTableWord(3)));
    if (ReleaseCopy(found))
        WriteLine("Program unloaded from memory");
    else
        WriteLine("ERROR, Program deactivated but memory probably not released");
    EndRun(0);
}

}  // namespace

uint16_t FindResidentCopy()
{
    uint8_t saved;
    bool read = false, ok;
    if (DosVersion().major >= 5) {
        GetUmbLink(saved, read);
        if (read) {
            GuardLink(saved);
            SetUmbLink(1, ok);
        }
    }
    uint16_t found = Walk(FirstMcb());
    if (read)
        LinkBack(saved);
    if (!found) {
        uint16_t upper = UpperChainStart();
        if (upper)
            found = Walk(upper);
    }
    return found;
}

void ControlResident(Action action)
{
    uint16_t found = FindResidentCopy();
    if (found) {
        WriteText("Program found in memory segment ");
        WriteHexWord(found);
        LineEnd();
    }
    if (action == ActionUnload)
        UnloadResident(found);
    SetResidentActive(action, found);
}
