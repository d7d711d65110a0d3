// Activity that never passes the copy's keyboard handler: a program with an INT 09h of its own
// that does not chain, as most games have. The copy's tick finds it in the byte that the keyboard
// controller keeps in port 60h, so the display stays on while the user plays and comes back at
// the first key when it did go off.
#include <gtest/gtest.h>

#include <cstdio>

#include "fixture.h"
#include "pcsim/tests/testprogs.h"

using namespace lunivar;
using pcsim::Dpms;
using pcsim::Pc;

namespace {

constexpr int HalfSecond = 9;   // ticks

// A game's keyboard handler above the copy: it takes every byte, counts the make codes, sends
// the end of interrupt itself and never chains, so neither the copy nor the BIOS sees a key.
struct Game {
    static constexpr uint16_t Segment = 0x9E00;
    static constexpr uint16_t Count = 0x0040;   // word: make codes the game got
    Pc& pc;
    FarPtr previous;
    explicit Game(Pc& pc) : pc(pc), previous(pc.Vector(0x09))
    {
        pc.Write(Segment, 0, {0x50,                        // push ax
                              0xE4, 0x60,                  // in al, 60h
                              0xA8, 0x80,                  // test al, 80h
                              0x75, 0x05,                  // jnz .eoi
                              0x2E, 0xFF, 0x06, 0x40, 0x00,  // inc word [cs:0040h]
                              0xB0, 0x20,                  // .eoi: mov al, 20h
                              0xE6, 0x20,                  // out 20h, al
                              0x58,                        // pop ax
                              0xCF});                      // iret
        pc.PokeWord(Segment, Count, 0);
        pc.SetVector(0x09, {Segment, 0});
    }
    ~Game() { pc.SetVector(0x09, previous); }
    int MakeCodes() const { return pc.PeekWord(Segment, Count); }
    // A key held for two ticks, as fingers do: the latch shows its make code, then its release.
    void Type(uint8_t scan)
    {
        pc.Key({scan});
        pc.Tick(2);
        pc.Key({uint8_t(scan | Scan::Release)});
    }
};

}  // namespace

TEST(Activity, KeysToAGameWithItsOwnHandlerKeepTheDisplayOn)
{
    Pc pc(PlainPc());
    Copy copy = Install(pc, "t2s");
    Game game(pc);

    // Half a second between keys, for ten seconds: five times the timeout.
    for (int key = 0; key < 20; ++key) {
        pc.Tick(HalfSecond - 2);
        game.Type(Scan::A);
        ASSERT_EQ(pc.Monitor(), Dpms::On) << "dark while the user types, after key " << key;
    }
    EXPECT_EQ(game.MakeCodes(), 20) << "every key reaches the game, none is taken by the copy";
    EXPECT_LT(pc.PeekWord(copy.imageSegment(), Image::IdleTicks), HalfSecond + 1);
    EXPECT_EQ(pc.PeekByte(copy.imageSegment(), Image::WarningPhase), 0);
    EXPECT_TRUE(pc.Tones().empty()) << "no warning while the user types";
}

TEST(Activity, AKeyToTheGameBringsTheDisplayBackWithinTwoTicks)
{
    Pc pc(PlainPc());
    Copy copy = Install(pc, "t1s");
    Game game(pc);
    pc.Tick(4 * 18);   // four seconds idle in the game
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);

    pc.Key({Scan::A});
    pc.Tick(2);
    EXPECT_EQ(pc.Monitor(), Dpms::On) << "back within two ticks of the key";
    pc.Key({Scan::A | Scan::Release});
    EXPECT_EQ(game.MakeCodes(), 1) << "the waking key is the game's: nothing was withheld";
    EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::DisplayOffMark), 0);
    EXPECT_EQ(pc.PeekByte(copy.imageSegment(), Image::WarningPhase), 0);

    // And the countdown runs again from there (the release at the next tick counts once more).
    pc.Tick(20);
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
}

