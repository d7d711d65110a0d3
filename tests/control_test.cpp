// OFF, ON and UNLOAD on copies that the real LUNIVAR.EXE installed: how a later run finds a
// copy (and takes no stale template or dead copy for one), what it reports, what it changes, a
// dark copy given its display back, what it refuses to touch, and Ctrl-Break in an unload.
#include "fixture.h"
#include "kit/hostile.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace lunivar;
using pcsim::Dpms;
using lunivar::NotInstalled;
using lunivar::OutputIs;

// Every installation here is one minute, in the memory its machine keeps a copy in.
std::string Tail(const CopyMachine& m) { return std::string("t60s") + m.umb; }

struct Switch {
    uint8_t activeBefore;
    const char* action;
    const char* message;
    uint8_t activeAfter;
    bool writes;
};

class ControlEachCopy : public ::testing::TestWithParam<CopyMachine> {};

// OFF and ON from each starting value of Active (0, 1 and another), on each kind of copy: the
// found line with the copy's block, the message, Active written only when it changes, and
// nothing else written; the link and strategy as found; exit code 0.
TEST_P(ControlEachCopy, OffAndOnWriteActiveOnlyWhenItChanges)
{
    Pc pc(GetParam().profile());
    Copy copy = Install(pc, Tail(GetParam()));
    const Switch rows[] = {
        {1, "off", "memory resident copy de-activated", 0, true},
        {0, "off", "Mode not changed, program is already inactive", 0, false},
        {7, "off", "memory resident copy de-activated", 0, true},
        {0, "on", "memory resident copy activated", 1, true},
        {1, "on", "Mode not changed, program is already active", 1, false},
        {7, "on", "memory resident copy activated", 1, true},
    };
    for (const Switch& s : rows) {
        SCOPED_TRACE(std::string(s.action) + " with Active " + std::to_string(s.activeBefore));
        pc.PokeByte(copy.imageSegment(), Image::Active, s.activeBefore);
        uint16_t strategy = pc.AllocStrategy();
        bool link = pc.UmbLinked();

        RunResult r = pc.Run(s.action, Redirected());

        EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + s.message + "\r\n"));
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(pc.PeekByte(copy.imageSegment(), Image::Active), s.activeAfter);
        std::vector<pcsim::StrayWrite> writes = ProgramWrites(pc, copy);
        if (s.writes) {
            ASSERT_EQ(writes.size(), 1u) << StraysOutside(writes, {});
            EXPECT_EQ(writes[0].address, Linear(copy.imageSegment(), Image::Active));
            EXPECT_EQ(writes[0].value, s.activeAfter);
        } else {
            EXPECT_EQ(StraysOutside(writes, {}), "");
        }
        EXPECT_EQ(pc.AllocStrategy(), strategy);
        EXPECT_EQ(pc.UmbLinked(), link);
    }
}

// UNLOAD puts the three vectors back to what the installation found and gives the block back: the
// memory control blocks hold the same memory as before the installation; later runs find no
// copy. The unloading run writes only into the copy: its Active byte and the code bytes that
// make it unrecognisable.
TEST_P(ControlEachCopy, UnloadRestoresVectorsAndMemory)
{
    Pc pc(GetParam().profile());
    std::vector<Region> before = Regions(pc.McbChain());
    bool link = pc.UmbLinked();
    Copy copy = Install(pc, Tail(GetParam()));

    RunResult r = pc.Run("unload", Redirected());

    EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + Unloaded));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(pc.Vector(0x09), copy.keyboardBefore);
    EXPECT_EQ(pc.Vector(0x1C), copy.timerBefore);
    EXPECT_EQ(pc.Vector(0x74), copy.mouseBefore);
    EXPECT_EQ(Regions(pc.McbChain()), before);
    EXPECT_EQ(pc.UmbLinked(), link);
    EXPECT_EQ(StraysOutside(ProgramWrites(pc, copy), Union(CopyFields(copy, {Image::Active}), WipedBytes(copy))), "");
    EXPECT_TRUE(OutputIs(Text(pc.Run("off", Redirected())), NotInstalled));
}

INSTANTIATE_TEST_SUITE_P(Copies, ControlEachCopy, ::testing::Values(Low, DosUpper, DosBoxXms, DosAtTop, LoadedHighAtTop),
                         MachineName);

