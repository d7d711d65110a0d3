// The paths on which a user must never be stranded, on the real LUNIVAR.EXE: a copy holding the
// display off when it is switched off or unloaded, a second installation, a copy whose memory
// could not be released, a copy in a raw XMS block, immediate mode beside a copy, an output
// that fails before the hooks, and DOS 1.
#include "fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace lunivar;
using lunivar::NotInstalled;
using lunivar::OutputIs;
using pcsim::Dpms;

struct Crtc {
    uint8_t overflow, retraceStart, retraceEnd;
    bool operator==(const Crtc& o) const
    {
        return overflow == o.overflow && retraceStart == o.retraceStart && retraceEnd == o.retraceEnd;
    }
};

std::ostream& operator<<(std::ostream& os, const Crtc& c)
{
    char text[40];
    std::snprintf(text, sizeof text, "07h %02X 10h %02X 11h %02X", c.overflow, c.retraceStart, c.retraceEnd);
    return os << text;
}

Crtc CrtcNow(const Pc& pc) { return Crtc{pc.Crtc(0x07), pc.Crtc(0x10), pc.Crtc(0x11)}; }

const std::string Changed = "settings of the memory resident copy changed\r\n";

std::string Announcement(const std::string& amount, bool shortTime)
{
    return "\r\nPower Saving will be activated after " + amount + " with no keypress\r\n" +
           (shortTime ? "Warning: this time is way to short for normal use!\a\r\n" : "");
}

class DarkCopy : public ::testing::TestWithParam<CopyMachine> {};

// A copy that has switched the display off, told OFF or UNLOAD from a batch file with no key
// pressed: the display comes back to the registers found before the copy switched off, and it
// stays on. After OFF and a later ON the copy starts a fresh count.
TEST_P(DarkCopy, OffAndUnloadBringTheDisplayBack)
{
    for (const char* action : {"off", "unload"}) {
        SCOPED_TRACE(action);
        Pc pc(GetParam().profile());
        Crtc start = CrtcNow(pc);
        std::vector<Region> chain = Regions(pc.McbChain());
        Copy copy = Install(pc, std::string("t1s") + GetParam().umb);
        pc.Tick(18);
        ASSERT_EQ(pc.Monitor(), Dpms::Suspend);

        RunResult r = pc.Run(action, Redirected());

        bool unload = std::string(action) == "unload";
        EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) +
                                          (unload ? Unloaded : "memory resident copy de-activated\r\n")));
        EXPECT_EQ(pc.Monitor(), Dpms::On);
        EXPECT_EQ(CrtcNow(pc), start);
        std::set<uint32_t> expected = Union(WakeFields(copy), CopyFields(copy, {Image::Active}));
        EXPECT_TRUE(WroteExactly(ProgramWrites(pc, copy), unload ? Union(expected, WipedBytes(copy)) : expected));
        pc.Tick(40);
        EXPECT_EQ(pc.Monitor(), Dpms::On);
        if (unload) {
            EXPECT_EQ(pc.Vector(0x09), copy.keyboardBefore);
            EXPECT_EQ(pc.Vector(0x1C), copy.timerBefore);
            EXPECT_EQ(Regions(pc.McbChain()), chain);
            continue;
        }
        EXPECT_TRUE(OutputIs(Text(pc.Run("on", Redirected())),
                             FoundLine(copy.block) + "memory resident copy activated\r\n"));
        pc.Tick(17);
        EXPECT_EQ(pc.Monitor(), Dpms::On) << "the count did not start afresh";
        pc.Tick();
        EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
    }
}

