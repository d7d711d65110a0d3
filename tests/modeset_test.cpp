// A program that sets a video mode while the display is held off gets the picture back with its
// new mode's timings. Whatever gives the display back afterwards (the copy's wake, immediate
// mode's restore, OFF, UNLOAD, a second installation) must leave those timings as they are.
#include <gtest/gtest.h>

#include "fixture.h"

using namespace lunivar;
using pcsim::Dpms;
using pcsim::Pc;

namespace {

void ExpectTimings(const Pc& pc, const Sync& t)
{
    EXPECT_EQ(pc.Crtc(0x07), t.overflow);
    EXPECT_EQ(pc.Crtc(0x10), t.retraceStart);
    EXPECT_EQ(pc.Crtc(0x11), t.retraceEnd);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
}

struct Giver {
    const char* name;
    const char* tail;   // a run after the mode set, or none: a key wakes the copy
};

class ModeSetWhileDark : public ::testing::TestWithParam<Giver> {};

}  // namespace

TEST_P(ModeSetWhileDark, TheNewModeStaysAndTheCopyCountsTheDisplayAsOn)
{
    const Giver& g = GetParam();
    Pc pc(DosUmbPc());
    SetSync(pc, Mode3Sync);
    Copy copy = Install(pc, "t1s");
    pc.Tick(18);
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);

    SetSync(pc, Mode12Sync);   // a game's attract mode, MODE CO80, a program ending
    if (g.tail) {
        RunResult r = pc.Run(g.tail, Redirected());
        EXPECT_EQ(r.exitCode, 0) << r.failure << Text(r);
    } else {
        pc.Key({Scan::A, Scan::A | Scan::Release});
        pc.Tick();
    }
    ExpectTimings(pc, Mode12Sync);
    if (std::string(g.name) != "Unload") {
        EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::DisplayOffMark), 0);
        // Counting as on, it switches off again after its time, and back to the new mode.
        pc.Run("on", Redirected());
        pc.Tick(19);
        EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
        pc.Key({Scan::A | Scan::Release});
        pc.Tick();
        ExpectTimings(pc, Mode12Sync);
    }
}

INSTANTIATE_TEST_SUITE_P(Givers, ModeSetWhileDark, ::testing::Values(
    Giver{"Key", nullptr}, Giver{"Off", "off"}, Giver{"Unload", "unload"},
    Giver{"SecondInstallation", "t1s"}),
    [](const ::testing::TestParamInfo<Giver>& i) { return std::string(i.param.name); });

// Without a mode set, every one of them still gives back exactly what was saved.
TEST(ModeSetWhileDark, WithoutAModeSetTheSavedTimingsComeBack)
{
    for (const char* tail : {"off", "unload", "t1s"}) {
        SCOPED_TRACE(tail);
        Pc pc(DosUmbPc());
        SetSync(pc, Mode12Sync);
        Install(pc, "t1s");
        pc.Tick(18);
        ASSERT_EQ(pc.Monitor(), Dpms::Suspend);
        pc.Run(tail, Redirected());
        ExpectTimings(pc, Mode12Sync);
    }
}

// Immediate mode: a mode set during its wait, then the key that ends it.
TEST(ModeSetWhileDark, ImmediateModeLeavesAModeSetDuringItsWait)
{
    Pc pc(PlainPc());
    SetSync(pc, Mode3Sync);
    bool set = false;
    pc.SetWaitHandler([&](Pc& p) {
        if (set)
            return false;
        set = true;
        EXPECT_EQ(p.Monitor(), Dpms::Suspend);
        SetSync(p, Mode12Sync);
        p.KeyOnWait({Scan::Space, Scan::Space | Scan::Release});
        return true;
    });
    RunResult r = pc.Run("now", Redirected());
    EXPECT_EQ(r.exitCode, 0) << r.failure;
    EXPECT_TRUE(set);
    ExpectTimings(pc, Mode12Sync);
}
