// Copies of the resident image in a machine: one the real program installed and how the
// machine looked before, one a test placed by hand, and the image bytes a run may write in them.
#include "kit/copies.h"

#include "kit/memory.h"
#include "kit/texts.h"

#include <gtest/gtest.h>

namespace lunivar {

using pcsim::FarPtr;

// Sets up and inspects resident copies for tests. One path runs the real program and derives the
// copy's block from the vectors it left; the other writes a ready image into memory, with or
// without pointing vectors at it. The write-set helpers turn image offsets into linear addresses,
// so a test can compare them with the writes a run made. The countdown helper reads a hand-placed
// copy's fields after each tick. Vectors must be captured before anything redirects them, since
// they are the state to restore or chain to.
Copy Install(pcsim::Pc& pc, const std::string& tail, const pcsim::RunOptions& options)
{
    Copy c;
    c.keyboardBefore = pc.Vector(0x09);
    c.timerBefore = pc.Vector(0x1C);
    c.mouseBefore = pc.Vector(0x74);
    c.chainBefore = pc.McbChain();
    c.run = pc.Run(tail, options);
    FarPtr keyboard = pc.Vector(0x09);
    FarPtr timer = pc.Vector(0x1C);
    EXPECT_EQ(c.run.exitCode, 0) << tail << ": " << c.run.failure << Text(c.run);
    EXPECT_EQ(keyboard.offset, Image::KeyboardHandler) << tail;
    EXPECT_EQ(timer.offset, Image::TimerHandler) << tail;
    EXPECT_EQ(keyboard.segment, timer.segment) << tail;
    EXPECT_EQ(pc.Vector(0x74), (FarPtr{keyboard.segment, Image::MouseHandler})) << tail;
    c.block = uint16_t(keyboard.segment - HeaderParagraphs);
    return c;
}

std::vector<pcsim::StrayWrite> ProgramWrites(const pcsim::Pc& pc, const Copy& copy)
{
    std::vector<pcsim::StrayWrite> writes;
    // Sorted by the segment of the code that wrote, not by the address written.
    for (const pcsim::StrayWrite& w : pc.StrayWrites())
        if (w.by.segment != copy.imageSegment())
            writes.push_back(w);
    return writes;
}

std::set<uint32_t> CopyFields(const Copy& copy, std::initializer_list<uint16_t> offsets, uint16_t width)
{
    std::set<uint32_t> out;
    // With width 2, offsets {4, 10} give bytes 4, 5, 10 and 11 of the image; overlapping ranges
    // merge in the set.
    for (uint16_t o : offsets)
        for (uint16_t i = 0; i < width; ++i)
            out.insert(Linear(copy.imageSegment(), uint16_t(o + i)));
    return out;
}

std::set<uint32_t> WakeFields(const Copy& copy)
{
    // The width applies to a whole list, so word fields and byte fields need separate calls.
    return Union(CopyFields(copy, {Image::IdleTicks, Image::DisplayOffMark}, 2),
                 CopyFields(copy, {Image::KeyActivity, Image::WarningPhase}));
}

std::set<uint32_t> WipedBytes(const Copy& copy)
{
    std::set<uint32_t> out;
    for (uint16_t j = Image::FieldsEnd; j < Image::FieldsEnd + MatchThreshold; ++j)
        out.insert(Linear(copy.imageSegment(), j));
    return out;
}

PlacedCopy::PlacedCopy(pcsim::Pc& pc, uint16_t segment, const Settings& settings) : pc_(pc), segment_(segment)
{
    // Read before the vectors are redirected below; read afterwards, they would make the copy's
    // slots point back at its own handlers.
    previousKeyboard_ = pc.Vector(0x09);
    previousTimer_ = pc.Vector(0x1C);
    previousMouse_ = pc.Vector(0x74);
    pc.Write(segment, 0, ExpectedImage(settings, previousKeyboard_, previousTimer_, previousMouse_));
    pc.SetVector(0x09, {segment, Image::KeyboardHandler});
    pc.SetVector(0x1C, {segment, Image::TimerHandler});
    pc.SetVector(0x74, {segment, Image::MouseHandler});
}

void PutTemplateCopy(pcsim::Pc& pc, uint16_t owner)
{
    // The image starts HeaderParagraphs * 16 bytes into the block, where Copy::imageSegment()
    // expects it; no vector is changed.
    pc.Write(owner, HeaderParagraphs * 16, ExpectedImage(Settings{}, pc.Vector(0x09), pc.Vector(0x1C), pc.Vector(0x74)));
}

Countdown RunCountdown(pcsim::Pc& pc, const PlacedCopy& copy, int maxTicks)
{
    Countdown result;
    // Baseline, so tones from before the call are not counted.
    size_t tones = pc.Tones().size();
    uint8_t phase = copy.WarningPhase();
    for (int tick = 1; tick <= maxTicks; ++tick) {
        pc.Tick();
        if (pc.Tones().size() != tones) {
            tones = pc.Tones().size();
            result.tones.push_back(copy.IdleTicks());
        }
        if (copy.WarningPhase() != phase) {
            phase = copy.WarningPhase();
            result.slots.push_back(copy.IdleTicks());
        }
        // Tested last, so a tone or phase change on the switch-off tick is still recorded.
        if (pc.Monitor() != pcsim::Dpms::On) {
            result.offAtTick = tick;
            result.idleAtOff = copy.IdleTicks();
            break;
        }
    }
    return result;
}

}  // namespace lunivar