// The byte a game took during the warning ends the warning: no further tones, a fresh count.
TEST(Activity, AKeyToTheGameEndsAWarning)
{
    Pc pc(PlainPc());
    Copy copy = Install(pc, "t30s");
    Game game(pc);
    pc.Tick(546 - 150);   // inside the warning window, past its first slot
    ASSERT_GE(pc.PeekByte(copy.imageSegment(), Image::WarningPhase), 1);
    size_t tones = pc.Tones().size();

    game.Type(Scan::Space);
    pc.Tick(300);
    EXPECT_EQ(pc.Tones().size(), tones);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_EQ(pc.PeekByte(copy.imageSegment(), Image::WarningPhase), 0);
    EXPECT_EQ(game.MakeCodes(), 1);
}

// A program that chains behaves as before: every byte passed the copy, so the tick sees nothing
// new, and the waking key after a warning is still withheld from the program.
TEST(Activity, KeysThatPassTheCopyCountOnceAndTheWakingKeyIsStillSwallowed)
{
    Pc pc(PlainPc());
    PassCounter bios(pc, 0x09);   // what the copy passes on
    Copy copy = Install(pc, "t1s");
    pc.Tick(18);
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);

    pc.Key({Scan::A});
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend) << "the swallowed press wakes nothing; its release will";
    EXPECT_EQ(bios.Count(), 0);
    pc.Key({Scan::A | Scan::Release});
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_EQ(bios.Count(), 1) << "only the release reached the BIOS";
    EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::IdleTicks), 0);
    pc.Tick(5);
    EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::IdleTicks), 5) << "no second restart from the latch";
}

// The hotkey's own keys pass the copy: letting them go after the switch-off is no activity.
TEST(Activity, TheHotkeyStillSwitchesOffAndLettingGoKeepsItOff)
{
    Pc pc(PlainPc());
    Install(pc, "t15 kr");
    pc.Key({Scan::RightShift});
    pc.Key({Scan::RightShift});   // the repeat finds the combination held
    pc.Tick();
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);
    pc.Tick(10);
    pc.Key({Scan::RightShift | Scan::Release});
    pc.Tick(10);
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
}

// The key that started the installing run is still in the latch when the copy goes live: it
// must not count as the first activity, so the count starts at the installation.
TEST(Activity, TheByteInTheLatchAtTheInstallationIsNoActivity)
{
    Pc pc(PlainPc());
    pc.Key({Scan::Enter, Scan::Enter | Scan::Release});
    Copy copy = Install(pc, "t15");
    EXPECT_EQ(pc.PeekByte(copy.imageSegment(), Image::LastKeyByte), Scan::Enter | Scan::Release);
    pc.Tick(3);
    EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::IdleTicks), 3);
}

// The rest runs on the keyboard controller as an 8042 with a PS/2 mouse port, and on GAME.COM:
// its own non-chaining INT 09h, a loop that waits for every retrace, Q to end.
namespace {

using pcsim::Device;

// GAME.COM with the timer running as on a PC, keys held 100 ms at the given milliseconds.
RunOptions GameRun(const std::vector<std::pair<uint64_t, uint8_t>>& keys)
{
    RunOptions o = pcsim::testprogs::Options("GAME.COM");
    o.timer = true;
    o.redirect = true;
    for (const auto& k : keys) {
        o.arrivals.push_back({k.first, Device::Keyboard, {k.second}});
        o.arrivals.push_back({k.first + 100, Device::Keyboard, {uint8_t(k.second | Scan::Release)}});
    }
    return o;
}

struct GameSeen {
    int makes = -1, retraces = -1;
};

GameSeen Seen(const RunResult& r)
{
    GameSeen s;
    EXPECT_EQ(std::sscanf(r.output.c_str(), "makes=%d retraces=%d", &s.makes, &s.retraces), 2) << r.output;
    return s;
}

constexpr uint8_t Q = 0x10;

}  // namespace

TEST(Activity, TheGameIsNeverDarkWhileTheUserTypesAndGetsEveryKey)
{
    Pc pc(PlainPc());
    Install(pc, "t2s");
    std::vector<std::pair<uint64_t, uint8_t>> keys;
    for (uint64_t ms = 500; ms <= 9500; ms += 500)
        keys.push_back({ms, Scan::A});
    keys.push_back({10000, Q});
    RunResult r = pc.Run("", GameRun(keys));
    ASSERT_EQ(r.failure, "") << "the game froze waiting for a retrace";
    GameSeen s = Seen(r);
    EXPECT_EQ(s.makes, 20);
    // About 70 retraces a second for the whole ten seconds: no dark stretch.
    EXPECT_GE(s.retraces, 690);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_TRUE(pc.BiosKeyBytes().empty()) << "the game's handler never chains";
    EXPECT_TRUE(pc.Tones().empty());
}

