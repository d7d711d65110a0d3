// The simulated PC's devices: VGA CRT and attribute controllers with the monitor they drive,
// the speaker's timer channel and port 61h, and the interrupt controller.
#include "pcsim/pc.h"
#include "pcsim/tests/testprogs.h"

#include <gtest/gtest.h>

using namespace pcsim;
using namespace pcsim::testprogs;

namespace {

// The value travels in AX and the port in DX.
Call Out(uint16_t port, uint8_t value) { return Call{OutByte, value, 0, 0, port}; }
Call OutW(uint16_t port, uint16_t value) { return Call{OutWord, value, 0, 0, port}; }
Call In(uint16_t port) { return Call{InByte, 0, 0, 0, port}; }

// Output calls take a place in the results too: after {Out, In} the byte read is r[1].
std::vector<Result> Ports(Pc& pc, const std::vector<Call>& calls)
{
    RunResult r = pc.Run("", CallsProgram(calls));
    EXPECT_EQ(r.failure, "");
    return CallResults(pc, r.psp, calls.size());
}

}  // namespace

TEST(PcsimDevices, CrtcStartsWithModeThreeValuesAndWriteProtection)
{
    Pc pc;
    EXPECT_EQ(pc.Crtc(0x06), 0xBF);
    EXPECT_EQ(pc.Crtc(0x07), 0x1F);
    EXPECT_EQ(pc.Crtc(0x10), 0x9C);
    EXPECT_EQ(pc.Crtc(0x11), 0x8E);
    EXPECT_EQ(pc.Crtc(0x17), 0xA3);
    EXPECT_EQ(pc.AttributeAddress(), 0x20);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    // The CRTC is read through an index at 3D4h and the data at 3D5h.
    std::vector<Result> r = Ports(pc, {Out(0x3D4, 0x11), In(0x3D5)});
    EXPECT_EQ(r[1].ax & 0xFF, 0x8E);
}

TEST(PcsimDevices, ProtectedRegistersIgnoreWritesButLineCompareBitGetsThrough)
{
    Pc pc;
    // 07h starts as 1Fh. Bit 4 of E0h is clear, so the write turns it into 0Fh.
    Ports(pc, {Out(0x3D4, 0x07), Out(0x3D5, 0xE0), Out(0x3D4, 0x01), Out(0x3D5, 0x00)});
    EXPECT_EQ(pc.Crtc(0x07), 0x0F);  // bit 4 came from the write, the rest stayed
    EXPECT_EQ(pc.Crtc(0x01), 0x4F);
    // Bit 7 of 11h off: 00h-07h take writes; on again: protected again.
    Ports(pc, {Out(0x3D4, 0x11), Out(0x3D5, 0x0E), Out(0x3D4, 0x07), Out(0x3D5, 0x9F), Out(0x3D4, 0x11),
               Out(0x3D5, 0x8E), Out(0x3D4, 0x07), Out(0x3D5, 0x00)});
    // 9Fh went in while the registers were open. The last write, 00h, came after protection was
    // back and could clear only bit 4, which leaves 8Fh.
    EXPECT_EQ(pc.Crtc(0x07), 0x9F & ~0x10);
}

TEST(PcsimDevices, WordOutputIsIndexThenData)
{
    Pc pc;
    pc.ClearPortTrace();
    // The low byte goes to 3D4h as the index and the high byte to 3D5h as the data: FF10h sets
    // register 10h to FFh.
    Ports(pc, {OutW(0x3D4, 0xFF10)});
    EXPECT_EQ(pc.Crtc(0x10), 0xFF);
    std::vector<PortAccess> trace;
    // Accesses to other ports during the run are left out, so the count below covers the CRTC
    // alone.
    for (const PortAccess& a : pc.PortTrace())
        if (a.port == 0x3D4 || a.port == 0x3D5)
            trace.push_back(a);
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].port, 0x3D4);
    EXPECT_EQ(trace[0].value, 0x10);
    EXPECT_TRUE(trace[0].write);
    EXPECT_EQ(trace[1].port, 0x3D5);
    EXPECT_EQ(trace[1].value, 0xFF);
    EXPECT_NE(trace[1].by.segment, 0xF000);
}

TEST(PcsimDevices, AttributeFlipFlopAlternatesAndStatusReadsResetIt)
{
    Pc pc;
    // Address 00h (blank), then a data write that must not change the address.
    Ports(pc, {In(0x3DA), Out(0x3C0, 0x00), Out(0x3C0, 0x3F)});
    // Bit 5 of the address (20h) connects the screen to the display memory; with it clear the
    // monitor shows a blank picture.
    EXPECT_EQ(pc.AttributeAddress(), 0x00);
    EXPECT_EQ(pc.Monitor(), Dpms::Blank);
    // Left in the data state, a write would be data; reading 3BAh puts it back to address.
    Ports(pc, {Out(0x3C0, 0x00), In(0x3BA), Out(0x3C0, 0x20)});
    EXPECT_EQ(pc.AttributeAddress(), 0x20);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
}

struct MonitorCase {
    const char* name;
    uint8_t index, value;
    Dpms expected;
};

