// The resident keyboard handler on a simulated PC: counting, swallowing during a warning, the
// hotkey and its hold, all through real keyboard interrupts in front of the BIOS handler.
#include <gtest/gtest.h>

#include "fixture.h"

using namespace lunivar;
using pcsim::Dpms;
using pcsim::Pc;

namespace {

bool BufferEmpty(const Pc& pc)
{
    return pc.PeekWord(BiosData, BufferHead) == pc.PeekWord(BiosData, BufferTail);
}

// A copy that has just passed its one warning slot (timeout 40: the slot at IdleTicks 10),
// with the tone already over, and a counter of what reaches the BIOS handler behind it.
struct Warned {
    Pc pc;
    PassCounter bios{pc, 0x09};
    PlacedCopy copy{pc, SegmentA, {40, 0x0001, 0}};
    Warned()
    {
        pc.Tick(11);
    }
};

}  // namespace

TEST(ResidentKeyboard, MakeCodeDuringAWarningIsSwallowed)
{
    Warned w;
    ASSERT_EQ(w.copy.WarningPhase(), 1);
    uint16_t flags = w.pc.PeekWord(BiosData, KeyFlags);
    int eoi = w.pc.EndOfInterrupts();

    w.pc.Key({Scan::A});
    w.pc.Key({Scan::LeftShift});

    EXPECT_EQ(w.pc.EndOfInterrupts(), eoi + 2) << "the controller must hear the end of each";
    EXPECT_EQ(w.bios.Count(), 0);
    EXPECT_TRUE(BufferEmpty(w.pc));
    EXPECT_EQ(w.pc.PeekWord(BiosData, KeyFlags), flags);
    EXPECT_EQ(w.copy.KeyActivity(), 0);
    w.pc.Tick();
    EXPECT_EQ(w.copy.IdleTicks(), 12) << "a swallowed key is no activity";
}

TEST(ResidentKeyboard, BytesFrom80hPassDuringAWarningAndCount)
{
    Warned w;
    w.pc.PokeWord(BiosData, KeyFlags, 0x0002);   // left Shift held before the warning

    w.pc.Key({Scan::LeftShift | Scan::Release});
    EXPECT_EQ(w.bios.Count(), 1);
    EXPECT_EQ(w.copy.KeyActivity(), 1);
    EXPECT_EQ(w.pc.PeekWord(BiosData, KeyFlags) & 0x0002, 0) << "the BIOS saw the release";

    w.pc.Key({Scan::Extended});                  // a prefix passes, its make byte does not
    w.pc.Key({Scan::LeftCtrl});
    EXPECT_EQ(w.bios.Count(), 2);
    EXPECT_EQ(w.copy.KeyActivity(), 2);

    w.pc.Tick();
    EXPECT_EQ(w.copy.WarningPhase(), 0) << "the release ended the warning";
    EXPECT_EQ(w.copy.IdleTicks(), 0);
}

TEST(ResidentKeyboard, EveryBytePassesUncountedWhileInactive)
{
    Warned w;
    w.copy.SetActive(false);
    w.pc.Key({Scan::A, Scan::A | Scan::Release});
    EXPECT_EQ(w.bios.Count(), 2);
    EXPECT_EQ(w.copy.KeyActivity(), 0);
    EXPECT_FALSE(BufferEmpty(w.pc));
}

TEST(ResidentKeyboard, HoldPassesEveryByteEvenDuringAWarning)
{
    Warned w;
    // Keys pressed during the warning never reach the BIOS, so only flags that were already
    // set can make the hotkey; the release code is the event that finds them.
    w.pc.PokeWord(BiosData, KeyFlags, 0x0001);
    w.pc.Key({Scan::Space | Scan::Release});
    ASSERT_EQ(w.copy.HotkeyHold(), 5);
    EXPECT_EQ(w.copy.KeyActivity(), 0);

    w.pc.Key({Scan::A, Scan::A | Scan::Release});
    EXPECT_EQ(w.bios.Count(), 3);
    EXPECT_EQ(w.copy.KeyActivity(), 0);
    EXPECT_FALSE(BufferEmpty(w.pc));
}

// Left Ctrl with left Shift (0102h): the flags are read before the BIOS has seen the byte,
// so the combination counts at the first event after the one that completes it.
class ResidentHotkeyCombination : public ::testing::TestWithParam<uint8_t> {};

