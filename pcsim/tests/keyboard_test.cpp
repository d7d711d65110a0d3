// The simulated PC's keyboard: the BIOS buffer, INT 16h, keys delivered through IRQ 1 and the
// BIOS's translation of scan codes into flags and keys.
#include "pcsim/pc.h"
#include "pcsim/tests/testprogs.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

using namespace pcsim;
using namespace pcsim::testprogs;

namespace {

std::vector<Result> Calls(Pc& pc, const std::vector<Call>& calls, RunResult* run = nullptr)
{
    RunResult r = pc.Run("", CallsProgram(calls));
    if (run)
        *run = r;
    return CallResults(pc, r.psp, calls.size());
}

// Reads every key in the BIOS buffer through INT 16h 10h (nothing to wait for when empty).
std::vector<uint16_t> Drain(Pc& pc)
{
    std::vector<uint16_t> keys;
    uint16_t head = pc.PeekWord(0x40, 0x1A), tail = pc.PeekWord(0x40, 0x1C);
    while (head != tail) {
        keys.push_back(pc.PeekWord(0x40, head));
        head = uint16_t(head + 2 == 0x3E ? 0x1E : head + 2);
    }
    pc.PokeWord(0x40, 0x1A, tail);
    return keys;
}

uint16_t Flags(const Pc& pc) { return pc.PeekWord(0x40, 0x17); }

}  // namespace

TEST(PcsimKeyboard, TypeAheadKeysAreReadInOrder)
{
    Pc pc;
    pc.TypeAhead("aZ\r");
    std::vector<Result> r = Calls(pc, {Call{0x16, 0x0100}, Call{0x16, 0x0000}, Call{0x16, 0x1000},
                                       Call{0x16, 0x0000}, Call{0x16, 0x0100}});
    EXPECT_FALSE(r[0].Zero());
    EXPECT_EQ(r[0].ax, 0x1E61);
    EXPECT_EQ(r[1].ax, 0x1E61);
    EXPECT_EQ(r[2].ax, 0x2C5A);
    EXPECT_EQ(r[3].ax, 0x1C0D);
    EXPECT_TRUE(r[4].Zero());
}

TEST(PcsimKeyboard, KeyOnWaitArrivesAtABlockingReadThroughTheInterruptChain)
{
    Pc pc;
    pc.KeyOnWait({0x1E, 0x9E});
    int eois = pc.EndOfInterrupts();
    std::vector<Result> r = Calls(pc, {Call{0x16, 0x0000}, Call{0x16, 0x0100}});
    EXPECT_EQ(r[0].ax, 0x1E61);
    EXPECT_TRUE(r[1].Zero());
    EXPECT_EQ(pc.EndOfInterrupts(), eois + 2);  // make and break, each acknowledged by the BIOS
    EXPECT_EQ(pc.PendingWaitEvents(), 0u);
}

TEST(PcsimKeyboard, KeyOnWaitArrivesWhenAProgramPollsAnEmptyBuffer)
{
    Pc pc;
    pc.KeyOnWait({0x3B, 0xBB});  // F1
    // One empty check is only a look; the next one in a row is a wait.
    std::vector<Result> r = Calls(pc, {Call{0x16, 0x0100}, Call{0x16, 0x0100}, Call{0x16, 0x0000}});
    EXPECT_TRUE(r[0].Zero());
    EXPECT_FALSE(r[1].Zero());
    EXPECT_EQ(r[1].ax, 0x3B00);
    EXPECT_EQ(r[2].ax, 0x3B00);
}

TEST(PcsimKeyboard, EachKeyOnWaitIsOneWait)
{
    Pc pc;
    pc.KeyOnWait({0x10, 0x90});
    pc.KeyOnWait({0x11, 0x91});
    std::vector<Result> r = Calls(pc, {Call{0x16, 0x0000}, Call{0x16, 0x0000}});
    EXPECT_EQ(r[0].ax, 0x1071);
    EXPECT_EQ(r[1].ax, 0x1177);
}

TEST(PcsimKeyboard, WaitingWithNothingQueuedFailsTheRun)
{
    Pc pc;
    pc.ExpectFailures(true);
    RunResult run;
    Calls(pc, {Call{0x16, 0x0000}}, &run);
    EXPECT_NE(run.failure.find("waits for a key"), std::string::npos) << run.failure;
    EXPECT_EQ(run.exitCode, -1);
    ASSERT_EQ(pc.Failures().size(), 1u);
    // The machine is usable afterwards.
    pc.TypeAhead("k");
    std::vector<Result> again = Calls(pc, {Call{0x16, 0x0000}}, &run);
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(again[0].ax, 0x256B);
}

TEST(PcsimKeyboard, PollingLoopGetsTheKeyOrFailsWhenNoneIsQueued)
{
    Pc pc;
    pc.KeyOnWait({0x15, 0x95});
    RunResult run = pc.Run("", Options("POLL.COM"));
    EXPECT_EQ(run.exitCode, 'y');
    pc.ExpectFailures(true);
    run = pc.Run("", Options("POLL.COM"));
    EXPECT_NE(run.failure.find("polls for a key"), std::string::npos) << run.failure;
}

