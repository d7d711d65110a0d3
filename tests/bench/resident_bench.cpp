// Instructions that one run of each resident handler executes inside the image, on pcsim.
#include <cstdio>

#include "bench/bench.h"
#include "fixture.h"

using namespace lunivar;

namespace {

// Each block of the bench builds its own Measure, so no idle count, tone or dark display carries
// over from one group of figures to the next. Within a block the calls build on each other, and
// their order matters.
struct Measure {
    // Must stay declared before copy: members are initialised in declaration order, and copy is
    // built on this machine.
    pcsim::Pc pc;
    PlacedCopy copy;
    explicit Measure(const Settings& settings = {}, const pcsim::Profile& profile = {})
        : pc(profile), copy(pc, SegmentA, settings)
    {
        // Only the image's own address range is counted, so instructions run elsewhere, such as in
        // a chained handler, stay out of the figures.
        pc.CountInstructionsIn(copy.Linear(), copy.Linear() + ImageSize);
    }
    uint64_t Tick()
    {
        // Resetting first drops whatever the set-up ticks and keys executed since the last
        // measurement.
        pc.ResetInstructionCount();
        pc.Tick();
        return pc.CountedInstructions();
    }
    // One PS/2 packet of a sideways movement: three bytes, three interrupts of IRQ 12.
    uint64_t MousePacket()
    {
        pc.ResetInstructionCount();
        pc.MousePacket(4, 0);
        return pc.CountedInstructions();
    }
    uint64_t Key(uint8_t scanCode)
    {
        pc.ResetInstructionCount();
        pc.Key({scanCode});
        return pc.CountedInstructions();
    }
    // A byte that a game's own INT 09h takes, never chaining: it passes no handler of the copy.
    void KeyPastTheCopy(uint8_t scanCode)
    {
        // The copy's vector is saved here and put back after the one byte; without that, later Key
        // calls would miss the copy's handler and measure nothing of it.
        FarPtr copyHandler = pc.Vector(0x09);
        pc.Write(0x9E00, 0, {0x50, 0xE4, 0x60, 0xB0, 0x20, 0xE6, 0x20, 0x58, 0xCF});
        pc.SetVector(0x09, {0x9E00, 0});
        pc.Key({scanCode});
        pc.SetVector(0x09, copyHandler);
    }
};

void Line(const char* what, uint64_t instructions)
{
    std::printf("   %-46s %4llu\n", what, static_cast<unsigned long long>(instructions));
}

}  // namespace

LUNIVAR_BENCH(ResidentHandlers)
{
    std::printf("   ImageSize %u bytes, HandlerTable at %04Xh, block %u paragraphs\n",
                unsigned(ImageSize), unsigned(Image::HandlerTable), unsigned(BlockParagraphs));
    std::printf("   instructions executed inside the image, per interrupt:\n");

    {
        Measure m;
        Line("TimerHandler, idle tick", m.Tick());
        // One measured tick plus these 936 make 937, so the warning is measured on tick 938 and
        // the tone's end on 939.
        m.pc.Tick(936);
        Line("TimerHandler, warning tick (tone starts)", m.Tick());
        Line("TimerHandler, tone-end tick", m.Tick());
        // 152 more ticks bring the total from 939 to 1091, and the next measured tick is number
        // 1092, the one that switches off.
        m.pc.Tick(1091 - 939);
        Line("TimerHandler, switch-off tick", m.Tick());
        Line("TimerHandler, tick while off", m.Tick());
        Line("KeyboardHandler, release code during warning", m.Key(Scan::A | Scan::Release));
        Line("TimerHandler, wake tick", m.Tick());
    }
    {
        Measure m;
        m.pc.Tick(100);
        m.KeyPastTheCopy(Scan::A);
        Line("TimerHandler, tick that sees a byte past it", m.Tick());
        // The tick measured above saw activity, so a full 1092 ticks are run again to have the
        // display off before the next byte.
        m.pc.Tick(1092);
        m.KeyPastTheCopy(Scan::A | Scan::Release);
        Line("TimerHandler, wake tick by a byte past it", m.Tick());
    }
    {
        Measure m;
        m.pc.Tick(100);
        Line("MouseHandler, one packet (three events)", m.MousePacket());
        Line("TimerHandler, tick that sees a mouse event", m.Tick());
        m.pc.Tick(1092);
        // The count returned here is dropped: the packet only leaves the event that the next tick
        // wakes on.
        m.MousePacket();
        Line("TimerHandler, wake tick by a mouse event", m.Tick());
    }
    {
        Measure m({11, 0x00FF, 0});
        Line("KeyboardHandler, passed byte", m.Key(Scan::A));
        m.pc.Tick(11);          // the slot at IdleTicks 10, then the end of its tone
        Line("KeyboardHandler, swallowed byte", m.Key(Scan::A));
    }
    {
        Measure m({11, 0x00FF, 1});
        // No key comes first, so ten ticks on a fresh copy are enough.
        m.pc.Tick(10);          // the silent slot at IdleTicks 10
        Line("KeyboardHandler, make code in a silent warning", m.Key(Scan::A));
    }
    {
        Measure m({1092, 0x0001, 0});
        // The first press only prepares the hotkey; the second, with no release or tick between,
        // is the one measured.
        m.Key(Scan::RightShift);
        Line("KeyboardHandler, hotkey recognised", m.Key(Scan::RightShift));
        Line("KeyboardHandler, byte during the hold", m.Key(Scan::RightShift | Scan::Release));
        Line("TimerHandler, hotkey switch-off tick", m.Tick());
    }
    {
        pcsim::Profile windows;
        windows.windows = pcsim::Windows::Enhanced;
        Measure m({1092, 0x00FF, 0}, windows);
        // As in the first block, the measured tick is number 938, so the two slot figures can be
        // compared.
        m.pc.Tick(937);
        Line("TimerHandler, slot under Windows (restart)", m.Tick());
    }
}
