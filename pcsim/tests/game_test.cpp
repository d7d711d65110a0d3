// GAME.COM on the simulated PC: a program with its own keyboard handler that never chains and
// a loop that waits for every vertical retrace, as most DOS games are.
#include "pcsim/pc.h"
#include "pcsim/tests/testprogs.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pcsim;
using namespace pcsim::testprogs;

namespace {

// Where GAME.COM keeps its counters, in its PSP's segment.
constexpr uint16_t GameMakes = 0x102, GameRetraces = 0x104, GameQuitSeen = 0x106;

// A run of GAME.COM with the timer running and keys typed at the given milliseconds, each
// held for 100 ms as fingers do.
RunOptions Game(const std::vector<std::pair<uint64_t, uint8_t>>& keys)
{
    RunOptions o = Options("GAME.COM");
    o.timer = true;
    o.redirect = true;
    for (const auto& k : keys) {
        o.arrivals.push_back(Arrival{k.first, Device::Keyboard, {k.second}});
        o.arrivals.push_back(Arrival{k.first + 100, Device::Keyboard, {uint8_t(k.second | 0x80)}});
    }
    return o;
}

struct GameCase {
    const char* name;
    const char* tail;
    int retracesLow, retracesHigh;  // in the 2.5 s to its Q
};

class PcsimGame : public ::testing::TestWithParam<GameCase> {};

TEST_P(PcsimGame, CountsItsKeysWaitsForEachRetraceAndEndsOnQ)
{
    Pc pc;
    FarPtr keyboard = pc.Vector(0x09);
    RunResult r = pc.Run(GetParam().tail, Game({{500, 0x1E}, {1000, 0x1F}, {1500, 0x20}, {2500, 0x10}}));
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.exitCode, 4);
    int makes = -1, retraces = -1;
    ASSERT_EQ(sscanf(r.output.c_str(), "makes=%d retraces=%d", &makes, &retraces), 2) << r.output;
    EXPECT_EQ(makes, 4);
    EXPECT_GE(retraces, GetParam().retracesLow);
    EXPECT_LE(retraces, GetParam().retracesHigh);
    EXPECT_EQ(pc.PeekWord(r.psp, GameRetraces), retraces);
    EXPECT_EQ(pc.PeekByte(r.psp, GameQuitSeen), 1);
    // Its handler never chains: no byte reached the BIOS, and INT 09h is back.
    EXPECT_TRUE(pc.BiosKeyBytes().empty());
    EXPECT_EQ(pc.Vector(0x09), keyboard);
    EXPECT_EQ(pc.ControllerReads().size(), 7u);  // Q's release would come after the game's end
}

INSTANTIATE_TEST_SUITE_P(Modes, PcsimGame,
                         ::testing::Values(GameCase{"Text", "", 172, 177}, GameCase{"ModeTwelve", "m 12", 147, 151}),
                         [](const auto& info) { return std::string(info.param.name); });

// Its retrace loop stands still while the vertical sync is out of the frame and goes on when
// it is back; a key typed meanwhile still reaches the game, and Q is acted on only at a retrace.
TEST(PcsimGame, RetraceLoopStopsWhileTheDisplayIsOff)
{
    Pc pc;
    RunOptions o = Game({{1500, 0x1E}, {2000, 0x10}});
    uint64_t start = pc.Clock();
    uint16_t atOff = 0, atOn = 0, makesAtOn = 0;
    bool off = false, on = false;
    o.beforeInstruction = [&](uint64_t, std::optional<uint64_t>) {
        uint64_t ms = (pc.Clock() - start) * 1000 / InstructionsPerSecond;
        if (!off && ms >= 1000) {
            off = true;
            atOff = pc.PeekWord(pc.CurrentPsp(), GameRetraces);
            pc.SetCrtc(0x10, 0xFF);
        } else if (off && !on && ms >= 3000) {
            on = true;
            atOn = pc.PeekWord(pc.CurrentPsp(), GameRetraces);
            makesAtOn = pc.PeekWord(pc.CurrentPsp(), GameMakes);
            pc.SetCrtc(0x10, 0x9C);
        }
    };
    RunResult r = pc.Run("", o);
    ASSERT_EQ(r.failure, "");
    EXPECT_GE(atOff, 68);
    EXPECT_EQ(atOn, atOff);      // not one retrace in the dark two seconds
    EXPECT_EQ(makesAtOn, 2);     // A and Q came through its handler in the dark
    EXPECT_EQ(pc.PeekWord(r.psp, GameRetraces), atOn + 1);
    EXPECT_EQ(r.exitCode, 2);
}

}  // namespace

