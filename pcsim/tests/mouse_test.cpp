// The simulated PC's mouse as a driver meets it: the pointing-device services of INT 15h C2xxh,
// IRQ 12 through the slave controller, and the two ways INT 74h reaches the driver (the PS/2
// BIOS that reads port 60h and collects packets, the emulator that calls it per event); and the
// keyboard commands the BIOS sends by itself, whose replies it polls for.
#include "pcsim/pc.h"
#include "pcsim/tests/testprogs.h"

#include <gtest/gtest.h>

using namespace pcsim;
using namespace pcsim::testprogs;

namespace {

// MOUSEDRV.COM's counters, in its resident PSP.
struct Driver {
    Pc& pc;
    uint16_t psp = 0;
    explicit Driver(Pc& pc) : pc(pc)
    {
        RunResult r = pc.Run("", Options("MOUSEDRV.COM"));
        EXPECT_TRUE(r.stayedResident) << r.output << r.failure;
        psp = r.psp;
    }
    int Packets() const { return pc.PeekWord(psp, 0xF0); }
    int Pressed() const { return pc.PeekWord(psp, 0xF2); }
    uint16_t Status() const { return pc.PeekWord(psp, 0xF4); }
    uint16_t X() const { return pc.PeekWord(psp, 0xF6); }
    uint16_t Y() const { return pc.PeekWord(psp, 0xF8); }
    bool SawInterruptsOn() const { return pc.PeekWord(psp, 0xFA) != 0; }
};

// A hook on INT 74h that counts its calls and chains, as a resident program adds one.
struct Hook74 {
    static constexpr uint16_t Segment = 0x9E00;
    Pc& pc;
    FarPtr previous;
    explicit Hook74(Pc& pc) : pc(pc), previous(pc.Vector(0x74))
    {
        pc.Write(Segment, 0, {0x2E, 0xFF, 0x06, 0x20, 0x00,    // inc word [cs:0020h]
                              0x2E, 0xFF, 0x2E, 0x22, 0x00});  // jmp far [cs:0022h]
        pc.PokeWord(Segment, 0x20, 0);
        pc.PokeWord(Segment, 0x22, previous.offset);
        pc.PokeWord(Segment, 0x24, previous.segment);
        pc.SetVector(0x74, {Segment, 0});
    }
    int Calls() const { return pc.PeekWord(Segment, 0x20); }
};

struct MouseCase {
    const char* name;
    Profile (*profile)();
    int irqsPerPacket;           // IRQ 12 per packet: one per byte, or one per event
    bool portBytes;              // the packet's bytes pass through port 60h
    bool interruptsOn;           // the handler is called with IF set
};

const MouseCase MouseCases[] = {
    {"Ps2Bios", [] { return Profile(); }, 3, true, false},
    {"Emulator", Profile::DosBoxLike, 1, false, true},
};

class PcsimMouse : public ::testing::TestWithParam<MouseCase> {};

// The driver's handler gets every packet's words as a PS/2 BIOS stacks them; each IRQ 12 ends
// with an EOI to both controllers, and a hook installed before the driver sees every event.
TEST_P(PcsimMouse, TheDriverGetsEachPacketAndAChainedHookEachInterrupt)
{
    const MouseCase& c = GetParam();
    Pc pc(c.profile());
    Hook74 hook(pc);
    Driver driver(pc);
    ASSERT_TRUE(pc.MouseEnabled());
    EXPECT_EQ(pc.Vector(0x74), (FarPtr{Hook74::Segment, 0})) << "the driver leaves INT 74h alone";
    int eois = pc.EndOfInterrupts(), slaveEois = pc.SlaveEndOfInterrupts();
    pc.ClearControllerReads();

    pc.MousePacket(-5, 0, 0x01);   // left button, a move to the left
    EXPECT_EQ(driver.Packets(), 1);
    EXPECT_EQ(driver.Pressed(), 1);
    EXPECT_EQ(driver.Status(), 0x0019) << "sync bit, X sign, left button";
    EXPECT_EQ(driver.X(), 0x00FB);
    EXPECT_EQ(driver.Y(), 0x0000);
    EXPECT_EQ(driver.SawInterruptsOn(), c.interruptsOn);
    pc.MousePacket(7, 0);          // sideways only
    pc.MousePacket(0, 0, 0x02);    // a click of the right button alone
    EXPECT_EQ(driver.Packets(), 3);
    EXPECT_EQ(driver.Pressed(), 2);
    EXPECT_EQ(driver.X(), 0);
    EXPECT_EQ(pc.DriverCalls(), 3u);
    EXPECT_EQ(hook.Calls(), 3 * c.irqsPerPacket);
    EXPECT_EQ(pc.EndOfInterrupts() - eois, 3 * c.irqsPerPacket);
    EXPECT_EQ(pc.SlaveEndOfInterrupts() - slaveEois, 3 * c.irqsPerPacket);
    EXPECT_EQ(pc.MousePackets().size(), 3u);
    size_t auxReads = 0;
    for (const ControllerRead& r : pc.ControllerReads())
        auxReads += r.device == Device::Aux && r.by.segment == 0xF000;
    EXPECT_EQ(auxReads, c.portBytes ? 9u : 0u);

    // Taken away again, the device reports to nobody.
    RunResult off = pc.Run("u", Options("MOUSEDRV.COM"));
    EXPECT_EQ(off.exitCode, 0);
    EXPECT_FALSE(pc.MouseEnabled());
    pc.MousePacket(1, 1);
    EXPECT_EQ(driver.Packets(), 3);
    EXPECT_EQ(hook.Calls(), 4 * c.irqsPerPacket) << "IRQ 12 still comes";
}

// A mouse event raised inside a run, at an instruction boundary with interrupts on: a packet
// byte in the output buffer (aux bit set until INT 74h reads it), or one emulator event.
TEST_P(PcsimMouse, AMouseEventRaisedInARunReachesInt74)
{
    const MouseCase& c = GetParam();
    Pc pc(c.profile());
    Hook74 hook(pc);
    std::vector<Call> calls = {Call{InByte, 0, 0, 0, 0x64}, Call{InByte, 0, 0, 0, 0x64}};
    RunOptions o = CallsProgram(calls);
    o.inject = {Injection{Event::Mouse, 0, std::nullopt, 0x08}};
    RunResult r = pc.Run("", o);
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.interruptsInjected, 1u);
    EXPECT_EQ(hook.Calls(), 1);
    std::vector<uint8_t> expected = c.portBytes ? std::vector<uint8_t>{0x08} : MouseBytes(8, 0);
    EXPECT_EQ(pc.BiosAuxBytes(), expected);
    for (const Result& status : CallResults(pc, r.psp, calls.size()))
        EXPECT_EQ(status.ax & 0x21, 0) << "nothing waits once INT 74h has run";
}

