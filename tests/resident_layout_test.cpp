// The resident image's layout: the C++ view against the linked program's symbols, the template in
// LUNIVAR.EXE, and which bytes a live copy may change.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "fixture.h"

using namespace lunivar;

namespace {

struct Named {
    const char* name;
    uint16_t offset;
};

// The fields, which image.h writes by hand, and the end that sizes the block; the code labels
// come from the assembled symbols already.
const Named HeaderOffsets[] = {
    {"HotkeyMask", Image::HotkeyMask},
    {"TimeoutTicks", Image::TimeoutTicks},
    {"NoBeep", Image::NoBeep},
    {"Active", Image::Active},
    {"IdleTicks", Image::IdleTicks},
    {"KeyActivity", Image::KeyActivity},
    {"DisplayOffMark", Image::DisplayOffMark},
    {"WarningPhase", Image::WarningPhase},
    {"SavedSpeakerPort", Image::SavedSpeakerPort},
    {"HotkeyHold", Image::HotkeyHold},
    {"HandlerTable", Image::HandlerTable},
    {"ImageSize", ImageSize},
};

// Offsets at which a live copy may differ from the template: the fields, the three far-jump
// operands, the three save bytes and the last key byte.
std::set<uint16_t> VariableOffsets()
{
    std::set<uint16_t> offsets;
    for (uint16_t i = 0; i < Image::FieldsEnd; ++i)
        offsets.insert(i);
    for (uint16_t i = 0; i < 4; ++i) {
        offsets.insert(uint16_t(Image::OldKeyboardVector + i));
        offsets.insert(uint16_t(Image::OldTimerVector + i));
        offsets.insert(uint16_t(Image::OldMouseVector + i));
    }
    for (uint16_t i : {Image::SavedOverflow, Image::SavedRetraceStart, Image::SavedRetraceEnd,
                       Image::LastKeyByte})
        offsets.insert(i);
    return offsets;
}

}  // namespace

TEST(ResidentLayout, HeaderAgreesWithTheAssembledImage)
{
    std::map<std::string, uint32_t> symbols;
    for (const Symbol& s : AssembledSymbols())
        symbols[s.name] = s.address;
    ASSERT_FALSE(symbols.empty()) << "no symbols in " << LUNIVAR_SYMBOLS;
    ASSERT_EQ(symbols.count("ResidentImage"), 1u);
    EXPECT_EQ(symbols["ResidentImage"], 0u) << "the image must start the program's segment";
    for (const Named& n : HeaderOffsets) {
        ASSERT_EQ(symbols.count(n.name), 1u) << n.name << " is not in " << LUNIVAR_SYMBOLS;
        EXPECT_EQ(symbols[n.name], n.offset) << n.name;
    }
}

TEST(ResidentLayout, SizesLeaveTheBlockAt32Paragraphs)
{
    EXPECT_GE(ImageSize, 417);
    EXPECT_LE(ImageSize, 432);
    EXPECT_EQ(ImageSize, Image::HandlerTable + 1);
    // Each save byte lies behind its CRTC index, so that one word load is the OUT DX, AX.
    EXPECT_EQ(Image::OverflowWrite + 1, Image::SavedOverflow);
    EXPECT_EQ(Image::RetraceStartWrite + 1, Image::SavedRetraceStart);
    EXPECT_EQ(Image::RetraceEndWrite + 1, Image::SavedRetraceEnd);
    EXPECT_EQ(Image::LastKeyByte + 1, Image::HandlerTable) << "directly behind the save bytes";
    EXPECT_EQ(HeaderParagraphs * 16 + ImageSize, 80 + ImageSize);
    EXPECT_LE(HeaderParagraphs * 16 + ImageSize, BlockParagraphs * 16);
    EXPECT_EQ(BlockParagraphs, 32);
    EXPECT_EQ(HeaderParagraphs * 16 + Image::Active, 0x55) << "later runs write Active there";
}