TEST(Control, OffTwiceThenOnTwice)
{
    Pc pc(PlainPc());
    Copy copy = Install(pc, "t60s");
    const std::pair<const char*, const char*> runs[] = {
        {"off", "memory resident copy de-activated"},
        {"off", "Mode not changed, program is already inactive"},
        {"on", "memory resident copy activated"},
        {"on", "Mode not changed, program is already active"},
    };
    for (const auto& [action, message] : runs) {
        SCOPED_TRACE(action);
        RunResult r = pc.Run(action, Redirected());
        EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + message + "\r\n"));
        EXPECT_EQ(r.exitCode, 0);
    }
}

// Without a copy: the not-installed line alone and exit code 2, on machines with and without
// upper memory, the link and strategy as found, nothing written.
TEST(Control, NoCopyInMemory)
{
    for (const CopyMachine& m : {Low, DosUpper, DosBoxXms, XmsRaw}) {
        for (bool linked : {false, true}) {
            Profile p = m.profile();
            p.umbLinked = linked && p.dosUmb;
            for (const auto& [action, expected] :
                 {std::pair<const char*, std::string>{"off", NotInstalled}, {"on", NotInstalled},
                  {"unload", UnloadNotInstalled}}) {
                SCOPED_TRACE(std::string(m.name) + (p.umbLinked ? " linked " : " ") + action);
                Pc pc(p);
                RunResult r = pc.Run(action, Redirected());
                EXPECT_TRUE(OutputIs(Text(r), expected));
                EXPECT_EQ(r.exitCode, 2);
                EXPECT_EQ(pc.UmbLinked(), p.umbLinked);
                EXPECT_EQ(pc.AllocStrategy(), p.allocStrategy);
                EXPECT_EQ(StraysOutside(pc.StrayWrites(), {}), "");
            }
        }
    }
}

struct Likeness {
    const char* name;
    int codeBytes;          // code bytes changed on top of every variable byte
    bool lastImageByte;     // the first byte of HandlerTable, the image's last, changed too
    bool bytesBehind;       // every byte of the block behind the image changed
    bool found;
};

// A copy is recognised however far its 30 variable bytes are from the template (every field,
// slot, save byte and the last key byte changed, the slots without a zero byte), and no longer
// with a single code byte more: MatchThreshold is one more than the variable bytes. The copy is
// taken out of the vectors first and then rewritten.
TEST(ControlRecognition, EveryVariableByteButNoCodeByte)
{
    const Likeness cases[] = {
        {"EveryVariableByte", 0, false, false, true},
        {"AndOneCodeByte", 1, false, false, false},
        {"AndTheLastImageByte", 0, true, false, false},
        {"BytesBehindTheImageDoNotCount", 0, false, true, true},
    };
    for (const Likeness& c : cases) {
        SCOPED_TRACE(c.name);
        Pc pc(PlainPc());
        Copy copy = Install(pc, "t60s");
        pc.SetVector(0x09, copy.keyboardBefore);
        pc.SetVector(0x1C, copy.timerBefore);
        pc.SetVector(0x74, copy.mouseBefore);

        std::vector<uint8_t> image = Template();
        int variable = 0;
        for (uint16_t j = 0; j < ImageSize; ++j)
            if (IsVariableImageByte(j)) {
                image[j] ^= 0xFF;   // the template's slots are 0: FFFF:FFFF, no zero byte
                ++variable;
            }
        ASSERT_EQ(variable, VariableImageBytes);
        image[Image::Active] = 0;   // the only other value it takes, so OFF has nothing to do
        for (int i = 0; i < c.codeBytes; ++i)
            image[Image::KeyboardHandler + i] ^= 0xFF;
        if (c.lastImageByte)
            image[ImageSize - 1] ^= 0xFF;
        pc.Write(copy.imageSegment(), 0, image);
        if (c.bytesBehind)
            pc.Write(copy.imageSegment(), ImageSize,
                     std::vector<uint8_t>((BlockParagraphs - HeaderParagraphs) * 16 - ImageSize, 0xA5));

        RunResult r = pc.Run("off", Redirected());

        if (c.found) {
            EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + "Mode not changed, program is already inactive\r\n"));
        } else {
            EXPECT_TRUE(OutputIs(Text(r), NotInstalled));
        }
        EXPECT_EQ(pc.Read(copy.imageSegment(), 0, ImageSize), image) << "nothing written either way";
    }
}