// A tone that sounds when the copy is unloaded (its warning slot at IdleTicks 10) would sound
// for ever, since no tick of the copy comes again: the unload ends it as the copy would, the
// speaker bits as before the tone and the others as a program left them during it.
TEST_P(DarkCopy, UnloadDuringAToneEndsIt)
{
    Pc pc(GetParam().profile());
    uint8_t speaker = pc.Port61();
    Copy copy = Install(pc, std::string("t1s") + GetParam().umb);
    pc.Tick(10);
    ASSERT_FALSE(pc.Tones().empty());
    ASSERT_TRUE(pc.Tones().back().sounding);
    RunOptions flip;
    flip.program = Assemble("port61", "org 100h\nin al, 61h\nxor al, 0Ch\nout 61h, al\nint 20h\n");
    ASSERT_EQ(pc.Run("", flip).failure, "");

    RunResult r = pc.Run("unload", Redirected());

    EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + Unloaded));
    EXPECT_FALSE(pc.Tones().back().sounding);
    EXPECT_EQ(pc.Port61(), uint8_t(speaker ^ 0x0C));
    EXPECT_TRUE(WroteExactly(ProgramWrites(pc, copy),
                             Union(CopyFields(copy, {Image::Active, Image::SavedSpeakerPort}), WipedBytes(copy))));
}

INSTANTIATE_TEST_SUITE_P(Copies, DarkCopy, ::testing::Values(Low, DosUpper, DosBoxXms, XmsRaw), MachineName);

class SecondInstall : public ::testing::TestWithParam<CopyMachine> {};

// A second installation finds the copy and gives it the new settings: no second copy, no
// memory lines, the found line and the change line, exit code 0; the copy's fields are the
// new ones and its count starts afresh, active again even if it was off. Only the fields
// up to WarningPhase are written.
TEST_P(SecondInstall, ChangesTheSettingsOfTheCopyInMemory)
{
    Pc pc(GetParam().profile());
    Copy copy = Install(pc, std::string("t60s") + GetParam().umb);
    pc.Tick(30);
    ASSERT_TRUE(OutputIs(Text(pc.Run("off", Redirected())), FoundLine(copy.block) + "memory resident copy de-activated\r\n"));
    std::vector<Region> chain = Regions(pc.McbChain());
    FarPtr keyboard = pc.Vector(0x09), timer = pc.Vector(0x1C);

    RunResult r = pc.Run(std::string("t5 kcl nobeep") + GetParam().umb, Redirected());

    EXPECT_TRUE(OutputIs(Text(r), Announcement("5 minutes", false) + FoundLine(copy.block) + Changed));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.stayedResident);
    EXPECT_EQ(Regions(pc.McbChain()), chain);
    EXPECT_EQ(pc.Vector(0x09), keyboard);
    EXPECT_EQ(pc.Vector(0x1C), timer);
    lunivar::Settings fields = lunivar::ReadSettings(pc, copy.imageSegment());
    EXPECT_EQ(fields, (lunivar::Settings{5460, 0x0102, 1}));
    EXPECT_EQ(pc.PeekByte(copy.block, 0x55), 1);
    EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::IdleTicks), 0);
    std::set<uint32_t> written;
    for (uint16_t j = 0; j <= Image::WarningPhase; ++j)
        written.insert(Linear(copy.imageSegment(), j));
    EXPECT_TRUE(WroteExactly(ProgramWrites(pc, copy), written));
    EXPECT_TRUE(OutputIs(Text(pc.Run("unload", Redirected())), FoundLine(copy.block) + Unloaded));
    EXPECT_EQ(pc.Vector(0x09), copy.keyboardBefore);
    EXPECT_EQ(Regions(pc.McbChain()), Regions(copy.chainBefore));
}

