// The display switched off at once by the real LUNIVAR.EXE: the VGA port sequence of each
// method, the wait for a key, NOWAIT, the break key, a second run after NOWAIT, and a copy in
// memory, dark or not, beside it.
#include "fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace lunivar;
using pcsim::Dpms;
using pcsim::Pc;
using pcsim::PortAccess;
using pcsim::RunResult;
using pcsim::RunOptions;

// CRTC values of a colour text mode after a BIOS mode set: 11h bit 7 set, so 00h-07h are
// write-protected until the program clears it.
struct Registers {
    uint8_t overflow = 0x1F, retraceStart = 0x9C, retraceEnd = 0x8E, modeControl = 0xA3;
};

void Load(Pc& pc, const Registers& r)
{
    pc.SetCrtc(0x11, 0x00);   // protection off, so that 07h takes its value
    pc.SetCrtc(0x07, r.overflow);
    pc.SetCrtc(0x10, r.retraceStart);
    pc.SetCrtc(0x17, r.modeControl);
    pc.SetCrtc(0x11, r.retraceEnd);
}

Registers Current(const Pc& pc)
{
    Registers r;
    r.overflow = pc.Crtc(0x07);
    r.retraceStart = pc.Crtc(0x10);
    r.retraceEnd = pc.Crtc(0x11);
    r.modeControl = pc.Crtc(0x17);
    return r;
}

::testing::AssertionResult Same(const Registers& a, const Registers& b)
{
    if (a.overflow == b.overflow && a.retraceStart == b.retraceStart && a.retraceEnd == b.retraceEnd &&
        a.modeControl == b.modeControl)
        return ::testing::AssertionSuccess();
    char text[160];
    std::snprintf(text, sizeof text, "07h %02X/%02X  10h %02X/%02X  11h %02X/%02X  17h %02X/%02X",
                  a.overflow, b.overflow, a.retraceStart, b.retraceStart, a.retraceEnd, b.retraceEnd,
                  a.modeControl, b.modeControl);
    return ::testing::AssertionFailure() << text;
}

// One VGA access as the test writes it: "W3D4=07", "R3D5=1F", or "R3DA" for a status read
// whose value does not matter.
std::vector<std::string> VgaTrace(const Pc& pc)
{
    std::vector<std::string> out;
    for (const PortAccess& a : pc.PortTrace()) {
        if (a.port < 0x3B0 || a.port > 0x3DF)
            continue;
        char text[16];
        if (a.write || a.port == 0x3D5)
            std::snprintf(text, sizeof text, "%c%03X=%02X", a.write ? 'W' : 'R', a.port, a.value);
        else
            std::snprintf(text, sizeof text, "R%03X", a.port);
        out.push_back(text);
    }
    return out;
}

std::string W(uint16_t port, uint8_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "W%03X=%02X", port, v);
    return text;
}
std::string R(uint16_t port, uint8_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "R%03X=%02X", port, v);
    return text;
}

enum class Method { Suspend, Off, Blank };

std::vector<std::string> OffSequence(Method m, const Registers& r)
{
    switch (m) {
    case Method::Suspend:
        return {W(0x3D4, 0x07), R(0x3D5, r.overflow), W(0x3D4, 0x10), R(0x3D5, r.retraceStart),
                W(0x3D4, 0x11), R(0x3D5, r.retraceEnd), W(0x3D4, 0x11), W(0x3D5, 0x70),
                W(0x3D4, 0x10), W(0x3D5, 0xFF), W(0x3D4, 0x07), W(0x3D5, uint8_t(r.overflow | 0x84)),
                W(0x3D4, 0x11), W(0x3D5, uint8_t(r.retraceEnd & 0xF0))};
    case Method::Off:
        return {W(0x3D4, 0x17), R(0x3D5, r.modeControl), W(0x3D4, 0x17),
                W(0x3D5, uint8_t(r.modeControl & 0x7F))};
    case Method::Blank:
        return {"R3BA", "R3DA", W(0x3C0, 0x00)};
    }
    return {};
}

std::vector<std::string> OnSequence(Method m, const Registers& r)
{
    switch (m) {
    case Method::Suspend:   // first a look that the retrace start is still the switch-off's
        return {W(0x3D4, 0x10), "R3D5=FF", W(0x3D4, 0x11), W(0x3D5, uint8_t(r.retraceEnd & 0x7F)), W(0x3D4, 0x07),
                W(0x3D5, r.overflow), W(0x3D4, 0x10), W(0x3D5, r.retraceStart), W(0x3D4, 0x11),
                W(0x3D5, r.retraceEnd)};
    case Method::Off:
        return {W(0x3D4, 0x17), W(0x3D5, r.modeControl)};
    case Method::Blank:
        return {"R3BA", "R3DA", W(0x3C0, 0x20)};
    }
    return {};
}