// Two copies (an installation finds a copy and changes it, so the first one is hidden from the
// second installation and then put back): the one met first in the chain is acted on; UNLOAD
// refuses it, since the vectors lead to the other.
TEST(ControlTwoCopies, TheFirstInChainOrderIsActedOn)
{
    Pc pc(PlainPc());
    Copy a = Install(pc, "t60s");
    std::vector<uint8_t> code = pc.Read(a.imageSegment(), Image::FieldsEnd, MatchThreshold);
    std::vector<uint8_t> hidden = code;
    for (uint8_t& byte : hidden)
        byte = uint8_t(~byte);
    pc.Write(a.imageSegment(), Image::FieldsEnd, hidden);
    Copy b = Install(pc, "t60s");
    pc.Write(a.imageSegment(), Image::FieldsEnd, code);
    std::vector<McbInfo> chain = pc.McbChain();
    uint16_t first = 0, second = 0;
    for (const McbInfo& m : chain)
        if (m.owner == a.block || m.owner == b.block) {
            (first ? second : first) = m.owner;
        }
    ASSERT_NE(second, 0) << "both copies must own a block";

    RunResult off = pc.Run("off", Redirected());
    EXPECT_TRUE(OutputIs(Text(off), FoundLine(first) + "memory resident copy de-activated\r\n"));
    EXPECT_EQ(pc.PeekByte(uint16_t(first + HeaderParagraphs), Image::Active), 0);
    EXPECT_EQ(pc.PeekByte(uint16_t(second + HeaderParagraphs), Image::Active), 1);

    ASSERT_EQ(pc.Vector(0x09).segment, uint16_t(b.block + HeaderParagraphs));
    ASSERT_EQ(first, a.block) << "the test expects the older copy lower in memory";
    std::vector<Region> regions = Regions(pc.McbChain());
    RunResult unload = pc.Run("unload", Redirected());
    EXPECT_TRUE(OutputIs(Text(unload), FoundLine(a.block) + Refused));
    EXPECT_EQ(unload.exitCode, 3);
    EXPECT_EQ(pc.Vector(0x09), (FarPtr{b.imageSegment(), Image::KeyboardHandler}));
    EXPECT_EQ(pc.Vector(0x1C), (FarPtr{b.imageSegment(), Image::TimerHandler}));
    EXPECT_EQ(Regions(pc.McbChain()), regions);
}

// A program that hooked any of the three vectors after the copy: UNLOAD refuses with exit code
// 3 and changes nothing; the copy stays hooked behind the foreign handler and goes on counting.
TEST(ControlForeignHook, UnloadRefusesAndTheCopyStaysActive)
{
    for (uint8_t vector : {uint8_t(0x09), uint8_t(0x1C), uint8_t(0x74)}) {
        SCOPED_TRACE(::testing::Message() << std::hex << int(vector) << "h");
        Pc pc(PlainPc());
        Copy copy = Install(pc, "t60s");
        HookForeign(pc, vector);
        std::vector<Region> regions = Regions(pc.McbChain());
        FarPtr keyboard = pc.Vector(0x09), timer = pc.Vector(0x1C), mouse = pc.Vector(0x74);

        RunResult r = pc.Run("unload", Redirected());

        EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + Refused));
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(pc.Vector(0x09), keyboard);
        EXPECT_EQ(pc.Vector(0x1C), timer);
        EXPECT_EQ(pc.Vector(0x74), mouse);
        EXPECT_EQ(Regions(pc.McbChain()), regions);
        EXPECT_EQ(pc.PeekByte(copy.imageSegment(), Image::Active), 1);
        EXPECT_EQ(StraysOutside(ProgramWrites(pc, copy), {}), "");

        pc.Key({0x1E, 0x9E});
        pc.Tick();
        pc.Tick(5);
        EXPECT_EQ(pc.PeekWord(copy.imageSegment(), Image::IdleTicks), 5);
    }
}

