// The start of every run of the real LUNIVAR.EXE: the processor and DOS version checks, the
// fresh line, the output channel, the banner with its attributes, the help and its key wait,
// and how runs end.
#include "fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace lunivar;
using pcsim::Pc;
using pcsim::Profile;
using pcsim::RunOptions;
using pcsim::RunResult;

RunOptions Redirected(std::optional<size_t> diskSpace = std::nullopt)
{
    RunOptions o;
    o.redirect = true;
    o.diskSpace = diskSpace;
    return o;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The screen as the user reads it: what a CR LF text becomes, one row per line.
std::string AsScreen(const std::string& output)
{
    std::string screen;
    for (char c : output)
        if (c != '\r' && c != '\a')
            screen += c;
    return screen;
}

std::string Trimmed(std::string line)
{
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

std::vector<std::string> NonEmptyLines(const Pc& pc)
{
    std::vector<std::string> lines;
    for (const std::string& line : Lines(pc.ScreenText()))
        if (!Trimmed(line).empty())
            lines.push_back(Trimmed(line));
    return lines;
}

int RowOf(const Pc& pc, const std::string& text)
{
    for (int row = 0; row < 25; ++row)
        if (pc.ScreenLine(row).find(text) != std::string::npos)
            return row;
    return -1;
}

// The whole help run, byte for byte, as it reaches a file.
TEST(StartUp, WithoutArgumentsTheIntroductionAndBothHelpPagesFollowTheBanner)
{
    Pc pc;
    pc.KeyOnWait(EnterKey);
    RunResult r = pc.Run("", Redirected());
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.exitCode, 0);
    std::string rest, notice;
    ASSERT_TRUE(AfterBanner(r.output, rest, &notice)) << ::testing::PrintToString(r.output);
    EXPECT_TRUE(OutputIs(rest, Introduction + RedirectedHelp));
    EXPECT_TRUE(KeyboardBufferEmpty(pc));
    // The prompt went to the file, not to the screen; only the clear-to-end-of-line acts there.
    EXPECT_EQ(pc.ScreenText().find(Prompt), std::string::npos);
    EXPECT_EQ(pc.ScreenText().find("LUNIVAR"), std::string::npos);
}

// The same run on the screen: page 1, the emptied prompt line and page 2 end the screen, with
// the cursor on the line after them.
TEST(StartUp, OnTheScreenThePromptIsClearedBeforePageTwo)
{
    Profile profile;
    profile.screenAttribute = 0x9E;   // blinking yellow on blue
    Pc pc(profile);
    pc.KeyOnWait(EnterKey);
    RunResult r = pc.Run("");
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.exitCode, 0);
    std::vector<std::string> expected = Lines(AsScreen(HelpPage1 + "\n" + HelpPage2));
    EXPECT_EQ(pc.CursorCol(), 0);
    int first = pc.CursorRow() - int(expected.size());
    ASSERT_GE(first, 0);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Trimmed(pc.ScreenLine(first + int(i))), expected[i]) << "row " << first + int(i);
    EXPECT_EQ(Trimmed(pc.ScreenLine(pc.CursorRow())), "");
    EXPECT_EQ(pc.ScreenText().find(Prompt), std::string::npos);
    EXPECT_EQ(pc.Bells(), 0);
    // Every character written carries the normal attribute, and so does the whole cleared
    // prompt line; cells the program never wrote keep what they had.
    int wrong = 0;
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col)
            if (pc.ScreenLine(row)[size_t(col)] != ' ')
                wrong += pc.ScreenAttr(row, col) != 0x1E;
    EXPECT_EQ(wrong, 0);
    const int promptRow = first + int(Lines(AsScreen(HelpPage1)).size());
    for (int col = 0; col < 80; ++col)
        EXPECT_EQ(pc.ScreenAttr(promptRow, col), 0x1E) << "prompt line, column " << col;
}

