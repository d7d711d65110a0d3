// The simulated VGA's vertical retrace: timed by the CRTC on the machine's clock, as on the
// DOSBoxes, and absent while the vertical sync is moved out of the frame.
#include "pcsim/pc.h"
#include "pcsim/tests/testprogs.h"

#include <gtest/gtest.h>

using namespace pcsim;
using namespace pcsim::testprogs;

namespace {

RunOptions Timed(const std::string& program)
{
    RunOptions o = Options(program);
    o.timer = true;
    o.redirect = true;
    return o;
}

// Retraces RETRACE.COM counts in `ticks` timer ticks.
int Retraces(Pc& pc, int ticks)
{
    RunResult r = pc.Run(std::to_string(ticks), Timed("RETRACE.COM"));
    EXPECT_EQ(r.failure, "");
    int n = -1;
    sscanf(r.output.c_str(), "retraces=%d", &n);
    return n;
}

void SetMode(Pc& pc, const std::string& mode)
{
    RunResult r = pc.Run(mode, Options("SETMODE.COM"));
    EXPECT_EQ(r.exitCode, 0);
}

// The registers the resident switch writes for suspend: no write protection, the retrace
// start beyond the vertical total.
void Suspend(Pc& pc)
{
    pc.SetCrtc(0x11, 0x0E);
    pc.SetCrtc(0x10, 0xFF);
    pc.SetCrtc(0x07, 0x1F | 0x84);
    pc.SetCrtc(0x11, 0x8E);
}

struct RetraceCase {
    const char* name;
    void (*setup)(Pc&);
    int low, high;  // retraces in 18 ticks (0.989 s)
};

class PcsimRetrace : public ::testing::TestWithParam<RetraceCase> {};

TEST_P(PcsimRetrace, ComesAtTheRateTheCrtcTimes)
{
    Pc pc;
    GetParam().setup(pc);
    int n = Retraces(pc, 18);
    EXPECT_GE(n, GetParam().low);
    EXPECT_LE(n, GetParam().high);
}

INSTANTIATE_TEST_SUITE_P(
    States, PcsimRetrace,
    ::testing::Values(RetraceCase{"ModeThree", [](Pc&) {}, 68, 70},
                      RetraceCase{"ModeTwelveAfterAModeSet", [](Pc& pc) { SetMode(pc, "12"); }, 58, 60},
                      RetraceCase{"ModeThirteen", [](Pc& pc) { SetMode(pc, "13"); }, 68, 70},
                      RetraceCase{"Suspended", Suspend, 0, 0},
                      RetraceCase{"RetraceStartOneBeyondTheTotal", [](Pc& pc) { pc.SetCrtc(0x10, 0xC0); }, 0, 0},
                      RetraceCase{"SyncsDisabled", [](Pc& pc) { pc.SetCrtc(0x17, 0x23); }, 0, 0},
                      RetraceCase{"ModeSetWhileSuspended",
                                  [](Pc& pc) {
                                      Suspend(pc);
                                      SetMode(pc, "3");
                                  },
                                  68, 70}),
    [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
    const char* mode;
    uint8_t r07, r10, r11, r17;
};

class PcsimModeSet : public ::testing::TestWithParam<ModeCase> {};

// A mode set reprograms the CRTC, the vertical timing included, whatever it held before.
TEST_P(PcsimModeSet, ProgramsTheModesVerticalTiming)
{
    Pc pc;
    Suspend(pc);
    SetMode(pc, GetParam().mode);
    EXPECT_EQ(pc.Crtc(0x07), GetParam().r07);
    EXPECT_EQ(pc.Crtc(0x10), GetParam().r10);
    EXPECT_EQ(pc.Crtc(0x11), GetParam().r11);
    EXPECT_EQ(pc.Crtc(0x17), GetParam().r17);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
}

INSTANTIATE_TEST_SUITE_P(Modes, PcsimModeSet,
                         ::testing::Values(ModeCase{"3", 0x1F, 0x9C, 0x8E, 0xA3}, ModeCase{"12", 0x3E, 0xEA, 0x8C, 0xE3},
                                           ModeCase{"13", 0x1F, 0x9C, 0x8E, 0xA3}),
                         [](const auto& info) { return std::string("Mode") + info.param.mode; });

// The retrace lasts the two lines from 19Ch to 19Eh of 449, and comes at the same clock
// readings every time: the model is deterministic.
TEST(PcsimRetraceTiming, FollowsTheClockDeterministically)
{
    Pc a, b;
    EXPECT_EQ(Retraces(a, 5), Retraces(b, 5));
    EXPECT_EQ(a.Clock(), b.Clock());
    EXPECT_EQ(a.RetraceStatus(), b.RetraceStatus());
}

}  // namespace