// t15, then t1s: one copy, which switches off after one second; a key brings the display
// back; OFF holds it on; one UNLOAD leaves the chain and the vectors as before t15.
TEST_P(SecondInstall, ShorterTimeSwitchesOffThenOneUnloadRestoresEverything)
{
    Pc pc(GetParam().profile());
    std::vector<Region> chain = Regions(pc.McbChain());
    Crtc start = CrtcNow(pc);
    Copy copy = Install(pc, std::string("t15") + GetParam().umb);

    RunResult second = pc.Run(std::string("t1s") + GetParam().umb, Redirected());

    EXPECT_TRUE(OutputIs(Text(second), Announcement("1 seconds", true) + FoundLine(copy.block) + Changed));
    pc.Tick(17);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
    pc.Key({0x1E, 0x9E});
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_EQ(CrtcNow(pc), start);
    EXPECT_TRUE(OutputIs(Text(pc.Run("off", Redirected())), FoundLine(copy.block) + "memory resident copy de-activated\r\n"));
    pc.Tick(60);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_TRUE(OutputIs(Text(pc.Run("unload", Redirected())), FoundLine(copy.block) + Unloaded));
    EXPECT_EQ(Regions(pc.McbChain()), chain);
    EXPECT_EQ(pc.Vector(0x09), copy.keyboardBefore);
    EXPECT_EQ(pc.Vector(0x1C), copy.timerBefore);
    EXPECT_TRUE(OutputIs(Text(pc.Run("off", Redirected())), NotInstalled));
}

// A copy that holds the display off when the new settings come: the display comes back first.
TEST_P(SecondInstall, ADarkCopyIsWokenFirst)
{
    Pc pc(GetParam().profile());
    Crtc start = CrtcNow(pc);
    Copy copy = Install(pc, std::string("t1s") + GetParam().umb);
    pc.Tick(18);
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);

    RunResult r = pc.Run("t2s", Redirected());

    EXPECT_TRUE(OutputIs(Text(r), Announcement("2 seconds", true) + FoundLine(copy.block) + Changed));
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_EQ(CrtcNow(pc), start);
    pc.Tick(35);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
    pc.Key({0x1E, 0x9E});
    pc.Tick();
    EXPECT_EQ(CrtcNow(pc), start);
}

// The lines about memory belong to a run that places a copy: a second installation loaded
// high, or asking for upper memory where there is no driver, writes none of them.
TEST(SecondInstallLines, NoMemoryLinesWhenACopyIsFound)
{
    struct Row {
        const char* name;
        bool loadHigh;
        const char* tail;
    };
    for (const Row& row : {Row{"loaded high", true, "t60s umb"}, Row{"no driver", false, "t60s umb debug"}}) {
        SCOPED_TRACE(row.name);
        Profile p = row.loadHigh ? DosUmbPc() : PlainPc();
        p.loadHigh = row.loadHigh;
        Pc pc(p);
        Copy copy = Install(pc, "t30s");

        RunResult r = pc.Run(row.tail, Redirected());

        EXPECT_TRUE(OutputIs(Text(r), Announcement("60 seconds", true) + FoundLine(copy.block) + Changed));
        EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::TimeoutTicks), 1092);
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, SecondInstall, ::testing::Values(Low, DosUpper, DosBoxXms, XmsRaw, XmsOnly),
                         MachineName);

// An UNLOAD whose release fails leaves a copy that nobody runs: no later run may act on it.
// OFF then finds nothing, and a new installation is a copy of its own that OFF and UNLOAD
// reach.
TEST(DeadCopy, AFailedReleaseLeavesNothingThatLaterRunsFind)
{
    Pc pc(PlainPc());
    DosFilter filter(pc);
    Copy dead = Install(pc, "t60s");
    filter.Fail(0x4900);
    RunResult failed = pc.Run("unload", Redirected());
    ASSERT_TRUE(OutputIs(Text(failed), FoundLine(dead.block) + NotReleased));
    EXPECT_EQ(failed.exitCode, 3);
    filter.Fail(0xFFFF);
    EXPECT_EQ(pc.Vector(0x09), dead.keyboardBefore);

    RunResult off = pc.Run("off", Redirected());
    EXPECT_TRUE(OutputIs(Text(off), NotInstalled));
    EXPECT_EQ(off.exitCode, 2);
    Copy fresh = Install(pc, "t60s", Redirected());
    EXPECT_TRUE(fresh.run.stayedResident);
    EXPECT_NE(fresh.block, dead.block);
    EXPECT_TRUE(OutputIs(Text(pc.Run("off", Redirected())),
                         FoundLine(fresh.block) + "memory resident copy de-activated\r\n"));
    EXPECT_TRUE(OutputIs(Text(pc.Run("unload", Redirected())), FoundLine(fresh.block) + Unloaded));
    EXPECT_EQ(pc.Vector(0x09), dead.keyboardBefore);
    EXPECT_EQ(pc.Vector(0x1C), dead.timerBefore);
}