namespace {

// What the monitor and the game's retrace count were at each tick of a run.
struct Sample {
    uint64_t ms;
    Dpms monitor;
    uint16_t retraces;
};

// A game that hangs fails the run after 20 s of the clock, not after the default budget.
Profile QuickToFail()
{
    Profile p;
    p.instructionBudget = 20 * InstructionsPerSecond;
    return p;
}

std::vector<Sample>* Watch(Pc& pc, RunOptions& o)
{
    auto* samples = new std::vector<Sample>;
    uint64_t start = pc.Clock(), ticks = pc.Ticks();
    o.beforeInstruction = [&pc, samples, start, ticks](uint64_t, std::optional<uint64_t>) mutable {
        if (pc.Ticks() == ticks)
            return;
        ticks = pc.Ticks();
        samples->push_back(Sample{(pc.Clock() - start) * 1000 / InstructionsPerSecond, pc.Monitor(),
                                  pc.PeekWord(pc.CurrentPsp(), GameRetraces)});
    };
    return samples;
}

}  // namespace

// The copy and the game together, as a user meets them: the game's handler takes every key,
// so the copy sees them only in the byte the controller keeps in port 60h.
TEST(PcsimGameWithCopy, KeysEveryHalfSecondKeepTheDisplayOnAndAllReachTheGame)
{
    Pc pc(QuickToFail());
    ASSERT_TRUE(pc.Run("t2s").stayedResident);
    std::vector<std::pair<uint64_t, uint8_t>> keys;
    for (uint64_t ms = 500; ms <= 8000; ms += 500)
        keys.push_back({ms, 0x1E});
    keys.push_back({8200, 0x10});
    RunOptions o = Game(keys);
    std::unique_ptr<std::vector<Sample>> samples(Watch(pc, o));
    RunResult r = pc.Run("", o);
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.exitCode, 17);
    ASSERT_GT(samples->size(), 140u);
    for (const Sample& s : *samples)
        ASSERT_EQ(s.monitor, Dpms::On) << "dark at " << s.ms << " ms while the user types";
    EXPECT_GE(pc.PeekWord(r.psp, GameRetraces), 570);
}

TEST(PcsimGameWithCopy, IdleInTheGameTheDisplayGoesOffAndOneKeyBringsItBackAndTheGameOn)
{
    Pc pc(QuickToFail());
    ASSERT_TRUE(pc.Run("t2s").stayedResident);
    RunOptions o = Game({{4000, 0x1E}, {5000, 0x10}});
    std::unique_ptr<std::vector<Sample>> samples(Watch(pc, o));
    RunResult r = pc.Run("", o);
    ASSERT_EQ(r.failure, "") << "the game never got past its retrace wait";
    EXPECT_EQ(r.exitCode, 2);
    uint64_t offAt = 0, onAt = 0;
    uint16_t retracesOff = 0;
    for (const Sample& s : *samples) {
        if (!offAt && s.monitor == Dpms::Suspend) {
            offAt = s.ms;
            retracesOff = s.retraces;
        } else if (offAt && !onAt) {
            if (s.monitor == Dpms::On)
                onAt = s.ms;
            else
                EXPECT_EQ(s.retraces, retracesOff) << "a retrace at " << s.ms << " ms in the dark";
        }
    }
    // t2s is 36 ticks (1,977 ms) from the last activity, which comes after the game's start; where
    // the first tick falls after that start depends on how long the runs before took.
    EXPECT_GE(offAt, 36ull * 1000 * 65536 / 1193182);
    EXPECT_LT(offAt, 3000u);
    EXPECT_GT(onAt, 4000u);
    EXPECT_LE(onAt, 4000u + 2 * 55 + 1) << "back within two ticks of the key";
    EXPECT_GT(pc.PeekWord(r.psp, GameRetraces), retracesOff + 60) << "the retrace loop goes on";
}