// The registers while the display is held off.
Registers Switched(Method m, const Registers& r)
{
    Registers s = r;
    if (m == Method::Suspend) {
        s.overflow = uint8_t(r.overflow | 0x84);
        s.retraceStart = 0xFF;
        s.retraceEnd = uint8_t(r.retraceEnd & 0xF0);
    } else if (m == Method::Off) {
        s.modeControl = uint8_t(r.modeControl & 0x7F);
    }
    return s;
}

Dpms StateOf(Method m)
{
    switch (m) {
    case Method::Suspend: return Dpms::Suspend;
    case Method::Off: return Dpms::Off;
    case Method::Blank: return Dpms::Blank;
    }
    return Dpms::On;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct MethodCase {
    const char* tail;
    Method method;
};

// The last of BOTH and BLANK chooses the method, in any letter case and any position.
const MethodCase MethodCases[] = {
    {"now", Method::Suspend},
    {"now both", Method::Off},
    {"now blank", Method::Blank},
    {"now blank both", Method::Off},
    {"both blank now", Method::Blank},
    {"NOW BOTH", Method::Off},
};

// Register values that test the masks: the usual text mode, all clear, all set; beside each, the
// working picture that a run makes of it first. All clear has the syncs disabled, and all set
// the retrace start at 3FFh, as a switch-off of this program leaves them: the syncs go on again,
// and the retrace comes back where mode 3 has it (its vertical blank start, 15h = 96h, is a
// standard mode's), bits 8 and 9 from 07h bit 3 and 09h bit 5, the end two lines later.
struct RegisterSet {
    Registers found, working;
};
const RegisterSet RegisterSets[] = {
    {Registers{}, Registers{}},
    {Registers{0x00, 0x00, 0x00, 0x00}, Registers{0x00, 0x00, 0x00, 0x80}},
    {Registers{0xFF, 0xFF, 0xFF, 0xFF}, Registers{0x7F, 0x9C, 0xFE, 0xFF}},
    {Registers{0x11, 0x9C, 0x0E, 0x80}, Registers{0x11, 0x9C, 0x0E, 0x80}},
};

// What every switch-off does first: it looks for what an earlier one left (retrace start 3FFh,
// the syncs disabled, the picture blanked) and clears it, so it never saves a dark display as
// the picture to give back. `found` as the run finds it, `working` as it leaves it.
std::vector<std::string> ClearSequence(const Registers& found, const Registers& working, bool blanked = false)
{
    std::vector<std::string> s = {W(0x3D4, 0x07), R(0x3D5, found.overflow)};
    if ((found.overflow & 0x84) == 0x84) {
        s = Join(s, {W(0x3D4, 0x10), R(0x3D5, found.retraceStart)});
        if (found.retraceStart == 0xFF)
            s = Join(s, {W(0x3D4, 0x15), R(0x3D5, 0x96), W(0x3D4, 0x09), R(0x3D5, 0x4F), W(0x3D4, 0x11),
                         R(0x3D5, found.retraceEnd), W(0x3D4, 0x10), "R3D5=FF", W(0x3D4, 0x11),
                         W(0x3D5, uint8_t(working.retraceEnd & 0x7F)), W(0x3D4, 0x07), W(0x3D5, working.overflow),
                         W(0x3D4, 0x10), W(0x3D5, working.retraceStart), W(0x3D4, 0x11),
                         W(0x3D5, working.retraceEnd)});
    }
    s = Join(s, {W(0x3D4, 0x17), R(0x3D5, found.modeControl)});
    if (!(found.modeControl & 0x80))
        s = Join(s, {W(0x3D4, 0x17), W(0x3D5, working.modeControl)});
    s = Join(s, {"R3DA", "R3C0"});
    if (blanked)
        s = Join(s, {"R3BA", "R3DA", W(0x3C0, 0x20)});
    return s;
}

Dpms MonitorWith(const Registers& r)
{
    Pc pc;
    Load(pc, r);
    return pc.Monitor();
}

TEST(ImmediateMode, EachMethodWritesItsSequenceAndRestoresAfterTheKey)
{
    for (const MethodCase& c : MethodCases)
        for (const RegisterSet& set : RegisterSets) {
            SCOPED_TRACE(std::string(c.tail) + " " + std::to_string(&set - RegisterSets));
            Pc pc;
            Load(pc, set.found);
            pc.ClearPortTrace();
            pc.KeyOnWait(EnterKey);
            RunResult r = pc.Run(c.tail);
            ASSERT_EQ(r.failure, "");
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(VgaTrace(pc), Join(ClearSequence(set.found, set.working),
                                         Join(OffSequence(c.method, set.working), OnSequence(c.method, set.working))));
            EXPECT_TRUE(Same(Current(pc), set.working));
            EXPECT_EQ(pc.AttributeAddress() & 0x20, 0x20);
            EXPECT_EQ(pc.Monitor(), MonitorWith(set.working));
            EXPECT_TRUE(KeyboardBufferEmpty(pc));
        }
}

// NOWAIT leaves the display in its power-saving state and ends at once, keys untouched.
TEST(ImmediateMode, NoWaitEndsAtOnceWithTheDisplayOff)
{
    for (const MethodCase& c : MethodCases)
        for (const RegisterSet& set : RegisterSets) {
            SCOPED_TRACE(std::string(c.tail) + " " + std::to_string(&set - RegisterSets));
            Pc pc;
            Load(pc, set.found);
            // Registers all clear or all set make no picture of their own; the monitor's
            // state is asserted where the registers started as a working mode.
            bool working = pc.Monitor() == Dpms::On;
            pc.ClearPortTrace();
            pc.TypeAhead("x");
            RunResult r = pc.Run(std::string(c.tail) + " nowait");
            ASSERT_EQ(r.failure, "");
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(VgaTrace(pc), Join(ClearSequence(set.found, set.working), OffSequence(c.method, set.working)));
            EXPECT_TRUE(Same(Current(pc), Switched(c.method, set.working)));
            if (working) {
                EXPECT_EQ(pc.Monitor(), StateOf(c.method));
            }
            if (c.method == Method::Blank) {
                EXPECT_EQ(pc.AttributeAddress() & 0x20, 0);
            }
            EXPECT_FALSE(KeyboardBufferEmpty(pc)) << "the typed key belongs to the command line";
        }
}

// A second run finds what the first one left, clears it and saves the working picture: the key
// that ends it brings the picture back, whichever method either run used.
TEST(ImmediateMode, ARunAfterNoWaitBringsThePictureBack)
{
    for (const MethodCase& first : MethodCases)
        for (const MethodCase& c : MethodCases) {
            SCOPED_TRACE(std::string(first.tail) + " nowait, then " + c.tail);
            Pc pc;
            Registers before;
            Load(pc, before);
            ASSERT_EQ(pc.Run(std::string(first.tail) + " nowait").exitCode, 0);
            Registers dark = Current(pc);
            pc.ClearPortTrace();
            pc.KeyOnWait(EnterKey);
            RunResult r = pc.Run(c.tail);
            ASSERT_EQ(r.failure, "");
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(VgaTrace(pc), Join(ClearSequence(dark, before, first.method == Method::Blank),
                                         Join(OffSequence(c.method, before), OnSequence(c.method, before))));
            EXPECT_TRUE(Same(Current(pc), before));
            EXPECT_EQ(pc.AttributeAddress() & 0x20, 0x20);
            EXPECT_EQ(pc.Monitor(), Dpms::On);
        }
}

// Keys already typed are drained first, so they cannot end the wait: without a new key the
// machine finds the program polling the keyboard, display off.
TEST(ImmediateMode, KeysTypedBeforeTheWaitDoNotEndIt)
{
    {
        Pc pc;
        pc.ExpectFailures(true);
        Load(pc, Registers{});
        pc.TypeAhead("abc\r");
        RunResult r = pc.Run("now");
        EXPECT_NE(r.failure.find("polls for a key"), std::string::npos) << r.failure;
        EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
    }
    {
        Pc pc;
        Load(pc, Registers{});
        pc.TypeAhead("abc\r");
        pc.KeyOnWait(EnterKey);
        RunResult r = pc.Run("now");
        ASSERT_EQ(r.failure, "");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(Same(Current(pc), Registers{}));
        EXPECT_TRUE(KeyboardBufferEmpty(pc)) << "keys typed before the wait reach the command line";
    }
}

// An extended key is two bytes to the program and one key to the user: both are taken.
TEST(ImmediateMode, AnExtendedKeyEndsTheWaitAsOneKey)
{
    const std::vector<uint8_t> keys[] = {F1Key, {0x48, 0xC8}, {0xE0, 0x50, 0xE0, 0xD0}, {0x44, 0xC4}};
    for (const auto& key : keys) {
        SCOPED_TRACE(::testing::PrintToString(key));
        Pc pc;
        Load(pc, Registers{});
        pc.KeyOnWait(key);
        RunResult r = pc.Run("now both");
        ASSERT_EQ(r.failure, "");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(Same(Current(pc), Registers{}));
        EXPECT_TRUE(KeyboardBufferEmpty(pc));
    }
}

// Shift, Ctrl or Alt alone (left or right) end the wait as any key does, since the resident
// copy wakes on them too; the release that follows comes after the run and reaches nobody. A
// modifier held before the wait and let go during it does not end it, and the help's wait
// goes on past a Shift key.
TEST(ImmediateMode, ShiftCtrlOrAltAloneEndTheWait)
{
    const std::vector<uint8_t> presses[] = {{0x2A}, {0x36}, {0x1D}, {0x38}, {0xE0, 0x1D}, {0xE0, 0x38}};
    for (const auto& press : presses) {
        SCOPED_TRACE(::testing::PrintToString(press));
        Pc pc;
        Load(pc, Registers{});
        pc.KeyOnWait(press);
        RunResult r = pc.Run("now");
        ASSERT_EQ(r.failure, "");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(Same(Current(pc), Registers{}));
        std::vector<uint8_t> release = press;
        release.back() |= 0x80;
        pc.Key(release);
        EXPECT_EQ(pc.PeekByte(0x40, 0x17) & 0x0F, 0);
        EXPECT_TRUE(KeyboardBufferEmpty(pc));
    }
    for (const char* tail : {"now", "umb"}) {
        SCOPED_TRACE(tail);
        Pc pc;
        Load(pc, Registers{});
        bool now = std::string(tail) == "now";
        if (now)
            pc.Key({0x2A});                          // held since before the run
        pc.KeyOnWait({uint8_t(now ? 0xAA : 0x2A)});   // let go, or pressed in the help's wait
        pc.KeyOnWait(EnterKey);
        RunResult r = pc.Run(tail, Redirected());
        ASSERT_EQ(r.failure, "");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(pc.PendingWaitEvents(), 0u) << "the wait ended before the key";
        EXPECT_TRUE(Same(Current(pc), Registers{}));
    }
}

// The break key ends the run with 255 and ^C, but never leaves the monitor dark.
TEST(ImmediateMode, TheBreakKeyRestoresTheDisplayAndEndsWith255)
{
    for (const MethodCase& c : MethodCases) {
        SCOPED_TRACE(c.tail);
        Pc pc;
        Registers before;
        Load(pc, before);
        pc.ClearPortTrace();
        pc.CtrlBreakOnWait();
        RunResult r = pc.Run(c.tail);
        ASSERT_EQ(r.failure, "");
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(VgaTrace(pc), Join(ClearSequence(before, before),
                                     Join(OffSequence(c.method, before), OnSequence(c.method, before))));
        EXPECT_TRUE(Same(Current(pc), before));
        EXPECT_EQ(pc.Monitor(), Dpms::On);
        EXPECT_NE(pc.ScreenText().find("^C"), std::string::npos) << pc.ScreenText();
        EXPECT_TRUE(KeyboardBufferEmpty(pc));
    }
}

// A disk that fills after the first buffer of output: the write that fails comes before the
// wait, and the run ends with 101. The picture and an installed copy must not stay as the wait
// had them (dark, held inactive).
TEST(ImmediateMode, AFullDiskBeforeTheWaitLeavesTheDisplayOnAndTheCopyActive)
{
    for (const MethodCase& c : MethodCases) {
        SCOPED_TRACE(c.tail);
        Pc pc;
        Registers before;
        Load(pc, before);
        lunivar::Copy copy = lunivar::Install(pc, "t10", lunivar::Redirected());
        RunOptions o = lunivar::Redirected();
        o.diskSpace = 128;
        RunResult r = pc.Run(c.tail, o);
        ASSERT_EQ(r.failure, "");
        EXPECT_EQ(r.exitCode, 101);
        EXPECT_EQ(r.output.size(), 128u);
        EXPECT_TRUE(Same(Current(pc), before));
        EXPECT_EQ(pc.Monitor(), Dpms::On);
        EXPECT_EQ(pc.PeekByte(copy.imageSegment(), Image::Active), 1);
    }
}

}  // namespace

