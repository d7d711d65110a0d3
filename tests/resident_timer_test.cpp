// The resident timer handler on a simulated PC: countdown, warning tones, the Windows guard,
// the vertical-sync switch and the inactive state, all through real timer interrupts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "fixture.h"

using namespace lunivar;
using pcsim::Dpms;
using pcsim::Pc;
using pcsim::Profile;
using pcsim::Windows;

namespace {

using Idle = std::vector<uint16_t>;

Profile WithWindows(Windows w)
{
    Profile p;
    p.windows = w;
    return p;
}

// Registers 07h, 10h and 11h are the VGA's overflow, vertical retrace start and vertical retrace
// end. Bits 2 and 7 of 07h carry bits 8 and 9 of the retrace start, which is why a switch-off has
// to change 07h along with 10h.
void SetFoundRegisters(Pc& pc, uint8_t overflow, uint8_t retraceStart, uint8_t retraceEnd)
{
    pc.SetCrtc(0x07, overflow);
    pc.SetCrtc(0x10, retraceStart);
    pc.SetCrtc(0x11, retraceEnd);
}

// Keeps the accesses to the CRTC's index port 3D4h and data port 3D5h in the order they happened,
// reads included, so a caller can check a whole sequence or that the display was left alone.
std::vector<pcsim::PortAccess> CrtcAccesses(const Pc& pc)
{
    std::vector<pcsim::PortAccess> crtc;
    for (const pcsim::PortAccess& a : pc.PortTrace())
        if (a.port == 0x3D4 || a.port == 0x3D5)
            crtc.push_back(a);
    return crtc;
}

// Reads count as well as writes: 61h gates the speaker, while 42h and 43h load the timer channel
// that sets its pitch.
bool TouchesSpeaker(const Pc& pc)
{
    for (const pcsim::PortAccess& a : pc.PortTrace())
        if (a.port == 0x61 || a.port == 0x42 || a.port == 0x43)
            return true;
    return false;
}

}  // namespace

class ResidentTimerAtSegment : public ::testing::TestWithParam<uint16_t> {};

// The same copy, at two different segments, counts the same minute.
TEST_P(ResidentTimerAtSegment, SixtySecondsWarnFiveTimesThenSuspend)
{
    Pc pc;
    SetFoundRegisters(pc, 0x1F, 0x9C, 0x8E);
    // Read before the copy is placed, so the last check compares with the port as the copy found
    // it.
    uint8_t speaker = pc.Port61();
    PlacedCopy copy(pc, GetParam());

    // 60 seconds at 18.2 ticks a second are 1092 ticks, the timeout this copy gets without
    // explicit settings.
    Countdown c = RunCountdown(pc, copy, 2000);

    // Warning slots fall where the count is 10 modulo 32 within the last 181 ticks. 1092 - 181 =
    // 911, and the first such count from there is 938 = 29 * 32 + 10. The sixth would be 1098,
    // after the switch-off.
    EXPECT_EQ(c.tones, (Idle{938, 970, 1002, 1034, 1066}));
    EXPECT_EQ(c.slots, (Idle{938, 970, 1002, 1034, 1066}));
    EXPECT_EQ(c.offAtTick, 1092);
    EXPECT_EQ(c.idleAtOff, 1092);
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
    EXPECT_EQ(copy.WarningPhase(), 5) << "the switch-off keeps the warning";
    ASSERT_EQ(pc.Tones().size(), 5u);
    for (const pcsim::Tone& t : pc.Tones()) {
        EXPECT_EQ(t.lengthTicks, 1u);
        EXPECT_EQ(t.divisor, 0x0505);
        // The PC's timer runs at about 1193182 Hz, and 1193182 / 0x0505 (1285) is about 928.5.
        EXPECT_NEAR(t.Hz(), 929, 1);
    }
    EXPECT_EQ(pc.Port61(), speaker);
}

// A handler that reached its data through one fixed segment could pass at one of these and fail at
// the other.
INSTANTIATE_TEST_SUITE_P(TwoSegments, ResidentTimerAtSegment, ::testing::Values(SegmentA, SegmentB));

// One timeout with the warning slots it must give. offAtTick is counted in timer ticks of the run,
// idleAtOff is the copy's own count at that moment; they agree as long as nothing restarts the
// count.
struct TimeoutCase {
    uint16_t timeoutTicks;
    Idle slots;
    int offAtTick;
    uint16_t idleAtOff;
};

