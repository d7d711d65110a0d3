// The mouse as activity: the copy's INT 74h hook sees every mouse event, whether the PS/2 BIOS
// reads the bytes from the keyboard controller or the emulator calls the driver with nothing in
// port 60h; and the replies the controller leaves in port 60h for the BIOS's own keyboard
// commands are no key. A mouse driver (MOUSEDRV.COM, set up through INT 15h C2xxh as CTMOUSE
// is) stays resident before the copy, as in an AUTOEXEC.BAT.
#include <gtest/gtest.h>

#include "fixture.h"
#include "pcsim/tests/testprogs.h"

using namespace lunivar;
using pcsim::Dpms;
using pcsim::Pc;

namespace {

constexpr int HalfSecond = 9;   // ticks

struct Mouse {
    const char* name;
    Profile (*profile)();
};

const Mouse Mice[] = {{"Ps2Bios", PlainPc}, {"Emulator", DosBoxPc}};

// MOUSEDRV.COM's packet count, in its resident PSP.
struct Driver {
    Pc& pc;
    uint16_t psp = 0;
    explicit Driver(Pc& pc, const std::string& tail = "") : pc(pc)
    {
        RunOptions o;
        o.program = TestProgram("MOUSEDRV.COM");
        RunResult r = pc.Run(tail, o);
        EXPECT_TRUE(r.stayedResident) << r.output << r.failure;
        psp = r.psp;
    }
    int Packets() const { return pc.PeekWord(psp, 0xF0); }
};

struct Motion {
    const char* name;
    int dx, dy;
    uint8_t buttons[2];          // alternately: a click is a press and a release
};

// Neither shows in the last byte of a PS/2 packet (the vertical movement, 00h throughout).
const Motion Motions[] = {{"Sideways", 6, 0, {0, 0}}, {"Clicks", 0, 0, {0x01, 0x00}}};

struct MouseMotion {
    Mouse mouse;
    Motion motion;
};

std::vector<MouseMotion> MouseMotions()
{
    std::vector<MouseMotion> out;
    for (const Mouse& m : Mice)
        for (const Motion& n : Motions)
            out.push_back({m, n});
    return out;
}

void PrintTo(const Mouse& m, std::ostream* os) { *os << m.name; }
void PrintTo(const MouseMotion& m, std::ostream* os) { *os << m.mouse.name << " " << m.motion.name; }

class MouseActivity : public ::testing::TestWithParam<MouseMotion> {};

// Every half second an event, for ten seconds: five times the timeout, never dark; then idle
// until dark, and one more event brings the picture back within two ticks. The driver gets
// every packet, the waking one too.
TEST_P(MouseActivity, KeepsTheDisplayOnAndWakesIt)
{
    const Mouse& mouse = GetParam().mouse;
    const Motion& n = GetParam().motion;
    Pc pc(mouse.profile());
    Driver driver(pc);
    Copy copy = Install(pc, "t2s nobeep");
    for (int i = 0; i < 20; ++i) {
        pc.Tick(HalfSecond);
        pc.MousePacket(n.dx, n.dy, n.buttons[i % 2]);
        ASSERT_EQ(pc.Monitor(), Dpms::On) << "dark while the mouse is in use, after event " << i;
    }
    EXPECT_LT(pc.PeekWord(copy.imageSegment(), Image::IdleTicks), HalfSecond + 1);

    pc.Tick(2 * 18 + 2);
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);
    pc.MousePacket(n.dx, n.dy, n.buttons[0]);
    pc.Tick(2);
    EXPECT_EQ(pc.Monitor(), Dpms::On) << "a mouse event must bring the picture back";
    EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::DisplayOffMark), 0);
    EXPECT_EQ(driver.Packets(), 21) << "nothing is withheld from the mouse driver";
}

INSTANTIATE_TEST_SUITE_P(Mice, MouseActivity, ::testing::ValuesIn(MouseMotions()), [](const auto& info) {
    return std::string(info.param.mouse.name) + "_" + info.param.motion.name;
});

class MouseHook : public ::testing::TestWithParam<Mouse> {};

// A game with its own INT 09h that never chains: its keys still wake the display, with the
// mouse hook beside the copy's other two.
TEST_P(MouseHook, AKeyToAGameWithItsOwnHandlerStillWakesIt)
{
    Pc pc(GetParam().profile());
    Driver driver(pc);
    Install(pc, "t1s");
    constexpr uint16_t Game = 0x9E00;
    pc.Write(Game, 0, {0x50, 0xE4, 0x60, 0xB0, 0x20, 0xE6, 0x20, 0x58, 0xCF});   // in, EOI, iret
    FarPtr keyboard = pc.Vector(0x09);
    pc.SetVector(0x09, {Game, 0});
    pc.Tick(4 * 18);
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);
    pc.Key({Scan::A});
    pc.Tick(2);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    pc.Key({Scan::A | Scan::Release});
    pc.SetVector(0x09, keyboard);
}

