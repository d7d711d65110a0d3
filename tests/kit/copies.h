// Copies of the resident image in a machine: one the real program installed and how the
// machine looked before, one a test placed by hand, and the image bytes a run may write in them.
#pragma once

#include "kit/template.h"
#include "pcsim/pc.h"
#include "resident/image.h"

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace lunivar {

// An installed copy: its block B (image at B + HeaderParagraphs) and the machine as the
// installation found it.
struct Copy {
    pcsim::RunResult run;
    uint16_t block = 0;
    pcsim::FarPtr keyboardBefore, timerBefore, mouseBefore;
    std::vector<pcsim::McbInfo> chainBefore;
    uint16_t imageSegment() const { return uint16_t(block + HeaderParagraphs); }
};

// Installs with this command line and finds the copy through vector 09h, which must lead to
// the copy's keyboard handler (and 1Ch to its timer handler, 74h to its mouse handler).
Copy Install(pcsim::Pc& pc, const std::string& tail, const pcsim::RunOptions& options = {});

// The writes of the last run's own code: the copy's handlers may run in between and write
// their own fields, which are theirs to write.
std::vector<pcsim::StrayWrite> ProgramWrites(const pcsim::Pc& pc, const Copy& copy);

// Image offsets of a copy as linear addresses, each with the `width` bytes from it.
std::set<uint32_t> CopyFields(const Copy& copy, std::initializer_list<uint16_t> offsets, uint16_t width = 1);

// What a control run writes when it wakes a dark copy: the off mark and the count it restarts.
std::set<uint32_t> WakeFields(const Copy& copy);

// The bytes an unload changes so that no later run takes the copy for a live one.
std::set<uint32_t> WipedBytes(const Copy& copy);

// A copy of the template placed at offset 0 of `segment`: the three slots receive the vectors
// in force, and only then do 09h, 1Ch and 74h point at the copy, as the installer does it.
class PlacedCopy {
public:
    PlacedCopy(pcsim::Pc& pc, uint16_t segment, const Settings& settings = {});

    uint16_t Segment() const { return segment_; }
    uint32_t Linear() const { return uint32_t(segment_) * 16; }
    pcsim::FarPtr PreviousKeyboard() const { return previousKeyboard_; }
    pcsim::FarPtr PreviousTimer() const { return previousTimer_; }
    pcsim::FarPtr PreviousMouse() const { return previousMouse_; }

    uint8_t Byte(uint16_t offset) const { return pc_.PeekByte(segment_, offset); }
    uint16_t Word(uint16_t offset) const { return pc_.PeekWord(segment_, offset); }
    void SetByte(uint16_t offset, uint8_t v) { pc_.PokeByte(segment_, offset, v); }
    void SetWord(uint16_t offset, uint16_t v) { pc_.PokeWord(segment_, offset, v); }
    std::vector<uint8_t> Bytes() const { return pc_.Read(segment_, 0, ImageSize); }

    uint16_t IdleTicks() const { return Word(Image::IdleTicks); }
    uint8_t KeyActivity() const { return Byte(Image::KeyActivity); }
    uint16_t DisplayOffMark() const { return Word(Image::DisplayOffMark); }
    uint8_t WarningPhase() const { return Byte(Image::WarningPhase); }
    uint8_t HotkeyHold() const { return Byte(Image::HotkeyHold); }
    void SetActive(bool on) { SetByte(Image::Active, on ? 1 : 0); }

private:
    pcsim::Pc& pc_;
    uint16_t segment_;
    pcsim::FarPtr previousKeyboard_;
    pcsim::FarPtr previousTimer_;
    pcsim::FarPtr previousMouse_;
};

// Two places that share nothing: a paragraph-aligned one and an odd one, both in memory
// that no program uses while the machine idles.
constexpr uint16_t SegmentA = 0x7000;
constexpr uint16_t SegmentB = 0x8123;

// Places an image that a control run recognises in the block at `owner`: the template with its
// defaults, both far jumps filled with the vectors in force, as an installer leaves it.
void PutTemplateCopy(pcsim::Pc& pc, uint16_t owner);

// Ticks one at a time until the monitor leaves the on state; records the copy's IdleTicks at
// each tick that started a tone and at each tick that raised WarningPhase.
struct Countdown {
    std::vector<uint16_t> tones;            // IdleTicks after the tick that started each tone
    std::vector<uint16_t> slots;            // IdleTicks after each tick that raised WarningPhase
    int offAtTick = -1;                     // 1-based tick of the switch-off, -1 if none came
    uint16_t idleAtOff = 0;
};

Countdown RunCountdown(pcsim::Pc& pc, const PlacedCopy& copy, int maxTicks);

}  // namespace lunivar