// A copy in a raw XMS block, with no control block that a walk could follow, is found at its
// paragraph, controlled like any other and given back to the driver; afterwards its bytes,
// still in memory, are found by no run.
TEST(RawXmsCopy, IsFoundControlledAndReleasedThroughTheDriver)
{
    for (const CopyMachine& m : {XmsRaw, XmsOnly}) {
        SCOPED_TRACE(m.name);
        Pc pc(m.profile());
        std::vector<UmbBlock> pool = pc.XmsFreeUmbs();
        Copy copy = Install(pc, "t60s umb");
        ASSERT_GE(copy.block, 0xA000);

        RunResult off = pc.Run("off", Redirected());
        EXPECT_TRUE(OutputIs(Text(off), FoundLine(copy.block) + "memory resident copy de-activated\r\n"));
        EXPECT_TRUE(WroteExactly(ProgramWrites(pc, copy), CopyFields(copy, {Image::Active})));
        EXPECT_TRUE(OutputIs(Text(pc.Run("on", Redirected())), FoundLine(copy.block) + "memory resident copy activated\r\n"));
        size_t calls = pc.XmsCalls().size();

        RunResult unload = pc.Run("unload", Redirected());

        EXPECT_TRUE(OutputIs(Text(unload), FoundLine(copy.block) + Unloaded));
        EXPECT_TRUE(WroteExactly(ProgramWrites(pc, copy), Union(CopyFields(copy, {Image::Active}), WipedBytes(copy))));
        ASSERT_EQ(pc.XmsCalls().size(), calls + 1);
        EXPECT_EQ(pc.XmsCalls().back().function, 0x11);
        EXPECT_EQ(pc.XmsCalls().back().dxIn, copy.block);
        EXPECT_EQ(Paragraphs(pc.XmsFreeUmbs()), Paragraphs(pool));
        EXPECT_EQ(pc.Vector(0x09), copy.keyboardBefore);
        EXPECT_EQ(pc.Vector(0x1C), copy.timerBefore);
        EXPECT_TRUE(OutputIs(Text(pc.Run("off", Redirected())), NotInstalled));
        EXPECT_TRUE(OutputIs(Text(pc.Run("unload", Redirected())), UnloadNotInstalled));
    }
}

// A run loaded into upper memory carries its own template there: the search of upper memory
// does not take it for a copy.
TEST(RawXmsCopy, TheRunsOwnTemplateIsNoCopy)
{
    Profile p = DosUmbPc();
    p.loadHigh = true;
    Pc pc(p);
    RunResult r = pc.Run("off", Redirected());
    ASSERT_GE(r.psp, 0xA000);
    EXPECT_TRUE(OutputIs(Text(r), NotInstalled));
}

