// STATUS on copies that the real LUNIVAR.EXE installed: what a user reads about the copy in
// memory, on every machine a copy can live on, and that asking changes nothing.
#include "fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace lunivar;
using lunivar::OutputIs;
using pcsim::Dpms;

const std::string NotInstalledLine = "Lunivar is not installed\r\n";
const std::string Conventional = "Lives in conventional memory\r\n";
const std::string DosUpperLine = "Lives in a DOS upper memory block\r\n";
const std::string XmsUpper = "Lives in an XMS upper memory block\r\n";

// The time as a copy that counts towards a switch-off states it, and as any other does.
std::string TimeLine(const std::string& amount, bool counting = true)
{
    return std::string(counting ? "Power Saving will be activated after " : "Power Saving is set to ") +
           amount + " with no keypress\r\n";
}

const std::string WindowsLine = "The display is not switched off while Windows runs\r\n";
const std::string DarkLine = "Display held off since the switch-off: a key brings it back\r\n";
const std::string HoldLine = "Hotkey pressed: letting go of its keys keeps the display off\r\n";

std::string WarningLine(int seconds)
{
    return "Warning phase: Power Saving will be activated in " + std::to_string(seconds) + " seconds\r\n";
}

// The lines after the found line and the memory line: the settings and the plain states, then
// the lines of the states beyond them. A copy counts towards a switch-off only when it is
// active with the display on and no extra state holds it.
std::string State(const std::string& amount, const std::string& hotkey, const std::string& tones,
                  const std::string& active, const std::string& display, const std::string& extra = "")
{
    bool counting = active == "active" && display == "on" && (extra.empty() || extra.rfind("Warning phase", 0) == 0);
    return TimeLine(amount, counting) + hotkey + "\r\nWarning tones: " + tones + "\r\nCopy is " +
           active + "\r\nDisplay is " + display + "\r\n" + extra;
}

Profile LoadedHigh()
{
    Profile p = Profile::Dos622();
    p.loadHigh = true;
    return p;
}

Profile Dos4WithDosBoxBlocks()
{
    Profile p = Profile::DosBoxLike();
    p.dosMajor = 4;
    p.dosMinor = 1;
    return p;
}

// A machine of the kit's kind where only STATUS needs it: every profile that runs the program.
constexpr CopyMachine Dos622LoadedHigh{"Dos622LoadedHigh", LoadedHigh, ""};
constexpr CopyMachine Dos4DosBoxBlocks{"Dos4WithDosBoxBlocks", Dos4WithDosBoxBlocks, " umb"};
constexpr CopyMachine Dos401Himem{"Dos401", Profile::Dos401, " umb"};
constexpr CopyMachine HimemOnly{"HimemOnly", Profile::HimemOnly, " umb"};
constexpr CopyMachine Jemm386Umb{"Jemm386Umb", Profile::Jemm386Umb, " umb"};
constexpr CopyMachine XtKeyboard{"XtKeyboard", Profile::XtKeyboard, ""};

struct Home {
    CopyMachine machine;
    const std::string* lives;
};

// Where the copy lives on each machine. HIMEM alone has no upper memory to give (DOS 4's
// HIMEM neither), and LH puts the program itself, and so its low installation, into DOS upper
// memory. A driver that hands out DOS's own blocks (DOSBox) gives a DOS upper memory block,
// also where DOS 4 cannot link its upper chain.
const Home Homes[] = {
    {Low, &Conventional},
    {DosUpper, &DosUpperLine},
    {DosBoxXms, &DosUpperLine},
    {XmsRaw, &XmsUpper},
    {XmsOnly, &XmsUpper},
    {Emm386Raw, &XmsUpper},
    {Dos622, &DosUpperLine},
    {DosBoxLike, &DosUpperLine},
    {Windows31, &DosUpperLine},
    {Jemm386NoUmb, &XmsUpper},
    {Dos622LoadedHigh, &DosUpperLine},
    {Dos4DosBoxBlocks, &DosUpperLine},
    {Dos401Himem, &Conventional},
    {HimemOnly, &Conventional},
    {Jemm386Umb, &DosUpperLine},
    {XtKeyboard, &Conventional},
    {DosAtTop, &DosUpperLine},           // exactly at the top: upper memory
    {LoadedHighAtTop, &DosUpperLine},
    {XmsRawAtChainEnd, &XmsUpper},
};

std::string HomeName(const ::testing::TestParamInfo<Home>& info) { return info.param.machine.name; }

class StatusEachMachine : public ::testing::TestWithParam<Home> {};