class PcsimMonitor : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(PcsimMonitor, FollowsTheSyncSignals)
{
    Pc pc;
    // Clearing bit 7 of 11h lifts the write protection from 00h-07h, where two of the cases change
    // a register.
    pc.SetCrtc(0x11, 0x0E);
    pc.SetCrtc(GetParam().index, GetParam().value);
    EXPECT_EQ(pc.Monitor(), GetParam().expected);
}

// The vertical total is 1BFh: BFh from 06h, with bit 8 from 07h. The retrace start takes its high
// bits from 07h too, so BFh in 10h gives 1BFh, still within the total, and C0h gives 1C0h, beyond
// it: no vertical sync, hence suspend. 9Fh in 07h sets bit 9 of the start and gives 39Ch. Losing
// only the horizontal sync is standby, losing both is off.
INSTANTIATE_TEST_SUITE_P(Registers, PcsimMonitor,
                         ::testing::Values(MonitorCase{"RetraceStartAtTotal", 0x10, 0xBF, Dpms::On},
                                           MonitorCase{"RetraceStartBeyondTotal", 0x10, 0xC0, Dpms::Suspend},
                                           MonitorCase{"RetraceStartHighBits", 0x07, 0x9F, Dpms::Suspend},
                                           MonitorCase{"SyncsDisabled", 0x17, 0x23, Dpms::Off},
                                           MonitorCase{"HorizontalRetraceBeyondTotal", 0x04, 0x70, Dpms::Standby}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PcsimDevices, SuspendSequenceOfTheResidentSwitchGivesSuspendAndBack)
{
    Pc pc;
    // 11h must be opened first, or 07h would ignore the write. FFh in 10h and 9Fh in 07h then put
    // the retrace start at 3FFh, far beyond the total of 1BFh, and the last pair protects the
    // registers again.
    Ports(pc, {Out(0x3D4, 0x11), Out(0x3D5, 0x00), Out(0x3D4, 0x10), Out(0x3D5, 0xFF), Out(0x3D4, 0x07),
               Out(0x3D5, 0x1F | 0x84), Out(0x3D4, 0x11), Out(0x3D5, 0x80)});
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
    // The way back follows the same order: open, restore 07h and 10h, protect.
    Ports(pc, {Out(0x3D4, 0x11), Out(0x3D5, 0x0E), Out(0x3D4, 0x07), Out(0x3D5, 0x1F), Out(0x3D4, 0x10),
               Out(0x3D5, 0x9C), Out(0x3D4, 0x11), Out(0x3D5, 0x8E)});
    EXPECT_EQ(pc.Monitor(), Dpms::On);
}

TEST(PcsimDevices, ToneSoundsWhileGateAndSpeakerBitsAreSet)
{
    Pc pc;
    // Ticks before the tone make its start differ from zero.
    pc.Tick(3);
    // B6h sets timer channel 2 to take its divisor as low byte, then high byte. In port 61h, bit 0
    // is the timer's gate and bit 1 the speaker: 33h sets both.
    Ports(pc, {Out(0x43, 0xB6), Out(0x42, 0x05), Out(0x42, 0x05), In(0x61), Out(0x61, 0x33)});
    ASSERT_EQ(pc.Tones().size(), 1u);
    EXPECT_TRUE(pc.Tones()[0].sounding);
    EXPECT_EQ(pc.Tones()[0].startTick, 3u);
    EXPECT_EQ(pc.Tones()[0].divisor, 0x0505);
    // The timer's 1193182 Hz divided by 0505h (1285) is about 928.5 Hz.
    EXPECT_NEAR(pc.Tones()[0].Hz(), 928.5, 0.1);
    pc.Tick(2);
    Ports(pc, {Out(0x61, 0x30)});
    EXPECT_FALSE(pc.Tones()[0].sounding);
    EXPECT_EQ(pc.Tones()[0].lengthTicks, 2u);
    EXPECT_EQ(pc.Port61(), 0x30);
    // Only the gate: no sound.
    Ports(pc, {Out(0x61, 0x31)});
    // The list still holds only the first tone.
    EXPECT_EQ(pc.Tones().size(), 1u);
}

TEST(PcsimDevices, SpeakerPortReadsBackWhatWasWritten)
{
    Pc pc;
    std::vector<Result> r = Ports(pc, {In(0x61), Out(0x61, 0x4C), In(0x61)});
    EXPECT_EQ(r[0].ax & 0xFF, 0x30);
    EXPECT_EQ(r[2].ax & 0xFF, 0x4C);
}

TEST(PcsimDevices, EndOfInterruptCountsOnlyTheNonSpecificCommand)
{
    Pc pc;
    int before = pc.EndOfInterrupts();
    // 20h is the non-specific end of interrupt. 61h is the specific one for IRQ 1, and the write
    // to 21h sets the mask; neither is counted.
    Ports(pc, {Out(0x20, 0x20), Out(0x20, 0x61), Out(0x21, 0xB8)});
    EXPECT_EQ(pc.EndOfInterrupts(), before + 1);
}

TEST(PcsimDevices, KeyboardControllerDataPortHoldsTheLastByte)
{
    Pc pc;
    pc.Key({0x1E});
    // The BIOS handler has already taken the byte, yet the port still returns it.
    std::vector<Result> r = Ports(pc, {In(0x60)});
    EXPECT_EQ(r[0].ax & 0xFF, 0x1E);
}