INSTANTIATE_TEST_SUITE_P(Profiles, PcsimMouse, ::testing::ValuesIn(MouseCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<Result> Calls(Pc& pc, const std::vector<Call>& calls)
{
    RunResult r = pc.Run("", CallsProgram(calls));
    EXPECT_EQ(r.failure, "");
    return CallResults(pc, r.psp, calls.size());
}

Call Pointing(uint16_t ax, uint16_t bx = 0) { return Call{0x15, ax, bx}; }

}  // namespace

// INT 15h C2xxh answer as a PS/2 BIOS does: AH = 0 with carry clear, or an error code with it set.
TEST(PcsimMouse, ThePointingDeviceServicesAnswerAsAPs2Bios)
{
    Pc pc;
    std::vector<Result> r =
        Calls(pc, {Pointing(0xC200, 0x0100), Pointing(0xC201), Pointing(0xC205, 0x0900), Pointing(0xC205, 0x0300),
                   Pointing(0xC204), Pointing(0xC206, 0x0000), Pointing(0xC2FF), Pointing(0xC200, 0x0200)});
    EXPECT_TRUE(r[0].Carry());
    EXPECT_EQ(r[0].ax >> 8, 0x05) << "enable with no handler: no far call installed";
    EXPECT_FALSE(r[1].Carry());
    EXPECT_EQ(r[1].bx, 0x00AA) << "reset: device 00h, self-test passed";
    EXPECT_EQ(r[2].ax >> 8, 0x02) << "9-byte packets: invalid input";
    EXPECT_FALSE(r[3].Carry());
    EXPECT_EQ(r[3].ax >> 8, 0);
    EXPECT_EQ(r[4].bx >> 8, 0x00);
    EXPECT_FALSE(r[5].Carry());
    EXPECT_EQ(r[5].dx & 0xFF, 100);
    EXPECT_EQ(r[6].ax >> 8, 0x01);
    EXPECT_TRUE(r[6].Carry());
    EXPECT_EQ(r[7].ax >> 8, 0x01);
    EXPECT_FALSE(pc.MouseEnabled());

    Pc xt(Profile::XtKeyboard());
    RunResult refused = xt.Run("", Options("MOUSEDRV.COM"));
    EXPECT_EQ(refused.exitCode, 1) << "no mouse port on an XT keyboard interface";
    EXPECT_FALSE(refused.stayedResident);
}

// Packets before the driver enabled the device, and a packet out of step, reach no handler.
TEST(PcsimMouse, APacketStartsWithItsSyncBitAndReachesOnlyAnEnabledDriver)
{
    Pc pc;
    pc.MousePacket(3, 3);
    Driver driver(pc);
    EXPECT_EQ(driver.Packets(), 0) << "the reset dropped what came before";
    pc.Send(Device::Aux, {0x00, 0x09, 0x04, 0x00});   // a stray byte, then a packet
    pc.Idle(20);
    EXPECT_EQ(driver.Packets(), 1);
    EXPECT_EQ(driver.Status(), 0x0009);
    EXPECT_EQ(driver.X(), 0x0004);
}

struct CommandCase {
    const char* name;
    std::string program, tail;
    std::vector<Call> calls;
    std::vector<uint8_t> commands;
};

class PcsimKeyboardCommand : public ::testing::TestWithParam<CommandCase> {};

// The BIOS's own commands to the keyboard: each reply is FAh, read by polling, so it stays in
// port 60h with no IRQ 1 and no byte waiting. The LED update goes once per change of a lock bit.
TEST_P(PcsimKeyboardCommand, TheReplyStaysInPort60hWithNoInterrupt)
{
    const CommandCase& c = GetParam();
    Pc pc;
    pc.Key({0x1E, 0x9E});
    int eois = pc.EndOfInterrupts();
    auto options = [&] { return c.program.empty() ? CallsProgram(c.calls) : Options(c.program); };
    RunResult r = pc.Run(c.tail, options());
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(pc.KeyboardCommands(), c.commands);
    EXPECT_EQ(pc.EndOfInterrupts(), eois) << "no IRQ 1 came";
    EXPECT_EQ(pc.BiosKeyBytes(), (std::vector<uint8_t>{0x1E, 0x9E}));
    std::vector<Result> after = Calls(pc, {Call{InByte, 0, 0, 0, 0x64}, Call{InByte, 0, 0, 0, 0x60}});
    EXPECT_EQ(after[0].ax & 0x01, 0);
    EXPECT_EQ(after[1].ax & 0xFF, 0xFA);

    Pc dosbox(Profile::DosBoxLike());
    ASSERT_EQ(dosbox.Run(c.tail, options()).failure, "");
    EXPECT_TRUE(dosbox.KeyboardCommands().empty()) << "the emulator's BIOS sends nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PcsimKeyboardCommand,
    ::testing::Values(CommandCase{"NumLockByAProgram", "NUMLOCK.COM", "", {}, {0xED, 0x02}},
                      CommandCase{"NumLockOnAndOffAgain", "NUMLOCK.COM", "2", {}, {0xED, 0x02, 0xED, 0x00}},
                      CommandCase{"TypematicRate", "", "", {Call{0x16, 0x0305, 0x0104}, Call{0x16, 0x0100}},
                                  {0xF3, 0x24}}),
    [](const auto& info) { return std::string(info.param.name); });

// Lock keys typed on the keyboard: the flags change at IRQ 1, the LEDs at the next INT 16h.
TEST(PcsimKeyboardCommand, ATypedLockKeyUpdatesTheLedsAtTheNextInt16hCall)
{
    Pc pc;
    pc.Key({0x3A, 0xBA});   // Caps Lock
    EXPECT_TRUE(pc.KeyboardCommands().empty());
    EXPECT_EQ(pc.PeekByte(0x40, 0x97) & 0x07, 0);
    Calls(pc, {Call{0x16, 0x0100}, Call{0x16, 0x0100}});
    EXPECT_EQ(pc.KeyboardCommands(), (std::vector<uint8_t>{0xED, 0x04}));
    EXPECT_EQ(pc.PeekByte(0x40, 0x97) & 0x07, 0x04);
}

// A byte that waits for its interrupt is its handler's: the BIOS leaves the LED update for a
// later call rather than take the byte, and sends it once the byte has gone its way.
TEST(PcsimKeyboardCommand, TheLedUpdateWaitsWhileAKeyWaitsForItsInterrupt)
{
    Pc pc;
    Calls(pc, {Call{OutByte, 0xBA, 0, 0, 0x21}});   // IRQ 1 masked
    pc.Send(Device::Keyboard, {0x1E});
    pc.Idle(5);
    ASSERT_EQ(pc.ControllerStatus() & 0x01, 0x01);
    ASSERT_EQ(pc.Run("", Options("NUMLOCK.COM")).failure, "");
    EXPECT_TRUE(pc.KeyboardCommands().empty());
    EXPECT_EQ(pc.ControllerStatus() & 0x01, 0x01) << "the waiting byte was taken";

    Calls(pc, {Call{OutByte, 0xB8, 0, 0, 0x21}, Call{0x16, 0x0100}});
    EXPECT_EQ(pc.BiosKeyBytes(), std::vector<uint8_t>{0x1E});
    EXPECT_EQ(pc.KeyboardCommands(), (std::vector<uint8_t>{0xED, 0x02}));
}