// Only the segments are compared: vectors into the copy's segment at other offsets pass.
TEST(ControlForeignHook, OtherOffsetsInTheCopysSegmentPass)
{
    Pc pc(PlainPc());
    Copy copy = Install(pc, "t60s");
    // The two far jumps at the handlers' ends pass every interrupt on, as a handler would.
    pc.SetVector(0x09, {copy.imageSegment(), Image::KeyboardJump});
    pc.SetVector(0x1C, {copy.imageSegment(), Image::TimerJump});

    RunResult r = pc.Run("unload", Redirected());

    EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + Unloaded));
    EXPECT_EQ(pc.Vector(0x09), copy.keyboardBefore);
    EXPECT_EQ(pc.Vector(0x1C), copy.timerBefore);
}

// An upper copy from DOS with the link usable: freed by DOS function 49h while the link is on,
// the link then set back to what it was.
TEST(ControlUnloadUpper, DosFreeRunsWithTheLinkOnAndTheLinkIsSetBack)
{
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked at boot" : "not linked at boot");
        Profile p = DosUmbPc();
        p.umbLinked = linked;
        Pc pc(p);
        DosFilter filter(pc);
        Copy copy = Install(pc, "t60s umb");
        ASSERT_GE(copy.block, 0xA000);
        filter.ClearLog();

        RunResult r = pc.Run("unload", Redirected());

        EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + Unloaded));
        bool freed = false;
        for (const DosCall& c : filter.Log())
            if ((c.ax >> 8) == 0x49 && c.es == copy.block) {
                freed = true;
                EXPECT_EQ(c.link, 1) << "the block was freed with the link off";
            }
        EXPECT_TRUE(freed) << "the block was not freed through DOS";
        EXPECT_EQ(pc.UmbLinked(), linked);
        const McbInfo* mcb = FindMcb(pc.McbChain(), uint16_t(copy.block - 1));
        if (mcb) {
            EXPECT_EQ(mcb->owner, 0);
        }
        EXPECT_EQ(pc.Vector(0x09), copy.keyboardBefore);
    }
}

// DOS 4 with an upper memory manager whose blocks are DOS blocks: the link cannot be switched,
// so the copy is found by the scan of upper memory and given back through the driver. With the
// driver gone, the unload says that the memory is probably still taken and ends with exit code
// 3; the vectors are back.
TEST(ControlUnloadUpper, WithoutTheLinkTheDriverReleasesTheBlock)
{
    for (bool driverGone : {false, true}) {
        SCOPED_TRACE(driverGone ? "driver gone" : "driver present");
        Profile p = DosBoxPc();
        p.dosMajor = 4;
        p.dosMinor = 1;
        Pc pc(p);
        Copy copy = Install(pc, "t60s umb", Redirected());
        ASSERT_NE(copy.run.output.find("(XMS Segment"), std::string::npos) << Text(copy.run);
        if (driverGone)
            HideXmsDriver(pc);
        size_t callsBefore = pc.XmsCalls().size();

        RunResult r = pc.Run("unload", Redirected());

        EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + (driverGone ? NotReleased : Unloaded)));
        EXPECT_EQ(r.exitCode, driverGone ? 3 : 0);
        EXPECT_EQ(pc.Vector(0x09), copy.keyboardBefore);
        EXPECT_EQ(pc.Vector(0x1C), copy.timerBefore);
        std::vector<pcsim::XmsCall> calls(pc.XmsCalls().begin() + long(callsBefore), pc.XmsCalls().end());
        if (driverGone) {
            EXPECT_TRUE(calls.empty());
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].function, 0x11);
            EXPECT_EQ(calls[0].dxIn, copy.block);
        }
    }
}

