// Activity that never passes the copy's keyboard handler: a program with an INT 09h of its own
// that does not chain, as most games have. The copy's tick finds it in the byte that the keyboard
// controller keeps in port 60h, so the display stays on while the user plays and comes back at
// the first key when it did go off.
#include <gtest/gtest.h>

#include "fixture.h"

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