// The last lines of an upper installation go out before the vectors change: when the output
// fails there, the run ends with its run-time error, nothing is hooked, and the block is given
// back (to DOS or to the driver).
TEST(InstallOutput, AFailingLastWriteLeavesNoLiveCopyAndNoBlock)
{
    for (const CopyMachine& m : {DosUpper, DosBoxXms, XmsRaw}) {
        SCOPED_TRACE(m.name);
        size_t length;
        {
            Pc probe(m.profile());
            length = probe.Run("t60s umb", Redirected()).output.size();
        }
        Pc pc(m.profile());
        std::vector<Region> chain = Regions(pc.McbChain());
        std::vector<UmbBlock> pool = pc.XmsFreeUmbs();
        FarPtr keyboard = pc.Vector(0x09), timer = pc.Vector(0x1C);
        RunOptions o = Redirected();
        o.diskSpace = length - 1;

        RunResult r = pc.Run("t60s umb", o);

        EXPECT_EQ(r.exitCode, 101) << r.failure;
        EXPECT_EQ(pc.Vector(0x09), keyboard);
        EXPECT_EQ(pc.Vector(0x1C), timer);
        EXPECT_EQ(Regions(pc.McbChain()), chain);
        if (!m.profile().xms.dosBlocks) {   // there the chain holds the driver's blocks
            EXPECT_EQ(Paragraphs(pc.XmsFreeUmbs()), Paragraphs(pool));
        }
    }
}

// NOW beside an active copy: the copy sits the wait out, so a switch-off of its own during the
// wait cannot save the dark registers; afterwards it is active again and its next switch-off
// and wake use the real registers. The break key lets it run again too.
TEST(ImmediateBesideACopy, TheCopySitsTheWaitOut)
{
    for (bool breakKey : {false, true}) {
        SCOPED_TRACE(breakKey ? "break key" : "key");
        Pc pc(PlainPc());
        Crtc start = CrtcNow(pc);
        Copy copy = Install(pc, "t1s");
        pc.TickOnWait(30);
        if (breakKey)
            pc.CtrlBreakOnWait();
        else
            pc.KeyOnWait(lunivar::EnterKey);

        RunResult r = pc.Run("now");

        EXPECT_EQ(r.exitCode, breakKey ? 255 : 0) << r.failure;
        EXPECT_EQ(pc.Monitor(), Dpms::On);
        EXPECT_EQ(CrtcNow(pc), start);
        EXPECT_EQ(pc.PeekByte(copy.block, 0x55), 1);
        EXPECT_TRUE(WroteExactly(ProgramWrites(pc, copy), CopyFields(copy, {Image::Active})));
        pc.Key({0x1E, 0x9E});
        pc.Tick();
        EXPECT_EQ(pc.Monitor(), Dpms::On);
        EXPECT_EQ(CrtcNow(pc), start);
        pc.Tick(18);
        EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
        pc.Key({0x1E, 0x9E});
        pc.Tick();
        EXPECT_EQ(CrtcNow(pc), start);
    }
}

class ImmediateBesideADarkCopy : public ::testing::TestWithParam<CopyMachine> {};

// NOW from a batch file while a copy holds the display off: the copy gives the picture back
// first, as for OFF, so NOW saves the real registers, and the key that ends it brings the
// picture back (the break key too). The copy runs again afterwards with a fresh count; a tone
// that sounds when NOW starts is ended as the copy ends it.
TEST_P(ImmediateBesideADarkCopy, TheKeyThatEndsItBringsThePictureBack)
{
    for (bool breakKey : {false, true}) {
        SCOPED_TRACE(breakKey ? "break key" : "key");
        Pc pc(GetParam().profile());
        Crtc start = CrtcNow(pc);
        Copy copy = Install(pc, std::string("t1s") + GetParam().umb);
        pc.Tick(18);
        ASSERT_EQ(pc.Monitor(), Dpms::Suspend);
        if (breakKey)
            pc.CtrlBreakOnWait();
        else
            pc.KeyOnWait(lunivar::EnterKey);

        RunResult r = pc.Run("now");

        EXPECT_EQ(r.exitCode, breakKey ? 255 : 0) << r.failure;
        EXPECT_EQ(pc.Monitor(), Dpms::On);
        EXPECT_EQ(CrtcNow(pc), start);
        EXPECT_EQ(pc.PeekByte(copy.block, 0x55), 1);
        EXPECT_TRUE(WroteExactly(ProgramWrites(pc, copy), Union(WakeFields(copy), CopyFields(copy, {Image::Active}))));
        pc.Tick(17);
        EXPECT_EQ(pc.Monitor(), Dpms::On) << "the count did not start afresh";
        pc.Tick();
        EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
        pc.Key({0x1E, 0x9E});
        pc.Tick();
        EXPECT_EQ(CrtcNow(pc), start);
    }
}

