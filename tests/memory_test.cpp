// The memory services as the real LUNIVAR.EXE uses them: the XMS best fit seen from the
// driver's side, DOS upper memory and the settings it borrows, and the walk of the memory
// control block chains, each observed through installations and control runs.
#include "fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace lunivar;
using lunivar::NotInstalled;
using lunivar::OutputIs;

const std::string TenMinutes = "\r\nPower Saving will be activated after 10 minutes with no keypress\r\n";
const std::string LowLine = "Installing Lunivar resident in memory using 512 Bytes\r\n";
const std::string Fallback = "\r\nSorry, no Upper Memory Blocks available, will install low.\r\n";
const std::string Deactivated = "memory resident copy de-activated\r\n";

const std::vector<UmbBlock> Mixed = {{0xC800, 100}, {0xD000, 50}, {0xD800, 40}, {0xE000, 40}};

// The index of the best fit's final request, the first request for exactly 32 paragraphs.
size_t FinalRequest(const std::vector<pcsim::XmsCall>& calls)
{
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].function == 0x10 && calls[i].dxIn == 32)
            return i;
    return calls.size();
}

// 100, 50, 40, 40: when the request for 32 is made, the blocks of 100 and 50 are held again and
// nothing else (the two blocks of 40 tie, and the first one enumerated is the best, so neither
// is held), so the driver can only serve it from a block of 40; afterwards the driver holds the
// copy's block alone.
TEST(XmsBestFit, TheLargerBlocksAreHeldDuringTheFinalRequest)
{
    Pc pc(XmsRawPc(Mixed));
    Copy copy = Install(pc, "t10 umb");
    const std::vector<pcsim::XmsCall>& calls = pc.XmsCalls();
    size_t final = FinalRequest(calls);
    ASSERT_LT(final, calls.size());

    std::map<uint16_t, uint16_t> during =
        XmsHeld(std::vector<pcsim::XmsCall>(calls.begin(), calls.begin() + long(final)));
    EXPECT_EQ(during, (std::map<uint16_t, uint16_t>{{0xC800, 100}, {0xD000, 50}}));
    EXPECT_EQ(calls[final].ax, 1);
    EXPECT_TRUE(calls[final].bx == 0xD800 || calls[final].bx == 0xE000) << Hex(calls[final].bx);
    EXPECT_EQ(copy.block, calls[final].bx);
    EXPECT_EQ(XmsHeld(calls), (std::map<uint16_t, uint16_t>{{copy.block, 32}}));
}

struct Call {
    uint8_t function;
    uint16_t dxIn;
    uint16_t ax;
    bool operator==(const Call& o) const { return function == o.function && dxIn == o.dxIn && ax == o.ax; }
};

std::ostream& operator<<(std::ostream& os, const Call& c)
{
    return os << Hex(c.function) << "(" << Hex(c.dxIn) << ")=" << c.ax;
}

// One block of 40: it is taken once to learn its size and given back, then 32 are asked for
// directly; nothing is held again.
TEST(XmsBestFit, OneBlockOf40IsAskedForDirectly)
{
    Pc pc(XmsRawPc({{0xD000, 40}}));
    Install(pc, "t10 umb");
    std::vector<Call> calls;
    for (const pcsim::XmsCall& c : pc.XmsCalls())
        calls.push_back(Call{c.function, c.dxIn, c.ax});
    EXPECT_EQ(calls, (std::vector<Call>{{0x10, 0xFFFF, 0},
                                        {0x10, 0xFFFF, 0},
                                        {0x10, 40, 1},
                                        {0x10, 0xFFFF, 0},
                                        {0x11, 0xD000, 1},
                                        {0x10, 32, 1}}));
}

// A driver that never cuts a block grants 40 for the final request of 32, with the larger blocks
// held: the smallest block it will give, so it is taken, and the line says how much it is.
TEST(XmsBestFit, ABlockGrantedWholeByADriverThatNeverCutsIsTaken)
{
    Profile p = XmsRawPc({{0xC800, 100}, {0xD000, 40}});
    p.xms.splitLarger = false;
    Pc pc(p);
    RunResult r = pc.Run("t10 umb", Redirected());
    EXPECT_TRUE(OutputIs(Text(r), TenMinutes +
                                      "Installing Lunivar in Upper Memory Block (XMS Segment D000, 640 Bytes)\r\n"));
    EXPECT_EQ(XmsHeld(pc.XmsCalls()), (std::map<uint16_t, uint16_t>{{0xD000, 40}}));
    EXPECT_EQ(pc.Vector(0x09).segment, 0xD000 + HeaderParagraphs);
}