// Without a VGA the CRTC of an EGA or CGA cannot be read back, and their fixed-frequency
// monitors must keep their sync: every form of NOW refuses as the installation does, with the
// message and exit code 1, and the program itself touches no port.
TEST(ImmediateMode, WithoutAVgaItRefusesAndTouchesNoPort)
{
    struct Adapter {
        const char* name;
        bool dccSupported;
        uint8_t active, alternate;
    };
    const Adapter adapters[] = {
        {"EGA or CGA (no display combination call)", false, 0x08, 0x00},
        {"MDA", true, 0x01, 0x00},
        {"CGA", true, 0x02, 0x00},
        {"EGA colour", true, 0x04, 0x00},
        {"Hercules beside an EGA", true, 0x01, 0x04},
        {"VGA with a monochrome display", true, 0x07, 0x00},
        {"MCGA colour", true, 0x0B, 0x00},
    };
    for (const Adapter& card : adapters) {
        for (const char* tail : {"now", "now nowait", "now both", "now blank nowait"}) {
            SCOPED_TRACE(std::string(card.name) + ", " + tail);
            pcsim::Profile p = PlainPc();
            p.dccSupported = card.dccSupported;
            p.activeDisplay = card.active;
            p.alternateDisplay = card.alternate;
            Pc pc(p);
            Registers before = Current(pc);
            pc.ClearPortTrace();

            RunResult r = pc.Run(tail, Redirected());

            EXPECT_TRUE(OutputIs(Text(r), "\r\nSorry, this program requires a VGA graphics card\a\r\n"));
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(pc.PendingWaitEvents(), 0u);
            for (const PortAccess& a : pc.PortTrace())
                EXPECT_EQ(a.by.segment, 0xF000) << "port " << std::hex << a.port << " by " << a.by.segment << ":"
                                                 << a.by.offset;
            EXPECT_TRUE(Same(Current(pc), before));
            EXPECT_EQ(pc.Monitor(), Dpms::On);
        }
    }
}