// "LUNIVAR" in high intensity, everything else in the attribute found under the cursor with
// its blink bit cleared. A short run, so the banner is still on the screen (the help scrolls it
// away).
TEST(StartUp, TheProductNameIsInHighIntensityAndTheRestInTheNormalAttribute)
{
    const uint8_t found[] = {0x07, 0x97, 0x1E, 0xF0};
    for (uint8_t attribute : found) {
        SCOPED_TRACE(int(attribute));
        Profile profile;
        profile.screenAttribute = attribute;
        Pc pc(profile);
        RunResult r = pc.Run("on");
        ASSERT_EQ(r.failure, "");
        int row = RowOf(pc, "LUNIVAR, screen saver");
        ASSERT_GE(row, 0) << pc.ScreenText();
        const uint8_t normal = uint8_t(attribute & 0x7F);
        for (int col = 0; col < 7; ++col)
            EXPECT_EQ(pc.ScreenAttr(row, col), normal | 0x08) << "column " << col;
        for (int col = 7; col < 61; ++col)
            EXPECT_EQ(pc.ScreenAttr(row, col), normal) << "column " << col;
        int message = RowOf(pc, "Parameter-Change");
        ASSERT_GT(message, row + 1);
        for (int col = 0; col < 10; ++col) {
            EXPECT_EQ(pc.ScreenAttr(row + 1, col), normal) << "notice, column " << col;
            EXPECT_EQ(pc.ScreenAttr(message, col), normal) << "message, column " << col;
        }
    }
}

// Where the output goes when it is not the screen: a file, NUL, a printer.
struct Elsewhere {
    const char* name;
    std::optional<uint16_t> deviceInfo;   // none: a file
};
const Elsewhere Destinations[] = {{"file", std::nullopt}, {"NUL", 0x8084}, {"PRN", 0x80C0}};

RunOptions SentTo(const Elsewhere& e)
{
    RunOptions o;
    o.redirect = !e.deviceInfo;
    o.stdoutDeviceInfo = e.deviceInfo;
    return o;
}

// Output sent away must not leave a wait that nobody sees: during the wait the prompt stands on
// the screen alone on the cursor's line, the key takes it away again (the cursor back at that
// line's start, for the shell's prompt), and the output holds exactly what it always held.
TEST(StartUp, WithTheOutputSentAwayTheScreenShowsThePromptDuringTheWait)
{
    for (const Elsewhere& e : Destinations) {
        for (const char* tail : {"", "t15umb"}) {
            SCOPED_TRACE(std::string(e.name) + " \"" + tail + "\"");
            Pc reference;
            reference.KeyOnWait(EnterKey);
            const std::string before = reference.Run(tail, Redirected()).output;
            Pc pc;
            std::vector<std::string> atWait;
            int promptRow = -1;
            pc.SetWaitHandler([&](Pc& p) {
                atWait = NonEmptyLines(p);
                promptRow = p.CursorRow();
                EXPECT_EQ(p.CursorCol(), int(Prompt.size()));
                p.KeyOnWait(EnterKey);
                return true;
            });
            RunResult r = pc.Run(tail, SentTo(e));
            ASSERT_EQ(r.failure, "");
            EXPECT_EQ(r.output, before);
            EXPECT_EQ(atWait, std::vector<std::string>{Prompt});
            EXPECT_EQ(pc.ScreenLine(promptRow), std::string(80, ' '));
            EXPECT_EQ(pc.CursorRow(), promptRow);
            EXPECT_EQ(pc.CursorCol(), 0);
        }
    }
}

