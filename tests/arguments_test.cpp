// Command lines on the real LUNIVAR.EXE: what each one prints, how it ends, what it chose to do,
// and what it wrote into the image fields that an installation would carry.
#include "fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace lunivar;
using pcsim::Pc;
using pcsim::RunOptions;
using pcsim::RunResult;

// What the run did, as it can be seen from outside.
enum class Seen { Help, Now, Install, Control, Stopped, Unclear };

const char* Name(Seen s)
{
    switch (s) {
    case Seen::Help: return "help";
    case Seen::Now: return "now";
    case Seen::Install: return "install";
    case Seen::Control: return "control";
    case Seen::Stopped: return "stopped";
    case Seen::Unclear: break;
    }
    return "unclear";
}

// Each action leaves its own trace: the help its prompt, immediate mode its VGA writes, an
// installation a new keyboard vector, a control run its not-installed line, a run-time error its
// line. Exactly one of them must be there.
Seen Observe(const Pc& pc, const RunResult& r, const pcsim::FarPtr& keyboardBefore)
{
    std::vector<Seen> seen;
    if (r.output.find(Prompt) != std::string::npos)
        seen.push_back(Seen::Help);
    for (const pcsim::PortAccess& a : pc.PortTrace())
        if (a.write && (a.port == 0x3D5 || a.port == 0x3C0)) {
            seen.push_back(Seen::Now);
            break;
        }
    if (!(pc.Vector(0x09) == keyboardBefore))
        seen.push_back(Seen::Install);
    if (r.output.find("Programm is not installed") != std::string::npos)
        seen.push_back(Seen::Control);
    if (r.output.find("Runtime error") != std::string::npos)
        seen.push_back(Seen::Stopped);
    return seen.size() == 1 ? seen[0] : Seen::Unclear;
}

struct Outcome {
    RunResult run;
    std::string afterBanner;
    bool bannerFound = false;
    Seen seen = Seen::Unclear;
    Settings fields;
};

// One run on a fresh PC, output redirected so that every byte can be compared. A key is ready
// for any wait (help, immediate mode); runs that never wait leave it unused.
Outcome RunArguments(const std::string& tail, Pc* reuse = nullptr)
{
    Pc own;
    Pc& pc = reuse ? *reuse : own;
    pcsim::FarPtr keyboardBefore = pc.Vector(0x09);
    pc.ClearPortTrace();
    pc.KeyOnWait(EnterKey);
    RunOptions options;
    options.redirect = true;
    Outcome o;
    o.run = pc.Run(tail, options);
    o.bannerFound = AfterBanner(o.run.output, o.afterBanner);
    o.seen = Observe(pc, o.run, keyboardBefore);
    o.fields = SettingsAfterRun(pc, o.run, keyboardBefore);
    return o;
}

struct ArgumentCase {
    std::string tail;
    std::string afterBanner;
    int exitCode;
    Seen seen;
    Settings fields;
};

Settings Fields(uint16_t mask, uint16_t ticks, uint8_t noBeep = 0)
{
    Settings f;
    f.hotkeyMask = mask;
    f.timeoutTicks = ticks;
    f.noBeep = noBeep;
    return f;
}

const Settings Template = Fields(0x00FF, 1092);
const std::string Help = RedirectedHelp;

void Expect(const ArgumentCase& c)
{
    SCOPED_TRACE(::testing::PrintToString(c.tail));
    Outcome o = RunArguments(c.tail);
    ASSERT_EQ(o.run.failure, "");
    ASSERT_TRUE(o.bannerFound) << ::testing::PrintToString(o.run.output);
    std::vector<uint16_t> places;
    EXPECT_TRUE(OutputIs(o.afterBanner, c.afterBanner, &places));
    // A run-time error names the place where the parser stopped.
    for (uint16_t place : places) {
        std::string function = FunctionAt(uint16_t(place - 1));
        EXPECT_TRUE(function.find("ParseArguments") != std::string::npos ||
                    function.find("TimeArgument") != std::string::npos)
            << "place " << std::hex << place << " lies in " << function;
    }
    EXPECT_EQ(o.run.exitCode, c.exitCode);
    EXPECT_STREQ(Name(o.seen), Name(c.seen));
    EXPECT_EQ(o.fields, c.fields);
}

