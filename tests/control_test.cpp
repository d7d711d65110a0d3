// OFF, ON and UNLOAD on copies that the real LUNIVAR.EXE installed: how a later run finds a
// copy, what it reports, what it changes, and what it refuses to touch.
#include "fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace lunivar;
using lunivar::NotInstalled;
using lunivar::OutputIs;

struct Kind {
    const char* name;
    std::function<Profile()> machine;
    const char* tail;
};

const Kind Low{"Low", PlainPc, "t60s"};
const Kind DosUpper{"DosUpper", DosUmbPc, "t60s umb"};
const Kind DosBoxXms{"DosBoxLikeXms", DosBoxPc, "t60s umb"};

std::string KindName(const ::testing::TestParamInfo<Kind>& info) { return info.param.name; }

struct Switch {
    uint8_t activeBefore;
    const char* action;
    const char* message;
    uint8_t activeAfter;
    bool writes;
};

class ControlEachCopy : public ::testing::TestWithParam<Kind> {};

// OFF and ON from each starting value of Active (0, 1 and another), on each kind of copy: the
// found line with the copy's block, the message, Active written only when it changes, and
// nothing else written; the link and strategy as found; exit code 0.
TEST_P(ControlEachCopy, OffAndOnWriteActiveOnlyWhenItChanges)
{
    Pc pc(GetParam().machine());
    Copy copy = Install(pc, GetParam().tail);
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
        pc.PokeByte(copy.block, 0x55, s.activeBefore);
        uint16_t strategy = pc.AllocStrategy();
        bool link = pc.UmbLinked();

        RunResult r = pc.Run(s.action, Redirected());

        EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + s.message + "\r\n"));
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(pc.PeekByte(copy.block, 0x55), s.activeAfter);
        std::vector<pcsim::StrayWrite> writes = ProgramWrites(pc, copy);
        if (s.writes) {
            ASSERT_EQ(writes.size(), 1u) << StraysOutside(writes, {});
            EXPECT_EQ(writes[0].address, Linear(copy.block, 0x55));
            EXPECT_EQ(writes[0].value, s.activeAfter);
        } else {
            EXPECT_EQ(StraysOutside(writes, {}), "");
        }
        EXPECT_EQ(pc.AllocStrategy(), strategy);
        EXPECT_EQ(pc.UmbLinked(), link);
    }
}

// UNLOAD puts both vectors back to what the installation found and gives the block back: the
// memory control blocks hold the same memory as before the installation; later runs find no
// copy. The unloading run writes only into the copy: its Active byte and the code bytes that
// make it unrecognisable.
TEST_P(ControlEachCopy, UnloadRestoresVectorsAndMemory)
{
    Pc pc(GetParam().machine());
    std::vector<Region> before = Regions(pc.McbChain());
    bool link = pc.UmbLinked();
    Copy copy = Install(pc, GetParam().tail);

    RunResult r = pc.Run("unload", Redirected());

    EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + Unloaded));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(pc.Vector(0x09), copy.keyboardBefore);
    EXPECT_EQ(pc.Vector(0x1C), copy.timerBefore);
    EXPECT_EQ(Regions(pc.McbChain()), before);
    EXPECT_EQ(pc.UmbLinked(), link);
    std::set<uint32_t> copyBytes = {Linear(copy.imageSegment(), Image::Active)};
    for (uint16_t j = Image::FieldsEnd; j < Image::FieldsEnd + 22; ++j)
        copyBytes.insert(Linear(copy.imageSegment(), j));
    EXPECT_EQ(StraysOutside(ProgramWrites(pc, copy), copyBytes), "");
    EXPECT_TRUE(OutputIs(Text(pc.Run("off", Redirected())), NotInstalled));
}