class ResidentTimeouts : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(ResidentTimeouts, SlotsAndSwitchOff)
{
    const TimeoutCase& tc = GetParam();
    Pc pc;
    PlacedCopy copy(pc, SegmentA, {tc.timeoutTicks, 0x00FF, 0});

    // The limit has to lie beyond the longest timeout in the table, 65520, or that row would end
    // before its switch-off.
    Countdown c = RunCountdown(pc, copy, 70000);

    EXPECT_EQ(c.slots, tc.slots);
    // Without Windows and with beeps allowed, each slot sounds, so the tones and the slots are the
    // same list.
    EXPECT_EQ(c.tones, tc.slots);
    EXPECT_EQ(c.offAtTick, tc.offAtTick);
    EXPECT_EQ(c.idleAtOff, tc.idleAtOff);
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
}

// Timeout 0 still needs one tick, because the count goes up before it is compared. With 10, the
// first slot would coincide with the switch-off, which wins; 11 leaves room for it. For 65520 the
// window opens at 65339, the next count that is 10 modulo 32 is 65354, and five more follow, up to
// 65514.
INSTANTIATE_TEST_SUITE_P(Table, ResidentTimeouts, ::testing::Values(
    TimeoutCase{0, {}, 1, 1},
    TimeoutCase{1, {}, 1, 1},
    TimeoutCase{10, {}, 10, 10},
    TimeoutCase{11, {10}, 11, 11},
    TimeoutCase{181, {10, 42, 74, 106, 138, 170}, 181, 181},
    TimeoutCase{182, {10, 42, 74, 106, 138, 170}, 182, 182},
    TimeoutCase{32760, {32586, 32618, 32650, 32682, 32714, 32746}, 32760, 32760},
    TimeoutCase{65520, {65354, 65386, 65418, 65450, 65482, 65514}, 65520, 65520}),
    [](const ::testing::TestParamInfo<TimeoutCase>& info) {
        // GoogleTest needs names that are unique within the suite, so two rows may not share a
        // timeout.
        return "Timeout" + std::to_string(info.param.timeoutTicks);
    });

struct FirstTone {
    const char* tail;
    uint16_t before;   // ticks before the switch-off
    int tones;
};

// The first tone in each of the 32 places the window offers it, from 181 ticks before the
// switch-off (the window's first tick: ticks 31 modulo 32) down to 150, each with a time in
// seconds that an installation gives: the tones 32 ticks apart from there, as many as come
// before the switch-off, and the display off at the installed count.
TEST(ResidentTimer, TheFirstToneInEveryPlaceOfTheWindow)
{
    // Six tones span 5 * 32 = 160 ticks, so a first tone 161 or more before the switch-off leaves
    // room for six. At 160 the sixth would fall on the switch-off itself, and five remain.
    const FirstTone rows[] = {
        {"t14s", 181, 6}, {"t21s", 180, 6}, {"t35s", 179, 6}, {"t42s", 178, 6}, {"t56s", 177, 6},
        {"t12s", 176, 6}, {"t26s", 175, 6}, {"t40s", 174, 6}, {"t47s", 173, 6}, {"t10s", 172, 6},
        {"t17s", 171, 6}, {"t31s", 170, 6}, {"t45s", 169, 6}, {"t52s", 168, 6}, {"t15s", 167, 6},
        {"t22s", 166, 6}, {"t36s", 165, 6}, {"t50s", 164, 6}, {"t13s", 163, 6}, {"t20s", 162, 6},
        {"t27s", 161, 6}, {"t41s", 160, 5}, {"t55s", 159, 5}, {"t11s", 158, 5}, {"t25s", 157, 5},
        {"t32s", 156, 5}, {"t46s", 155, 5}, {"t60s", 154, 5}, {"t16s", 153, 5}, {"t30s", 152, 5},
        {"t37s", 151, 5}, {"t51s", 150, 5},
    };
    // A set drops duplicates, so its final size is 32 only if each row covers a place of its own.
    std::set<uint16_t> places;
    for (const FirstTone& row : rows) {
        SCOPED_TRACE(row.tail);
        places.insert(row.before);
        Pc pc;
        Copy copy = Install(pc, row.tail);
        uint16_t timeout = pc.PeekWord(copy.imageSegment(), Image::TimeoutTicks);
        // Tones are stamped with the machine's tick, so the start is subtracted to get the copy's
        // count.
        uint64_t start = pc.Ticks();
        // Stopping one tick short and then taking a single tick pins the switch-off to exactly the
        // installed count.
        pc.Tick(timeout - 1);
        ASSERT_EQ(pc.Monitor(), Dpms::On);
        pc.Tick();
        EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
        Idle tones, expected;
        for (const pcsim::Tone& t : pc.Tones())
            tones.push_back(uint16_t(t.startTick - start));
        // For "t60s" the timeout is 1092 and the first tone comes at 1092 - 154 = 938, then 970
        // and so on to 1066.
        for (int i = 0; i < row.tones; ++i)
            expected.push_back(uint16_t(timeout - row.before + 32 * i));
        EXPECT_EQ(tones, expected) << "switch-off at " << timeout;
    }
    EXPECT_EQ(places.size(), 32u) << "a place of the window without a row";
}