// Minutes: 1092 ticks each; seconds: rounded 18.2 each.
const ArgumentCase TimeCases[] = {
    {"t15", LowInstall("15 minutes"), 0, Seen::Install, Fields(0x00FF, 16380)},
    {"t15s", LowInstall("15 seconds"), 0, Seen::Install, Fields(0x00FF, 273)},
    {"t1", LowInstall("2 minutes"), 0, Seen::Install, Fields(0x00FF, 2184)},
    {"t0", LowInstall("2 minutes"), 0, Seen::Install, Fields(0x00FF, 2184)},
    {"t45", LowInstall("30 minutes"), 0, Seen::Install, Fields(0x00FF, 32760)},
    {"t2.5", LowInstall("3 minutes"), 0, Seen::Install, Fields(0x00FF, 3276)},
    {"t2.4", LowInstall("2 minutes"), 0, Seen::Install, Fields(0x00FF, 2184)},
    {"t2.5s", LowInstall("3 seconds"), 0, Seen::Install, Fields(0x00FF, 55)},
    {"t-0.4", LowInstall("2 minutes"), 0, Seen::Install, Fields(0x00FF, 2184)},
    {"t0s", LowInstall("0 seconds"), 0, Seen::Install, Fields(0x00FF, 0)},
    {"t3600s", LowInstall("3600 seconds"), 0, Seen::Install, Fields(0x00FF, 65520)},
    {"t300s", LowInstall("300 seconds"), 0, Seen::Install, Fields(0x00FF, 5460)},
    {"t5", LowInstall("5 minutes"), 0, Seen::Install, Fields(0x00FF, 5460)},
    {"t+3", LowInstall("3 minutes"), 0, Seen::Install, Fields(0x00FF, 3276)},
    {"t1.", LowInstall("2 minutes"), 0, Seen::Install, Fields(0x00FF, 2184)},
    {"t.", LowInstall("2 minutes"), 0, Seen::Install, Fields(0x00FF, 2184)},
    {"t.5s", LowInstall("1 seconds"), 0, Seen::Install, Fields(0x00FF, 18)},
    {"t1e1", LowInstall("10 minutes"), 0, Seen::Install, Fields(0x00FF, 10920)},
    {"t1e-63s", LowInstall("0 seconds"), 0, Seen::Install, Fields(0x00FF, 0)},
    {"T15", LowInstall("15 minutes"), 0, Seen::Install, Fields(0x00FF, 16380)},
    {"t15S", LowInstall("15 seconds"), 0, Seen::Install, Fields(0x00FF, 273)},
    // The range holds for the rounded value, before minutes are limited.
    {"t31", LowInstall("30 minutes"), 0, Seen::Install, Fields(0x00FF, 32760)},
    {"t30.5", LowInstall("30 minutes"), 0, Seen::Install, Fields(0x00FF, 32760)},
    {"t65535", LowInstall("30 minutes"), 0, Seen::Install, Fields(0x00FF, 32760)},
    {"t65535.4", LowInstall("30 minutes"), 0, Seen::Install, Fields(0x00FF, 32760)},
};

// Times that cannot be represented stop the parse at once; the template keeps what was written
// before, and later arguments are not read.
const ArgumentCase StoppingCases[] = {
    {"t3601s", RuntimeError(201), 201, Seen::Stopped, Template},
    {"t70000s", RuntimeError(201), 201, Seen::Stopped, Template},
    {"t-1", RuntimeError(201), 201, Seen::Stopped, Template},
    {"t-1s", RuntimeError(201), 201, Seen::Stopped, Template},
    {"t-0.5", RuntimeError(201), 201, Seen::Stopped, Template},   // a half rounds away from zero
    {"t65536", RuntimeError(201), 201, Seen::Stopped, Template},
    {"t65535.5", RuntimeError(201), 201, Seen::Stopped, Template},
    {"t1e10", RuntimeError(207), 207, Seen::Stopped, Template},
    {"t1.7e38s", RuntimeError(207), 207, Seen::Stopped, Template},
    // Cut to ten characters: T214748364, minutes far beyond 65535.
    {"t2147483647.5s", RuntimeError(201), 201, Seen::Stopped, Template},
    {"t5 t-1 xyz", RuntimeError(201), 201, Seen::Stopped, Fields(0x00FF, 5460)},
    {"kc xyz t1e10 nobeep", UnknownOption("XYZ") + RuntimeError(207), 207, Seen::Stopped,
     Fields(0x0100, 1092)},
};