// The found line, where the copy lives and what it does, exit code 0; the run writes nothing
// outside its own memory (the memory guard: the copy's handlers may count on meanwhile), and
// leaves the chain, the vectors, the link and the strategy as they were.
TEST_P(StatusEachMachine, TellsWhereTheCopyLivesAndWhatItDoesChangingNothing)
{
    const CopyMachine& m = GetParam().machine;
    Pc pc(m.profile());
    Copy copy = Install(pc, std::string("t20 kcl") + m.umb);
    std::vector<McbInfo> chain = pc.McbChain();
    FarPtr keyboard = pc.Vector(0x09), timer = pc.Vector(0x1C);
    uint16_t strategy = pc.AllocStrategy();
    bool link = pc.UmbLinked();

    RunResult r = pc.Run("status", Redirected());

    // Inside Windows the copy is installed as anywhere, and never switches the display off.
    const bool windows = m.profile().windows != pcsim::Windows::None;
    EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + *GetParam().lives +
                                      State("20 minutes", "Hotkey: CL", "on", "active", "on",
                                            windows ? WindowsLine : "")));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(StraysOutside(pc.StrayWrites(), {}), "");
    EXPECT_EQ(Regions(pc.McbChain()), Regions(chain));
    EXPECT_EQ(pc.Vector(0x09), keyboard);
    EXPECT_EQ(pc.Vector(0x1C), timer);
    EXPECT_EQ(pc.AllocStrategy(), strategy);
    EXPECT_EQ(pc.UmbLinked(), link);
}

// No copy: the one line and exit code 2, nothing written, in every way of typing the word.
TEST_P(StatusEachMachine, WithoutACopySaysSoWithExitCode2)
{
    for (const char* tail : {"status", "/status", "-STATUS"}) {
        SCOPED_TRACE(tail);
        Pc pc(GetParam().machine.profile());
        uint16_t strategy = pc.AllocStrategy();
        bool link = pc.UmbLinked();

        RunResult r = pc.Run(tail, Redirected());

        EXPECT_TRUE(OutputIs(Text(r), NotInstalledLine));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(StraysOutside(pc.StrayWrites(), {}), "");
        EXPECT_EQ(pc.AllocStrategy(), strategy);
        EXPECT_EQ(pc.UmbLinked(), link);
    }
}

INSTANTIATE_TEST_SUITE_P(Machines, StatusEachMachine, ::testing::ValuesIn(Homes), HomeName);

struct Settings {
    const char* tail;
    const char* amount;
    const char* hotkey;
    const char* tones;
};

// The time as an installation with minutes states it where the copy's ticks are whole minutes
// that such an installation stores (2 to 30), else in seconds; the hotkey by the letters of
// "k", in the help's order; the tones.
TEST(Status, StatesTheTimeTheHotkeyAndTheTones)
{
    const Settings rows[] = {
        {"t15", "15 minutes", "no hotkey", "on"},
        {"t1", "2 minutes", "no hotkey", "on"},          // the installation's shortest
        {"t45", "30 minutes", "no hotkey", "on"},        // and longest
        {"t120s", "2 minutes", "no hotkey", "on"},       // the ticks of t2
        {"t60s", "60 seconds", "no hotkey", "on"},       // a minute, but no installation's minutes
        {"t1800s", "30 minutes", "no hotkey", "on"},
        {"t1860s", "1860 seconds", "no hotkey", "on"},   // 31 whole minutes
        {"t30s", "30 seconds", "no hotkey", "on"},
        {"t1s", "1 seconds", "no hotkey", "on"},         // as the installation says it
        {"t0s", "0 seconds", "no hotkey", "on"},
        {"t3600s", "3600 seconds", "no hotkey", "on"},
        {"t7.3s", "7 seconds", "no hotkey", "on"},
        {"t10 klr", "10 minutes", "Hotkey: LR", "on"},
        {"t10 kRL", "10 minutes", "Hotkey: LR", "on"},
        {"t10 ka kc", "10 minutes", "Hotkey: AC", "on"},
        {"t10 kaclr nobeep", "10 minutes", "Hotkey: ACLR", "off"},
        {"t10 kx", "10 minutes", "no hotkey", "on"},     // no valid letter: no hotkey
        {"t10 nobeep", "10 minutes", "no hotkey", "off"},
    };
    for (const Settings& s : rows) {
        SCOPED_TRACE(s.tail);
        Pc pc(PlainPc());
        Copy copy = Install(pc, s.tail);

        RunResult r = pc.Run("status", Redirected());

        EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + Conventional +
                                          State(s.amount, s.hotkey, s.tones, "active", "on")));
    }
}

// OFF makes the copy inactive, ON active again; a copy that holds the display off says so and
// keeps it off: asking wakes nothing and counts as no key.
TEST(Status, FollowsOffAndOnAndTheDarkDisplay)
{
    Pc pc(PlainPc());
    Copy copy = Install(pc, "t2s");
    const std::string head = FoundLine(copy.block) + Conventional;
    ASSERT_EQ(pc.Run("off").exitCode, 0);
    EXPECT_TRUE(OutputIs(Text(pc.Run("status", Redirected())),
                         head + State("2 seconds", "no hotkey", "on", "inactive", "on")));
    EXPECT_EQ(StraysOutside(pc.StrayWrites(), {}), "");
    ASSERT_EQ(pc.Run("on").exitCode, 0);
    EXPECT_TRUE(OutputIs(Text(pc.Run("status", Redirected())),
                         head + State("2 seconds", "no hotkey", "on", "active", "on")));

    pc.Tick(60);
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);
    RunResult r = pc.Run("status", Redirected());

    EXPECT_TRUE(OutputIs(Text(r), head + State("2 seconds", "no hotkey", "on", "active", "held off", DarkLine)));
    EXPECT_EQ(StraysOutside(pc.StrayWrites(), {}), "");
    pc.Tick(5);
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
}