INSTANTIATE_TEST_SUITE_P(Copies, ControlEachCopy, ::testing::Values(Low, DosUpper, DosBoxXms), KindName);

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
    const Kind machines[] = {Low, DosUpper, DosBoxXms,
                             {"XmsRaw", [] { return XmsRawPc({{0xD000, 0x40}}); }, ""}};
    for (const Kind& m : machines) {
        for (bool linked : {false, true}) {
            Profile p = m.machine();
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
    int codeBytes;          // code bytes changed on top of the 15 variable bytes
    bool lastImageByte;     // the first byte of HandlerTable, the image's last, changed too
    bool bytesBehind;       // every byte of the block behind the image changed
    bool found;
};

// A copy is recognised while fewer than 22 of its image bytes differ from the running
// program's template. The copy is taken out of the vectors first and then rewritten: its
// timeout, hotkey, slots and save bytes all differ (15 bytes), and some code bytes on top.
TEST(ControlRecognition, FewerThan22DifferingBytes)
{
    const Likeness cases[] = {
        {"OnlyTimeoutHotkeySlotsAndSaveBytes", 0, false, false, true},
        {"TwentyOne", 6, false, false, true},
        {"TwentyTwo", 7, false, false, false},
        {"TwentyTwoCountingTheLastImageByte", 6, true, false, false},
        {"BytesBehindTheImageDoNotCount", 6, false, true, true},
    };
    for (const Likeness& c : cases) {
        SCOPED_TRACE(c.name);
        Pc pc(PlainPc());
        Copy copy = Install(pc, "t60s");
        pc.SetVector(0x09, copy.keyboardBefore);
        pc.SetVector(0x1C, copy.timerBefore);

        std::vector<uint8_t> image = Template();
        PutWord(image, Image::TimeoutTicks, 0x1234);
        PutWord(image, Image::HotkeyMask, 0x0302);
        PutVector(image, Image::OldKeyboardVector, {0x1111, 0x2222});
        PutVector(image, Image::OldTimerVector, {0x3333, 0x4444});
        image[Image::SavedOverflow] = 0x5A;
        image[Image::SavedRetraceStart] = 0x5B;
        image[Image::SavedRetraceEnd] = 0x5C;
        for (int i = 0; i < c.codeBytes; ++i)
            image[Image::KeyboardHandler + i] ^= 0xFF;
        if (c.lastImageByte)
            image[ImageSize - 1] ^= 0xFF;
        pc.Write(copy.block, 0x50, image);
        if (c.bytesBehind)
            pc.Write(copy.block, uint16_t(0x50 + ImageSize),
                     std::vector<uint8_t>(512 - 0x50 - ImageSize, 0xA5));

        RunResult r = pc.Run("off", Redirected());

        if (c.found) {
            EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + "memory resident copy de-activated\r\n"));
            EXPECT_EQ(pc.PeekByte(copy.block, 0x55), 0);
        } else {
            EXPECT_TRUE(OutputIs(Text(r), NotInstalled));
            EXPECT_EQ(pc.PeekByte(copy.block, 0x55), 1);
        }
    }
}

// Two copies (an installation finds a copy and changes it, so the first one is hidden from the
// second installation and then put back): the one met first in the chain is acted on; UNLOAD
// refuses it, since the vectors lead to the other.
TEST(ControlTwoCopies, TheFirstInChainOrderIsActedOn)
{
    Pc pc(PlainPc());
    Copy a = Install(pc, "t60s");
    std::vector<uint8_t> code = pc.Read(a.imageSegment(), Image::FieldsEnd, 22);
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
    EXPECT_EQ(pc.PeekByte(first, 0x55), 0);
    EXPECT_EQ(pc.PeekByte(second, 0x55), 1);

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

// A program that hooked either vector after the copy: UNLOAD refuses with exit code 3 and
// changes nothing; the copy stays hooked behind the foreign handler and goes on counting.
TEST(ControlForeignHook, UnloadRefusesAndTheCopyStaysActive)
{
    for (uint8_t vector : {uint8_t(0x09), uint8_t(0x1C)}) {
        SCOPED_TRACE(vector == 0x09 ? "09h" : "1Ch");
        Pc pc(PlainPc());
        Copy copy = Install(pc, "t60s");
        HookForeign(pc, vector);
        std::vector<Region> regions = Regions(pc.McbChain());
        FarPtr keyboard = pc.Vector(0x09), timer = pc.Vector(0x1C);

        RunResult r = pc.Run("unload", Redirected());

        EXPECT_TRUE(OutputIs(Text(r), FoundLine(copy.block) + Refused));
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_EQ(pc.Vector(0x09), keyboard);
        EXPECT_EQ(pc.Vector(0x1C), timer);
        EXPECT_EQ(Regions(pc.McbChain()), regions);
        EXPECT_EQ(pc.PeekByte(copy.block, 0x55), 1);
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

}  // namespace