// A run that reported a bad argument and did nothing but show the help ends with exit code 4,
// so that a batch file learns that nothing was installed; one that still did what the other
// arguments asked keeps the code of what it did.
const ArgumentCase IllegalTimeCases[] = {
    {"t15x", IllegalTime("15X") + Help, 4, Seen::Help, Template},
    {"t15umb", IllegalTime("15UMB") + Help, 4, Seen::Help, Template},
    {"15", UnknownOption("15") + Help, 4, Seen::Help, Template},
    {"xyz now", UnknownOption("XYZ"), 0, Seen::Now, Template},
    {"kx off", UnknownHotkey("X") + NotInstalled, 2, Seen::Control, Template},
    {"t", IllegalTime("") + Help, 4, Seen::Help, Template},
    {"ts", IllegalTime("") + Help, 4, Seen::Help, Template},
    {"t5ss", IllegalTime("5S") + Help, 4, Seen::Help, Template},
    {"test", IllegalTime("EST") + Help, 4, Seen::Help, Template},
    {"t1e64", IllegalTime("1E64") + Help, 4, Seen::Help, Template},
    {"t1.8e38s", IllegalTime("1.8E38") + Help, 4, Seen::Help, Template},
    {"t\x84", IllegalTime("\x8E") + Help, 4, Seen::Help, Template},
    // A failed time argument keeps the action and the time of the one before, but its own
    // seconds flag: 10 seconds then count as 0 minutes, and 5 minutes as 300 seconds.
    {"t10s t", IllegalTime("") + LowInstall("0 minutes"), 0, Seen::Install, Fields(0x00FF, 182)},
    {"t5 ts", IllegalTime("") + LowInstall("300 seconds"), 0, Seen::Install, Fields(0x00FF, 5460)},
    {"t5 t10s", LowInstall("10 seconds"), 0, Seen::Install, Fields(0x00FF, 182)},
    {"t10s t5", LowInstall("5 minutes"), 0, Seen::Install, Fields(0x00FF, 5460)},
    {"t5 xyz", UnknownOption("XYZ") + LowInstall("5 minutes"), 0, Seen::Install, Fields(0x00FF, 5460)},
};

const ArgumentCase HotkeyCases[] = {
    {"kc k", Help, 0, Seen::Help, Fields(0x0100, 1092)},
    {"kxa", UnknownHotkey("X") + Help, 4, Seen::Help, Fields(0x0200, 1092)},
    {"kc kl", Help, 0, Seen::Help, Fields(0x0102, 1092)},
    {"kx ka", UnknownHotkey("X") + Help, 4, Seen::Help, Fields(0x0200, 1092)},
    {"kcl", Help, 0, Seen::Help, Fields(0x0102, 1092)},
    {"klc", Help, 0, Seen::Help, Fields(0x0102, 1092)},
    {"KAR t15", LowInstall("15 minutes"), 0, Seen::Install, Fields(0x0201, 16380)},
    {"kcc kc", Help, 0, Seen::Help, Fields(0x0100, 1092)},
    {"kxyz", UnknownHotkey("X") + UnknownHotkey("Y") + UnknownHotkey("Z") + Help, 4, Seen::Help,
     Template},
    // Without any valid letter the mask keeps its default: a zero mask would be met by every
    // keyboard event, and no key could end the power saving.
    {"k", Help, 0, Seen::Help, Template},
    {"kx", UnknownHotkey("X") + Help, 4, Seen::Help, Template},
    {"k kx t5", UnknownHotkey("X") + LowInstall("5 minutes"), 0, Seen::Install, Fields(0x00FF, 5460)},
    {"k\x84", UnknownHotkey("\x8E") + Help, 4, Seen::Help, Template},
    {"k\x7F", UnknownHotkey("\x7F") + Help, 4, Seen::Help, Template},
};