TEST(Activity, IdleInTheGameTheDisplayGoesOffAndItsFirstKeyBringsItBack)
{
    Pc pc(PlainPc());
    Install(pc, "t2s");
    size_t dark = 0, back = 0;   // the clock, in milliseconds from the start of the game
    RunOptions o = GameRun({{4000, Scan::A}, {5000, Q}});
    uint64_t start = pc.Clock();
    o.beforeInstruction = [&](uint64_t, std::optional<uint64_t>) {
        size_t ms = size_t((pc.Clock() - start) * 1000 / pcsim::InstructionsPerSecond);
        if (!dark && pc.Monitor() == Dpms::Suspend)
            dark = ms;
        if (dark && !back && pc.Monitor() == Dpms::On)
            back = ms;
    };
    RunResult r = pc.Run("", o);
    ASSERT_EQ(r.failure, "") << "the game froze waiting for a retrace";
    GameSeen s = Seen(r);
    EXPECT_EQ(s.makes, 2) << "the waking key is the game's";
    // 36 ticks (1,977 ms) after the installation hooked the copy, give or take the tick whose
    // phase the runs before the game set.
    EXPECT_NEAR(double(dark), 1977, 55);
    EXPECT_GE(back, 4000u);
    EXPECT_LE(back, 4000u + 2 * 55 + 5) << "back within two ticks of the key";
    // Retraces for the two seconds before and the second after, none in the dark: the loop
    // waited and went on.
    EXPECT_GT(s.retraces, 180);
    EXPECT_LT(s.retraces, 230);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
}

// A PS/2 mouse: its bytes reach the mouse driver through IRQ 12, never the copy's INT 09h. The
// last byte of a packet is the vertical movement, so moving up and down shows in the latch.
TEST(Activity, AMouseMovedUpAndDownKeepsTheDisplayOnAndWakesIt)
{
    Pc pc(PlainPc());
    Copy copy = Install(pc, "t2s");
    for (int i = 0; i < 20; ++i) {
        pc.Tick(HalfSecond);
        pc.MousePacket(1, i % 2 ? 4 : -4);
        ASSERT_EQ(pc.Monitor(), Dpms::On) << "dark while the mouse moves, after packet " << i;
    }
    EXPECT_EQ(pc.MousePackets().size(), 20u) << "every packet reaches the driver";
    EXPECT_TRUE(pc.BiosKeyBytes().empty());

    pc.Tick(2 * 18 + 2);
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);
    pc.MousePacket(0, 2);
    pc.Tick(2);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::DisplayOffMark), 0);
    EXPECT_EQ(pc.MousePackets().size(), 21u);
}

// What the latch alone cannot show, the copy's own INT 74h sees: a steady sideways movement
// leaves the same last byte (00h, no vertical movement) in port 60h packet after packet.
TEST(Activity, ASteadySidewaysMovementKeepsTheDisplayOn)
{
    Pc pc(PlainPc());
    Install(pc, "t2s");
    for (int i = 0; i < 10; ++i) {
        pc.Tick(HalfSecond);
        pc.MousePacket(6, 0);
    }
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_EQ(pc.MousePackets().size(), 10u);
}

