// GAME.COM on the simulated PC: a program with its own keyboard handler that never chains and
// a loop that waits for every vertical retrace, as most DOS games are.
#include "pcsim/pc.h"
#include "testprogs.h"

#include <gtest/gtest.h>

using namespace pcsim;
using namespace pcsim::testprogs;

namespace {

// Where GAME.COM keeps its counters, in its PSP's segment.
constexpr uint16_t GameMakes = 0x102, GameRetraces = 0x104, GameQuitSeen = 0x106;

std::vector<uint8_t> Stroke(uint8_t make) { return {make, uint8_t(make | 0x80)}; }

// A run of GAME.COM with the timer running and keys typed at the given milliseconds.
RunOptions Game(const std::vector<std::pair<uint64_t, uint8_t>>& keys)
{
    RunOptions o = Options("GAME.COM");
    o.timer = true;
    o.redirect = true;
    for (const auto& k : keys)
        o.arrivals.push_back(Arrival{k.first, Device::Keyboard, Stroke(k.second)});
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
    EXPECT_EQ(pc.ControllerReads().size(), 8u);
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