const ArgumentCase KeywordCases[] = {
    {"umb", Help, 0, Seen::Help, Template},
    {"UMB", Help, 0, Seen::Help, Template},
    {"Umb", Help, 0, Seen::Help, Template},
    {"nowait", Help, 0, Seen::Help, Template},
    {"xyz", UnknownOption("XYZ") + Help, 4, Seen::Help, Template},
    {"umb2", UnknownOption("UMB2") + Help, 4, Seen::Help, Template},
    {"nowaits", UnknownOption("NOWAITS") + Help, 4, Seen::Help, Template},
    {"nobeepnobeep", UnknownOption("NOBEEPNOBE") + Help, 4, Seen::Help, Template},
    {"nobeep", Help, 0, Seen::Help, Fields(0x00FF, 1092, 1)},
    {"NoBeep t15", LowInstall("15 minutes"), 0, Seen::Install, Fields(0x00FF, 16380, 1)},
    {"nobeep nobeep t15", LowInstall("15 minutes"), 0, Seen::Install, Fields(0x00FF, 16380, 1)},
    // UMB and DEBUG are taken: without an XMS driver the installation says so, with the debug line.
    {"Umb DeBuG t15",
     "\r\nNo Upper Memory Blocks available, will install low.\a\r\n"
     "DEBUG: XMS-MANAGER NOT INSTALLED (INT 2F4300)\r\n\r\n" +
         LowInstall("15 minutes").substr(2),
     0, Seen::Install, Fields(0x00FF, 16380)},
    {"nOw", "", 0, Seen::Now, Template},
    {"now t5", LowInstall("5 minutes"), 0, Seen::Install, Fields(0x00FF, 5460)},
    {"t5 now", "", 0, Seen::Now, Fields(0x00FF, 5460)},
    {"now blank both", "", 0, Seen::Now, Template},
    {"on off", NotInstalled, 2, Seen::Control, Template},
    {"unload ON", NotInstalled, 2, Seen::Control, Template},
    {"t5 off", NotInstalled, 2, Seen::Control, Fields(0x00FF, 5460)},
    {"off t5", LowInstall("5 minutes"), 0, Seen::Install, Fields(0x00FF, 5460)},
    {"unload", "Unload not possible because Programm is not installed\r\n", 2, Seen::Control, Template},
    // Upper-casing touches a-z and the three umlauts only; every other byte reaches the message as typed.
    {"\x84\x94\x81", UnknownOption("\x8E\x99\x9A") + Help, 4, Seen::Help, Template},
    {"\x8E\x80\xE1\xFF\x82\xA4", UnknownOption("\x8E\x80\xE1\xFF\x82\xA4") + Help, 4, Seen::Help,
     Template},
    {"x{|}~", UnknownOption("X{|}~") + Help, 4, Seen::Help, Template},
};

// The DOS habits: a switch character in front of a word means the word; /? and /H (or with a
// dash) show the help as a run without arguments does, whatever else the line holds.
const ArgumentCase SwitchCases[] = {
    {"/?", Introduction + Help, 0, Seen::Help, Template},
    {"-?", Introduction + Help, 0, Seen::Help, Template},
    {"/h", Introduction + Help, 0, Seen::Help, Template},
    {"-H", Introduction + Help, 0, Seen::Help, Template},
    {"t15 /?", Introduction + Help, 0, Seen::Help, Fields(0x00FF, 16380)},
    {"/? xyz", UnknownOption("XYZ") + Introduction + Help, 4, Seen::Help, Template},
    {"/T15 /NOBEEP", LowInstall("15 minutes"), 0, Seen::Install, Fields(0x00FF, 16380, 1)},
    {"-t30s -kcl", LowInstall("30 seconds"), 0, Seen::Install, Fields(0x0102, 546)},
    {"/now /nowait", "", 0, Seen::Now, Template},
    {"-unload", "Unload not possible because Programm is not installed\r\n", 2, Seen::Control, Template},
    {"/on -off", NotInstalled, 2, Seen::Control, Template},
    {"-t", "\r\nillegal time specified: \a\r\n" + Help, 4, Seen::Help, Template},
    // The word keeps its own 10 characters: the S of the seconds is the eleventh typed.
    {"/t3600.000s", LowInstall("3600 seconds"), 0, Seen::Install, Fields(0x00FF, 65520)},
    {"/nobeepnobeep", UnknownOption("/NOBEEPNOBE") + Help, 4, Seen::Help, Template},
    // Only one switch character goes, a lone one is an argument, and the help needs one.
    {"/", UnknownOption("/") + Help, 4, Seen::Help, Template},
    {"- t15", UnknownOption("-") + LowInstall("15 minutes"), 0, Seen::Install, Fields(0x00FF, 16380)},
    {"--t15", UnknownOption("--T15") + Help, 4, Seen::Help, Template},
    {"/-umb", UnknownOption("/-UMB") + Help, 4, Seen::Help, Template},
    {"?", UnknownOption("?") + Help, 4, Seen::Help, Template},
    {"h", UnknownOption("H") + Help, 4, Seen::Help, Template},
    {"/help", UnknownOption("/HELP") + Help, 4, Seen::Help, Template},
    {"/??", UnknownOption("/??") + Help, 4, Seen::Help, Template},
    {"t5/nobeep", "\r\nillegal time specified: 5/NOBEEP\a\r\n" + Help, 4, Seen::Help, Template},
};