TEST(ResidentTimer, NoBeepRunsTheSlotsWithoutTouchingTheSpeaker)
{
    Pc pc;
    PlacedCopy copy(pc, SegmentA, {1092, 0x00FF, 1});
    // Cleared after the copy is placed, so that only accesses during the countdown can fail the
    // speaker check.
    pc.ClearPortTrace();

    Countdown c = RunCountdown(pc, copy, 2000);

    EXPECT_EQ(c.slots, (Idle{938, 970, 1002, 1034, 1066}));
    EXPECT_TRUE(c.tones.empty());
    EXPECT_FALSE(TouchesSpeaker(pc));
    EXPECT_EQ(c.offAtTick, 1092);
}

TEST(ResidentTimer, NoBeepStillAsksWindows)
{
    Pc pc(WithWindows(Windows::Enhanced));
    PlacedCopy copy(pc, SegmentA, {1092, 0x00FF, 1});
    pc.Tick(938);
    // 938 is the first slot of the 1092-tick countdown. The third setting silences the tone there,
    // but the slot itself still runs and puts the question to Windows.
    EXPECT_EQ(copy.IdleTicks(), 0) << "the guard restarted the count at the first slot";
    EXPECT_EQ(copy.WarningPhase(), 0);
}

TEST(ResidentTimer, OnlyNoBeepOneSilences)
{
    Pc pc;
    // The third setting is compared with 1, not tested for non-zero: a 2 still gives the tone at
    // count 10.
    PlacedCopy copy(pc, SegmentA, {11, 0x00FF, 2});
    Countdown c = RunCountdown(pc, copy, 20);
    EXPECT_EQ(c.tones, (Idle{10}));
}

class ResidentUnderWindows : public ::testing::TestWithParam<Windows> {};

TEST_P(ResidentUnderWindows, CountRestartsAtTheFirstSlot)
{
    Pc pc(WithWindows(GetParam()));
    SetFoundRegisters(pc, 0x1F, 0x9C, 0x8E);
    PlacedCopy copy(pc, SegmentA);
    pc.ClearPortTrace();

    // Repeated rounds show that the restart leaves the copy in its starting state: each one again
    // needs the full 938 ticks to reach a slot.
    for (int round = 0; round < 3; ++round) {
        pc.Tick(937);
        EXPECT_EQ(copy.IdleTicks(), 937);
        pc.Tick();
        EXPECT_EQ(copy.IdleTicks(), 0);
        EXPECT_EQ(copy.WarningPhase(), 0);
    }
    EXPECT_TRUE(pc.Tones().empty());
    EXPECT_FALSE(TouchesSpeaker(pc));
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_TRUE(CrtcAccesses(pc).empty());
}