// An error at any one XMS call of the installation: every block the program was granted, but
// the copy's, is given back; where the driver did what it was asked, it ends up holding the
// copy's block alone, and the copy is where the output says.
TEST(XmsBestFit, AnErrorAtAnyCallLeaksNothing)
{
    std::vector<pcsim::XmsCall> baseline;
    {
        Pc pc(XmsRawPc(Mixed));
        pc.Run("t10 umb", Redirected());
        baseline = pc.XmsCalls();
    }
    ASSERT_GT(baseline.size(), 10u);
    for (size_t i = 0; i < baseline.size(); ++i) {
        SCOPED_TRACE("error at call " + std::to_string(i) + ", function " + Hex(baseline[i].function));
        Profile p = XmsRawPc(Mixed);
        p.xms.failCall[int(i)] = 0xA0;
        Pc pc(p);
        RunResult r = pc.Run("t10 umb", Redirected());
        ASSERT_TRUE(r.failure.empty()) << r.failure;
        EXPECT_EQ(r.exitCode, 0);

        std::string text = Text(r);
        uint16_t copyBlock = uint16_t(pc.Vector(0x09).segment - HeaderParagraphs);
        bool upper = text.find("(XMS Segment " + Hex(copyBlock) + ", ") != std::string::npos;
        EXPECT_TRUE(upper ? !r.stayedResident : r.stayedResident && text.find(LowLine) != std::string::npos)
            << text;

        const std::vector<pcsim::XmsCall>& calls = pc.XmsCalls();
        for (size_t g = 0; g < calls.size(); ++g) {
            if (calls[g].function != 0x10 || calls[g].ax != 1 || (upper && calls[g].bx == copyBlock))
                continue;
            bool released = false;
            for (size_t k = g + 1; k < calls.size(); ++k)
                released |= calls[k].function == 0x11 && calls[k].dxIn == calls[g].bx;
            EXPECT_TRUE(released) << "block " << Hex(calls[g].bx) << " granted at call " << g << " kept";
        }
        if (baseline[i].function == 0x10) {
            std::map<uint16_t, uint16_t> held = XmsHeld(calls);
            EXPECT_EQ(held.size(), upper ? 1u : 0u);
            uint32_t kept = upper && held.count(copyBlock) ? held[copyBlock] : 0;
            EXPECT_EQ(Paragraphs(pc.XmsFreeUmbs()) + kept, Paragraphs(Mixed));
        }
    }
}

struct Borrowed {
    const char* name;
    uint16_t failAx;                  // the DOS call that fails, FFFFh none
    std::vector<UmbBlock> upperFree;  // DOS's free upper blocks
    bool allocationTried;
};

// The DOS path borrows the allocation strategy and the link: whatever fails (reading or
// setting the strategy or the link, the allocation itself, or no block big enough), the
// settings are as booted afterwards and the copy goes low. A setting that could not be read
// is never written: the error code a failed query leaves is no setting.
TEST(DosUpperMemory, AFailureOnTheWayPutsTheSettingsBackAndInstallsLow)
{
    const Borrowed cases[] = {
        {"StrategyCannotBeRead", 0x5800, {{0xD001, 0x0FFF}}, false},
        {"LinkCannotBeRead", 0x5802, {{0xD001, 0x0FFF}}, false},
        {"StrategyCannotBeSet", 0x5801, {{0xD001, 0x0FFF}}, false},
        {"LinkCannotBeSet", 0x5803, {{0xD001, 0x0FFF}}, false},
        {"AllocationFails", 0x4800, {{0xD001, 0x0FFF}}, true},
        {"NoBlockBigEnough", 0xFFFF, {{0xD001, 16}}, true},
    };
    struct Boot {
        bool linked;
        uint16_t strategy;
    };
    for (const Borrowed& c : cases) {
        for (Boot boot : {Boot{false, 0x00}, Boot{true, 0x00}, Boot{false, 0x01}}) {
            SCOPED_TRACE(std::string(c.name) + (boot.linked ? ", linked" : ", not linked") +
                         ", strategy " + std::to_string(boot.strategy));
            Profile p = DosUmbPc();
            p.dosUpperFree = c.upperFree;
            p.umbLinked = boot.linked;
            p.allocStrategy = boot.strategy;
            Pc pc(p);
            DosFilter filter(pc);
            filter.Fail(c.failAx);
            filter.ClearLog();

            RunResult r = pc.Run("t10 umb", Redirected());

            EXPECT_TRUE(OutputIs(Text(r), TenMinutes + Fallback + LowLine));
            EXPECT_TRUE(r.stayedResident);
            EXPECT_EQ(pc.AllocStrategy(), boot.strategy);
            EXPECT_EQ(pc.UmbLinked(), boot.linked);
            bool tried = false;
            for (const DosCall& call : filter.Log())
                tried |= (call.ax >> 8) == 0x48;
            EXPECT_EQ(tried, c.allocationTried);
        }
    }
}