// DOS standard input that is not the keyboard answers the help's wait as well, one character
// of it: a file or pipe it was redirected from (ECHO.|LUNIVAR gives CR LF), or the serial line
// of CTTY COM1. An empty input, or a device with nothing waiting, leaves the wait to the PC's
// keyboard, which ends it as it always did. The standard input is read nowhere else: "now" is
// for the one who sits at the dark display, and takes only the PC's keys.
TEST(StartUp, AStandardInputThatIsNotTheKeyboardAnswersTheHelpWait)
{
    struct Input {
        const char* name;
        std::string bytes;
        std::optional<uint16_t> deviceInfo;   // none: a file or pipe
        bool key;                             // a PC key comes at the wait
        size_t taken;
    };
    const Input inputs[] = {
        {"< file with a character", "x", std::nullopt, false, 1},
        {"ECHO.|", "\r\n", std::nullopt, false, 1},
        {"< empty file", "", std::nullopt, true, 0},
        {"CTTY COM1, a character", "y", 0x80C0, false, 1},
        {"CTTY COM1, a PC key", "", 0x80C0, true, 0},
    };
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        Pc pc;
        if (in.key)
            pc.KeyOnWait(EnterKey);
        RunOptions options;
        options.stdinBytes = in.bytes;
        options.stdinDeviceInfo = in.deviceInfo;
        if (in.deviceInfo)
            options.stdoutDeviceInfo = in.deviceInfo;   // CTTY moves both
        else
            options.redirect = true;
        RunResult r = pc.Run("umb", options);
        ASSERT_EQ(r.failure, "");
        EXPECT_EQ(r.exitCode, 0);
        std::string rest;
        ASSERT_TRUE(AfterBanner(r.output, rest));
        EXPECT_TRUE(OutputIs(rest, RedirectedHelp));
        EXPECT_EQ(r.stdinTaken, in.taken);
        EXPECT_TRUE(KeyboardBufferEmpty(pc));
        EXPECT_EQ(pc.PendingWaitEvents(), 0u);
    }
    Pc pc;
    pc.KeyOnWait(EnterKey);
    RunOptions options;
    options.stdinBytes = "x";
    RunResult r = pc.Run("now", options);
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stdinTaken, 0u);
    EXPECT_EQ(pc.Monitor(), pcsim::Dpms::On);
}

// A redirected run still waits, and a key typed before does not count: with no new key to
// come, the machine finds the program polling the keyboard.
TEST(StartUp, RedirectedHelpStillWaitsForAKey)
{
    Pc pc;
    pc.ExpectFailures(true);
    pc.TypeAhead("x");
    RunResult r = pc.Run("", Redirected());
    EXPECT_NE(r.failure.find("polls for a key"), std::string::npos) << r.failure;
}

// DOS 2: two lines on the screen even when output is redirected, then 255.
TEST(StartUp, DosOlderThanThreeIsRefusedOnTheScreen)
{
    for (bool redirect : {false, true}) {
        SCOPED_TRACE(redirect);
        Pc pc(Profile::Dos211());
        RunOptions options;
        options.redirect = redirect;
        RunResult r = pc.Run("t15", options);
        ASSERT_EQ(r.failure, "");
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(r.output, "");
        EXPECT_FALSE(r.stayedResident);
        const std::vector<std::string> refusal = {"This program needs DOS version 3.0 or higher",
                                                  "(you are using version 2.11)"};
        EXPECT_EQ(NonEmptyLines(pc), refusal);
        EXPECT_EQ(pc.Bells(), 1);
    }
}

// A cursor left in the middle of a line gets one line end before the banner's empty line.
TEST(StartUp, ACursorOutOfColumnOneGetsAFreshLine)
{
    Profile first;
    Pc atStart(first);
    ASSERT_EQ(atStart.Run("on").exitCode, 2);
    int baseline = RowOf(atStart, "LUNIVAR, screen saver");
    ASSERT_GE(baseline, 0);
    for (uint8_t column : {2, 40, 80}) {
        SCOPED_TRACE(int(column));
        Profile profile;
        profile.cursorColumn = column;
        Pc pc(profile);
        RunResult r = pc.Run("on");
        ASSERT_EQ(r.failure, "");
        EXPECT_EQ(RowOf(pc, "LUNIVAR, screen saver"), baseline + 1);
        // The fresh line is the screen's business; a redirected file starts with the banner.
        Pc redirected(profile);
        RunResult f = redirected.Run("on", Redirected());
        EXPECT_EQ(f.output.compare(0, BannerHead.size(), BannerHead), 0);
    }
}