namespace {

// What `now` writes into an active copy that it lets run again: Active and a fresh count, the
// warning ended (05h-0Bh, the template's own runtime fields).
std::set<uint32_t> RunAgainFields(const Copy& copy)
{
    return CopyFields(copy, {Image::Active}, Image::SavedSpeakerPort - Image::Active);
}

// NOW beside an active copy: the copy sits the wait out, so a switch-off of its own during the
// wait cannot save the dark registers; afterwards it is active again and its next switch-off
// and wake use the real registers. The break key lets it run again too.
TEST(ImmediateBesideACopy, TheCopySitsTheWaitOut)
{
    for (bool breakKey : {false, true}) {
        SCOPED_TRACE(breakKey ? "break key" : "key");
        Pc pc(PlainPc());
        Sync start = ReadSync(pc);
        Copy copy = Install(pc, "t1s");
        pc.TickOnWait(30);
        if (breakKey)
            pc.CtrlBreakOnWait();
        else
            pc.KeyOnWait(lunivar::EnterKey);

        RunResult r = pc.Run("now");

        EXPECT_EQ(r.exitCode, breakKey ? 255 : 0) << r.failure;
        EXPECT_EQ(pc.Monitor(), Dpms::On);
        EXPECT_EQ(ReadSync(pc), start);
        EXPECT_EQ(pc.PeekByte(copy.imageSegment(), Image::Active), 1);
        EXPECT_TRUE(WroteExactly(ProgramWrites(pc, copy), RunAgainFields(copy)));
        pc.Key({0x1E, 0x9E});
        pc.Tick();
        EXPECT_EQ(pc.Monitor(), Dpms::On);
        EXPECT_EQ(ReadSync(pc), start);
        pc.Tick(18);
        EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
        pc.Key({0x1E, 0x9E});
        pc.Tick();
        EXPECT_EQ(ReadSync(pc), start);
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
        Sync start = ReadSync(pc);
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
        EXPECT_EQ(ReadSync(pc), start);
        EXPECT_EQ(pc.PeekByte(copy.imageSegment(), Image::Active), 1);
        EXPECT_TRUE(WroteExactly(ProgramWrites(pc, copy), RunAgainFields(copy)));
        pc.Tick(17);
        EXPECT_EQ(pc.Monitor(), Dpms::On) << "the count did not start afresh";
        pc.Tick();
        EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
        pc.Key({0x1E, 0x9E});
        pc.Tick();
        EXPECT_EQ(ReadSync(pc), start);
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
    EXPECT_TRUE(WroteExactly(ProgramWrites(pc, copy), Union(RunAgainFields(copy), CopyFields(copy, {Image::SavedSpeakerPort}))));
}

INSTANTIATE_TEST_SUITE_P(Copies, ImmediateBesideADarkCopy, ::testing::Values(Low, DosUpper, DosBoxXms, XmsRaw),
                         MachineName);

// NOW beside an inactive copy leaves the copy alone, and so does NOW NOWAIT, which switches the
// display off itself: an inactive copy would never bring it back.
TEST(ImmediateBesideACopy, AnInactiveCopyIsLeftAlone)
{
    for (const char* tail : {"now nowait", "now"}) {
        SCOPED_TRACE(tail);
        Pc pc(PlainPc());
        Copy copy = Install(pc, "t60s");
        pc.Run("off", Redirected());
        bool wait = std::string(tail) == "now";
        if (wait)
            pc.KeyOnWait(lunivar::EnterKey);
        RunResult r = pc.Run(tail);
        EXPECT_EQ(r.exitCode, 0) << r.failure;
        EXPECT_EQ(pc.Monitor(), wait ? Dpms::On : Dpms::Suspend);
        EXPECT_EQ(pc.PeekByte(copy.imageSegment(), Image::Active), 0);
        EXPECT_TRUE(WroteExactly(ProgramWrites(pc, copy), {}));
    }
}

// NOW NOWAIT beside an active copy leaves the display to the copy, as its hotkey does: the copy
// switches off at its next tick with the real registers saved, the keys let go within its hold
// pass, and the next key brings the picture back. The run itself touches no VGA register.
TEST(ImmediateBesideACopy, NoWaitLeavesTheDisplayToAnActiveCopy)
{
    Pc pc(PlainPc());
    Registers before = Current(pc);
    Copy copy = Install(pc, "t60s");
    pc.Tick(100);   // a count well under way: the hold must not depend on it
    pc.ClearPortTrace();

    RunResult r = pc.Run("now nowait");

    EXPECT_EQ(r.exitCode, 0) << r.failure;
    EXPECT_EQ(VgaTrace(pc), std::vector<std::string>{});
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    uint16_t image = copy.imageSegment();
    EXPECT_EQ(pc.PeekByte(image, Image::HotkeyHold), 5);
    EXPECT_EQ(pc.PeekByte(image, Image::KeyActivity), 0);
    EXPECT_EQ(pc.PeekWord(image, Image::IdleTicks), pc.PeekWord(image, Image::TimeoutTicks));
    EXPECT_EQ(pc.PeekByte(image, Image::Active), 1);
    EXPECT_TRUE(WroteExactly(ProgramWrites(pc, copy),
                             Union(CopyFields(copy, {Image::IdleTicks}, 2),
                                   CopyFields(copy, {Image::KeyActivity, Image::HotkeyHold}))));
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
    EXPECT_EQ(pc.PeekByte(image, Image::SavedRetraceStart), before.retraceStart);
    pc.Key({0x9C});   // the Enter key that started the run, let go
    pc.Tick(5);
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend) << "a key let go within the hold woke the display";
    pc.Key({0x1E, 0x9E});
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_TRUE(Same(Current(pc), before));
}

// A copy that already holds the display off keeps it so, and its saved registers.
TEST(ImmediateBesideACopy, NoWaitLeavesADarkCopyAsItIs)
{
    Pc pc(PlainPc());
    Registers before = Current(pc);
    Copy copy = Install(pc, "t1s");
    pc.Tick(18);
    ASSERT_EQ(pc.Monitor(), Dpms::Suspend);
    pc.ClearPortTrace();

    RunResult r = pc.Run("now both nowait");

    EXPECT_EQ(r.exitCode, 0) << r.failure;
    EXPECT_EQ(VgaTrace(pc), std::vector<std::string>{});
    EXPECT_TRUE(WroteExactly(ProgramWrites(pc, copy), {}));
    EXPECT_EQ(pc.Monitor(), Dpms::Suspend);
    pc.Key({0x1E, 0x9E});
    pc.Tick();
    EXPECT_EQ(pc.Monitor(), Dpms::On);
    EXPECT_TRUE(Same(Current(pc), before));
}

}  // namespace
