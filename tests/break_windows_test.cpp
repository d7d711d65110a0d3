// Ctrl-Break in the three places where an abort would strand the user: between the first
// vector write of a low installation and its staying resident, between the two vector writes
// of an unload, and between the grant of an upper block and the hooks.
#include "kit/hostile.h"

#include <gtest/gtest.h>

namespace {

using namespace hostile;

size_t FirstCall(const RunResult& r, uint16_t ax, uint16_t mask = 0xFFFF)
{
    for (size_t i = 0; i < r.dosCallAx.size(); ++i)
        if ((r.dosCallAx[i] & mask) == ax)
            return i;
    ADD_FAILURE() << "no DOS call " << Hex(ax) << " in the run";
    return r.dosCallAx.size();
}

// BREAK ON, the kind's setup, and Ctrl-Break just before DOS call n of the run.
struct Broken : Prepared {
    RunResult run;
    Broken(const Kind& k, uint64_t n) : Prepared(k, true)
    {
        RunOptions o;
        o.inject = {InjectionAt(Trigger::BreakOn, n)};
        run = pc.Run(k.tail, o);
    }
};

std::unique_ptr<Broken> BreakAt(const Kind& k, uint64_t n) { return std::make_unique<Broken>(k, n); }

// The machine takes ticks and keys afterwards without a failure.
::testing::AssertionResult Lives(Pc& pc)
{
    size_t failures = pc.Failures().size();
    pc.Tick(3);
    pc.Key({0x1E, 0x9E});
    pc.Tick(2);
    if (pc.Failures().size() == failures)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << pc.Failures().back();
}

}  // namespace

TEST(BreakWindows, NoAbortEndsALowInstallationOnceItsVectorsAreSet)
{
    const Kind& k = KindNamed("InstallLow");
    Reference ref = Clean(k, true);
    std::vector<uint8_t> image = Template();
    size_t first = FirstCall(ref.run, 0x2509), last = FirstCall(ref.run, 0x3100, 0xFF00);
    ASSERT_LT(first, last);
    for (size_t n = first; n <= last; ++n) {
        SCOPED_TRACE("Ctrl-Break before DOS call " + std::to_string(n) + ", AX " + Hex(ref.run.dosCallAx[n]));
        std::unique_ptr<Broken> b = BreakAt(k, n);
        EXPECT_TRUE(b->run.stayedResident) << "termination type " << b->run.terminationType;
        EXPECT_TRUE(LiveCopy(b->pc, Capture(b->pc), image).has_value());
        EXPECT_TRUE(Lives(b->pc));
    }
}

TEST(BreakWindows, AnUnloadNeverSplitsTheVectorPair)
{
    for (const char* name : {"UnloadLow", "UnloadDosUpper", "UnloadXmsRaw"}) {
        const Kind& k = KindNamed(name);
        Reference ref = Clean(k, true);
        size_t first = FirstCall(ref.run, 0x2509), second = FirstCall(ref.run, 0x251C);
        ASSERT_LT(first, second);
        for (size_t n = first; n <= second; ++n) {
            SCOPED_TRACE(std::string(name) + ": Ctrl-Break before DOS call " + std::to_string(n));
            std::unique_ptr<Broken> b = BreakAt(k, n);
            State after = Capture(b->pc);
            bool both = after.keyboard == ref.after.keyboard && after.timer == ref.after.timer;
            bool neither = after.keyboard == b->before.keyboard && after.timer == b->before.timer;
            EXPECT_TRUE(both || neither) << "09h " << Hex(after.keyboard.segment) << ", 1Ch " << Hex(after.timer.segment);
            EXPECT_TRUE(Lives(b->pc));
        }
    }
}

TEST(BreakWindows, ABreakDuringAnUpperInstallationGivesTheBlockBack)
{
    for (const char* name : {"InstallDosUpper", "InstallXmsDosBox", "InstallXmsRaw", "InstallXms2K"}) {
        const Kind& k = KindNamed(name);
        Reference ref = Clean(k, true);
        size_t hooks = FirstCall(ref.run, 0x2509);
        for (size_t n = 0; n < hooks; ++n) {
            SCOPED_TRACE(std::string(name) + ": Ctrl-Break before DOS call " + std::to_string(n) + ", AX " +
                         Hex(ref.run.dosCallAx[n]));
            std::unique_ptr<Broken> b = BreakAt(k, n);
            State after = Capture(b->pc);
            if (b->run.exitCode == 0 && b->run.terminationType == 0)
                continue;  // the break came too late to stop it: installed
            EXPECT_EQ(after.regions, b->before.regions);
            EXPECT_EQ(after.xmsHeld, b->before.xmsHeld);
            EXPECT_TRUE(after.keyboard == b->before.keyboard && after.timer == b->before.timer);
        }
    }
}
