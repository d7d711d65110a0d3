// The simulated PC's INT 21h: vectors, version, memory, strategy and link, output and ending.
#include "pcsim/pc.h"
#include "pcsim/tests/testprogs.h"

#include <gtest/gtest.h>

using namespace pcsim;
using namespace pcsim::testprogs;

namespace {

// The outcome of a run together with one Result for each call, in the order of the calls.
struct Ran {
    RunResult run;
    std::vector<Result> results;
};

// Runs the calls, with data placed at DataOffset for them to use. Only redirect and diskSpace are
// taken from extra; the other options come from CallsProgram(), so a new option needs a line here
// before a test can pass it.
Ran RunCalls(Pc& pc, const std::vector<Call>& calls, const std::vector<uint8_t>& data = {},
             RunOptions extra = {})
{
    RunOptions o = CallsProgram(calls, data);
    o.redirect = extra.redirect;
    o.diskSpace = extra.diskSpace;
    Ran r;
    r.run = pc.Run("", o);
    r.results = CallResults(pc, r.run.psp, calls.size());
    return r;
}

// Copies the characters alone, with no zero behind them; the DOS calls end their text at '$' or by
// a count.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Finds the block whose memory starts at segment, one paragraph behind its header, or returns
// nullptr. The pointer leads into keep, which the caller owns and must leave unchanged while using
// it.
const McbInfo* BlockAt(const Pc& pc, uint16_t segment, std::vector<McbInfo>& keep)
{
    keep = pc.McbChain();
    for (const McbInfo& m : keep)
        if (m.segment + 1 == segment)
            return &m;
    return nullptr;
}

}  // namespace

struct VersionCase {
    const char* profile;
    Profile (*make)();
    uint16_t ax;
};

class PcsimDosVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(PcsimDosVersion, AnswersMajorInAlMinorInAh)
{
    Pc pc(GetParam().make());
    // BX goes in as 1234h, so the zero expected below has to come from the call.
    Ran r = RunCalls(pc, {Call{0x21, 0x3000, 0x1234, 0x5678}});
    EXPECT_EQ(r.results[0].ax, GetParam().ax);
    EXPECT_EQ(r.results[0].bx, 0);
}

// The minor version is a plain binary number in AH: 6.22 gives 16h, and 2.11 gives 0Bh. The
// default profile needs a lambda because a constructor has no address to store in make.
INSTANTIATE_TEST_SUITE_P(Profiles, PcsimDosVersion,
                         ::testing::Values(VersionCase{"default", [] { return Profile(); }, 0x1606},
                                           VersionCase{"Dos401", Profile::Dos401, 0x0104},
                                           VersionCase{"Dos211", Profile::Dos211, 0x0B02},
                                           VersionCase{"DosBoxLike", Profile::DosBoxLike, 0x0005}),
                         [](const auto& info) { return std::string(info.param.profile); });

TEST(PcsimDos, SetAndGetVector)
{
    Pc pc;
    // Function 25h takes the vector's number in AL and the handler in DS:DX; function 35h returns
    // it in ES:BX.
    Ran r = RunCalls(pc, {Call{0x21, 0x2560, 0, 0, 0x4321}, Call{0x21, 0x3560}});
    EXPECT_EQ(r.results[1].bx, 0x4321);
    EXPECT_EQ(r.results[1].es, r.run.psp);
    EXPECT_EQ(pc.Vector(0x60), (FarPtr{r.run.psp, 0x4321}));
}

TEST(PcsimDos, ListOfListsPointsBehindTheFirstMcbWord)
{
    Pc pc;
    Ran r = RunCalls(pc, {Call{0x21, 0x5200}});
    // The word just below the address returned in ES:BX holds the segment of the first MCB.
    uint16_t first = pc.PeekWord(r.results[0].es, uint16_t(r.results[0].bx - 2));
    EXPECT_EQ(first, pc.McbChain().front().segment);
}