TEST(ResidentLayout, TemplateHoldsTheDefaults)
{
    std::vector<uint8_t> module = LoadModule();
    ASSERT_GE(module.size(), size_t(Image::HandlerTable + 12));

    EXPECT_EQ(WordAt(module, Image::HotkeyMask), 0x00FF);
    EXPECT_EQ(WordAt(module, Image::TimeoutTicks), 1092);
    EXPECT_EQ(module[Image::NoBeep], 0);
    EXPECT_EQ(module[Image::Active], 1);
    for (uint16_t i = Image::IdleTicks; i < Image::FieldsEnd; ++i)
        EXPECT_EQ(module[i], 0) << "runtime field byte at " << i;
    for (uint16_t i : {Image::SavedOverflow, Image::SavedRetraceStart, Image::SavedRetraceEnd,
                       Image::LastKeyByte})
        EXPECT_EQ(module[i], 0) << "save byte at " << i;
    EXPECT_EQ(module[Image::OverflowWrite], 0x07);
    EXPECT_EQ(module[Image::RetraceStartWrite], 0x10);
    EXPECT_EQ(module[Image::RetraceEndWrite], 0x11);

    // The handlers end in a direct far jump whose operand is the slot behind the opcode.
    EXPECT_EQ(module[Image::KeyboardJump], 0xEA);
    EXPECT_EQ(Image::KeyboardJump + 1, Image::OldKeyboardVector);
    EXPECT_EQ(module[Image::TimerJump], 0xEA);
    EXPECT_EQ(Image::TimerJump + 1, Image::OldTimerVector);
    EXPECT_EQ(module[Image::MouseJump], 0xEA);
    EXPECT_EQ(Image::MouseJump + 1, Image::OldMouseVector);
    for (uint16_t i = 0; i < 4; ++i) {
        EXPECT_EQ(module[Image::OldKeyboardVector + i], 0);
        EXPECT_EQ(module[Image::OldTimerVector + i], 0);
        EXPECT_EQ(module[Image::OldMouseVector + i], 0);
    }
    // The hotkey's hold is the one that image.h names for the runs that hand the display over:
    // mov byte [HotkeyHold], HoldTicks, with DS at the image.
    const std::vector<uint8_t> hold = {0xC6, 0x06, uint8_t(Image::HotkeyHold), 0x00, Image::HoldTicks};
    EXPECT_NE(std::search(module.begin() + Image::KeyboardHandler, module.begin() + Image::KeyboardJump,
                          hold.begin(), hold.end()),
              module.begin() + Image::KeyboardJump);
    // The mouse handler is one instruction and the jump: inc byte cs:[KeyActivity].
    EXPECT_EQ(Image::MouseHandler + 5, Image::MouseJump);
    const std::vector<uint8_t> count = {0x2E, 0xFE, 0x06, uint8_t(Image::KeyActivity), 0x00};
    EXPECT_EQ(std::vector<uint8_t>(module.begin() + Image::MouseHandler, module.begin() + Image::MouseJump), count);

    EXPECT_EQ(WordAt(module, Image::HandlerTable + 0), Image::KeyboardHandler);
    EXPECT_EQ(WordAt(module, Image::HandlerTable + 2), Image::TimerHandler);
    EXPECT_EQ(WordAt(module, Image::HandlerTable + 4), Image::OldKeyboardVector);
    EXPECT_EQ(WordAt(module, Image::HandlerTable + 6), Image::OldTimerVector);
    EXPECT_EQ(WordAt(module, Image::HandlerTable + 8), Image::MouseHandler);
    EXPECT_EQ(WordAt(module, Image::HandlerTable + 10), Image::OldMouseVector);
}

// Everything a copy goes through, then the comparison that a later run makes.
TEST(ResidentLayout, LiveCopyDiffersOnlyInItsVariableBytes)
{
    pcsim::Pc pc;
    pc.SetCrtc(0x07, 0x1F);
    pc.SetCrtc(0x10, 0x9C);
    pc.SetCrtc(0x11, 0x8E);
    PlacedCopy copy(pc, SegmentA, {190, 0x0102, 0});
    Countdown warned = RunCountdown(pc, copy, 400);
    ASSERT_EQ(warned.offAtTick, 190);
    pc.Key({Scan::A, Scan::A | Scan::Release});
    pc.Tick();
    ASSERT_EQ(pc.Monitor(), pcsim::Dpms::On);
    pc.Key({Scan::LeftCtrl, Scan::LeftShift, Scan::LeftShift});   // the hotkey
    pc.Tick();
    ASSERT_EQ(pc.Monitor(), pcsim::Dpms::Suspend);

    std::vector<uint8_t> live = copy.Bytes();
    std::vector<uint8_t> original = Template();
    std::set<uint16_t> variable = VariableOffsets();
    ASSERT_EQ(variable.size(), size_t(VariableImageBytes));
    for (uint16_t i = 0; i < ImageSize; ++i)
        EXPECT_EQ(IsVariableImageByte(i), variable.count(i) == 1) << "image byte " << i;
    int differing = 0;
    for (uint16_t i = 0; i < ImageSize; ++i) {
        if (live[i] == original[i])
            continue;
        ++differing;
        EXPECT_EQ(variable.count(i), 1u) << "constant byte " << i << " changed in the copy";
    }
    EXPECT_GT(differing, 10) << "the scenario should have changed slots, fields and save bytes";
    EXPECT_LT(differing, MatchThreshold);
    EXPECT_EQ(live[ImageSize - 1], uint8_t(Image::KeyboardHandler)) << "the first byte of HandlerTable";
}