TEST_P(ImmediateBesideADarkCopy, ASoundingToneEnds)
{
    Pc pc(GetParam().profile());
    uint8_t speaker = pc.Port61();
    Copy copy = Install(pc, std::string("t1s") + GetParam().umb);
    pc.Tick(10);
    ASSERT_TRUE(pc.Tones().back().sounding);
    pc.KeyOnWait(lunivar::EnterKey);

    RunResult r = pc.Run("now");

    EXPECT_EQ(r.exitCode, 0) << r.failure;
    EXPECT_FALSE(pc.Tones().back().sounding);
    EXPECT_EQ(pc.Port61(), speaker);
    EXPECT_TRUE(WroteExactly(ProgramWrites(pc, copy), CopyFields(copy, {Image::Active, Image::SavedSpeakerPort})));
}

INSTANTIATE_TEST_SUITE_P(Copies, ImmediateBesideADarkCopy, ::testing::Values(Low, DosUpper, DosBoxXms, XmsRaw),
                         MachineName);

// NOW NOWAIT and NOW beside an inactive copy leave the copy alone.
TEST(ImmediateBesideACopy, NoWaitAndAnInactiveCopyAreLeftAlone)
{
    for (const char* tail : {"now nowait", "now"}) {
        SCOPED_TRACE(tail);
        Pc pc(PlainPc());
        Copy copy = Install(pc, "t60s");
        bool wait = std::string(tail) == "now";
        if (wait) {
            pc.Run("off", Redirected());
            pc.KeyOnWait(lunivar::EnterKey);
        }
        RunResult r = pc.Run(tail);
        EXPECT_EQ(r.exitCode, 0) << r.failure;
        EXPECT_EQ(pc.PeekByte(copy.block, 0x55), wait ? 0 : 1);
        EXPECT_TRUE(WroteExactly(ProgramWrites(pc, copy), {}));
    }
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

// After a control run, the run is asked whether it took a copy: OFF says none, writes nothing
// anywhere, and a new installation is a copy of its own that UNLOAD then finds and removes.
void ExpectNoCopyAndAFreshInstall(Pc& pc)
{
    RunResult off = pc.Run("off", Redirected());
    EXPECT_TRUE(OutputIs(Text(off), NotInstalled));
    EXPECT_EQ(off.exitCode, 2);
    EXPECT_EQ(StraysOutside(pc.StrayWrites(), {}), "");
    Copy fresh = Install(pc, "t1s", Redirected());
    EXPECT_TRUE(fresh.run.stayedResident);
    EXPECT_TRUE(OutputIs(Text(fresh.run), lunivar::LowInstall("1 seconds")));
    EXPECT_TRUE(OutputIs(Text(pc.Run("unload", Redirected())), FoundLine(fresh.block) + Unloaded));
}

// Every run that does not stay resident leaves its template where it ran: loaded high, in
// upper memory that DOS has taken back. No later run takes it for a copy: not OFF, ON or
// UNLOAD, not an installation (LH LUNIVAR t15 twice, UNLOAD, LUNIVAR t15, as an AUTOEXEC.BAT
// run twice does it), on every machine with upper memory, loaded high where DOS can, and low.
TEST(StaleTemplate, IsNoCopyAfterAnyRunThatDoesNotStay)
{
    struct Leftover {
        const char* name;
        const char* tail;
        bool second;   // a second installation, over a copy that an UNLOAD then removes
    };
    const Leftover leftovers[] = {{"off", "off", false},      {"on", "on", false},
                                  {"unload", "unload", false}, {"now", "now nowait", false},
                                  {"help", "", false},         {"second installation", "t15", true}};
    for (const CopyMachine& m : NamedUpperMachines)
        for (bool high : {true, false}) {
            if (high && !m.profile().dosUmb)
                continue;   // no DOS upper memory to load into
            for (const Leftover& l : leftovers) {
                SCOPED_TRACE(std::string(m.name) + (high ? ", loaded high, " : ", low, ") + l.name);
                Pc pc(m.profile());
                RunOptions o = Redirected();
                o.loadHigh = high;
                if (l.second) {
                    ASSERT_TRUE(pc.Run("t15", o).stayedResident);
                }
                if (!*l.tail)
                    pc.KeyOnWait(lunivar::EnterKey);

                RunResult left = pc.Run(l.tail, o);

                ASSERT_EQ(left.failure, "");
                ASSERT_FALSE(left.stayedResident);
                EXPECT_EQ(pc.PendingWaitEvents(), 0u);
                if (high) {
                    ASSERT_GE(left.psp, 0xA000);
                }
                if (l.second) {
                    RunResult unload = pc.Run("unload", Redirected());
                    ASSERT_NE(Text(unload).find(Unloaded), std::string::npos) << Text(unload);
                }
                // The template is still there: the code bytes that an unload would complement.
                std::vector<uint8_t> code = Template();
                EXPECT_EQ(pc.Read(uint16_t(left.psp + 0x10), Image::FieldsEnd, 22),
                          std::vector<uint8_t>(code.begin() + Image::FieldsEnd, code.begin() + Image::FieldsEnd + 22));
                ExpectNoCopyAndAFreshInstall(pc);
            }
        }
}

// What tells an installed copy from an image that never was one: an installer filled both far
// jumps with the vectors it found; the executable's own bytes hold 0000:0000 there, wherever
// they lie (in a disk cache or a RAM disk in upper memory, say). Placed in the driver's raw
// upper memory, the template is no copy.
TEST(StaleTemplate, AnImageThatWasNeverInstalledIsNoCopy)
{
    for (const CopyMachine& m : NamedUpperMachines) {
        if (m.profile().xms.freeUmbs.empty())
            continue;
        SCOPED_TRACE(m.name);
        Pc pc(m.profile());
        pc.Write(uint16_t(pc.XmsFreeUmbs()[0].segment + 0x10 + HeaderParagraphs), 0, Template());
        ExpectNoCopyAndAFreshInstall(pc);
    }
}

// Memory that DOS manages is found, or not, by the walks: a free block of DOS's upper memory
// that still holds the image of a copy (both far jumps filled) is no copy, wherever in the
// block it lies.
TEST(StaleTemplate, AFreeBlockOfDosUpperMemoryIsNoCopy)
{
    for (const CopyMachine& m : NamedUpperMachines) {
        if (!m.profile().dosUmb)
            continue;
        SCOPED_TRACE(m.name);
        Pc pc(m.profile());
        uint16_t block = 0;
        for (const McbInfo& b : pc.McbChain())
            if (b.segment >= 0xA000 && b.owner == 0 && b.size >= 0x40 && !block)
                block = uint16_t(b.segment + 1 + 0x10);
        ASSERT_NE(block, 0);
        pc.Write(uint16_t(block + HeaderParagraphs), 0, ExpectedImage(Settings{}, pc.Vector(0x09), pc.Vector(0x1C)));
        ExpectNoCopyAndAFreshInstall(pc);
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
    EXPECT_NE(pc.ScreenText().find("(you are using version "), std::string::npos);
    EXPECT_EQ(pc.Vector(0x1B), vectors[0]);
    EXPECT_EQ(pc.Vector(0x23), vectors[1]);
    EXPECT_EQ(pc.Vector(0x24), vectors[2]);
    EXPECT_EQ(pc.CurrentPsp(), pc.ShellPsp());
}

}  // namespace