// UNLOAD gives all three vectors back; OFF and ON, and a second installation, leave the mouse
// hooked; an inactive copy counts nothing from the mouse.
TEST_P(MouseHook, StaysHookedThroughOffOnAndASecondInstallationAndUnloadGivesItBack)
{
    Pc pc(GetParam().profile());
    Driver driver(pc);
    Copy copy = Install(pc, "t1s");
    const FarPtr mouseBefore = copy.mouseBefore;
    const FarPtr hooked{copy.imageSegment(), Image::MouseHandler};
    ASSERT_EQ(pc.Vector(0x74), hooked);
    EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::OldMouseVector), mouseBefore.offset);
    EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::OldMouseVector + 2), mouseBefore.segment);

    ASSERT_EQ(pc.Run("off", Redirected()).exitCode, 0);
    EXPECT_EQ(pc.Vector(0x74), hooked);
    uint16_t idle = pc.PeekWord(copy.imageSegment(), Image::IdleTicks);
    for (int i = 0; i < 6; ++i) {
        pc.Tick(HalfSecond);
        pc.MousePacket(4, 0);
    }
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::IdleTicks), idle) << "an inactive copy counts nothing";

    ASSERT_EQ(pc.Run("on", Redirected()).exitCode, 0);
    EXPECT_EQ(pc.Vector(0x74), hooked);
    ASSERT_EQ(pc.Run("t2s", Redirected()).exitCode, 0);
    EXPECT_EQ(pc.Vector(0x74), hooked) << "a second installation keeps the copy's hook";
    pc.Tick(2 * 18 + 2);
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);
    pc.MousePacket(0, 0, 0x02);
    pc.Tick(2);
    EXPECT_EQ(pc.Monitor(), Dpms::On);

    RunResult unload = pc.Run("unload", Redirected());
    EXPECT_TRUE(OutputIs(Text(unload), FoundLine(copy.block) + Unloaded));
    EXPECT_EQ(pc.Vector(0x09), copy.keyboardBefore);
    EXPECT_EQ(pc.Vector(0x1C), copy.timerBefore);
    EXPECT_EQ(pc.Vector(0x74), mouseBefore);
    int packets = driver.Packets();
    pc.MousePacket(1, 1);
    EXPECT_EQ(driver.Packets(), packets + 1) << "the driver still gets its packets";
}

// A program that took INT 74h after the copy: UNLOAD refuses with exit code 3 and changes
// nothing, and the copy still sees the mouse behind it.
TEST_P(MouseHook, UnloadRefusesWhenAnotherProgramTookInt74h)
{
    Pc pc(GetParam().profile());
    Copy copy = Install(pc, "t2s");
    Driver hooking(pc, "h");   // a driver that hooks INT 74h as well
    auto vectors = [&] { return std::vector<FarPtr>{pc.Vector(0x09), pc.Vector(0x1C), pc.Vector(0x74)}; };
    const std::vector<FarPtr> before = vectors();
    ASSERT_EQ(before[2].segment, hooking.psp);
    const std::vector<Region> regions = Regions(pc.McbChain());

    RunResult r = pc.Run("unload", Redirected());
    EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + Refused));
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(vectors(), before) << "nothing given back";
    EXPECT_EQ(Regions(pc.McbChain()), regions);

    for (int i = 0; i < 8; ++i) {
        pc.Tick(HalfSecond);
        pc.MousePacket(5, 0);
    }
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_EQ(hooking.Packets(), 8);
}

INSTANTIATE_TEST_SUITE_P(Mice, MouseHook, ::testing::ValuesIn(Mice),
                         [](const auto& info) { return std::string(info.param.name); });

// A program that changes Num Lock itself and calls INT 16h: the BIOS updates the LEDs and reads
// the keyboard's FAh by polling, so FAh stays in port 60h with no key. It neither wakes a dark
// display nor restarts the count.
TEST(KeyboardReplies, ANumLockChangeByAProgramNeitherWakesNorRestartsTheCount)
{
    RunOptions probe;
    probe.program = TestProgram("NUMLOCK.COM");
    {
        Pc pc(PlainPc());
        Install(pc, "t1s");
        pc.Tick(18 + 2);
        ASSERT_EQ(pc.Monitor(), Dpms::Suspend);
        ASSERT_EQ(pc.Run("", probe).exitCode, 0);
        ASSERT_EQ(pc.KeyboardCommands(), (std::vector<uint8_t>{0xED, 0x02}));
        pc.Tick(5);
        EXPECT_EQ(pc.Monitor(), Dpms::Suspend) << "the LED update's reply woke the display";
        ASSERT_EQ(pc.Run("3", probe).exitCode, 0);   // on, off and on again
        pc.Tick(5);
        EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
    }
    {
        Pc pc(PlainPc());
        Copy copy = Install(pc, "t15");
        pc.Tick(10);
        ASSERT_EQ(pc.Run("", probe).exitCode, 0);
        pc.Tick();
        EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::IdleTicks), 11) << "the reply restarted the count";
    }
}

// The typematic command's reply likewise; a real key after it still counts.
TEST(KeyboardReplies, ATypematicRateCommandIsNoKeyButTheNextKeyIs)
{
    Pc pc(PlainPc());
    Copy copy = Install(pc, "t15");
    pc.Tick(4);
    ASSERT_EQ(pc.Run("", pcsim::testprogs::CallsProgram({pcsim::testprogs::Call{0x16, 0x0305, 0x0000}})).exitCode, 0);
    ASSERT_EQ(pc.KeyboardCommands(), (std::vector<uint8_t>{0xF3, 0x00}));
    pc.Tick();
    EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::IdleTicks), 5);
    pc.Key({Scan::A, Scan::A | Scan::Release});
    pc.Tick();
    EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::IdleTicks), 0);
}

}  // namespace
