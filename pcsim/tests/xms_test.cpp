// The simulated PC's multiplex interrupt and XMS driver: installation checks, upper memory
// blocks from the driver's pool, error injection, and the DOSBox variant.
#include "pcsim/pc.h"
#include "pcsim/tests/testprogs.h"

#include <gtest/gtest.h>

using namespace pcsim;
using namespace pcsim::testprogs;

namespace {

// Function 10h takes the size in DX, function 11h the segment.
Call Request(uint16_t paragraphs) { return Call{XmsFarCall, 0x1000, 0, 0, paragraphs}; }
Call Release(uint16_t segment) { return Call{XmsFarCall, 0x1100, 0, 0, segment}; }

// Runs all calls in one program and returns their results in the same order. Pass `run` when the
// test needs more of the run, such as the PSP.
std::vector<Result> Calls(Pc& pc, const std::vector<Call>& calls, RunResult* run = nullptr)
{
    RunResult r = pc.Run("", CallsProgram(calls));
    EXPECT_EQ(r.failure, "");
    if (run)
        *run = r;
    return CallResults(pc, r.psp, calls.size());
}

// An empty list still gives a machine with an XMS driver, just one without upper memory blocks.
Profile Pool(std::vector<UmbBlock> blocks)
{
    Profile p;
    p.xms.present = true;
    p.xms.freeUmbs = std::move(blocks);
    return p;
}

}  // namespace

struct MultiplexCase {
    const char* name;
    Windows windows;
    uint16_t ax1600, ax4680;
};

class PcsimWindows : public ::testing::TestWithParam<MultiplexCase> {};

TEST_P(PcsimWindows, InstallationChecksAnswerAsTheProfileSays)
{
    Profile p;
    p.windows = GetParam().windows;
    Pc pc(p);
    std::vector<Result> r = Calls(pc, {Call{0x2F, 0x1600}, Call{0x2F, 0x4680}});
    EXPECT_EQ(r[0].ax, GetParam().ax1600);
    EXPECT_EQ(r[1].ax, GetParam().ax4680);
}