// An extended key is one key: its second byte is drained too, so nothing is left for DOS.
TEST(StartUp, AnExtendedKeyEndsTheHelpWaitAndLeavesNothingBehind)
{
    const std::vector<uint8_t> keys[] = {F1Key, {0x48, 0xC8}, {0xE0, 0x4B, 0xE0, 0xCB}};
    for (const auto& key : keys) {
        SCOPED_TRACE(::testing::PrintToString(key));
        Pc pc;
        pc.KeyOnWait(key);
        RunResult r = pc.Run("umb", Redirected());
        ASSERT_EQ(r.failure, "");
        EXPECT_EQ(r.exitCode, 0);
        std::string rest;
        ASSERT_TRUE(AfterBanner(r.output, rest));
        EXPECT_TRUE(OutputIs(rest, RedirectedHelp));
        EXPECT_TRUE(KeyboardBufferEmpty(pc));
    }
}

// A short write ends the run with 101 on the screen, and not one byte more reaches the file:
// whether the disk fills at the first buffer or at the final flush.
TEST(StartUp, AFullDiskIsRunTimeError101OnTheScreen)
{
    Pc reference;
    reference.KeyOnWait(EnterKey);
    const std::string full = reference.Run("", Redirected()).output;
    ASSERT_GT(full.size(), 300u);
    for (size_t space : {size_t(0), size_t(1), size_t(50), size_t(130), full.size() - 1}) {
        SCOPED_TRACE(space);
        Pc pc;
        pc.KeyOnWait(EnterKey);
        RunResult r = pc.Run("", Redirected(space));
        ASSERT_EQ(r.failure, "");
        EXPECT_EQ(r.exitCode, 101);
        EXPECT_EQ(r.output, full.substr(0, space));
        std::string errors;
        for (const std::string& line : NonEmptyLines(pc))
            errors += line + "\r\n";
        EXPECT_TRUE(OutputIs(errors, RuntimeError(101))) << pc.ScreenText();
    }
    // Exactly enough room: no error.
    Pc pc;
    pc.KeyOnWait(EnterKey);
    RunResult r = pc.Run("", Redirected(full.size()));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, full);
}

// Ctrl-Break at the help's wait: the buffer is emptied, ^C ends the screen, exit code 255.
TEST(StartUp, CtrlBreakDuringTheHelpWaitEndsWith255)
{
    for (bool redirect : {false, true}) {
        SCOPED_TRACE(redirect);
        Pc pc;
        pc.TypeAhead("abc");
        pc.CtrlBreakOnWait();
        RunOptions options;
        options.redirect = redirect;
        RunResult r = pc.Run("nowait", options);
        ASSERT_EQ(r.failure, "");
        EXPECT_EQ(r.exitCode, 255);
        // ^C follows the prompt, which the screen shows also when it went to the file, and
        // ends its line.
        std::vector<std::string> screen = NonEmptyLines(pc);
        ASSERT_FALSE(screen.empty());
        EXPECT_EQ(screen.back(), Prompt + "^C");
        EXPECT_EQ(pc.CursorCol(), 0);
        EXPECT_EQ(pc.ScreenText().find("command line use"), std::string::npos);
        EXPECT_EQ(r.output.find("command line use"), std::string::npos);
        EXPECT_TRUE(KeyboardBufferEmpty(pc));
    }
}

// Only a character device that is the standard output keeps the screen; NUL, a printer or the
// standard input device get the plain bytes, as a file does.
TEST(StartUp, OnlyTheConsoleDeviceKeepsTheScreen)
{
    struct Device {
        uint16_t info;
        bool redirected;
    };
    for (Device d : {Device{0x80D3, false}, Device{0x8084, true}, Device{0x80C0, true},
                     Device{0x8081, true}, Device{0x0002, true}}) {
        SCOPED_TRACE(d.info);
        Pc pc;
        RunOptions options;
        options.stdoutDeviceInfo = d.info;
        RunResult r = pc.Run("on", options);
        ASSERT_EQ(r.failure, "");
        EXPECT_EQ(r.exitCode, 2);   // no copy to switch on
        if (d.redirected) {
            EXPECT_EQ(r.output.rfind(BannerHead, 0), 0u);
            EXPECT_LT(RowOf(pc, "LUNIVAR, screen saver"), 0);
        } else {
            EXPECT_EQ(r.output, "");
            EXPECT_GE(RowOf(pc, "LUNIVAR, screen saver"), 0);
        }
    }
}