// A DOS that switches the upper-memory link the first n times in the run and refuses every
// switch after that, for each n up to past the last switch an unload makes: the unload either
// gives the block back and says so with exit code 0, or says that the memory is probably not
// released and ends with 3 with the block still taken, never the one with the other. The
// vectors are back either way.
TEST(ControlUnloadUpper, ALinkRefusedLaterInTheRunIsNeverReportedAsARelease)
{
    bool releasedOnce = false, refusedOnce = false;
    for (uint16_t passed = 0; passed <= 8; ++passed) {
        SCOPED_TRACE("the link switched " + std::to_string(passed) + " times, then refused");
        Pc pc(DosUmbPc());
        DosFilter filter(pc);
        Copy copy = Install(pc, "t60s umb");
        ASSERT_GE(copy.block, 0xA000);
        filter.Fail(0x5803, 1, passed);

        RunResult r = pc.Run("unload", Redirected());

        const McbInfo* mcb = FindMcb(pc.McbChain(), uint16_t(copy.block - 1));
        ASSERT_NE(mcb, nullptr);
        bool released = mcb->owner == 0;
        (released ? releasedOnce : refusedOnce) = true;
        EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + (released ? Unloaded : NotReleased)));
        EXPECT_EQ(r.exitCode, released ? 0 : 3);
        EXPECT_EQ(mcb->owner, released ? 0 : copy.block);
        EXPECT_EQ(pc.Vector(0x09), copy.keyboardBefore);
        EXPECT_EQ(pc.Vector(0x1C), copy.timerBefore);
    }
    EXPECT_TRUE(releasedOnce && refusedOnce);
}

// A copy in a raw XMS block that begins exactly where DOS's chain ends (A000h, JEMM386 given the
// graphics memory, no DOS=UMB) is found by every run that looks for one: OFF, ON, STATUS and
// UNLOAD act on it, and a second installation changes it instead of chaining a second copy.
TEST(RawXmsCopy, ExactlyWhereDosChainEndsIsFound)
{
    const std::pair<const char*, std::string> runs[] = {
        {"off", "memory resident copy de-activated\r\n"},
        {"on", "Mode not changed, program is already active\r\n"},
        {"status", "Lives in an XMS upper memory block\r\n"},
        {"unload", Unloaded},
        {"t60s umb", "settings of the memory resident copy changed\r\n"},
    };
    for (const auto& [tail, expected] : runs) {
        SCOPED_TRACE(tail);
        Pc pc(XmsRawAtChainEndPc());
        std::vector<McbInfo> chain = pc.McbChain();
        ASSERT_EQ(chain.back().segment + chain.back().size + 1, 0xA000);
        Copy copy = Install(pc, "t60s umb");
        ASSERT_EQ(copy.block, 0xA000);

        RunResult r = pc.Run(tail, Redirected());

        EXPECT_NE(Text(r).find(FoundLine(copy.block) + expected), std::string::npos) << Text(r);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_FALSE(r.stayedResident);
        std::string tailText(tail);
        if (tailText != "unload") {
            EXPECT_EQ(pc.Vector(0x09).segment, copy.imageSegment()) << "a second copy hooked";
        }
        EXPECT_EQ(XmsHeld(pc.XmsCalls()).size(), tailText == "unload" ? 0u : 1u);
    }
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
        Sync start = ReadSync(pc);
        std::vector<Region> chain = Regions(pc.McbChain());
        Copy copy = Install(pc, std::string("t1s") + GetParam().umb);
        pc.Tick(18);
        ASSERT_EQ(pc.Monitor(), Dpms::Suspend);

        RunResult r = pc.Run(action, Redirected());

        bool unload = std::string(action) == "unload";
        EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) +
                                          (unload ? Unloaded : "memory resident copy de-activated\r\n")));
        EXPECT_EQ(pc.Monitor(), Dpms::On);
        EXPECT_EQ(ReadSync(pc), start);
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
    SetPort(pc, 0x61, uint8_t(pc.Port61() ^ 0x0C));   // a program flips two bits during the tone

    RunResult r = pc.Run("unload", Redirected());

    EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + Unloaded));
    EXPECT_FALSE(pc.Tones().back().sounding);
    EXPECT_EQ(pc.Port61(), uint8_t(speaker ^ 0x0C));
    EXPECT_TRUE(WroteExactly(ProgramWrites(pc, copy),
                             Union(CopyFields(copy, {Image::Active, Image::SavedSpeakerPort}), WipedBytes(copy))));
}

INSTANTIATE_TEST_SUITE_P(Copies, DarkCopy, ::testing::Values(Low, DosUpper, DosBoxXms, XmsRaw), MachineName);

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