// EsFromLastAx hands the AX of the previous call on as ES, so that a resize or free works on the
// block just allocated, whose segment is not known when the table is built.
TEST(PcsimDos, AllocateFreeAndResize)
{
    Pc pc;
    // A COM program holds all memory: it must shrink before it can allocate.
    Ran r = RunCalls(pc, {
                             Call{0x21, 0x4A00, 0x0100, 0, 0, 0, 0, 0},        // shrink own block
                             Call{0x21, 0x4800, 0x0010},                       // 16 paragraphs
                             Call{0x21, 0x4A00, 0x0020, 0, 0, 0, 0, 0, EsFromLastAx},  // grow it
                             Call{0x21, 0x4800, 0xFFFF},                       // too much
                             Call{0x21, 0x4900, 0, 0, 0, 0, 0, 0x0001},        // not a block
                         });
    ASSERT_EQ(r.run.failure, "");
    EXPECT_FALSE(r.results[0].Carry());
    ASSERT_FALSE(r.results[1].Carry());
    uint16_t seg = r.results[1].ax;
    // The shrunk program ends at its PSP plus 100h. The new block's header takes that paragraph
    // and its memory starts at the next one.
    EXPECT_EQ(seg, r.run.psp + 0x100 + 1);
    EXPECT_FALSE(r.results[2].Carry());
    EXPECT_TRUE(r.results[3].Carry());
    // Error 8 is insufficient memory, and BX then holds the largest size that would have fitted.
    EXPECT_EQ(r.results[3].ax, 8);
    // The block grew to 20h paragraphs, so the free rest has its header at seg + 20h and runs up
    // to A000h; the header itself costs one paragraph.
    EXPECT_EQ(r.results[3].bx, 0xA000 - (seg + 0x20) - 1);  // largest: all that is left
    EXPECT_TRUE(r.results[4].Carry());
    // Error 9: the segment in ES is not that of a memory block.
    EXPECT_EQ(r.results[4].ax, 9);
}

TEST(PcsimDos, AllocationJoinsNeighbouringFreeBlocks)
{
    Pc pc;
    // A is freed and B takes its place. C follows, is freed in turn, and leaves a hole of 10h
    // paragraphs in front of the free rest.
    Ran r = RunCalls(pc, {
                             Call{0x21, 0x4A00, 0x0100},
                             Call{0x21, 0x4800, 0x0010},                      // A
                             Call{0x21, 0x4900, 0, 0, 0, 0, 0, 0, EsFromLastAx},
                             Call{0x21, 0x4800, 0x0010},                      // B
                             Call{0x21, 0x4800, 0x0010},                      // C
                             Call{0x21, 0x4900, 0, 0, 0, 0, 0, 0, EsFromLastAx},
                             Call{0x21, 0x4800, 0x0018},                      // more than C alone
                         });
    ASSERT_EQ(r.run.failure, "");
    uint16_t a = r.results[1].ax, b = r.results[3].ax, c = r.results[4].ax;
    EXPECT_EQ(b, a);                  // first fit takes A's place again
    // 10h paragraphs of B and one for C's own header.
    EXPECT_EQ(c, a + 0x11);
    // C and the free rest behind it were joined, so 18h paragraphs fit where C was.
    EXPECT_EQ(r.results[6].ax, c);
}

// A strategy for function 5801h, and whether the block should then come from upper memory.
struct StrategyCase {
    uint8_t strategy;
    bool upperExpected;
};

class PcsimDosStrategy : public ::testing::TestWithParam<StrategyCase> {};

TEST_P(PcsimDosStrategy, LinkedUpperArenaIsSearchedAsTheStrategySays)
{
    Pc pc(Profile::Dos622());
    // The order matters: the program first gives up low memory, so that both arenas have room,
    // then links the upper one and sets the strategy before it allocates. The last call reads the
    // strategy back.
    Ran r = RunCalls(pc, {
                             Call{0x21, 0x4A00, 0x0100},
                             Call{0x21, 0x5803, 0x0001},
                             Call{0x21, 0x5801, GetParam().strategy},
                             Call{0x21, 0x4800, 0x0020},
                             Call{0x21, 0x5800},
                         });
    ASSERT_FALSE(r.results[2].Carry());
    ASSERT_FALSE(r.results[3].Carry());
    // Conventional memory ends at segment A000h, so a block at or above it is an upper one.
    EXPECT_EQ(r.results[3].ax >= 0xA000, GetParam().upperExpected);
    EXPECT_EQ(r.results[4].ax, GetParam().strategy);
}

