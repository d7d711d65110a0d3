// Puts the resident template of LUNIVAR.EXE into a simulated PC the way installation will, and
// reads the copy's fields back, for the tests and the bench of the resident handlers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "pcsim/pc.h"
#include "resident/image.h"

namespace resident {

// Assembles a small flat binary for a test (a .COM program, or code to place in memory) with
// NASM in a fresh temporary directory and returns the path of the result.
inline std::string Assemble(const std::string& fileName, const std::string& source)
{
    char dir[] = "/tmp/resident-test-XXXXXX";
    if (!mkdtemp(dir))
        throw std::runtime_error("no temporary directory");
    std::string asmPath = std::string(dir) + "/source.asm";
    std::string outPath = std::string(dir) + "/" + fileName;
    std::ofstream(asmPath) << source;
    std::string command = "nasm -f bin -o " + outPath + " " + asmPath;
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("cannot assemble " + fileName + ": " + command);
    return outPath;
}

// Writes one byte to a port from a program, for state that only code can set (the CRTC
// index, the bits of port 61h).
inline void SetPort(pcsim::Pc& pc, uint16_t port, uint8_t value)
{
    char source[96];
    std::snprintf(source, sizeof source, "org 100h\nmov dx, %u\nmov al, %u\nout dx, al\nint 20h\n",
                  unsigned(port), unsigned(value));
    pcsim::RunOptions setter;
    setter.program = Assemble("SETPORT.COM", source);
    if (pc.Run("", setter).exitCode != 0)
        throw std::runtime_error("the port setter did not end normally");
}

inline std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The load module of LUNIVAR.EXE: the bytes behind the MZ header, whose size in paragraphs
// is the word at offset 8. The image is its first part.
inline std::vector<uint8_t> LoadModule(const std::string& exe = LUNIVAR_EXE)
{
    std::vector<uint8_t> file = FileBytes(exe);
    if (file.size() < 0x20 || file[0] != 'M' || file[1] != 'Z')
        throw std::runtime_error("not an MZ executable: " + exe);
    size_t header = size_t(file[8] | file[9] << 8) * 16;
    return std::vector<uint8_t>(file.begin() + header, file.end());
}

// What the program would copy: the first ImageSize bytes of its template.
inline std::vector<uint8_t> Template()
{
    std::vector<uint8_t> module = LoadModule();
    return std::vector<uint8_t>(module.begin(), module.begin() + ImageSize);
}

inline uint16_t WordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    return uint16_t(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

// What the argument parser may have written into the template before the copy is made.
struct Settings {
    uint16_t timeoutTicks = 1092;
    uint16_t hotkeyMask = 0x00FF;
    uint8_t noBeep = 0;
};

// A copy of the template placed at offset 0 of `segment`: the two slots receive the vectors
// in force, and only then do 09h and 1Ch point at the copy, as the installer does it.
class Copy {
public:
    Copy(pcsim::Pc& pc, uint16_t segment, const Settings& settings = {})
        : pc_(pc), segment_(segment)
    {
        std::vector<uint8_t> image = Template();
        PutWord(image, Image::TimeoutTicks, settings.timeoutTicks);
        PutWord(image, Image::HotkeyMask, settings.hotkeyMask);
        image[Image::NoBeep] = settings.noBeep;
        previousKeyboard_ = pc.Vector(0x09);
        previousTimer_ = pc.Vector(0x1C);
        PutVector(image, Image::OldKeyboardVector, previousKeyboard_);
        PutVector(image, Image::OldTimerVector, previousTimer_);
        pc.Write(segment, 0, image);
        pc.SetVector(0x09, {segment, Image::KeyboardHandler});
        pc.SetVector(0x1C, {segment, Image::TimerHandler});
    }

    uint16_t Segment() const { return segment_; }
    uint32_t Linear() const { return uint32_t(segment_) * 16; }
    pcsim::FarPtr PreviousKeyboard() const { return previousKeyboard_; }
    pcsim::FarPtr PreviousTimer() const { return previousTimer_; }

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
    static void PutWord(std::vector<uint8_t>& image, uint16_t offset, uint16_t v)
    {
        image[offset] = uint8_t(v);
        image[offset + 1] = uint8_t(v >> 8);
    }
    static void PutVector(std::vector<uint8_t>& image, uint16_t offset, pcsim::FarPtr v)
    {
        PutWord(image, offset, v.offset);
        PutWord(image, uint16_t(offset + 2), v.segment);
    }

    pcsim::Pc& pc_;
    uint16_t segment_;
    pcsim::FarPtr previousKeyboard_;
    pcsim::FarPtr previousTimer_;
};

// Two places that share nothing: a paragraph-aligned one and an odd one, both in memory
// that no program uses while the machine idles.
constexpr uint16_t SegmentA = 0x7000;
constexpr uint16_t SegmentB = 0x8123;
constexpr uint16_t SpySegment = 0x6000;

// A handler put in front of the one that a vector holds: it counts the interrupts that reach
// it and jumps on. Hooked before the copy is placed, it counts what the copy passes on.
class PassCounter {
public:
    PassCounter(pcsim::Pc& pc, uint8_t vector, uint16_t segment = SpySegment)
        : pc_(pc), segment_(segment)
    {
        pcsim::FarPtr next = pc.Vector(vector);
        pc.Write(segment, 0, {
            0x00, 0x00,                          // the count
            0x2E, 0xFE, 0x06, 0x00, 0x00,        // inc byte [cs:0000]
            0xEA, uint8_t(next.offset), uint8_t(next.offset >> 8),   // jmp far next
            uint8_t(next.segment), uint8_t(next.segment >> 8)});
        pc.SetVector(vector, {segment, 2});
    }
    int Count() const { return pc_.PeekByte(segment_, 0); }

private:
    pcsim::Pc& pc_;
    uint16_t segment_;
};

// Scan codes (set 1) that the tests type.
namespace Scan {
constexpr uint8_t Release = 0x80;
constexpr uint8_t LeftCtrl = 0x1D;
constexpr uint8_t LeftShift = 0x2A;
constexpr uint8_t RightShift = 0x36;
constexpr uint8_t A = 0x1E;
constexpr uint8_t Space = 0x39;
constexpr uint8_t Extended = 0xE0;
}  // namespace Scan

// BIOS data area words that show whether the BIOS keyboard handler saw a byte.
constexpr uint16_t BiosData = 0x0040;
constexpr uint16_t KeyFlags = 0x0017;
constexpr uint16_t BufferHead = 0x001A;
constexpr uint16_t BufferTail = 0x001C;

// Ticks one at a time until the monitor leaves the on state; records the copy's IdleTicks at
// each tick that started a tone and at each tick that raised WarningPhase.
struct Countdown {
    std::vector<uint16_t> tones;            // IdleTicks after the tick that started each tone
    std::vector<uint16_t> slots;            // IdleTicks after each tick that raised WarningPhase
    int offAtTick = -1;                     // 1-based tick of the switch-off, -1 if none came
    uint16_t idleAtOff = 0;
};

inline Countdown RunCountdown(pcsim::Pc& pc, const Copy& copy, int maxTicks)
{
    Countdown result;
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
        if (pc.Monitor() != pcsim::Dpms::On) {
            result.offAtTick = tick;
            result.idleAtOff = copy.IdleTicks();
            break;
        }
    }
    return result;
}

}  // namespace resident