TEST_P(ResidentUnderWindows, TimeoutsWithoutASlotSwitchOffAnyway)
{
    // The first slot is at count 10 and must come before the switch-off, so timeouts up to 10 have
    // none. Windows is asked only at a slot, so here nothing restarts the count and the display
    // goes off even under Windows.
    for (uint16_t timeout = 0; timeout <= 10; ++timeout) {
        SCOPED_TRACE(timeout);
        Pc pc(WithWindows(GetParam()));
        PlacedCopy copy(pc, SegmentA, {timeout, 0x00FF, 0});
        Countdown c = RunCountdown(pc, copy, 20);
        EXPECT_EQ(c.offAtTick, std::max<int>(timeout, 1));
        EXPECT_EQ(copy.WarningPhase(), 0);
        EXPECT_TRUE(pc.Tones().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(BothQueries, ResidentUnderWindows,
                         ::testing::Values(Windows::Enhanced, Windows::Standard),
                         [](const ::testing::TestParamInfo<Windows>& info) {
                             return info.param == Windows::Enhanced ? "Enhanced" : "Standard";
                         });

struct FoundRegisters {
    uint8_t overflow, retraceStart, retraceEnd;
};

class ResidentDisplay : public ::testing::TestWithParam<FoundRegisters> {};

TEST_P(ResidentDisplay, OffHoldsAndOnRestoresExactly)
{
    const FoundRegisters& r = GetParam();
    Pc pc;
    SetFoundRegisters(pc, r.overflow, r.retraceStart, r.retraceEnd);
    // A timeout of 5 has no warning slot, which keeps tones out of this test.
    PlacedCopy copy(pc, SegmentA, {5, 0x00FF, 0});

    pc.Tick(5);
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
    EXPECT_EQ(pc.Crtc(0x10), 0xFF);
    EXPECT_EQ(pc.Crtc(0x07), r.overflow | 0x84);
    EXPECT_EQ(pc.Crtc(0x11), r.retraceEnd & 0xF0);
    EXPECT_EQ(copy.DisplayOffMark(), 1) << "non-zero whatever 07h held, 00h included";

    // More quiet ticks: the count and the saved values stay; nothing is switched twice.
    pc.Tick(20);
    EXPECT_EQ(copy.IdleTicks(), 5);
    // A second switch-off would save the blanked registers over the found ones, and waking could
    // then no longer restore the picture.
    EXPECT_EQ(copy.Byte(Image::SavedOverflow), r.overflow);
    EXPECT_EQ(copy.Byte(Image::SavedRetraceStart), r.retraceStart);
    EXPECT_EQ(copy.Byte(Image::SavedRetraceEnd), r.retraceEnd);

    pc.Key({Scan::Space, Scan::Space | Scan::Release});
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend) << "the picture comes back at the tick, not the key";
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_EQ(pc.Crtc(0x07), r.overflow);
    EXPECT_EQ(pc.Crtc(0x10), r.retraceStart);
    EXPECT_EQ(pc.Crtc(0x11), r.retraceEnd);
    EXPECT_EQ(copy.DisplayOffMark(), 0);
    EXPECT_EQ(copy.IdleTicks(), 0);
}

INSTANTIATE_TEST_SUITE_P(Found, ResidentDisplay, ::testing::Values(
    FoundRegisters{0x1F, 0x9C, 0x8E},    // write-protected, as a mode set leaves it
    FoundRegisters{0x1F, 0x9C, 0x0E},
    FoundRegisters{0x00, 0x5A, 0xFF},    // an overflow register that reads 00h
    FoundRegisters{0x3F, 0xEA, 0xAC}));  // retrace start bit 8 set already

class ResidentDisplaySequence : public ::testing::TestWithParam<uint8_t> {};

// The index that the foreground program left selected is read first and written back last.
TEST_P(ResidentDisplaySequence, RegisterSequence)
{
    uint8_t foreground = GetParam();
    Pc pc;
    SetFoundRegisters(pc, 0x1F, 0x9C, 0x8E);
    PlacedCopy copy(pc, SegmentA, {3, 0x00FF, 0});
    // Two of the three ticks pass first, so the index is planted and the trace cleared just before
    // the tick that switches off.
    pc.Tick(2);
    SetPort(pc, 0x3D4, foreground);
    pc.ClearPortTrace();
    pc.Tick();
    std::vector<pcsim::PortAccess> off = CrtcAccesses(pc);
    // A release code alone is enough activity to wake the display. It is sent before the trace is
    // cleared, so that the trace holds the waking tick only.
    pc.Key({Scan::Space | Scan::Release});
    pc.ClearPortTrace();
    pc.Tick();
    std::vector<pcsim::PortAccess> on = CrtcAccesses(pc);

    auto access = [](bool write, uint16_t port, uint8_t v) {
        pcsim::PortAccess a;
        a.write = write;
        a.port = port;
        a.value = v;
        return a;
    };
    auto out = [&](uint16_t port, uint8_t v) { return access(true, port, v); };
    auto in = [&](uint8_t v) { return access(false, 0x3D5, v); };
    pcsim::PortAccess index = access(false, 0x3D4, foreground);
    pcsim::PortAccess indexBack = out(0x3D4, foreground);
    // Off reads the retrace start first: a display already dark gives it nothing to take.
    std::vector<pcsim::PortAccess> offExpected = {index,
        out(0x3D4, 0x10), in(0x9C), out(0x3D4, 0x07), in(0x1F), out(0x3D4, 0x11), in(0x8E),
        out(0x3D4, 0x11), out(0x3D5, 0x00), out(0x3D4, 0x10), out(0x3D5, 0xFF),
        out(0x3D4, 0x07), out(0x3D5, 0x9F), out(0x3D4, 0x11), out(0x3D5, 0x80), indexBack};
    // On looks first that the retrace start is still the switch-off's.
    std::vector<pcsim::PortAccess> onExpected = {index, out(0x3D4, 0x10), in(0xFF),
        out(0x3D4, 0x11), out(0x3D5, 0x0E), out(0x3D4, 0x07), out(0x3D5, 0x1F),
        out(0x3D4, 0x10), out(0x3D5, 0x9C), out(0x3D4, 0x11), out(0x3D5, 0x8E), indexBack};
    // Turning the lists into text compares just direction, port and value, and a mismatch prints
    // as a readable sequence.
    auto text = [](const std::vector<pcsim::PortAccess>& list) {
        std::string t;
        for (const pcsim::PortAccess& a : list) {
            char one[24];
            std::snprintf(one, sizeof one, "%s %03X %02X, ", a.write ? "out" : "in", unsigned(a.port),
                          unsigned(a.value));
            t += one;
        }
        return t;
    };
    // Bit 7 of 11h write-protects registers 00h to 07h, so 11h is written with 00h before 07h can
    // change. Its last write, 8Eh & F0h = 80h, puts the protection back and leaves the retrace
    // end's low bits zero.
    EXPECT_EQ(text(off), text(offExpected));
    // The wake lifts the protection with 8Eh & 7Fh = 0Eh, restores 07h and 10h, and writes the
    // complete 8Eh last; written earlier, it would lock 07h before its restore.
    EXPECT_EQ(text(on), text(onExpected));
}

// 11h is also the register the handler itself selects last, and the index is still written back in
// that case.
INSTANTIATE_TEST_SUITE_P(ForegroundIndex, ResidentDisplaySequence, ::testing::Values(0x0E, 0x00, 0x11));

TEST(ResidentDisplay, WakeAfterAWarningClearsIt)
{
    Pc pc;
    PlacedCopy copy(pc, SegmentA);
    RunCountdown(pc, copy, 2000);
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);
    // The handler keeps running with the display off, but the count stays where the switch-off
    // left it.
    pc.Tick(500);
    EXPECT_EQ(copy.IdleTicks(), 1092) << "no counting while off";
    EXPECT_EQ(copy.WarningPhase(), 5);
    pc.Key({Scan::A | Scan::Release});
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_EQ(copy.WarningPhase(), 0);
    EXPECT_EQ(copy.IdleTicks(), 0);
    EXPECT_EQ(copy.KeyActivity(), 0);
}

class ResidentSpeakerPort : public ::testing::TestWithParam<uint8_t> {};

// Port 61h gets back what it read, whatever that was; a tone from a port that read 00h ends too.
TEST_P(ResidentSpeakerPort, ToneLastsOneTickAndThePortGoesBack)
{
    uint8_t found = GetParam();
    Pc pc;
    SetPort(pc, 0x61, found);
    ASSERT_EQ(pc.Port61(), found);
    PlacedCopy copy(pc, SegmentA, {11, 0x00FF, 0});
    // With a timeout of 11 the only tone starts at tick 10, and tick 11 both ends it and switches
    // the display off.
    pc.Tick(10);
    // Bits 0 and 1 connect the timer channel to the speaker; the other bits must pass through
    // unchanged.
    EXPECT_EQ(pc.Port61(), found | 0x03);
    pc.Tick();
    EXPECT_EQ(pc.Port61(), found);
    EXPECT_EQ(copy.Byte(Image::SavedSpeakerPort), 0);
    pc.Tick(3);
    EXPECT_EQ(pc.Port61(), found);
    // If both speaker bits were already set, starting the tone changes nothing in the port, so the
    // row with 03h makes no claim about recorded tones.
    if ((found & 0x03) != 0x03) {
        ASSERT_EQ(pc.Tones().size(), 1u);
        EXPECT_EQ(pc.Tones()[0].lengthTicks, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Found, ResidentSpeakerPort, ::testing::Values(0x00, 0x01, 0x03, 0x0C, 0x30, 0xFC));

TEST(ResidentInactive, NothingIsCounted)
{
    Pc pc;
    PlacedCopy copy(pc, SegmentA);
    pc.Tick(100);
    copy.SetActive(false);
    pc.Tick(50);
    pc.Key({Scan::A, Scan::A | Scan::Release});
    EXPECT_EQ(copy.IdleTicks(), 100);
    EXPECT_EQ(copy.KeyActivity(), 0);
    copy.SetActive(true);
    pc.Tick();
    // Becoming active resumes the count from 100 rather than restarting it, and the key typed in
    // between has left no trace.
    EXPECT_EQ(copy.IdleTicks(), 101);
}

TEST(ResidentInactive, DisplayStaysOffUntilActiveAgainAndAKey)
{
    Pc pc;
    SetFoundRegisters(pc, 0x1F, 0x9C, 0x8E);
    PlacedCopy copy(pc, SegmentA, {5, 0x00FF, 0});
    pc.Tick(5);
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);
    copy.SetActive(false);
    pc.Key({Scan::A, Scan::A | Scan::Release});
    pc.Tick(3);
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
    copy.SetActive(true);
    pc.Tick(3);
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend) << "the keys typed while inactive were not counted";
    pc.Key({Scan::A, Scan::A | Scan::Release});
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    // The register values saved at the switch-off have to survive the inactive period for this
    // restore.
    EXPECT_EQ(pc.Crtc(0x10), 0x9C);
}

// The hold runs out while inactive too (only an active copy's keyboard handler looks at it);
// the hotkey's switch-off waits for the copy to be active again.
TEST(ResidentInactive, HoldRunsOutButNothingSwitches)
{
    Pc pc;
    PlacedCopy copy(pc, SegmentA, {1092, 0x0001, 0});
    pc.Key({Scan::RightShift, Scan::RightShift});   // the repeat finds right Shift held
    ASSERT_EQ(copy.HotkeyHold(), 5);
    copy.SetActive(false);
    pc.Tick(3);
    EXPECT_EQ(copy.HotkeyHold(), 2);
    // Only two ticks of hold are left, so seven more show that it stops at 0 and does not wrap
    // around.
    pc.Tick(7);
    EXPECT_EQ(copy.HotkeyHold(), 0);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    copy.SetActive(true);
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
}

TEST(ResidentInactive, SoundingToneStillEnds)
{
    Pc pc;
    uint8_t speaker = pc.Port61();
    PlacedCopy copy(pc, SegmentA, {11, 0x00FF, 0});
    pc.Tick(10);
    ASSERT_EQ(pc.Tones().size(), 1u);
    copy.SetActive(false);
    // The tone must be ended even when the copy is inactive, otherwise the speaker would sound
    // until it is active again. The count stays at 10, so ending a tone does not depend on
    // counting.
    pc.Tick();
    EXPECT_EQ(pc.Port61(), speaker);
    EXPECT_EQ(pc.Tones()[0].lengthTicks, 1u);
    EXPECT_EQ(copy.IdleTicks(), 10);
}

class ResidentHotkeyTimeout : public ::testing::TestWithParam<uint16_t> {};

// The hotkey's count reaches every timeout at the next tick, 65535 included.
TEST_P(ResidentHotkeyTimeout, NextTickSwitchesOff)
{
    uint16_t timeout = GetParam();
    Pc pc;
    PlacedCopy copy(pc, SegmentA, {timeout, 0x0001, 0});
    // Two ticks first make the count differ from the timeout, so the check below sees the hotkey
    // move it. Timeouts 0 and 1 would already have switched off by then.
    if (timeout > 2)
        pc.Tick(2);
    // The release comes after the hotkey has acted and must not count as activity, or the next
    // tick would restart the count instead of switching off.
    pc.Key({Scan::RightShift, Scan::RightShift, Scan::RightShift | Scan::Release});
    ASSERT_EQ(copy.IdleTicks(), timeout);
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
    // For 65535 the 16-bit count wraps to 0, and the switch-off must happen all the same. A plain
    // comparison of the wrapped count with the timeout would miss it.
    EXPECT_EQ(copy.IdleTicks(), uint16_t(timeout + 1));
}

INSTANTIATE_TEST_SUITE_P(Table, ResidentHotkeyTimeout, ::testing::Values(0, 1, 11, 1092, 65534, 65535));