// Bit 6 (40h) searches upper memory only, and bit 7 (80h) upper memory first. 02h is last fit: it
// has neither bit, but in the linked chain the last free block that fits is an upper one. First
// fit (00h) finds the low memory first.
INSTANTIATE_TEST_SUITE_P(Strategies, PcsimDosStrategy,
                         ::testing::Values(StrategyCase{0x00, false}, StrategyCase{0x02, true},
                                           StrategyCase{0x40, true}, StrategyCase{0x41, true},
                                           StrategyCase{0x80, true}, StrategyCase{0x81, true}));

TEST(PcsimDos, UpperOnlyStrategyWithoutLinkStaysLowOnMsDosButNotOnDosBox)
{
    for (bool dosbox : {false, true}) {
        Pc pc(dosbox ? Profile::DosBoxLike() : Profile::Dos622());
        // The strategy is set without function 5803h, so the upper arena is not linked when the
        // allocation comes.
        Ran r = RunCalls(pc, {Call{0x21, 0x4A00, 0x0100}, Call{0x21, 0x5801, 0x0041}, Call{0x21, 0x4800, 0x0020}});
        ASSERT_FALSE(r.results[2].Carry());
        EXPECT_EQ(r.results[2].ax >= 0xA000, dosbox) << (dosbox ? "DOSBox" : "MS-DOS");
    }
}

TEST(PcsimDos, UpperOnlyRequestThatDoesNotFitFails)
{
    Pc pc(Profile::Dos622());
    // 2000h paragraphs are 128 KB, more than any upper block has. With strategy 40h the request
    // must not fall back to low memory.
    Ran r = RunCalls(pc, {Call{0x21, 0x4A00, 0x0100}, Call{0x21, 0x5803, 1}, Call{0x21, 0x5801, 0x0040},
                          Call{0x21, 0x4800, 0x2000}});
    EXPECT_TRUE(r.results[3].Carry());
    EXPECT_EQ(r.results[3].ax, 8);
    EXPECT_EQ(r.results[3].bx, 0x0FFF);  // the largest upper block
}

TEST(PcsimDos, LinkStateShowsInTheChainSignature)
{
    Pc pc(Profile::Dos622());
    // The link is switched on, off and on again, so the run ends linked, and the checks after it
    // show that the state outlives the program.
    Ran r = RunCalls(pc, {Call{0x21, 0x5802}, Call{0x21, 0x5803, 1}, Call{0x21, 0x5802}, Call{0x21, 0x5803, 0},
                          Call{0x21, 0x5803, 1}});
    EXPECT_EQ(r.results[0].ax & 0xFF, 0);
    EXPECT_EQ(r.results[2].ax & 0xFF, 1);
    EXPECT_TRUE(pc.UmbLinked());
    // Linked: the block in front of the link block at 9FFFh carries "M".
    std::vector<McbInfo> chain = pc.McbChain();
    // Writing i + 1 < size() keeps chain[i + 1] in range and avoids the wrap of size() - 1 on an
    // empty chain.
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        if (chain[i + 1].segment == 0x9FFF) {
            // "M" says that another block follows; "Z" would end the chain before it reached the
            // upper blocks.
            EXPECT_EQ(chain[i].signature, 'M');
        }
    }
}

struct LinkCase {
    const char* name;
    Profile (*make)();
    bool getWorks, setWorks;
};

class PcsimDosLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(PcsimDosLink, GetAndSetLinkFailWhereDosManagesNoUpperMemory)
{
    Pc pc(GetParam().make());
    Ran r = RunCalls(pc, {Call{0x21, 0x5802}, Call{0x21, 0x5803, 1}, Call{0x21, 0x5801, 0x41}});
    // Carry means failure, so it is negated to compare with a flag that says the call works.
    EXPECT_EQ(!r.results[0].Carry(), GetParam().getWorks);
    EXPECT_EQ(!r.results[1].Carry(), GetParam().setWorks);
    if (!GetParam().setWorks) {
        // Error 1 is an invalid function number.
        EXPECT_EQ(r.results[1].ax, 1);
    }
    // The upper memory strategies depend on the DOS version and not on the link: XmsOnly refuses
    // to link and still accepts 41h, while DOS 4.01 refuses both.
    bool dos5 = std::string(GetParam().name) != "Dos401";
    EXPECT_EQ(!r.results[2].Carry(), dos5);
}

INSTANTIATE_TEST_SUITE_P(Profiles, PcsimDosLink,
                         ::testing::Values(LinkCase{"Dos622", Profile::Dos622, true, true},
                                           LinkCase{"XmsOnly", Profile::XmsOnly, false, false},
                                           LinkCase{"Dos401", Profile::Dos401, false, false},
                                           LinkCase{"DosBoxLike", Profile::DosBoxLike, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PcsimDos, DeviceInformationOfStandardOutput)
{
    Pc pc;
    Ran console = RunCalls(pc, {Call{0x21, 0x4400, 1}});
    // Bit 7 marks a character device. It is set for the console and clear for the file, where the
    // low bits give the drive: 2 is C.
    EXPECT_EQ(console.results[0].dx, 0x80D3);
    RunOptions redirect;
    redirect.redirect = true;
    Ran file = RunCalls(pc, {Call{0x21, 0x4400, 1}}, {}, redirect);
    EXPECT_EQ(file.results[0].dx, 0x0002);
    EXPECT_FALSE(file.results[0].Carry());

    Profile p;
    // The profile can make the call fail, so that a program's handling of the error can be tested.
    p.deviceInfoFails = true;
    Pc failing(p);
    Ran f = RunCalls(failing, {Call{0x21, 0x4400, 1}});
    EXPECT_TRUE(f.results[0].Carry());
}

TEST(PcsimDos, OutputReachesTheScreenOrTheRedirectedFile)
{
    std::vector<uint8_t> text = Bytes("one\ttwo$three\r\n");
    // The '$' at offset 7 ends the text for function 09h and is not printed. The last call writes
    // the 7 bytes from offset 8, "three" with its CR and LF, to handle 1.
    std::vector<Call> calls = {Call{0x21, 0x0900, 0, 0, DataOffset}, Call{0x21, 0x0200, 0, 0, '!'},
                               Call{0x21, 0x4000, 1, 7, DataOffset + 8}};
    Pc screen;
    Ran s = RunCalls(screen, calls, text);
    // On the screen the tab fills up to column 8; the redirected file below keeps it as one byte.
    EXPECT_EQ(screen.ScreenLine(0).substr(0, 20), "one     two!three   ");
    EXPECT_EQ(s.results[2].ax, 7);
    EXPECT_EQ(s.run.output, "");

    Pc file;
    RunOptions redirect;
    redirect.redirect = true;
    Ran f = RunCalls(file, calls, text, redirect);
    EXPECT_EQ(f.run.output, "one\ttwo!three\r\n");
    EXPECT_EQ(file.ScreenText(), "");
}

TEST(PcsimDos, FullDiskTakesWhatFitsAndReportsTheShortCount)
{
    Pc pc;
    RunOptions redirect;
    redirect.redirect = true;
    redirect.diskSpace = 5;
    // The first write uses 4 of the 5 bytes and the second gets only one in. DOS does not treat
    // this as an error: carry stays clear, and a program has to compare AX with the count it asked
    // for.
    Ran r = RunCalls(pc, {Call{0x21, 0x4000, 1, 4, DataOffset}, Call{0x21, 0x4000, 1, 4, DataOffset}},
                     Bytes("abcd"), redirect);
    EXPECT_EQ(r.results[0].ax, 4);
    EXPECT_EQ(r.results[1].ax, 1);
    EXPECT_FALSE(r.results[1].Carry());
    EXPECT_EQ(r.run.output, "abcda");
}

TEST(PcsimDos, ClosedStandardOutputRefusesWrites)
{
    Pc pc;
    // After the first close, handle 1 is no longer valid: the write fails with error 6, and a
    // second close fails as well.
    Ran r = RunCalls(pc, {Call{0x21, 0x3E00, 1}, Call{0x21, 0x4000, 1, 1, DataOffset}, Call{0x21, 0x3E00, 1}},
                     Bytes("x"));
    EXPECT_FALSE(r.results[0].Carry());
    EXPECT_TRUE(r.results[1].Carry());
    EXPECT_EQ(r.results[1].ax, 6);
    EXPECT_TRUE(r.results[2].Carry());
}

TEST(PcsimDos, KeepResidentCutsThePspBlockAndKeepsIt)
{
    Pc pc;
    // AL is the exit code and DX the number of paragraphs to keep, counted from the PSP.
    Ran r = RunCalls(pc, {Call{0x21, 0x3105, 0, 0, 0x0020}});
    EXPECT_TRUE(r.run.stayedResident);
    EXPECT_EQ(r.run.exitCode, 5);
    std::vector<McbInfo> keep;
    const McbInfo* b = BlockAt(pc, r.run.psp, keep);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->owner, r.run.psp);
    EXPECT_EQ(b->size, 0x20);
    EXPECT_EQ(pc.CurrentPsp(), pc.ShellPsp());
}

TEST(PcsimDos, TerminateFreesEveryBlockOfTheProgramUpperOnesToo)
{
    Pc pc(Profile::Dos622());
    // Strategy 41h places the first block in upper memory and strategy 0 the second in low memory,
    // so ending the program has to clear both arenas.
    Ran r = RunCalls(pc, {Call{0x21, 0x4A00, 0x0100}, Call{0x21, 0x5803, 1}, Call{0x21, 0x5801, 0x41},
                          Call{0x21, 0x4800, 0x0020}, Call{0x21, 0x5801, 0}, Call{0x21, 0x4800, 0x0020},
                          Call{0x21, 0x2523, 0, 0, 0x1111}},
                     {}, {});
    ASSERT_EQ(r.run.failure, "");
    EXPECT_EQ(r.run.exitCode, 0);
    // Makes sure that the first block really is an upper one; otherwise the loop below would prove
    // nothing about upper memory.
    EXPECT_GE(r.results[3].ax, 0xA000);
    for (const McbInfo& m : pc.McbChain())
        EXPECT_NE(m.owner, r.run.psp) << std::hex << m.segment;
    // The Ctrl-C vector comes back from the PSP.
    EXPECT_NE(pc.Vector(0x23).offset, 0x1111);
}

TEST(PcsimDos, UnknownFunctionSetsCarryWithAxOneAndIsLogged)
{
    Pc pc;
    Ran r = RunCalls(pc, {Call{0x21, 0x7F00}});
    EXPECT_TRUE(r.results[0].Carry());
    EXPECT_EQ(r.results[0].ax, 1);
    bool logged = false;
    // The entry is searched for anywhere in the log, so other messages do not matter.
    for (const std::string& l : pc.Log())
        logged |= l.find("AX=7F00") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(PcsimDos, SecondRunStartsOnAFreshLine)
{
    Pc pc;
    // The first program leaves the cursor behind its 'a', in column 1, and the output of the
    // second has to start on the next row.
    RunCalls(pc, {Call{0x21, 0x0200, 0, 0, 'a'}});
    RunCalls(pc, {Call{0x21, 0x0200, 0, 0, 'b'}});
    EXPECT_EQ(pc.ScreenText(), "a\nb");
}