// An AX that comes back unchanged means that nobody answered. Enhanced mode returns the version
// with the major number in AL, so 0A03h is 3.10; standard mode answers only 4680h, with zero.
INSTANTIATE_TEST_SUITE_P(Modes, PcsimWindows,
                         ::testing::Values(MultiplexCase{"None", Windows::None, 0x1600, 0x4680},
                                           MultiplexCase{"Enhanced", Windows::Enhanced, 0x0A03, 0x4680},
                                           MultiplexCase{"Standard", Windows::Standard, 0x1600, 0x0000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PcsimXms, InstallationCheckAndEntryPoint)
{
    Pc without;
    std::vector<Result> none = Calls(without, {Call{0x2F, 0x4300}});
    EXPECT_EQ(none[0].ax, 0x4300);
    Pc pc(Pool({}));
    std::vector<Result> r = Calls(pc, {Call{0x2F, 0x4300}, Call{0x2F, 0x4310}, Call{XmsFarCall, 0x0000}});
    // Only AL carries the answer, 80h for an installed driver; AH is masked out.
    EXPECT_EQ(r[0].ax & 0xFF, 0x80);
    // The entry starts with the short jump over three NOPs that real drivers have.
    EXPECT_EQ(pc.PeekByte(r[1].es, r[1].bx), 0xEB);
    EXPECT_EQ(pc.PeekByte(r[1].es, uint16_t(r[1].bx + 1)), 0x03);
    // Function 0 returns the XMS version in BCD: 3.00.
    EXPECT_EQ(r[2].ax, 0x0300);
}

TEST(PcsimXms, RequestSplitsAFittingBlockAndReleaseJoinsItAgain)
{
    Pc pc(Pool({{0xC800, 0x0100}, {0xD000, 0x0040}}));
    // The first request takes C800h to C81Fh, the second C820h to C89Fh, which leaves 60h
    // paragraphs at C8A0h. The first release then gives back the 20h at C800h.
    std::vector<Result> r = Calls(pc, {Request(0x0020), Request(0x0080), Release(0xC800), Release(0xC800)});
    EXPECT_EQ(r[0].ax, 1);
    EXPECT_EQ(r[0].bx, 0xC800);  // the first block that fits, in address order
    EXPECT_EQ(r[0].dx, 0x0020);
    EXPECT_EQ(r[1].bx, 0xC820);  // cut from what was left of it
    EXPECT_EQ(r[2].ax, 1);
    EXPECT_EQ(r[3].ax, 0);  // released twice
    EXPECT_EQ(r[3].bx & 0xFF, 0xB2);
    std::vector<UmbBlock> free = pc.XmsFreeUmbs();
    // The block at C820h is still taken and keeps the free pieces on both sides of it apart; the
    // third entry is the untouched one at D000h.
    ASSERT_EQ(free.size(), 3u);
    EXPECT_EQ(free[0].segment, 0xC800);
    EXPECT_EQ(free[0].paragraphs, 0x0020);
    EXPECT_EQ(free[1].segment, 0xC8A0);
    // The log holds the failed second release as well.
    ASSERT_EQ(pc.XmsCalls().size(), 4u);
    EXPECT_EQ(pc.XmsCalls()[1].function, 0x10);
    EXPECT_EQ(pc.XmsCalls()[1].dxIn, 0x0080);
    EXPECT_EQ(pc.XmsCalls()[1].bx, 0xC820);
}

TEST(PcsimXms, WholeBlocksWhenTheDriverDoesNotSplit)
{
    Profile p = Pool({{0xC800, 0x0100}});
    p.xms.splitLarger = false;
    Pc pc(p);
    std::vector<Result> r = Calls(pc, {Request(0x0020)});
    EXPECT_EQ(r[0].ax, 1);
    // DX reports the size granted, not the size asked: the caller gets all 100h paragraphs for its
    // 20h.
    EXPECT_EQ(r[0].dx, 0x0100);
    EXPECT_TRUE(pc.XmsFreeUmbs().empty());
}

struct RequestFailure {
    const char* name;
    std::vector<UmbBlock> pool;
    uint16_t ask;
    uint8_t bl;
    uint16_t dx;
};

class PcsimXmsRequestFailure : public ::testing::TestWithParam<RequestFailure> {};

TEST_P(PcsimXmsRequestFailure, ReportsTheErrorAndTheLargestBlock)
{
    Pc pc(Pool(GetParam().pool));
    std::vector<Result> r = Calls(pc, {Request(GetParam().ask)});
    EXPECT_EQ(r[0].ax, 0);
    EXPECT_EQ(r[0].bx & 0xFF, GetParam().bl);
    EXPECT_EQ(r[0].dx, GetParam().dx);
}

// B1h means that there is no block at all, B0h that a smaller one is available, with the largest
// size in DX. In OnlySmaller the two blocks hold 28h paragraphs together, but a request needs one
// block that fits. Asking for FFFFh is the usual way to learn the largest size.
INSTANTIATE_TEST_SUITE_P(
    Pools, PcsimXmsRequestFailure,
    ::testing::Values(RequestFailure{"NoBlocks", {}, 0x20, 0xB1, 0},
                      RequestFailure{"OnlySmaller", {{0xC800, 0x10}, {0xD000, 0x18}}, 0x20, 0xB0, 0x18},
                      RequestFailure{"Everything", {{0xC800, 0x1000}}, 0xFFFF, 0xB0, 0x1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PcsimXms, InjectedFailureHitsTheCallWithThatIndex)
{
    Profile p = Pool({{0xC800, 0x0100}});
    // The index counts from zero, so this fails the second of the three requests with error A7h.
    p.xms.failCall = {{1, 0xA7}};
    Pc pc(p);
    std::vector<Result> r = Calls(pc, {Request(0x10), Request(0x10), Request(0x10)});
    EXPECT_EQ(r[0].ax, 1);
    EXPECT_EQ(r[1].ax, 0);
    EXPECT_EQ(r[1].bx & 0xFF, 0xA7);
    EXPECT_EQ(r[2].ax, 1);
    // The failed call took nothing from the pool: the third block follows directly on the first
    // one's 10h paragraphs.
    EXPECT_EQ(r[2].bx, 0xC810);
}

TEST(PcsimXms, HimemAloneHasNoUpperMemoryFunctions)
{
    Pc pc(Profile::Dos401());
    std::vector<Result> r = Calls(pc, {Request(0x20), Release(0xC800)});
    EXPECT_EQ(r[0].ax, 0);
    // 80h is the XMS error for a function that is not implemented, unlike B1h from a driver that
    // has the function but no blocks.
    EXPECT_EQ(r[0].bx & 0xFF, 0x80);
    EXPECT_EQ(r[1].bx & 0xFF, 0x80);
}

TEST(PcsimXms, DosUmbLeavesTheDriverNothingToGive)
{
    Pc pc(Profile::Dos622());
    std::vector<Result> r = Calls(pc, {Request(0x20)});
    // No blocks rather than smaller ones, so DX has no size to offer.
    EXPECT_EQ(r[0].bx & 0xFF, 0xB1);
    EXPECT_EQ(r[0].dx, 0);
}

TEST(PcsimXms, RawBlocksOutliveTheProgramAndItMayWriteThem)
{
    Pc pc(Profile::XmsOnly());
    RunResult run;
    RunResult again;
    std::vector<Result> r = Calls(pc, {Request(0x20)}, &run);
    ASSERT_EQ(r[0].ax, 1);
    // The pool now begins right behind the 20h paragraphs granted. XMS blocks have no owning
    // program, so the exit does not return them.
    EXPECT_EQ(pc.XmsFreeUmbs().front().segment, r[0].bx + 0x20);  // still taken after the exit
    EXPECT_TRUE(pc.StrayWrites().empty());
}

TEST(PcsimXms, DosBoxGivesCallerOwnedDosBlocksFreedAtItsExit)
{
    Pc pc(Profile::DosBoxLike());
    RunResult run;
    std::vector<Result> r = Calls(pc, {Request(0x20), Call{0x21, 0x5802}, Call{0x21, 0x5800}, Request(0xFFFF)}, &run);
    EXPECT_EQ(r[0].ax, 1);
    // The block has a DOS control block in the paragraph before it, at D000h.
    EXPECT_EQ(r[0].bx, 0xD001);
    EXPECT_EQ(r[0].dx, 0x20);  // the size asked
    EXPECT_EQ(r[1].ax & 0xFF, 0);  // link and strategy as they were
    EXPECT_EQ(r[2].ax, 0);
    EXPECT_EQ(r[3].bx & 0xFF, 0xB0);
    // Of FFFh paragraphs the first request used 20h, and one more went to the control block of the
    // remainder, which leaves FDEh.
    EXPECT_EQ(r[3].dx, 0x0FFF - 0x20 - 1);
    // The owner was the program: its exit freed the block.
    for (const McbInfo& m : pc.McbChain())
        EXPECT_NE(m.owner, run.psp) << std::hex << m.segment;
    ASSERT_EQ(pc.XmsFreeUmbs().size(), 2u);
}

TEST(PcsimXms, DosBoxReleasesAnyBlockBySegment)
{
    Pc pc(Profile::DosBoxLike());
    // D001h is the segment this profile gives to a first request, as the test above shows. The
    // last release names a segment where no block starts.
    std::vector<Result> r = Calls(pc, {Request(0x20), Call{XmsFarCall, 0x1100, 0, 0, 0xD001, 0, 0, 0},
                                       Release(0x1234)});
    EXPECT_EQ(r[1].ax, 1);
    EXPECT_EQ(r[2].ax, 0);
    // The pool driver above answers B2h to a bad release; this variant answers B1h.
    EXPECT_EQ(r[2].bx & 0xFF, 0xB1);
}