// DOS 4 has neither the link nor an upper-memory strategy: the installation does not touch
// them, nor ask DOS for memory. Its search for an installed copy may ask for the link state
// (and be told that there is none), as every control run does.
TEST(DosUpperMemory, Dos4IsNotAskedAtAll)
{
    Profile p = DosUmbPc();
    p.dosMajor = 4;
    p.dosMinor = 1;
    Pc pc(p);
    DosFilter filter(pc);
    filter.ClearLog();
    RunResult r = pc.Run("t10 umb", Redirected());
    EXPECT_TRUE(OutputIs(Text(r), TenMinutes + Fallback + LowLine));
    std::string calls;
    for (const DosCall& c : filter.Log())
        if ((c.ax >> 8) != 0x49 && c.ax != 0x5802)   // the environment given back; the search's query
            calls += " " + Hex(c.ax);
    EXPECT_EQ(calls, "") << "strategy, link or allocation calls under DOS 4";
}

// A made-up chain for the first walk, reached through a list of lists that the DOS filter
// answers; the list's word in front lies at E000:000Eh.
struct FirstChain {
    const char* name;
    uint16_t listSegment, listOffset;
    std::function<void(Pc&)> plant;
    std::string expected;   // after the banner, for OFF
    int exitCode;
};

void PointAtE010(Pc& pc) { pc.PokeWord(0xE000, 0x0E, 0xE010); }

TEST(McbChain, TheFirstWalkFollowsEveryLinkAndStopsOnlyAtZ)
{
    const FirstChain cases[] = {
        {"ASignatureOtherThanMOrZStillAdvances", 0xE000, 0x0010,
         [](Pc& pc) {
             PointAtE010(pc);
             PutMcb(pc, 0xE010, 'X', 0, 0x0F);
             PutMcb(pc, 0xE020, 'Z', 0xE021, 0x20);
             PutTemplateCopy(pc, 0xE021);
         },
         FoundLine(0xE021) + Deactivated, 0},
        {"AListOffsetBelow2DoesNotWrap", 0xE001, 0x0000,
         [](Pc& pc) {
             PointAtE010(pc);
             PutMcb(pc, 0xE010, 'X', 0, 0x0F);
             PutMcb(pc, 0xE020, 'Z', 0xE021, 0x20);
             PutTemplateCopy(pc, 0xE021);
         },
         FoundLine(0xE021) + Deactivated, 0},
        {"TheOwnerWordNamesTheBlockToCompare", 0xE000, 0x0010,
         [](Pc& pc) {
             PointAtE010(pc);
             PutMcb(pc, 0xE010, 'Z', 0xE031, 0x0F);
             PutTemplateCopy(pc, 0xE031);
         },
         FoundLine(0xE031) + Deactivated, 0},
        {"AZEndsTheWalkWhateverItsSize", 0xE000, 0x0010,
         [](Pc& pc) {
             PointAtE010(pc);
             PutMcb(pc, 0xE010, 'Z', 0, 0xFFFF);
         },
         NotInstalled, 2},
        {"ALinkBeyondFFFFhIsRunTimeError215", 0xE000, 0x0010,
         [](Pc& pc) {
             PointAtE010(pc);
             PutMcb(pc, 0xE010, 'M', 0, 0xFFF0);
         },
         lunivar::RuntimeError(215), 215},
        {"AListAtSegment0IsRunTimeError215", 0x0000, 0x0026, [](Pc&) {}, lunivar::RuntimeError(215), 215},
        {"AListOffsetAboveFFF1hIsRunTimeError215", 0x0080, 0xFFF2, [](Pc&) {}, lunivar::RuntimeError(215),
         215},
    };
    for (const FirstChain& c : cases) {
        SCOPED_TRACE(c.name);
        Pc pc(PlainPc());
        DosFilter filter(pc);
        c.plant(pc);
        filter.AnswerListOfLists(c.listSegment, c.listOffset);
        RunResult r = pc.Run("off", Redirected());
        EXPECT_TRUE(OutputIs(Text(r), c.expected));
        EXPECT_EQ(r.exitCode, c.exitCode);
    }
}

struct UpperChain {
    const char* name;
    std::function<void(Pc&)> plant;
    bool found;
};