// A second installation's settings are what the copy then tells.
TEST(Status, ShowsTheSettingsOfASecondInstallation)
{
    Pc pc(DosUmbPc());
    Copy copy = Install(pc, "t20 kcl umb");
    ASSERT_EQ(pc.Run("t45s nobeep").exitCode, 0);

    RunResult r = pc.Run("status", Redirected());

    EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + DosUpperLine +
                                      State("45 seconds", "no hotkey", "off", "active", "on")));
}

// The states beyond the plain ones, each in a line of its own, told from the copy's fields as
// its handlers left them, and nothing written: the warning phase with the seconds still to come
// (rounded up), the hold after the hotkey, the display held off since the switch-off, Windows
// (enhanced or standard mode) running; an inactive copy tells none of them.
TEST(Status, TellsTheWarningTheHotkeyHoldTheDarkDisplayAndWindows)
{
    Pc pc(PlainPc());
    Copy copy = Install(pc, "t20s klr");
    const std::string head = FoundLine(copy.block) + Conventional;
    const uint16_t image = copy.imageSegment();
    // 364 ticks: the first warning slot falls within the last 182.
    while (pc.PeekByte(image, Image::WarningPhase) == 0)
        pc.Tick();
    for (int step = 0; step < 2; ++step) {
        const int left = pc.PeekWord(image, Image::TimeoutTicks) - pc.PeekWord(image, Image::IdleTicks);
        ASSERT_GT(left, 0);
        const std::vector<uint8_t> before = pc.Read(image, 0, ImageSize);
        RunResult r = pc.Run("status", Redirected());
        EXPECT_TRUE(OutputIs(Text(r), head + State("20 seconds", "Hotkey: LR", "on", "active", "on",
                                                   WarningLine((left * 10 + 181) / 182))));
        EXPECT_EQ(StraysOutside(pc.StrayWrites(), {}), "");
        EXPECT_EQ(pc.Read(image, 0, ImageSize), before);
        pc.Tick(40);
    }
    pc.Tick(200);
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);
    // Dark after the warning: no warning line for the swallowed waking key's mark.
    EXPECT_TRUE(OutputIs(Text(pc.Run("status", Redirected())),
                         head + State("20 seconds", "Hotkey: LR", "on", "active", "held off", DarkLine)));
    pc.Key({0x1E, 0x9E});
    pc.Tick(2);
    ASSERT_EQ(pc.Monitor(), Dpms::On);

    // Both Shift keys, then the event after them: the hold, the display off at the next tick.
    pc.Key({0x2A});
    pc.Key({0x36});
    pc.Key({0xB6});
    ASSERT_NE(pc.PeekByte(image, Image::HotkeyHold), 0);
    RunResult held = pc.Run("status", Redirected());
    EXPECT_TRUE(OutputIs(Text(held), head + State("20 seconds", "Hotkey: LR", "on", "active", "on", HoldLine)));
    EXPECT_EQ(StraysOutside(pc.StrayWrites(), {}), "");
    pc.Tick();
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);
    ASSERT_NE(pc.PeekByte(image, Image::HotkeyHold), 0);
    EXPECT_TRUE(OutputIs(Text(pc.Run("status", Redirected())),
                         head + State("20 seconds", "Hotkey: LR", "on", "active", "held off",
                                      HoldLine + DarkLine)));
    pc.Key({0xAA});
    pc.Tick(10);
    ASSERT_EQ(pc.Run("off").exitCode, 0);
    EXPECT_TRUE(OutputIs(Text(pc.Run("status", Redirected())),
                         head + State("20 seconds", "Hotkey: LR", "on", "inactive", "on")));

    for (pcsim::Windows windows : {pcsim::Windows::Enhanced, pcsim::Windows::Standard}) {
        SCOPED_TRACE(int(windows));
        Profile p = PlainPc();
        p.windows = windows;
        Pc box(p);
        RunResult installed = box.Run("t15", Redirected());
        ASSERT_TRUE(installed.stayedResident);
        std::string rest;
        ASSERT_TRUE(AfterBanner(installed.output, rest));
        EXPECT_TRUE(OutputIs(rest, "\r\n" + TimeLine("15 minutes") + WindowsLine +
                                       "Installing Lunivar resident in memory using 512 Bytes\r\n"));
        EXPECT_TRUE(OutputIs(Text(box.Run("status", Redirected())),
                             FoundLine(installed.psp) + Conventional +
                                 State("15 minutes", "no hotkey", "on", "active", "on", WindowsLine)));
        ASSERT_EQ(box.Run("off").exitCode, 0);
        EXPECT_TRUE(OutputIs(Text(box.Run("status", Redirected())),
                             FoundLine(installed.psp) + Conventional +
                                 State("15 minutes", "no hotkey", "on", "inactive", "on")));
    }
}

}  // namespace