// How the command tail is cut into arguments.
const ArgumentCase TailCases[] = {
    {"     ", Introduction + Help, 0, Seen::Help, Template},
    {"", Introduction + Help, 0, Seen::Help, Template},
    {"t15\tkc\x01nobeep\x1F", LowInstall("15 minutes"), 0, Seen::Install, Fields(0x0100, 16380, 1)},
    {"\x02\x03umb\x1Bxyz\x7Fq", UnknownOption("XYZ\x7FQ") + Help, 4, Seen::Help, Template},
    // The longest tail DOS hands over, 126 bytes: the last argument ends at its last byte.
    {std::string(123, ' ') + "t15", LowInstall("15 minutes"), 0, Seen::Install, Fields(0x00FF, 16380)},
    {std::string(114, ' ') + "nobeepnobeep", UnknownOption("NOBEEPNOBE") + Help, 4, Seen::Help,
     Template},
    {" " + std::string(125, 'x'), UnknownOption("XXXXXXXXXX") + Help, 4, Seen::Help, Template},
    {" kc" + std::string(119, ' ') + "t15s", LowInstall("15 seconds"), 0, Seen::Install,
     Fields(0x0100, 273)},
};

TEST(Arguments, TimeArgumentsInstallWithTheirTicks)
{
    for (const ArgumentCase& c : TimeCases)
        Expect(c);
}

TEST(Arguments, UnrepresentableTimesStopTheRunAtOnce)
{
    for (const ArgumentCase& c : StoppingCases)
        Expect(c);
}

TEST(Arguments, BadTimesAreReportedAndChangeNothingElse)
{
    for (const ArgumentCase& c : IllegalTimeCases)
        Expect(c);
}

TEST(Arguments, HotkeyLettersAccumulateIntoTheMask)
{
    for (const ArgumentCase& c : HotkeyCases)
        Expect(c);
}

TEST(Arguments, KeywordsMatchWholeInAnyCaseAndTheLastActionWins)
{
    for (const ArgumentCase& c : KeywordCases)
        Expect(c);
}

TEST(Arguments, ASwitchCharacterMeansTheWordAndSlashQuestionMarkTheHelp)
{
    for (const ArgumentCase& c : SwitchCases)
        Expect(c);
}

TEST(Arguments, TheTailIsCutAtEveryByteUpToBlank)
{
    for (const ArgumentCase& c : TailCases)
        Expect(c);
}

// A parent's EXEC may hand over a full 127-byte tail with no CR, or a length byte beyond it; the
// program's own template follows the PSP, so reading past FFh would glue its bytes on.
TEST(Arguments, ATailOfTheMostBytesAPspHoldsIsReadToItsEndAndNoFurther)
{
    std::string tail = std::string(123, ' ') + "t15s";
    for (uint8_t length : {uint8_t(127), uint8_t(200), uint8_t(255)}) {
        SCOPED_TRACE(int(length));
        Pc pc;
        RunOptions options;
        options.redirect = true;
        std::vector<uint8_t> raw = {length};
        raw.insert(raw.end(), tail.begin(), tail.end());
        options.rawTail = raw;
        RunResult r = pc.Run("", options);
        ASSERT_EQ(r.failure, "");
        std::string rest;
        ASSERT_TRUE(AfterBanner(r.output, rest));
        EXPECT_TRUE(OutputIs(rest, LowInstall("15 seconds")));
        EXPECT_TRUE(r.stayedResident);
    }
}

// OFF and ON only differ with a copy to act on: the last of the two decides what happens to it.
TEST(Arguments, TheLastControlWordActsOnTheInstalledCopy)
{
    Pc pc;
    Outcome installed = RunArguments("t10", &pc);
    ASSERT_TRUE(installed.run.stayedResident);
    uint16_t copy = installed.run.psp;
    char segment[5];
    std::snprintf(segment, sizeof segment, "%04X", copy);
    const std::string found = std::string("Program found in memory segment ") + segment + "\r\n";

    Outcome off = RunArguments("on off", &pc);
    EXPECT_TRUE(OutputIs(off.afterBanner, found + "memory resident copy de-activated\r\n"));
    EXPECT_EQ(pc.PeekByte(uint16_t(copy + 5), Image::Active), 0);

    Outcome on = RunArguments("off on", &pc);
    EXPECT_TRUE(OutputIs(on.afterBanner, found + "memory resident copy activated\r\n"));
    EXPECT_EQ(pc.PeekByte(uint16_t(copy + 5), Image::Active), 1);
}

}  // namespace
