// The simulated PC's keyboard controller as an 8042: the output buffer behind port 60h with
// its status in port 64h, the bytes queued behind it, keyboard bytes on IRQ 1 and PS/2 mouse
// bytes on IRQ 12 through the slave interrupt controller, and the XT interface without either.
#include "pcsim/pc.h"
#include "pcsim/tests/testprogs.h"

#include <gtest/gtest.h>

using namespace pcsim;
using namespace pcsim::testprogs;

namespace {

Call Out(uint16_t port, uint8_t value) { return Call{OutByte, value, 0, 0, port}; }
Call In(uint16_t port) { return Call{InByte, 0, 0, 0, port}; }

std::vector<uint8_t> Ports(Pc& pc, const std::vector<Call>& calls, RunOptions o, RunResult* run = nullptr)
{
    RunResult r = pc.Run("", o);
    EXPECT_EQ(r.failure, "");
    if (run)
        *run = r;
    std::vector<uint8_t> values;
    for (const Result& res : CallResults(pc, r.psp, calls.size()))
        values.push_back(uint8_t(res.ax));
    return values;
}

std::vector<uint8_t> Ports(Pc& pc, const std::vector<Call>& calls) { return Ports(pc, calls, CallsProgram(calls)); }

struct LastByteCase {
    const char* name;
    void (*deliver)(Pc&);
    uint8_t last;
};

class PcsimControllerLastByte : public ::testing::TestWithParam<LastByteCase> {};

// Once its handler has read it, the byte stays in port 60h for every later read, and the
// status shows nothing waiting.
TEST_P(PcsimControllerLastByte, StaysReadableAfterItsHandlerTookIt)
{
    Pc pc;
    GetParam().deliver(pc);
    pc.ClearControllerReads();
    EXPECT_EQ(Ports(pc, {In(0x64), In(0x60), In(0x60), In(0x64)}),
              (std::vector<uint8_t>{0x1C, GetParam().last, GetParam().last, 0x1C}));
    EXPECT_TRUE(pc.ControllerReads().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PcsimControllerLastByte,
    ::testing::Values(LastByteCase{"Key", [](Pc& pc) { pc.Key({0x1E, 0x9E}); }, 0x9E},
                      LastByteCase{"KeysSentOverTime",
                                   [](Pc& pc) {
                                       pc.Send(Device::Keyboard, {0x1F, 0x9F});
                                       pc.Idle(10);
                                   },
                                   0x9F},
                      LastByteCase{"MousePacket", [](Pc& pc) { pc.MousePacket(5, -3); }, 0xFD}),
    [](const auto& info) { return std::string(info.param.name); });

struct WaitingCase {
    const char* name;
    Device device;
    uint16_t maskPort;
    uint8_t masked, unmasked;
    uint8_t status;
};

class PcsimControllerWaiting : public ::testing::TestWithParam<WaitingCase> {};

// With its line masked the byte waits in the buffer (bit 0, and bit 5 for the mouse); a read
// of port 60h takes it, its interrupt never comes, and the next byte follows with its own.
TEST_P(PcsimControllerWaiting, AReadStealsTheWaitingByte)
{
    const WaitingCase& c = GetParam();
    Pc pc;
    Ports(pc, {Out(c.maskPort, c.masked)});
    std::vector<Call> calls = {In(0x64), In(0x60), In(0x64), In(0x60), Out(c.maskPort, c.unmasked)};
    RunOptions o = CallsProgram(calls);
    o.arrivals = {Arrival{0, c.device, {0x1E, 0x9E}}};
    pc.ClearControllerReads();
    RunResult run;
    EXPECT_EQ(Ports(pc, calls, o, &run), (std::vector<uint8_t>{c.status, 0x1E, 0x1C, 0x1E, c.unmasked}));
    pc.Idle(5);
    std::vector<ControllerRead> reads = pc.ControllerReads();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].value, 0x1E);
    EXPECT_EQ(reads[0].device, c.device);
    EXPECT_EQ(reads[0].by.segment, run.psp);
    EXPECT_TRUE(reads[0].beforeInterrupt);
    EXPECT_EQ(reads[1].value, 0x9E);
    EXPECT_EQ(reads[1].by.segment, 0xF000);
    EXPECT_FALSE(reads[1].beforeInterrupt);
    const std::vector<uint8_t>& bios = c.device == Device::Aux ? pc.BiosAuxBytes() : pc.BiosKeyBytes();
    EXPECT_EQ(bios, std::vector<uint8_t>{0x9E});
}

INSTANTIATE_TEST_SUITE_P(Devices, PcsimControllerWaiting,
                         ::testing::Values(WaitingCase{"Keyboard", Device::Keyboard, 0x21, 0xBA, 0xB8, 0x1D},
                                           WaitingCase{"Mouse", Device::Aux, 0xA1, 0xFF, 0xEF, 0x3D}),
                         [](const auto& info) { return std::string(info.param.name); });