// A driver that refuses to take the copy's raw block back: the unload says that the memory is
// probably not released and ends with exit code 3; the block is still the driver's, the vectors
// are back, and no later run takes the unhooked copy for a live one.
TEST(RawXmsCopy, AReleaseTheDriverRefusesIsNoUnload)
{
    size_t installCalls;
    {
        Pc probe(XmsRawOneBlockPc());
        Install(probe, "t60s umb");
        installCalls = probe.XmsCalls().size();
    }
    Profile p = XmsRawOneBlockPc();
    p.xms.failCall[int(installCalls)] = 0xB2;   // invalid segment
    Pc pc(p);
    Copy copy = Install(pc, "t60s umb");

    RunResult r = pc.Run("unload", Redirected());

    EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + NotReleased));
    EXPECT_EQ(r.exitCode, 3);
    ASSERT_EQ(pc.XmsCalls().size(), installCalls + 1);
    EXPECT_EQ(pc.XmsCalls().back().function, 0x11);
    EXPECT_EQ(XmsHeld(pc.XmsCalls()), (std::map<uint16_t, uint16_t>{{copy.block, 32}}));
    EXPECT_EQ(pc.Vector(0x09), copy.keyboardBefore);
    EXPECT_EQ(pc.Vector(0x1C), copy.timerBefore);
    EXPECT_TRUE(OutputIs(Text(pc.Run("off", Redirected())), NotInstalled));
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

// After a control run, the run is asked whether it took a copy: OFF says none, writes nothing
// anywhere, and a new installation is a copy of its own that UNLOAD then finds and removes.
// Inside Windows (`windows`) the installation says that the display stays on while it runs.
void ExpectNoCopyAndAFreshInstall(Pc& pc, bool windows)
{
    RunResult off = pc.Run("off", Redirected());
    EXPECT_TRUE(OutputIs(Text(off), NotInstalled));
    EXPECT_EQ(off.exitCode, 2);
    EXPECT_EQ(StraysOutside(pc.StrayWrites(), {}), "");
    Copy fresh = Install(pc, "t1s", Redirected());
    EXPECT_TRUE(fresh.run.stayedResident);
    std::string announced = lunivar::LowInstall("1 seconds");
    if (windows)
        announced.insert(announced.find("Installing"), "The display is not switched off while Windows runs\r\n");
    EXPECT_TRUE(OutputIs(Text(fresh.run), announced));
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
                EXPECT_EQ(pc.Read(uint16_t(left.psp + 0x10), Image::FieldsEnd, MatchThreshold),
                          std::vector<uint8_t>(code.begin() + Image::FieldsEnd, code.begin() + Image::FieldsEnd + MatchThreshold));
                ExpectNoCopyAndAFreshInstall(pc, m.profile().windows != pcsim::Windows::None);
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
        ExpectNoCopyAndAFreshInstall(pc, m.profile().windows != pcsim::Windows::None);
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
        pc.Write(uint16_t(block + HeaderParagraphs), 0, ExpectedImage(Settings{}, pc.Vector(0x09), pc.Vector(0x1C), pc.Vector(0x74)));
        ExpectNoCopyAndAFreshInstall(pc, m.profile().windows != pcsim::Windows::None);
    }
}

// Ctrl-Break between the vector writes of an unload: all three vectors change or none.
TEST(UnloadBreak, AnUnloadNeverSplitsTheVectors)
{
    using namespace hostile;
    for (const char* name : {"UnloadLow", "UnloadDosUpper", "UnloadXmsRaw"}) {
        const Kind& k = KindNamed(name);
        Reference ref = Clean(k, true);
        size_t first = FirstCall(ref.run, 0x2509), last = FirstCall(ref.run, 0x2574);
        ASSERT_LT(first, last);
        for (size_t n = first; n <= last; ++n) {
            SCOPED_TRACE(std::string(name) + ": Ctrl-Break before DOS call " + std::to_string(n));
            Broken b(k, n);
            State after = Capture(b.pc);
            bool all = after.keyboard == ref.after.keyboard && after.timer == ref.after.timer &&
                       after.mouse == ref.after.mouse;
            bool none = after.keyboard == b.before.keyboard && after.timer == b.before.timer &&
                        after.mouse == b.before.mouse;
            EXPECT_TRUE(all || none) << "09h " << Hex(after.keyboard.segment) << ", 1Ch " << Hex(after.timer.segment)
                                     << ", 74h " << Hex(after.mouse.segment);
            EXPECT_TRUE(Lives(b.pc));
        }
    }
}

}  // namespace
