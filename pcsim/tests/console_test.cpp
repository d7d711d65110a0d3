// The simulated PC's text console: INT 10h, the screen observers and the BIOS data area.
#include "pcsim/pc.h"
#include "pcsim/tests/testprogs.h"

#include <gtest/gtest.h>

using namespace pcsim;
using namespace pcsim::testprogs;

namespace {

// Runs the calls as one program and returns one Result for each, in the same order, so r[i]
// answers calls[i]. The results are read from the ended program's PSP segment, so this has to
// happen before the next run.
std::vector<Result> Video(Pc& pc, const std::vector<Call>& calls)
{
    RunResult r = pc.Run("", CallsProgram(calls));
    EXPECT_EQ(r.failure, "");
    return CallResults(pc, r.psp, calls.size());
}

// AH holds function 0Eh and AL the character: 'a' gives 0E61h. The cast to uint8_t keeps a
// character above 7Fh from being sign-extended into AH.
Call Teletype(char c) { return Call{0x10, uint16_t(0x0E00 | uint8_t(c))}; }

}  // namespace

TEST(PcsimConsole, StartsWithTheProfilesCursorColumnAndAttribute)
{
    Profile p;
    // The profile counts columns from 1 and CursorCol() from 0, so 9 here is 8 below.
    p.cursorColumn = 9;
    p.screenAttribute = 0x9E;
    Pc pc(p);
    EXPECT_EQ(pc.CursorRow(), 0);
    EXPECT_EQ(pc.CursorCol(), 8);
    EXPECT_EQ(pc.ScreenAttr(0, 8), 0x9E);
    EXPECT_EQ(pc.ScreenAttr(24, 79), 0x9E);
    std::vector<Result> r = Video(pc, {Call{0x10, 0x0300}, Call{0x10, 0x0800}});
    // Function 03h returns the row in DH and the column in DL.
    EXPECT_EQ(r[0].dx, 0x0008);
    // Function 08h returns the attribute in AH and the character in AL, here a blank (20h).
    EXPECT_EQ(r[1].ax, 0x9E20);
}

TEST(PcsimConsole, TeletypeHandlesBellReturnLineFeedAndBackspace)
{
    Pc pc;
    // The backspace only moves the cursor to column 1, where 'X' then replaces 'b'. The bell is
    // counted and prints nothing.
    Video(pc, {Teletype('a'), Teletype('b'), Teletype('\b'), Teletype('X'), Teletype('\a'), Teletype('\r'),
               Teletype('\n'), Teletype('c')});
    EXPECT_EQ(pc.ScreenText(), "aX\nc");
    EXPECT_EQ(pc.Bells(), 1);
    EXPECT_EQ(pc.CursorRow(), 1);
    EXPECT_EQ(pc.CursorCol(), 1);
    // The BIOS data area keeps the cursor too.
    EXPECT_EQ(pc.PeekWord(0x40, 0x50), 0x0101);
}

TEST(PcsimConsole, TeletypeScrollsAtTheBottomAndWrapsAtTheRightEdge)
{
    Pc pc;
    pc.SetCursor(24, 79);
    // 'x' fills the last cell of the screen, so the text must wrap and scroll once: 'x' moves up
    // to row 23 and 'y' starts row 24.
    Video(pc, {Teletype('x'), Teletype('y')});
    EXPECT_EQ(pc.ScreenLine(23).substr(79), "x");
    EXPECT_EQ(pc.ScreenLine(24).substr(0, 2), "y ");
    EXPECT_EQ(pc.ScreenScrolls(), 1u);
}

TEST(PcsimConsole, WriteCharacterAndAttributeLeavesTheCursor)
{
    Pc pc;
    pc.SetCursor(3, 78);
    // Four 'A's from column 78 fill two cells of row 3 and go on in columns 0 and 1 of row 4. The
    // cursor has not moved, so 'B' lands on the first 'A'.
    std::vector<Result> r = Video(pc, {Call{0x10, 0x0941, 0x001F, 4}, Call{0x10, 0x0A42, 0x0070, 1},
                                       Call{0x10, 0x0300}, Call{0x10, 0x0800}});
    EXPECT_EQ(pc.ScreenLine(3).substr(78), "BA");
    EXPECT_EQ(pc.ScreenLine(4).substr(0, 3), "AA ");
    EXPECT_EQ(pc.ScreenAttr(3, 78), 0x1F);  // 0Ah keeps the attribute
    EXPECT_EQ(pc.ScreenAttr(4, 1), 0x1F);
    EXPECT_EQ(r[2].dx, 0x034E);
    EXPECT_EQ(r[3].ax, 0x1F42);
}