TEST(PcsimKeyboard, DosInputFunctionsWaitAndPollLikeTheBios)
{
    Pc pc;
    pc.KeyOnWait({0x2A, 0x1E, 0x9E, 0xAA});  // A
    pc.KeyOnWait({0x3B, 0xBB});              // F1: 00h, then its scan code
    pc.KeyOnWait({0x30, 0xB0});              // b
    std::vector<Result> r = Calls(pc, {Call{0x21, 0x0800}, Call{0x21, 0x0700}, Call{0x21, 0x0700},
                                       Call{0x21, 0x0B00}, Call{0x21, 0x0B00}, Call{0x21, 0x0100}});
    EXPECT_EQ(r[0].ax & 0xFF, 'A');
    EXPECT_EQ(r[1].ax & 0xFF, 0x00);
    EXPECT_EQ(r[2].ax & 0xFF, 0x3B);
    EXPECT_EQ(r[3].ax & 0xFF, 0x00);  // a look
    EXPECT_EQ(r[4].ax & 0xFF, 0xFF);  // a second look in a row waits
    EXPECT_EQ(r[5].ax & 0xFF, 'b');
    EXPECT_EQ(pc.ScreenText(), "b");  // 01h echoes
}

TEST(PcsimKeyboard, CtrlBreakEmptiesTheBufferCallsInt1BAndLeavesTheMarker)
{
    Pc pc;
    pc.TypeAhead("abc");
    pc.CtrlBreakOnWait();
    // A resident program counts the keyboard interrupts and the INT 1Bh calls.
    RunResult tsr = pc.Run("", Options("TSR.COM"));
    ASSERT_TRUE(tsr.stayedResident);
    std::vector<Result> r = Calls(pc, {Call{0x16, 0x0000}, Call{0x16, 0x0000}, Call{0x16, 0x0000},
                                       Call{0x16, 0x0000}, Call{0x16, 0x0200}});
    EXPECT_EQ(r[0].ax, 0x1E61);
    EXPECT_EQ(r[1].ax, 0x3062);
    EXPECT_EQ(r[2].ax, 0x2E63);
    EXPECT_EQ(r[3].ax, 0x0000);  // the Ctrl-Break marker
    EXPECT_EQ(r[4].ax & 0x04, 0);  // Ctrl released again
    EXPECT_TRUE(pc.PeekByte(0x40, 0x71) & 0x80);
    // The TSR's keyboard handler saw every byte of the sequence.
    EXPECT_EQ(pc.PeekWord(tsr.psp, 0xF0), 6);
    EXPECT_EQ(pc.PeekByte(tsr.psp, 0xF4), 0x9D);
    EXPECT_EQ(pc.PeekWord(tsr.psp, 0xF6), 1);
}

TEST(PcsimKeyboard, ShiftCtrlAltAndTheirLeftBits)
{
    Pc pc;
    pc.Key({0x2A});  // left Shift
    EXPECT_EQ(Flags(pc), 0x0002);
    pc.Key({0x36});  // right Shift
    EXPECT_EQ(Flags(pc), 0x0003);
    pc.Key({0x1D});  // left Ctrl
    EXPECT_EQ(Flags(pc), 0x0107);
    pc.Key({0xE0, 0x38});  // right Alt: Alt, but not left Alt
    EXPECT_EQ(Flags(pc), 0x010F);
    pc.Key({0x38});  // left Alt
    EXPECT_EQ(Flags(pc), 0x030F);
    pc.Key({0xE0, 0xB8});  // right Alt up: left Alt still holds Alt
    EXPECT_EQ(Flags(pc), 0x030F);
    pc.Key({0xB8, 0x9D, 0xAA, 0xB6});
    EXPECT_EQ(Flags(pc), 0x0000);
    pc.Key({0xE0, 0x1D});  // right Ctrl
    EXPECT_EQ(Flags(pc), 0x0004);
    pc.Key({0xE0, 0x9D});
    EXPECT_EQ(Flags(pc), 0x0000);
}

TEST(PcsimKeyboard, LockKeysToggleOnPressAndShowWhileHeld)
{
    Pc pc;
    pc.Key({0x3A});  // Caps Lock down
    EXPECT_EQ(Flags(pc), 0x4040);
    pc.Key({0x3A});  // typematic repeat: no second toggle
    EXPECT_EQ(Flags(pc), 0x4040);
    pc.Key({0xBA});
    EXPECT_EQ(Flags(pc), 0x0040);
    pc.Key({0x45, 0xC5, 0x46, 0xC6});  // Num Lock, Scroll Lock
    EXPECT_EQ(Flags(pc), 0x0070);
    pc.Key({0xE0, 0x52});  // grey Insert: toggles and is a key
    EXPECT_EQ(Flags(pc), 0x80F0);
    pc.Key({0xE0, 0xD2});
    EXPECT_EQ(Flags(pc), 0x00F0);
    EXPECT_EQ(Drain(pc), (std::vector<uint16_t>{0x52E0}));
    pc.Key({0x3A, 0xBA, 0x45, 0xC5, 0x46, 0xC6});
    EXPECT_EQ(Flags(pc), 0x0080);
}