TEST_P(ResidentHotkeyCombination, RecognisedAtTheNextEventThenHeldFiveTicks)
{
    Pc pc;
    PassCounter bios(pc, 0x09);
    PlacedCopy copy(pc, SegmentA, {1092, 0x0102, 0});
    pc.Tick(3);

    pc.Key({Scan::LeftCtrl});
    pc.Key({Scan::LeftShift});
    EXPECT_EQ(copy.HotkeyHold(), 0) << "the press that completes it does not match yet";
    EXPECT_EQ(copy.KeyActivity(), 2);
    pc.Key({GetParam()});
    EXPECT_EQ(copy.HotkeyHold(), 5);
    EXPECT_EQ(copy.KeyActivity(), 0) << "the hotkey itself is no activity";
    EXPECT_EQ(copy.IdleTicks(), 1092);
    EXPECT_EQ(bios.Count(), 3) << "the matching event goes on to the BIOS";

    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
    for (int tick = 2; tick <= 5; ++tick) {
        pc.Key({Scan::A, Scan::A | Scan::Release});
        EXPECT_EQ(copy.KeyActivity(), 0) << "before tick " << tick;
        pc.Tick();
        EXPECT_EQ(pc.Monitor(), Dpms::Suspend) << "tick " << tick;
    }
    EXPECT_EQ(copy.HotkeyHold(), 0);
    EXPECT_EQ(bios.Count(), 3 + 8);

    // The hold is over: an event that still finds both keys held matches again.
    bool bothHeld = GetParam() == Scan::LeftShift;
    pc.Key({Scan::Space | Scan::Release});
    EXPECT_EQ(copy.HotkeyHold(), bothHeld ? 5 : 0);
    EXPECT_EQ(copy.KeyActivity(), bothHeld ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Events, ResidentHotkeyCombination, ::testing::Values(
    Scan::LeftShift,                    // the typematic repeat
    Scan::LeftShift | Scan::Release,
    Scan::LeftCtrl | Scan::Release));

class ResidentTemplateHotkey : public ::testing::TestWithParam<uint16_t> {};

// 00FFh needs both Shift keys, Ctrl, Alt and all four lock and insert modes at once.
TEST_P(ResidentTemplateHotkey, NeedsAllEightLowBits)
{
    uint16_t flags = GetParam();
    Pc pc;
    PlacedCopy copy(pc, SegmentA);
    pc.PokeWord(BiosData, KeyFlags, flags);
    pc.Key({Scan::Space | Scan::Release});
    bool expected = (flags & 0x00FF) == 0x00FF;
    EXPECT_EQ(copy.HotkeyHold(), expected ? 5 : 0);
    EXPECT_EQ(copy.KeyActivity(), expected ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Flags, ResidentTemplateHotkey, ::testing::Values(
    0x00FF, 0xFFFF, 0x00FE, 0x00FD, 0x00FB, 0x00F7, 0x00EF, 0x00DF, 0x00BF, 0x007F, 0xFF00));

struct SilenceCase {
    uint8_t noBeep;
    bool makeCodePasses;
};

class ResidentWarningSilence : public ::testing::TestWithParam<SilenceCase> {};

// A warning without a tone has told the user nothing, so while the display is on it withholds
// no key; only NoBeep 1 silences the tones.
TEST_P(ResidentWarningSilence, MakeCodeWhileTheDisplayIsOn)
{
    const SilenceCase& c = GetParam();
    Pc pc;
    PassCounter bios(pc, 0x09);
    PlacedCopy copy(pc, SegmentA, {40, 0x00FF, c.noBeep});
    pc.Tick(11);
    ASSERT_EQ(copy.WarningPhase(), 1);
    ASSERT_EQ(pc.Tones().size(), c.noBeep == 1 ? 0u : 1u);

    pc.Key({Scan::A});
    EXPECT_EQ(bios.Count(), c.makeCodePasses ? 1 : 0);
    EXPECT_EQ(copy.KeyActivity(), c.makeCodePasses ? 1 : 0);
    EXPECT_EQ(BufferEmpty(pc), !c.makeCodePasses);
    pc.Key({Scan::A | Scan::Release});
    pc.Tick();
    EXPECT_EQ(copy.WarningPhase(), 0);
    EXPECT_EQ(copy.IdleTicks(), 0);
}

INSTANTIATE_TEST_SUITE_P(NoBeep, ResidentWarningSilence, ::testing::Values(
    SilenceCase{0, false}, SilenceCase{1, true}, SilenceCase{2, false}));

class ResidentWakeAfterAWarning : public ::testing::TestWithParam<uint8_t> {};

// Tones or not, the key that wakes a display that went off after a warning is withheld.
TEST_P(ResidentWakeAfterAWarning, KeyMakesNoCharacter)
{
    Pc pc;
    PlacedCopy copy(pc, SegmentA, {40, 0x00FF, GetParam()});
    pc.Tick(40);
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);
    ASSERT_EQ(copy.WarningPhase(), 1);
    pc.Key({Scan::A, Scan::A | Scan::Release});
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_TRUE(BufferEmpty(pc));
}

INSTANTIATE_TEST_SUITE_P(NoBeep, ResidentWakeAfterAWarning, ::testing::Values(0, 1));

TEST(ResidentKeyboard, KeyThatWakesAfterTheHotkeyMakesItsCharacter)
{
    Pc pc;
    PlacedCopy copy(pc, SegmentA, {1092, 0x0001, 0});
    pc.Key({Scan::RightShift, Scan::RightShift, Scan::RightShift | Scan::Release});
    pc.Tick(6);
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);
    ASSERT_EQ(copy.HotkeyHold(), 0);
    pc.Key({Scan::A, Scan::A | Scan::Release});
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    ASSERT_FALSE(BufferEmpty(pc));
    EXPECT_EQ(pc.PeekWord(BiosData, pc.PeekWord(BiosData, BufferHead)), 0x1E61);
}