// On a printer or a serial line the prompt must be out before the program waits.
TEST(StartUp, TheHelpPromptReachesADeviceBeforeTheWait)
{
    Pc pc;
    std::string atWait;
    pc.SetWaitHandler([&](Pc& p) {
        atWait = p.OutputSoFar();
        p.KeyOnWait(EnterKey);
        return true;
    });
    RunOptions options;
    options.stdoutDeviceInfo = 0x80C0;
    RunResult r = pc.Run("umb", options);
    ASSERT_EQ(r.failure, "");
    ASSERT_GE(atWait.size(), Prompt.size());
    EXPECT_EQ(atWait.substr(atWait.size() - Prompt.size()), Prompt);
}

// A write that DOS refuses (a critical error answered with Fail) ends the run with DOS's own
// error code as the run-time error, on the screen; the runtime's hooks are gone afterwards.
TEST(StartUp, ARefusedWriteEndsWithItsDosErrorCode)
{
    Pc pc;
    pcsim::FarPtr before[3] = {pc.Vector(0x1B), pc.Vector(0x23), pc.Vector(0x24)};
    RunOptions options;
    options.redirect = true;
    options.writeError = 0x53;
    RunResult r = pc.Run("on", options);
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.exitCode, 0x53);
    EXPECT_EQ(r.output, "");
    EXPECT_GE(RowOf(pc, "Runtime error 83 at 0000:"), 0);
    EXPECT_TRUE(pc.Vector(0x1B) == before[0]);
    EXPECT_TRUE(pc.Vector(0x23) == before[1]);
    EXPECT_TRUE(pc.Vector(0x24) == before[2]);
}

// While the program runs, a critical error is answered by the program itself (Fail), so DOS
// never aborts it with its break hook still in place.
TEST(StartUp, TheRunAnswersCriticalErrorsItself)
{
    Pc pc;
    pcsim::FarPtr system = pc.Vector(0x24);
    pcsim::FarPtr during;
    pc.SetWaitHandler([&](Pc& p) {
        during = p.Vector(0x24);
        p.KeyOnWait(EnterKey);
        return true;
    });
    RunResult r = pc.Run("umb");
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(during.segment, uint16_t(r.psp + 0x10));
    EXPECT_FALSE(during == system);
    EXPECT_EQ(pc.PeekByte(during.segment, during.offset), 0xB0);      // mov al, 3 (Fail)
    EXPECT_EQ(pc.PeekByte(during.segment, during.offset + 1), 0x03);
    EXPECT_EQ(pc.PeekByte(during.segment, during.offset + 2), 0xCF);  // iret
}

// When DOS cannot say what handle 1 is, it is taken for the console.
TEST(StartUp, AFailedDeviceInformationCallCountsAsTheConsole)
{
    Profile profile;
    profile.deviceInfoFails = true;
    Pc pc(profile);
    RunResult r = pc.Run("on", Redirected());
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.exitCode, 2);   // no copy to switch on
    EXPECT_EQ(r.output, "");
    EXPECT_GE(RowOf(pc, "LUNIVAR, screen saver"), 0);
    EXPECT_GE(RowOf(pc, "Parameter-Change not possible"), 0);
}

