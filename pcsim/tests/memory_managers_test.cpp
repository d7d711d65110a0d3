// Memory managers that fail loudly and differ as real ones do: a broken chain, foreign blocks,
// DOS's grow-to-the-maximum, an EMM386-style XMS driver, and upper memory that is not RAM.
#include "pcsim/pc.h"
#include "pcsim/tests/testprogs.h"

#include <gtest/gtest.h>

using namespace pcsim;
using namespace pcsim::testprogs;

namespace {

constexpr uint16_t ShellEnvironment = 0x0301;  // the shell's environment block, owned by the shell

Call Xms(uint16_t ax, uint16_t dx) { return Call{XmsFarCall, ax, 0, 0, dx}; }

}  // namespace

TEST(PcsimMemoryManagers, ABrokenChainAnswersError7AndDosHaltsAtTheExit)
{
    Pc pc(Profile::Dos622());
    pc.ExpectFailures(true);
    for (const McbInfo& m : pc.McbChain())
        if (m.segment > 0xA000) {
            pc.PokeByte(m.segment, 0, 'X');
            break;
        }
    std::vector<Call> calls = {Call{0x21, 0x4800, 1}, Call{0x21, 0x4900, 0, 0, 0, 0, 0, 0},
                               Call{0x21, 0x4A00, 0x10}};
    RunResult r = pc.Run("", CallsProgram(calls));
    std::vector<Result> res = CallResults(pc, r.psp, 3);
    for (const Result& x : res) {
        EXPECT_TRUE(x.Carry());
        EXPECT_EQ(x.ax, 7);
    }
    EXPECT_NE(r.failure.find("Memory allocation error"), std::string::npos) << r.failure;
    ASSERT_FALSE(pc.Failures().empty());
}

TEST(PcsimMemoryManagers, ResizingABlockThatCannotGrowTakesTheMaximumAndTheCaller)
{
    Pc pc;
    std::vector<McbInfo> before = pc.McbChain();
    RunResult r = pc.Run("", CallsProgram({Call{0x21, 0x4A00, 0x20, 0, 0, 0, 0, ShellEnvironment}}));
    Result res = CallResults(pc, r.psp, 1)[0];
    EXPECT_TRUE(res.Carry());
    EXPECT_EQ(res.ax, 8);
    const McbInfo* env = nullptr;
    std::vector<McbInfo> after = pc.McbChain();
    for (const McbInfo& m : after)
        if (m.segment == ShellEnvironment - 1)
            env = &m;
    ASSERT_NE(env, nullptr);
    // The program's own environment lies behind it: the block keeps its size, which BX reports.
    // Being the caller's now, it went with the caller's memory at the exit.
    EXPECT_EQ(res.bx, env->size);
    EXPECT_EQ(env->owner, 0);
    ASSERT_EQ(pc.ForeignBlockCalls().size(), 1u);
    EXPECT_EQ(pc.ForeignBlockCalls()[0].function, 0x4A);
    EXPECT_EQ(pc.ForeignBlockCalls()[0].owner, pc.ShellPsp());
}

TEST(PcsimMemoryManagers, GrowingIntoFreeMemoryTakesAllThereIs)
{
    Pc pc;
    RunResult r = pc.Run("", CallsProgram({Call{0x21, 0x4A00, 0x100}, Call{0x21, 0x4800, 0x10},
                                           Call{0x21, 0x4A00, 0xFFFF, 0, 0, 0, 0, 0, EsFromLastAx},
                                           Call{0x21, 0x4800, 1}}));
    std::vector<Result> res = CallResults(pc, r.psp, 4);
    EXPECT_TRUE(res[2].Carry());
    EXPECT_EQ(res[2].ax, 8);
    EXPECT_GT(res[2].bx, 0x1000);
    // Nothing is left behind it.
    EXPECT_TRUE(res[3].Carry());
    EXPECT_TRUE(pc.ForeignBlockCalls().empty());
}

TEST(PcsimMemoryManagers, FreeingABlockOfAnotherProgramIsRecorded)
{
    Pc pc;
    RunResult r = pc.Run("", CallsProgram({Call{0x21, 0x4900, 0, 0, 0, 0, 0, ShellEnvironment}}));
    EXPECT_FALSE(CallResults(pc, r.psp, 1)[0].Carry());
    ASSERT_EQ(pc.ForeignBlockCalls().size(), 1u);
    const ForeignBlockCall& f = pc.ForeignBlockCalls()[0];
    EXPECT_EQ(f.function, 0x49);
    EXPECT_EQ(f.segment, ShellEnvironment);
    EXPECT_EQ(f.owner, pc.ShellPsp());
    EXPECT_EQ(f.caller, r.psp);
}

// 2 KB units, a cut only where 2 KB stay behind, released blocks never joined again.
TEST(PcsimMemoryManagers, AnEmm386StyleDriverGrantsWholeUnitsAndNeverMerges)
{
    Pc pc(Profile::Emm386Raw());
    RunResult r = pc.Run("", CallsProgram({Xms(0x1000, 0x20), Xms(0x1000, 0x20), Xms(0x1100, 0xC800),
                                           Xms(0x1100, 0xC880)}));
    std::vector<Result> res = CallResults(pc, r.psp, 4);
    EXPECT_EQ(res[0].ax, 1);
    EXPECT_EQ(res[0].bx, 0xC800);
    EXPECT_EQ(res[0].dx, 0x80);
    EXPECT_EQ(res[1].bx, 0xC880);
    EXPECT_EQ(res[2].ax, 1);
    EXPECT_EQ(res[3].ax, 1);
    std::vector<UmbBlock> pool = pc.XmsFreeUmbs();
    ASSERT_GE(pool.size(), 3u);
    EXPECT_EQ(pool[0].segment, 0xC800);
    EXPECT_EQ(pool[0].paragraphs, 0x80);
    EXPECT_EQ(pool[1].segment, 0xC880);
    EXPECT_EQ(pool[1].paragraphs, 0x80);
}

