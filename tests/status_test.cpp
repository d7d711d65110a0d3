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

std::string TimeLine(const std::string& amount)
{
    return "Power Saving will be activated after " + amount + " with no keypress\r\n";
}

// The lines after the found line and the memory line.
std::string State(const std::string& amount, const std::string& hotkey, const std::string& tones,
                  const std::string& active, const std::string& display)
{
    return TimeLine(amount) + hotkey + "\r\nWarning tones: " + tones + "\r\nCopy is " + active +
           "\r\nDisplay is " + display + "\r\n";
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

    EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + *GetParam().lives +
                                      State("20 minutes", "Hotkey: CL", "on", "active", "on")));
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
    ASSERT_EQ(pc.Run("on").exitCode, 0);
    EXPECT_TRUE(OutputIs(Text(pc.Run("status", Redirected())),
                         head + State("2 seconds", "no hotkey", "on", "active", "on")));

    pc.Tick(60);
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);
    RunResult r = pc.Run("status", Redirected());

    EXPECT_TRUE(OutputIs(Text(r), head + State("2 seconds", "no hotkey", "on", "active", "held off")));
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

}  // namespace