// The processors that DOS 1 runs on: an 8088 or a 286 gets the one-line refusal on the screen
// and nothing else runs (no banner, no hooks). DOS 1 has no 4Ch, so the run ends there through
// the PSP's INT 20h; later DOSes get exit code 255.
TEST(StartUpOnOldProcessors, TheRefusalEndsTheRunOnEveryDos)
{
    for (pcsim::Cpu cpu : {pcsim::Cpu::I8086, pcsim::Cpu::I286}) {
        for (bool dos1 : {true, false}) {
            SCOPED_TRACE(std::string(cpu == pcsim::Cpu::I8086 ? "8088" : "286") + (dos1 ? " DOS 1" : " DOS 6"));
            Profile p = dos1 ? Profile::Dos1() : PlainPc();
            p.cpu = cpu;
            Pc pc(p);
            FarPtr vectors[3] = {pc.Vector(0x1B), pc.Vector(0x23), pc.Vector(0x24)};

            RunResult r = pc.Run("t15", Redirected());

            EXPECT_EQ(r.failure, "");
            if (!dos1) {
                EXPECT_EQ(r.exitCode, 255);
            }
            EXPECT_FALSE(r.stayedResident);
            EXPECT_EQ(r.output, "");
            EXPECT_EQ(pc.ScreenText(), "Lunivar needs an 80386 or later processor.");
            EXPECT_EQ(pc.Vector(0x1B), vectors[0]);
            EXPECT_EQ(pc.Vector(0x23), vectors[1]);
            EXPECT_EQ(pc.Vector(0x24), vectors[2]);
            EXPECT_EQ(pc.CurrentPsp(), pc.ShellPsp());
        }
    }
}

// DOS 1 has no 4Ch: after the refusal the run ends through the PSP's INT 20h, with the
// break and critical-error vectors as they were.
TEST(StartUpOnDos1, TheRefusalEndsThroughThePsp)
{
    Pc pc(Profile::Dos1());
    FarPtr vectors[3] = {pc.Vector(0x1B), pc.Vector(0x23), pc.Vector(0x24)};
    RunResult r = pc.Run("t15");
    EXPECT_EQ(r.failure, "");
    EXPECT_FALSE(r.stayedResident);
    EXPECT_NE(pc.ScreenText().find("This program needs DOS version 3.0 or higher"), std::string::npos)
        << pc.ScreenText();
    // Function 30h does not exist there and leaves AL 0: the version is told as DOS 1's.
    EXPECT_NE(pc.ScreenText().find("(you are using version 1.x)"), std::string::npos) << pc.ScreenText();
    EXPECT_EQ(pc.Vector(0x1B), vectors[0]);
    EXPECT_EQ(pc.Vector(0x23), vectors[1]);
    EXPECT_EQ(pc.Vector(0x24), vectors[2]);
    EXPECT_EQ(pc.CurrentPsp(), pc.ShellPsp());
}