// A burst of typed keys and mouse packets, queued at once while the timer runs: each byte
// enters the buffer when the one before it was read, and reaches its handler exactly once.
TEST(PcsimController, BurstOfKeysAndMousePacketsReachesEachHandlerOnce)
{
    Pc pc;
    RunResult tsr = pc.Run("", Options("TSR.COM"));  // INT 09h that reads port 60h and chains
    ASSERT_TRUE(tsr.stayedResident);
    std::vector<uint8_t> keys;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> order;
    for (char c : std::string("dir /w\r")) {
        std::vector<uint8_t> k = KeyStrokes(c);
        pc.Send(Device::Keyboard, k);
        keys.insert(keys.end(), k.begin(), k.end());
        order.insert(order.end(), k.begin(), k.end());
        std::vector<uint8_t> m = MouseBytes(int(packets.size()) - 3, 2 * int(packets.size()) + 1, uint8_t(packets.size() & 1));
        pc.Send(Device::Aux, m);
        packets.push_back(m);
        order.insert(order.end(), m.begin(), m.end());
    }
    uint64_t ticks = pc.Ticks();
    pc.ClearControllerReads();
    pc.Idle(1000);
    EXPECT_EQ(pc.Ticks() - ticks, 18u);
    EXPECT_EQ(pc.BiosKeyBytes(), keys);
    EXPECT_EQ(pc.MousePackets(), packets);
    EXPECT_EQ(pc.PeekWord(tsr.psp, 0xF0), keys.size());
    std::vector<uint8_t> taken;
    for (const ControllerRead& r : pc.ControllerReads()) {
        taken.push_back(r.value);
        EXPECT_FALSE(r.beforeInterrupt);
        EXPECT_EQ(r.by.segment, r.device == Device::Keyboard ? tsr.psp : 0xF000);
    }
    EXPECT_EQ(taken, order);
    std::string typed;
    uint16_t head = pc.PeekWord(0x40, 0x1A);
    for (; head != pc.PeekWord(0x40, 0x1C); head = uint16_t(head + 2 == 0x3E ? 0x1E : head + 2))
        typed += char(pc.PeekByte(0x40, head));
    EXPECT_EQ(typed, "dir /w\r");
}

TEST(PcsimController, MouseBytesGoThroughIrq12WithEndsOfInterruptToBothControllers)
{
    Pc pc;
    int master = pc.EndOfInterrupts(), slave = pc.SlaveEndOfInterrupts();
    pc.MousePacket(5, -3, 1);
    pc.MousePacket(-1, 0, 2);
    EXPECT_TRUE(pc.Failures().empty());
    EXPECT_EQ(pc.MousePackets(), (std::vector<std::vector<uint8_t>>{{0x29, 0x05, 0xFD}, {0x1A, 0xFF, 0x00}}));
    EXPECT_EQ(pc.EndOfInterrupts() - master, 6);
    EXPECT_EQ(pc.SlaveEndOfInterrupts() - slave, 6);
    EXPECT_TRUE(pc.BiosKeyBytes().empty());
    // Nothing left in service: a key and a tick still come.
    pc.Key({0x1E, 0x9E});
    pc.Tick();
    EXPECT_TRUE(pc.Failures().empty());
    EXPECT_EQ(pc.BiosKeyBytes(), (std::vector<uint8_t>{0x1E, 0x9E}));
}

struct PacketCase {
    int dx, dy;
    uint8_t buttons;
    std::vector<uint8_t> bytes;
};

class PcsimMouseBytes : public ::testing::TestWithParam<PacketCase> {};

TEST_P(PcsimMouseBytes, AreThePs2PacketFormat)
{
    EXPECT_EQ(MouseBytes(GetParam().dx, GetParam().dy, GetParam().buttons), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Packets, PcsimMouseBytes,
                         ::testing::Values(PacketCase{0, 0, 0, {0x08, 0x00, 0x00}}, PacketCase{0, 4, 0, {0x08, 0x00, 0x04}},
                                           PacketCase{-1, 1, 4, {0x1C, 0xFF, 0x01}},
                                           PacketCase{300, -300, 3, {0x2B, 0xFF, 0x00}}));

// An XT interface: no status port (64h reads FFh, so bit 0 always looks set), port 60h latches
// the last scan code, and there is no mouse port.
TEST(PcsimController, XtInterfaceHasNoStatusPortAndNoMousePort)
{
    Pc pc(Profile::XtKeyboard());
    pc.Key({0x1E});
    EXPECT_EQ(Ports(pc, {In(0x64), In(0x60), In(0x60), In(0x64)}), (std::vector<uint8_t>{0xFF, 0x1E, 0x1E, 0xFF}));
    EXPECT_EQ(pc.ControllerStatus(), 0xFF);
    pc.Send(Device::Keyboard, {0x9E});
    pc.Idle(5);
    EXPECT_EQ(pc.BiosKeyBytes(), (std::vector<uint8_t>{0x1E, 0x9E}));
    pc.ExpectFailures(true);
    pc.MousePacket(1, 1);
    ASSERT_EQ(pc.Failures().size(), 1u);
    EXPECT_NE(pc.Failures()[0].find("no auxiliary"), std::string::npos) << pc.Failures()[0];
    EXPECT_TRUE(pc.BiosAuxBytes().empty());
}

}  // namespace