struct KeyCase {
    const char* name;
    std::vector<uint8_t> scans;
    std::vector<uint16_t> keys;
};

class PcsimKeyTranslation : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PcsimKeyTranslation, PutsTheBiosKeyIntoTheBuffer)
{
    Pc pc;
    pc.Key(GetParam().scans);
    EXPECT_EQ(Drain(pc), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    UsLayout, PcsimKeyTranslation,
    ::testing::Values(KeyCase{"Letter", {0x1E, 0x9E}, {0x1E61}},
                      KeyCase{"ShiftedLetter", {0x2A, 0x1E, 0x9E, 0xAA}, {0x1E41}},
                      KeyCase{"CapsLetter", {0x3A, 0xBA, 0x1E, 0x9E}, {0x1E41}},
                      KeyCase{"CapsShiftedLetter", {0x3A, 0xBA, 0x2A, 0x1E}, {0x1E61}},
                      KeyCase{"ShiftedDigit", {0x36, 0x03}, {0x0340}},
                      KeyCase{"CtrlLetter", {0x1D, 0x2E}, {0x2E03}},
                      KeyCase{"AltLetter", {0x38, 0x1E}, {0x1E00}},
                      KeyCase{"AltDigit", {0x38, 0x02}, {0x7800}},
                      KeyCase{"Repeats", {0x1E, 0x1E, 0x1E, 0x9E}, {0x1E61, 0x1E61, 0x1E61}},
                      KeyCase{"Enter", {0x1C, 0x9C}, {0x1C0D}},
                      KeyCase{"Escape", {0x01}, {0x011B}},
                      KeyCase{"F1", {0x3B}, {0x3B00}},
                      KeyCase{"ShiftF10", {0x2A, 0x44}, {0x5D00}},
                      KeyCase{"F12", {0x58}, {0x8600}},
                      KeyCase{"KeypadArrow", {0x48}, {0x4800}},
                      KeyCase{"KeypadDigitWithNumLock", {0x45, 0xC5, 0x48}, {0x4838}},
                      KeyCase{"GreyArrow", {0xE0, 0x48, 0xE0, 0xC8}, {0x48E0}},
                      KeyCase{"GreyArrowFakeShift", {0xE0, 0x2A, 0xE0, 0x4B}, {0x4BE0}},
                      KeyCase{"CtrlGreyArrow", {0x1D, 0xE0, 0x4D}, {0x74E0}},
                      KeyCase{"KeypadEnter", {0xE0, 0x1C}, {0xE00D}},
                      KeyCase{"ReleaseOnly", {0x9E, 0xAA}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PcsimKeyboard, KeyStrokesOfEveryPrintableCharacterTypeThatCharacter)
{
    Pc pc;
    for (int c = 0x20; c < 0x7F; ++c) {
        std::vector<uint8_t> strokes = KeyStrokes(char(c));
        ASSERT_FALSE(strokes.empty()) << char(c);
        pc.Key(strokes);
        std::vector<uint16_t> keys = Drain(pc);
        ASSERT_EQ(keys.size(), 1u) << char(c);
        EXPECT_EQ(keys[0] & 0xFF, c) << char(c);
        EXPECT_EQ(Flags(pc), 0) << char(c);
    }
    pc.Key(KeyStrokes('\x03'));  // Ctrl-C
    EXPECT_EQ(Drain(pc), (std::vector<uint16_t>{0x2E03}));
    EXPECT_TRUE(KeyStrokes('\x80').empty());
}

TEST(PcsimKeyboard, OriginalFunctionsHideEnhancedKeys)
{
    Pc pc;
    pc.Key({0x58, 0xE0, 0x48, 0x1E});  // F12, grey Up, a
    std::vector<Result> r = Calls(pc, {Call{0x16, 0x0000}, Call{0x16, 0x0000}});
    EXPECT_EQ(r[0].ax, 0x4800);  // F12 dropped, E0h turned into 00h
    EXPECT_EQ(r[1].ax, 0x1E61);
}

TEST(PcsimKeyboard, ShiftStatusFunctions)
{
    Pc pc;
    pc.Key({0x1D, 0xE0, 0x38, 0x3A});
    std::vector<Result> r = Calls(pc, {Call{0x16, 0x0200}, Call{0x16, 0x1200}});
    EXPECT_EQ(r[0].ax & 0xFF, 0x4C);
    EXPECT_EQ(r[1].ax, 0x494C);  // left Ctrl, right Alt, Caps Lock held; Ctrl, Alt, Caps Lock on
}

TEST(PcsimKeyboard, FullBufferDropsKeys)
{
    Pc pc;
    pc.TypeAhead("abcdefghijklmnopqrst");
    EXPECT_EQ(Drain(pc).size(), 15u);
}