TEST(PcsimMemoryManagers, TheEmm386StyleDriverCutsOnlyWhereAUnitRemainsAndKeepsEightEntries)
{
    Profile p = Profile::Emm386Raw();
    p.xms.freeUmbs = {{0xD000, 0x00C0}};
    Pc small(p);
    RunResult r = small.Run("", CallsProgram({Xms(0x1000, 0x20)}));
    EXPECT_EQ(CallResults(small, r.psp, 1)[0].dx, 0xC0);

    p.xms.freeUmbs = {{0xC800, 0x0800}};
    Pc table(p);
    std::vector<Call> calls(8, Xms(0x1000, 0x80));
    r = table.Run("", CallsProgram(calls));
    std::vector<Result> res = CallResults(table, r.psp, 8);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(res[i].dx, 0x80) << i;
    EXPECT_EQ(res[7].dx, 0x0800 - 7 * 0x80);
}

// The answers of HIMEMX alone and of JEMM386 without DOS=UMB, call for call, as a probe read
// them on FreeDOS under QEMU: AX, BL (or BX), DX after each request (10h) and release (11h).
TEST(PcsimMemoryManagers, HimemAloneAndJemm386WithoutUmbAnswerAsMeasured)
{
    struct Answer {
        uint16_t ax, bx, dx;
    };
    struct Machine {
        Profile profile;
        std::vector<Call> calls;
        std::vector<Answer> answers;   // BX: only BL counts on a failure
    };
    const Machine machines[] = {
        {Profile::HimemOnly(),
         {Xms(0x1000, 0xFFFF), Xms(0x1000, 0x20)},
         {{0, 0x80, 0xFFFF}, {0, 0x80, 0x20}}},   // DX comes back as it went in
        {Profile::Jemm386NoUmb(),
         {Xms(0x1000, 0xFFFF), Xms(0x1000, 0x20), Xms(0x1000, 0xFFFF), Xms(0x1000, 0x20), Xms(0x1000, 0x81),
          Xms(0x1100, 0xCD08), Xms(0x1100, 0xCD88), Xms(0x1100, 0xCE08), Xms(0x1000, 0xFFFF),
          Xms(0x1000, 0x18F8), Xms(0x1000, 0xFFFF)},
         {{0, 0xB0, 0x1AF8}, {1, 0xCD08, 0x80}, {0, 0xB0, 0x1A78}, {1, 0xCD88, 0x80}, {1, 0xCE08, 0x100},
          {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0xB0, 0x18F8},   // released, never joined again
          {1, 0xCF08, 0x18F8}, {0, 0xB0, 0x100}}},            // a block's own size: granted whole
        {Profile::Jemm386Umb(),
         {Xms(0x1000, 0x20), Xms(0x1000, 0xFFFF)},
         {{0, 0xB1, 0}, {0, 0xB1, 0}}},   // DOS took every upper block at boot
    };
    for (const Machine& m : machines) {
        SCOPED_TRACE(m.profile.name);
        Pc pc(m.profile);
        RunResult r = pc.Run("", CallsProgram(m.calls));
        std::vector<Result> res = CallResults(pc, r.psp, m.calls.size());
        for (size_t i = 0; i < m.answers.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(i));
            EXPECT_EQ(res[i].ax, m.answers[i].ax);
            if (m.calls[i].ax == 0x1000 || res[i].ax == 0) {
                EXPECT_EQ(res[i].ax ? res[i].bx : res[i].bx & 0xFF, m.answers[i].bx);
                EXPECT_EQ(res[i].dx, m.answers[i].dx);
            }
        }
    }
}

// The FreeDOS kernel answers 5802h (link off) whether or not it keeps upper memory; 5803h fails
// where it keeps none.
TEST(PcsimMemoryManagers, FreeDosAnswersTheLinkQueryWithOrWithoutUpperMemory)
{
    for (Profile p : {Profile::Jemm386Umb(), Profile::Jemm386NoUmb()}) {
        SCOPED_TRACE(p.name);
        Pc pc(p);
        RunResult r = pc.Run("", CallsProgram({Call{0x21, 0x5802}, Call{0x21, 0x5803, 1}, Call{0x21, 0x5803, 0}}));
        std::vector<Result> res = CallResults(pc, r.psp, 3);
        EXPECT_FALSE(res[0].Carry());
        EXPECT_EQ(res[0].ax & 0xFF, 0);
        EXPECT_EQ(res[1].Carry(), !p.dosUmb);
        EXPECT_EQ(res[2].Carry(), !p.dosUmb);
    }
}

TEST(PcsimMemoryManagers, UpperMemoryOutsideRamHoldsRomAndFFh)
{
    for (Profile p : {Profile(), Profile::Dos622(), Profile::XmsOnly(), Profile::DosBoxLike(), Profile::Emm386Raw(),
                      Profile::Dos401()}) {
        SCOPED_TRACE(p.name);
        Pc pc(p);
        EXPECT_EQ(pc.PeekWord(0xC000, 0), 0xAA55);
        EXPECT_EQ(pc.PeekByte(0xA000, 0x1234), 0xFF);
        EXPECT_EQ(pc.PeekByte(0xB000, 0), 0xFF);
        EXPECT_EQ(pc.PeekByte(0xB800, 0), ' ');
        for (const UmbBlock& b : p.xms.freeUmbs)
            EXPECT_EQ(pc.PeekByte(b.segment, 0x10), 0);
    }
    EXPECT_EQ(Pc(Profile()).PeekByte(0xE000, 0), 0xFF);
}