// Keys and mouse bytes in a burst while the copy's timer runs: the copy reads port 60h only
// with no byte waiting, so every key reaches the BIOS and every mouse byte the driver, once.
TEST(Activity, ABurstOfKeysAndMouseBytesLosesAndDoublesNothing)
{
    Pc pc(PlainPc());
    Copy copy = Install(pc, "t15");
    std::vector<uint8_t> keys, aux;
    for (int round = 0; round < 40; ++round) {
        uint8_t k = uint8_t(0x10 + round % 12);
        std::vector<uint8_t> stroke = {k, uint8_t(k | Scan::Release)};
        std::vector<uint8_t> packet = pcsim::MouseBytes(round - 20, 20 - round, 0);
        pc.Send(Device::Keyboard, stroke);
        pc.Send(Device::Aux, packet);
        keys.insert(keys.end(), stroke.begin(), stroke.end());
        aux.insert(aux.end(), packet.begin(), packet.end());
        pc.Idle(3 + round % 5);   // the bytes arrive while ticks fall between them
        if (round % 3 == 0)
            pc.Tick();
    }
    pc.Idle(200);
    EXPECT_EQ(pc.BiosKeyBytes(), keys);
    EXPECT_EQ(pc.BiosAuxBytes(), aux);
    for (const pcsim::ControllerRead& read : pc.ControllerReads()) {
        EXPECT_FALSE(read.beforeInterrupt) << "a byte taken before its interrupt";
        // The copy's keyboard handler reads the byte of its own interrupt first of all; its
        // timer handler must never be the one that takes a byte.
        if (read.by.segment == copy.imageSegment()) {
            EXPECT_LT(read.by.offset, Image::TimerHandler) << "the copy's tick took a byte from the controller";
        }
    }
    EXPECT_EQ(pc.Monitor(), Dpms::On);
}

// A program that keeps interrupts off for a while: a key arrives and a tick falls meanwhile, so
// at its STI the tick (IRQ 0 comes first) finds the key still waiting in the controller. The
// copy must leave it there for the keyboard interrupt that follows.
TEST(Activity, ATickWhileAKeyWaitsForItsInterruptLeavesTheKey)
{
    const std::string program = Assemble("CLIWAIT.COM", R"(
cpu 8086
org 100h
        cli
        xor cx, cx
.busy:  loop .busy              ; 65536 rounds: two ticks with interrupts off
        sti
        nop
        mov ax, 4C00h
        int 21h
)");
    for (Device device : {Device::Keyboard, Device::Aux}) {
        SCOPED_TRACE(device == Device::Keyboard ? "a key" : "a mouse packet");
        Pc pc(PlainPc());
        Copy copy = Install(pc, "t15");
        RunOptions o;
        o.program = program;
        o.timer = true;
        std::vector<uint8_t> bytes =
            device == Device::Keyboard ? std::vector<uint8_t>{Scan::A} : pcsim::MouseBytes(3, 5);
        o.arrivals.push_back({20, device, bytes});
        pc.ClearControllerReads();
        RunResult r = pc.Run("", o);
        ASSERT_EQ(r.failure, "");
        pc.Idle(50);   // the rest of a packet follows the first byte
        EXPECT_EQ(device == Device::Keyboard ? pc.BiosKeyBytes() : pc.BiosAuxBytes(), bytes);
        for (const pcsim::ControllerRead& read : pc.ControllerReads()) {
            EXPECT_FALSE(read.beforeInterrupt) << "a byte taken before its interrupt";
            if (read.by.segment == copy.imageSegment()) {
                EXPECT_LT(read.by.offset, Image::TimerHandler) << "the copy's tick took a byte";
            }
        }
    }
}

// An XT keyboard interface has no status port: 64h reads FFh, as if a byte always waited. The
// copy then never reads the latch, and behaves as it always did: only keys that pass it count.
TEST(Activity, OnAnXtKeyboardInterfaceTheTickLooksNoFurther)
{
    Pc pc(pcsim::Profile::XtKeyboard());
    Copy copy = Install(pc, "t1s");
    {
        Game game(pc);
        pc.ClearPortTrace();
        for (int i = 0; i < 4; ++i) {
            pc.Tick(8);
            game.Type(Scan::A);
        }
        EXPECT_EQ(pc.Monitor(), Dpms::Suspend) << "no status port: keys past the copy go unseen";
        EXPECT_EQ(game.MakeCodes(), 4);
        for (const pcsim::PortAccess& a : pc.PortTrace()) {
            if (a.by.segment == copy.imageSegment()) {
                EXPECT_NE(a.port, 0x60) << "the copy read the latch with no status to trust";
            }
        }
    }
    pc.Key({Scan::A | Scan::Release});   // a key that passes the copy still wakes it
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::On);
}