TEST(PcsimConsole, ScrollWindowUpAndDownFillWithTheGivenAttribute)
{
    Pc pc;
    // AL is the number of lines, BH the fill attribute, and CX and DX the window's corners: 024Fh
    // is row 2, column 79.
    Video(pc, {Teletype('1'), Teletype('\r'), Teletype('\n'), Teletype('2'), Teletype('\r'), Teletype('\n'),
               Teletype('3'), Call{0x10, 0x0601, 0x4700, 0x0000, 0x024F}});
    EXPECT_EQ(pc.ScreenText(), "2\n3");
    EXPECT_EQ(pc.ScreenAttr(2, 0), 0x47);
    // The window reaches down to row 3, so the two lines of text move from rows 0 and 1 to rows 2
    // and 3.
    Video(pc, {Call{0x10, 0x0702, 0x1700, 0x0000, 0x034F}});
    EXPECT_EQ(pc.ScreenText(), "\n\n2\n3");
    EXPECT_EQ(pc.ScreenAttr(0, 5), 0x17);
    // A count of 0 clears the whole window, here all 25 rows.
    Video(pc, {Call{0x10, 0x0600, 0x0700, 0x0000, 0x184F}});
    EXPECT_EQ(pc.ScreenText(), "");
}

TEST(PcsimConsole, ModeQueryAndModeSetKeepTheBiosDataAreaCoherent)
{
    Pc pc;
    std::vector<Result> r = Video(pc, {Call{0x10, 0x0F00}});
    // AH is the number of columns (50h = 80) and AL the mode.
    EXPECT_EQ(r[0].ax, 0x5003);
    EXPECT_EQ(pc.PeekByte(0x40, 0x49), 3);
    EXPECT_EQ(pc.PeekWord(0x40, 0x4A), 80);
    EXPECT_EQ(pc.PeekByte(0x40, 0x84), 24);
    pc.SetCrtc(0x17, 0x23);  // a mode set reprograms the CRTC
    // The 'q' gives the mode set something to clear.
    Video(pc, {Teletype('q'), Call{0x10, 0x0003}});
    EXPECT_EQ(pc.ScreenText(), "");
    EXPECT_EQ(pc.Crtc(0x17), 0xA3);
    EXPECT_EQ(pc.Monitor(), Dpms::On);
}

struct DccCase {
    const char* name;
    bool supported;
    uint8_t active, alternate;
    uint16_t ax, bx;
};

class PcsimDisplayCombination : public ::testing::TestWithParam<DccCase> {};

TEST_P(PcsimDisplayCombination, AnswersFromTheProfile)
{
    Profile p;
    p.dccSupported = GetParam().supported;
    p.activeDisplay = GetParam().active;
    p.alternateDisplay = GetParam().alternate;
    Pc pc(p);
    // BX starts as FFFFh, so the case without the function can show that BX was left alone. Where
    // it is supported, AL becomes 1Ah, BL the active display and BH the alternate one.
    std::vector<Result> r = Video(pc, {Call{0x10, 0x1A00, 0xFFFF}});
    EXPECT_EQ(r[0].ax, GetParam().ax);
    EXPECT_EQ(r[0].bx, GetParam().bx);
}

INSTANTIATE_TEST_SUITE_P(Displays, PcsimDisplayCombination,
                         ::testing::Values(DccCase{"ColourVga", true, 0x08, 0x00, 0x1A1A, 0x0008},
                                           DccCase{"MonoVga", true, 0x07, 0x00, 0x1A1A, 0x0007},
                                           DccCase{"VgaSecond", true, 0x02, 0x08, 0x1A1A, 0x0802},
                                           DccCase{"NoFunction", false, 0x08, 0x00, 0x1A00, 0xFFFF}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PcsimConsole, MemorySizeFromInt12AndTheDataArea)
{
    Profile p;
    p.memoryKb = 512;
    Pc pc(p);
    std::vector<Result> r = Video(pc, {Call{0x12}});
    EXPECT_EQ(r[0].ax, 512);
    EXPECT_EQ(pc.PeekWord(0x40, 0x13), 512);
    // The last block's header, plus one, plus its size gives the first segment behind memory: 512
    // KB are 8000h paragraphs.
    EXPECT_EQ(pc.McbChain().back().segment + pc.McbChain().back().size + 1, 0x8000);
}
