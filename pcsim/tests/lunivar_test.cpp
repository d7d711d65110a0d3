// The simulated PC running the real LUNIVAR.EXE end to end: what the other suites rely on
// pcsim to do for the program (key waits, a resident copy at interrupt time, upper memory).
#include "pcsim/pc.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace pcsim;

namespace {

bool HaveLunivar() { return std::ifstream(LUNIVAR_EXE).good(); }

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in:
// inside a helper it would leave only the helper, and the test would go on.
#define REQUIRE_LUNIVAR()                                        \
    do {                                                         \
        if (!HaveLunivar())                                      \
            GTEST_SKIP() << LUNIVAR_EXE << " is not built yet"; \
    } while (0)

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search resumes one character after the last hit, so overlapping matches count too: "aa"
    // is found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

TEST(PcsimLunivar, HelpWaitsForTheKeyDeliveredThroughIrq1)
{
    REQUIRE_LUNIVAR();
    Pc pc;
    // Press and release of the space bar: the release code is the press code plus 80h.
    pc.KeyOnWait({0x39, 0xB9});
    RunResult r = pc.Run("umb");
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(pc.PendingWaitEvents(), 0u);
    EXPECT_EQ(Count(pc.ScreenText(), "Lunivar unload"), 1u);
    EXPECT_TRUE(pc.StrayWrites().empty());
}

TEST(PcsimLunivar, ResidentCopyCountsTicksBeepsAndSuspendsTheMonitor)
{
    REQUIRE_LUNIVAR();
    Pc pc;
    RunResult r = pc.Run("t60s");
    ASSERT_EQ(r.failure, "");
    ASSERT_TRUE(r.stayedResident);
    // 60 s at 18.2 ticks a second are 1092 ticks, so the monitor must still be on after 1091 and
    // go off with the next one.
    pc.Tick(1091);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
    std::vector<uint64_t> starts;
    for (const Tone& t : pc.Tones()) {
        starts.push_back(t.startTick);
        EXPECT_EQ(t.lengthTicks, 1u);
    }
    // Five beeps 32 ticks apart, the last one 26 ticks before the suspend at 1092.
    EXPECT_EQ(starts, (std::vector<uint64_t>{938, 970, 1002, 1034, 1066}));
    pc.Key({0x1E, 0x9E});
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_TRUE(pc.Failures().empty());
    EXPECT_TRUE(pc.StrayWrites().empty());
}

TEST(PcsimLunivar, UpperMemoryInstallWritesOnlyTheControlBlockFields)
{
    REQUIRE_LUNIVAR();
    Pc pc(Profile::Dos622());
    RunResult r = pc.Run("t15 umb");
    ASSERT_EQ(r.failure, "");
    // The INT 9 handler's segment lies five paragraphs above the start of the resident block.
    uint16_t block = pc.Vector(0x09).segment - 5;
    ASSERT_GE(block, 0xA000);
    std::vector<uint32_t> written;
    for (const StrayWrite& s : pc.StrayWrites())
        written.push_back(s.address);
    uint32_t mcb = uint32_t(block - 1) * 16;
    std::vector<uint32_t> fields = {mcb + 1, mcb + 2};  // owner
    for (uint32_t i = 8; i < 16; ++i)
        fields.push_back(mcb + i);  // name
    // The comparison also fixes the order: owner low byte, owner high byte, then the eight name
    // bytes, each written once.
    EXPECT_EQ(written, fields);
}

TEST(PcsimLunivar, ControlRunWritesOnlyTheActiveByte)
{
    REQUIRE_LUNIVAR();
    Pc pc(Profile::XmsOnly());
    ASSERT_EQ(pc.Run("t15").failure, "");
    uint16_t psp = pc.Vector(0x09).segment - 5;
    RunResult off = pc.Run("off");
    ASSERT_EQ(off.failure, "");
    ASSERT_EQ(pc.StrayWrites().size(), 1u);
    // Five paragraphs are 50h bytes, so this is byte 5 of the handler's segment.
    EXPECT_EQ(pc.StrayWrites()[0].address, uint32_t(psp) * 16 + 0x55);
    EXPECT_EQ(pc.StrayWrites()[0].value, 0);
}
