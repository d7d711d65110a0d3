// The documentation's pictures: drawn as a VGA draws its text screen, and the committed copies
// in doc/ are what the build makes from today's LUNIVAR.EXE.
#include "pictures/pictures.h"

#include "kit/programs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace pcsim;
using namespace pictures;

namespace {

Font VgaFont()
{
    Font font;
    std::string error;
    EXPECT_TRUE(LoadFont(DefaultFontPath, font, error)) << error;
    return font;
}

std::vector<uint32_t> Colours(const Picture& p)
{
    std::vector<uint32_t> rgb;
    for (uint8_t i : p.pixels)
        rgb.push_back(VgaColour(i));
    return rgb;
}

// The colour indices inside one character cell (9x16) of a rendered 80x25 screen.
std::vector<int> CellColours(const Picture& p, int row, int col)
{
    std::vector<int> seen(16, 0);
    for (int y = row * 16; y < row * 16 + 16; ++y)
        for (int x = col * 9; x < col * 9 + 9; ++x)
            ++seen[p.At(x, y)];
    return seen;
}

}  // namespace

TEST(Pictures, CommittedScreensAreTheBuildsPixelForPixel)
{
    Font font = VgaFont();
    struct {
        const char* file;
        Picture picture;
    } cases[] = {{"help.png", HelpScreen(font)}, {"install.png", InstallScreen(font)}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(c.picture.width, 720);
        EXPECT_EQ(c.picture.height, 400);
        int width = 0, height = 0;
        std::vector<uint32_t> committed;
        std::string error;
        ASSERT_TRUE(ReadPng(std::string(LUNIVAR_DOC) + "/" + c.file, width, height, committed, error)) << error;
        EXPECT_EQ(width, 720);
        EXPECT_EQ(height, 400);
        EXPECT_TRUE(committed == Colours(c.picture)) << "doc/" << c.file << " is not what the build makes: run make pictures";
    }
}

TEST(Pictures, CommittedTimelineIsTheBuilds)
{
    std::ifstream in(std::string(LUNIVAR_DOC) + "/timeline.svg", std::ios::binary);
    std::stringstream committed;
    committed << in.rdbuf();
    std::string svg, error;
    ASSERT_TRUE(TimelineSvg(svg, error)) << error;
    EXPECT_EQ(committed.str(), svg) << "doc/timeline.svg is not what the build makes: run make pictures";
}

// A copy that does not do its job ends the timeline with what went wrong: no hang with the
// memory growing until ctest's timeout.
TEST(Pictures, TimelineOfAFaultyCopyEndsWithAMessage)
{
    const struct {
        const char* name;
        const char* source;
        const char* error;
    } cases[] = {
        {"EXITS.COM", "mov ax, 4C05h\nint 21h", "LUNIVAR t30s did not stay resident (exit code 5)"},
        {"IDLE.COM", "mov dx, 10h\nmov ax, 3100h\nint 21h", "LUNIVAR t30s: the monitor still on 60 s after the installation"},
        // The syncs disabled (CRTC 17h bit 7) at once and never again enabled.
        {"DARK.COM", "mov dx, 3D4h\nmov al, 17h\nout dx, al\ninc dx\nin al, dx\nand al, 7Fh\nout dx, al\n"
                     "mov dx, 10h\nmov ax, 3100h\nint 21h",
         "LUNIVAR t30s: the monitor still dark a second after a key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string svg, error;
        EXPECT_FALSE(TimelineSvg(svg, error, lunivar::Assemble(c.name, std::string("org 100h\n") + c.source)));
        EXPECT_EQ(error, c.error);
    }
}

TEST(Pictures, ProductNameIsHighIntensityAndTheRestNormal)
{
    Picture help = HelpScreen(VgaFont());
    // Row 0 holds the typed command, row 1 the banner's empty line, row 2 "LUNIVAR, screen ...".
    for (int col = 0; col < 7; ++col) {
        std::vector<int> seen = CellColours(help, 2, col);
        EXPECT_GT(seen[15], 0) << "column " << col;
        EXPECT_EQ(seen[7], 0) << "column " << col;
    }
    std::vector<int> seen = CellColours(help, 2, 9);  // the c of "screen"
    EXPECT_GT(seen[7], 0);
    EXPECT_EQ(seen[15], 0);
}

TEST(Pictures, NinthColumnJoinsOnlyLineDrawingCharacters)
{
    Font font = VgaFont();
    Pc pc;
    pc.ConsoleWrite("\xC4\xC4\r\n==\r\n");  // a horizontal line, then two letters with bars at the same height
    Picture p = RenderScreen(pc, font, false);
    bool lineJoins = false, letterJoins = false;
    for (int y = 0; y < 16; ++y) {
        lineJoins |= p.At(8, y) == 7 && p.At(7, y) == 7;
        letterJoins |= p.At(8, 16 + y) == 7;
    }
    EXPECT_TRUE(lineJoins);
    EXPECT_FALSE(letterJoins);
}

TEST(Pictures, CodePageTableAgreesWithTheVgaFontsOwnOrder)
{
    // The VGA font is in code page 437 order; going through its Unicode table must land there.
    Font font = VgaFont();
    ASSERT_EQ(font.glyphOfByte.size(), 256u);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(font.glyphOfByte[size_t(b)], b) << "byte " << b;
}

TEST(Pictures, MissingFontNamesThePackageToInstall)
{
    Font font;
    std::string error;
    EXPECT_FALSE(LoadFont("/nonexistent/default8x16.psf.gz", font, error));
    EXPECT_NE(error.find("console-data"), std::string::npos) << error;
    std::string dir = testing::TempDir();
    EXPECT_FALSE(MakePictures(dir, "/nonexistent/default8x16.psf.gz", error));
    EXPECT_NE(error.find("console-data"), std::string::npos) << error;
    EXPECT_FALSE(std::ifstream(dir + "/help.png").good());
}