// The guide's table of what each key does at each wait, tried on the program: each row's key
// at the help's wait ("umb", no bad argument) and at "now". A cell is "nothing" (the key alone
// leaves the program waiting, and an Enter behind it ends the wait), or what the run shows,
// then its exit code: "page 2", "picture back" (switched off, then as before), "^C" (ending
// the screen).
TEST(StartUp, TheGuidesTableOfKeysAtEachWaitIsWhatTheProgramDoes)
{
    // A key as the PC delivers it: its groups of scan codes, bytes of standard input, a Ctrl held
    // since before the run. pcsim hands every group queued for a wait over before the program
    // looks at the flags again, so a modifier is pressed and let go only after the run, and
    // Ctrl-Break's Break, which comes a tenth of a second after its Ctrl, reaches only a wait
    // that the Ctrl did not end.
    struct Press {
        std::vector<std::vector<uint8_t>> groups;
        std::string input;
        bool ctrlHeld = false;
        bool lastOnlyIfStillWaiting = false;
    };
    const std::vector<uint8_t> breakKey = {0xE0, 0x46, 0xE0, 0xC6, 0x9D};
    const std::map<std::string, std::vector<Press>> keys = {
        {"Enter, a letter, F1", {{{EnterKey}, ""}, {{{Scan::A, Scan::A | Scan::Release}}, ""}, {{F1Key}, ""}}},
        {"Shift, Ctrl or Alt alone", {{{{Scan::LeftShift}}, ""}, {{{Scan::LeftCtrl}}, ""}, {{{0x38}}, ""}}},
        {"Ctrl-C", {{{{Scan::LeftCtrl, 0x2E, 0xAE, Scan::LeftCtrl | Scan::Release}}, ""}}},
        {"Ctrl-Break", {{{{Scan::LeftCtrl}, breakKey}, "", false, true}}},
        {"Ctrl-Break, Ctrl held before", {{{breakKey}, "", true}}},
        {"a character of standard input", {{{}, "x"}}},
    };
    std::ifstream in(std::string(LUNIVAR_DOC) + "/LUNIVAR.TXT", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.find('\r')));
    const std::regex header(R"(^ {4}key {2,}press any key {2,}now$)");
    auto head = std::find_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return std::regex_match(l, header); });
    ASSERT_NE(head, lines.end()) << "the guide has no table \"key  press any key  now\"";
    std::map<std::string, std::vector<std::string>> table;   // key: the help's cell, now's cell
    for (auto row = head + 1; row != lines.end() && !row->empty(); ++row) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(*row, m, std::regex(R"(^ {4}(.+?) {2,}(.+?) {2,}(.+)$)"))) << *row;
        ASSERT_EQ(keys.count(m[1]), 1u) << "a key this test cannot press: " << m[1];
        table[m[1]] = {m[2], m[3]};
    }
    for (const auto& k : keys)
        ASSERT_EQ(table.count(k.first), 1u) << "the guide's table has no row for " << k.first;
    for (const auto& [key, cells] : table) {
        for (int wait = 0; wait < 2; ++wait) {
            const std::string cell = cells[size_t(wait)];
            // Whether Ctrl alone ends this wait, as the table says.
            const bool ctrlEnds = table["Shift, Ctrl or Alt alone"][size_t(wait)] != "nothing";
            const bool nothing = cell == "nothing";
            for (const Press& press : keys.at(key)) {
                // Without the Enter: a wait that goes on is a program polling with nothing to come.
                for (bool enter : {false, true}) {
                    if (enter && !nothing)
                        continue;
                    SCOPED_TRACE(key + " at " + (wait ? "now" : "press any key") + ": " + cell +
                                 (enter ? ", then Enter" : ""));
                    Pc pc;
                    pc.ExpectFailures(nothing && !enter);
                    if (press.ctrlHeld)
                        pc.Key({Scan::LeftCtrl});
                    size_t groups = press.groups.size();
                    if (press.lastOnlyIfStillWaiting && ctrlEnds)
                        --groups;
                    for (size_t g = 0; g < groups; ++g)
                        pc.KeyOnWait(press.groups[g]);
                    if (enter)
                        pc.KeyOnWait(EnterKey);
                    const uint8_t retraceStart = pc.Crtc(0x10);
                    pc.ClearPortTrace();
                    RunOptions options;
                    options.redirect = true;
                    if (!press.input.empty())
                        options.stdinBytes = press.input;
                    RunResult r = pc.Run(wait ? "now" : "umb", options);
                    if (nothing && !enter) {
                        EXPECT_NE(r.failure.find("for a key"), std::string::npos) << r.failure;
                        continue;
                    }
                    ASSERT_EQ(r.failure, "");
                    EXPECT_EQ(pc.PendingWaitEvents(), 0u);
                    if (nothing)
                        continue;
                    std::smatch c;
                    ASSERT_TRUE(std::regex_match(cell, c, std::regex(R"(^((?:(?:page 2|picture back|\^C), )+)(\d+)$)")))
                        << "a cell this test cannot read";
                    const std::string shown = c[1];
                    EXPECT_EQ(r.exitCode, std::stoi(c[2]));
                    EXPECT_EQ(r.output.find("command line use") != std::string::npos,
                              shown.find("page 2") != std::string::npos);
                    if (shown.find("picture back") != std::string::npos) {
                        const std::vector<pcsim::PortAccess> trace = pc.PortTrace();
                        EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const pcsim::PortAccess& a) {
                            return a.write && a.port == 0x3D5 && a.value == 0xFF;
                        })) << "the display never went off";
                        EXPECT_EQ(pc.Crtc(0x10), retraceStart);
                        EXPECT_EQ(pc.Monitor(), pcsim::Dpms::On);
                    }
                    std::vector<std::string> screen = NonEmptyLines(pc);
                    EXPECT_EQ(!screen.empty() && screen.back().size() >= 2 &&
                                  screen.back().compare(screen.back().size() - 2, 2, "^C") == 0,
                              shown.find("^C") != std::string::npos);
                }
            }
        }
    }
}

}  // namespace