// Without a usable link the upper chain is found by scanning upper memory: a run of "M"
// blocks ending in a "Z" within the first megabyte. A copy planted at E001h behind an MCB at
// E000h is found exactly when that chain is well formed.
TEST(McbChain, TheUpperScanAcceptsOnlyWellFormedChains)
{
    const UpperChain cases[] = {
        {"MThenZ", [](Pc& pc) {
             PutMcb(pc, 0xE000, 'M', 0xE001, 0x20);
             PutMcb(pc, 0xE021, 'Z', 0, 0x10);
         }, true},
        {"ALoneZIsNoChainStart", [](Pc& pc) { PutMcb(pc, 0xE000, 'Z', 0xE001, 0x20); }, false},
        // The link would lead to 1004Fh; wrapped to 16 bits it would meet the "Z" at 004Fh.
        {"AChainRunningPastFFFFh", [](Pc& pc) {
             PutMcb(pc, 0xE000, 'M', 0xE001, 0x20);
             PutMcb(pc, 0xE021, 'M', 0, uint16_t(0x1004F - 0xE021 - 1));
             PutMcb(pc, StubSegment, 'Z', 0, 0);
         }, false},
        {"AChainReachingFFFFhExactly", [](Pc& pc) {
             PutMcb(pc, 0xE000, 'M', 0xE001, 0x20);
             PutMcb(pc, 0xE021, 'M', 0, uint16_t(0xFFFF - 0xE021 - 1));
             PutMcb(pc, 0xFFFF, 'Z', 0, 0);
         }, true},
        {"AnotherSignatureInTheChain", [](Pc& pc) {
             PutMcb(pc, 0xE000, 'M', 0xE001, 0x20);
             PutMcb(pc, 0xE021, 'Q', 0, 0x10);
             PutMcb(pc, 0xE032, 'Z', 0, 0x10);
         }, false},
    };
    for (const UpperChain& c : cases) {
        SCOPED_TRACE(c.name);
        Pc pc(PlainPc());
        c.plant(pc);
        PutTemplateCopy(pc, 0xE001);
        bool link = pc.UmbLinked();
        RunResult r = pc.Run("off", Redirected());
        EXPECT_TRUE(OutputIs(Text(r), c.found ? FoundLine(0xE001) + Deactivated : NotInstalled));
        EXPECT_EQ(r.exitCode, c.found ? 0 : 2);
        EXPECT_EQ(pc.UmbLinked(), link);
    }
}

// A DOS that refuses the search's first switch of the link and makes the second: the first walk
// sees the low chain alone, and the copy is found by the walk from the first upper control
// block, the first at or above the top of conventional memory, also one that lies exactly at
// the top (DOS's first upper block right behind the link block at 9FFFh). STATUS tells that
// a walk of DOS's chain found it, not the search of the paragraphs that DOS does not manage.
TEST(McbChain, TheUpperWalkStartsAtAControlBlockExactlyAtTheTop)
{
    struct Row {
        const char* name;
        uint16_t upper;   // DOS's first upper block
    };
    for (const Row& row : {Row{"ExactlyAtTheTop", 0xA001}, Row{"AboveTheTop", 0xD001}}) {
        SCOPED_TRACE(row.name);
        Profile p = DosUmbPc();
        p.dosUpperFree = {{row.upper, 0x0FFF}};
        Pc pc(p);
        DosFilter filter(pc);
        Copy copy = Install(pc, "t60s umb");
        ASSERT_EQ(copy.block, row.upper);
        filter.Fail(0x5803, 1, 0, 1);

        RunResult r = pc.Run("status", Redirected());

        EXPECT_EQ(Text(r).find(FoundLine(copy.block) + "Lives in a DOS upper memory block\r\n"), 0u) << Text(r);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_FALSE(pc.UmbLinked());
    }
}

// A broken upper chain met while the link is on for the search ends the run with 215; the link
// is still set back, as it was before the run.
TEST(McbChain, ABrokenChainBehindTheLinkStillGetsTheLinkBack)
{
    Pc pc(Profile::Dos622());
    ASSERT_FALSE(pc.UmbLinked());
    uint16_t broken = 0;
    for (const pcsim::McbInfo& m : pc.McbChain())
        if (m.segment >= 0xA000 && m.signature == 'M') {
            broken = m.segment;
            break;
        }
    ASSERT_NE(broken, 0);
    pc.PokeWord(broken, 3, 0xFFF0);
    RunResult r = pc.Run("off", Redirected());
    EXPECT_TRUE(OutputIs(Text(r), lunivar::RuntimeError(215)));
    EXPECT_EQ(r.exitCode, 215);
    EXPECT_FALSE(pc.UmbLinked());
}

// The top of conventional memory from a BIOS that reports 1024 KB does not fit a segment: a
// control run that needs it stops with run-time error 215.
TEST(McbChain, ConventionalTopOf1024KbIsRunTimeError215)
{
    Profile p = PlainPc();
    p.memoryKb = 1024;
    Pc pc(p);
    RunResult r = pc.Run("off", Redirected());
    EXPECT_TRUE(OutputIs(Text(r), lunivar::RuntimeError(215)));
    EXPECT_EQ(r.exitCode, 215);
}

}  // namespace
