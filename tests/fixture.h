// What the tests share: the program's texts and how its output is compared, the template and
// copies of it, machines with and without upper memory, an installed copy and how it must look,
// the control blocks, the XMS log, and the small programs and stubs a test puts into a machine.
#pragma once

#include "pcsim/pc.h"
#include "resident/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace lunivar {

using pcsim::FarPtr;
using pcsim::McbInfo;
using pcsim::Pc;
using pcsim::Profile;
using pcsim::RunOptions;
using pcsim::RunResult;
using pcsim::UmbBlock;

// Make and break codes of the keys the tests press.
inline const std::vector<uint8_t> EnterKey = {0x1C, 0x9C};
inline const std::vector<uint8_t> F1Key = {0x3B, 0xBB};

// The program's fixed texts as a redirected output receives them, from the files in e2e/expected/
// that the DOSBox cases compare with too.
inline std::string ExpectedText(const std::string& name)
{
    std::ifstream in(std::string(LUNIVAR_EXPECTED) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + std::string(LUNIVAR_EXPECTED) + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first `lines` lines of `text` (head) or the rest behind them.
inline std::string SplitAtLine(const std::string& text, int lines, bool head)
{
    size_t end = 0;
    for (int i = 0; i < lines; ++i)
        end = text.find("\r\n", end) + 2;
    return head ? text.substr(0, end) : text.substr(end);
}

// The banner's first two lines; the maker's notice line follows them.
inline const std::string BannerHead = SplitAtLine(ExpectedText("banner.txt"), 2, true);

inline const std::string Prompt = "press any key to continue";
// Both help pages as they reach a redirected output: the prompt's line is ended by the CR that
// clears it on the screen and then by the line end.
inline const std::string RedirectedHelp = ExpectedText("help.txt");
inline const std::string HelpPage1 = RedirectedHelp.substr(0, RedirectedHelp.find(Prompt));
inline const std::string HelpPage2 = RedirectedHelp.substr(HelpPage1.size() + Prompt.size() + 3);

// The introduction after its two contact lines, which are the maker's own.
inline const std::string IntroductionBody = SplitAtLine(ExpectedText("introduction.txt"), 2, false);

// The whole introduction, the maker's two contact lines taken as they come.
inline const std::string Introduction = "    {LINE}\r\n    {LINE}\r\n" + IntroductionBody;

inline const std::string NotInstalled =
    "Parameter-Change not possible because Programm is not installed\r\n";

// One argument error: an empty line, the text with the offending part, BEL, line end.
inline std::string IllegalTime(const std::string& rest)
{
    return "\r\nillegal time specified: " + rest + "\a\r\n";
}
inline std::string UnknownHotkey(const std::string& letter)
{
    return "\r\nunknown hotkey code " + letter + "\a\r\n";
}
inline std::string UnknownOption(const std::string& argument)
{
    return "\r\nunknown option: " + argument + "\a\r\n";
}

// A low installation without upper-memory wishes: announcement, short-time warning, last line.
inline std::string LowInstall(const std::string& amount)
{
    std::string unit = amount.substr(amount.find(' ') + 1);
    uint32_t number = uint32_t(std::stoul(amount));
    uint32_t seconds = unit == "seconds" ? number : number * 60;
    std::string text = "\r\nPower Saving will be activated after " + amount + " with no keypress\r\n";
    if (seconds < 300)
        text += "Warning: this time is way to short for normal use!\a\r\n";
    return text + "Installing Lunivar resident in memory using 512 Bytes\r\n";
}

// A run-time error line; "????" stands for the four hexadecimal digits of the place.
inline std::string RuntimeError(int code)
{
    return "Runtime error " + std::to_string(code) + " at 0000:????\r\n";
}

// Splits a run's output after the banner; false when the banner is not there as it should be.
inline bool AfterBanner(const std::string& output, std::string& rest, std::string* notice = nullptr)
{
    if (output.compare(0, BannerHead.size(), BannerHead) != 0)
        return false;
    size_t end = output.find("\r\n", BannerHead.size());
    if (end == std::string::npos || end == BannerHead.size())
        return false;
    std::string line = output.substr(BannerHead.size(), end - BannerHead.size());
    for (unsigned char c : line)
        if (c < 0x20)
            return false;
    if (notice)
        *notice = line;
    rest = output.substr(end + 2);
    return true;
}

// Compares exactly, except that each "????" of the expectation matches four hexadecimal digits
// (the places found are returned in order) and each "{LINE}" one line of text of any content.
inline ::testing::AssertionResult OutputIs(const std::string& actual, const std::string& expected,
                                           std::vector<uint16_t>* places = nullptr)
{
    std::string pattern;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected.compare(i, 4, "????") == 0) {
            pattern += "([0-9A-F]{4})";
            i += 3;
            continue;
        }
        if (expected.compare(i, 6, "{LINE}") == 0) {
            pattern += "(?:[^\\r\\n]+)";
            i += 5;
            continue;
        }
        char c = expected[i];
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    std::smatch m;
    if (!std::regex_match(actual, m, std::regex(pattern)))
        return ::testing::AssertionFailure() << "output\n  " << ::testing::PrintToString(actual)
                                             << "\nexpected\n  " << ::testing::PrintToString(expected);
    if (places)
        for (size_t g = 1; g < m.size(); ++g)
            places->push_back(uint16_t(std::stoul(m[g].str(), nullptr, 16)));
    return ::testing::AssertionSuccess();
}

// The three fields that the argument parser writes into the template, as a test expects them
// or reads them back from an image in memory.
struct Settings {
    uint16_t timeoutTicks = 1092;
    uint16_t hotkeyMask = 0x00FF;
    uint8_t noBeep = 0;
    bool operator==(const Settings& o) const
    {
        return hotkeyMask == o.hotkeyMask && timeoutTicks == o.timeoutTicks && noBeep == o.noBeep;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Settings& f)
{
    char text[64];
    std::snprintf(text, sizeof text, "{HotkeyMask %04Xh, TimeoutTicks %u, NoBeep %u}", f.hotkeyMask,
                  f.timeoutTicks, f.noBeep);
    return os << text;
}

inline Settings ReadSettings(const Pc& pc, uint16_t imageSegment)
{
    Settings f;
    f.hotkeyMask = pc.PeekWord(imageSegment, Image::HotkeyMask);
    f.timeoutTicks = pc.PeekWord(imageSegment, Image::TimeoutTicks);
    f.noBeep = pc.PeekByte(imageSegment, Image::NoBeep);
    return f;
}

// The program's own template sits at offset 0 of its segment, PSP + 10h. A run that installed
// has copied it (a low install overwrites the template's head on the way), so the fields are
// read where vector 09h now points: the live copy.
inline Settings SettingsAfterRun(const Pc& pc, const RunResult& r, const FarPtr& keyboardBefore)
{
    FarPtr keyboard = pc.Vector(0x09);
    if (!(keyboard == keyboardBefore))
        return ReadSettings(pc, keyboard.segment);
    return ReadSettings(pc, uint16_t(r.psp + 0x10));
}

inline bool KeyboardBufferEmpty(const Pc& pc)
{
    return pc.PeekWord(0x40, 0x1A) == pc.PeekWord(0x40, 0x1C);
}

// The linked program's symbols, from the build's nm listing: "00000063 T TimerHandler".
struct Symbol {
    uint32_t address;
    char type;
    std::string name;
};

inline std::vector<Symbol> AssembledSymbols()
{
    std::vector<Symbol> symbols;
    std::ifstream in(LUNIVAR_SYMBOLS);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            symbols.push_back(Symbol{uint32_t(std::stoul(address, nullptr, 16)), type[0], name});
    }
    return symbols;
}

// The function of the linked module that holds `offset`.
inline std::string FunctionAt(uint16_t offset)
{
    std::string best;
    uint32_t bestAddress = 0;
    for (const Symbol& s : AssembledSymbols())
        if ((s.type == 'T' || s.type == 't') && s.address <= offset && s.address >= bestAddress) {
            bestAddress = s.address;
            best = s.name;
        }
    return best;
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
    if (file.size() < header + ImageSize)
        throw std::runtime_error("load module shorter than the image: " + exe);
    return std::vector<uint8_t>(file.begin() + long(header), file.end());
}

// The template as the executable carries it: what the program copies, its first ImageSize bytes.
inline std::vector<uint8_t> Template()
{
    std::vector<uint8_t> module = LoadModule();
    return std::vector<uint8_t>(module.begin(), module.begin() + ImageSize);
}

inline uint16_t WordAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    return uint16_t(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

inline void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint16_t v)
{
    bytes.at(offset) = uint8_t(v);
    bytes.at(offset + 1) = uint8_t(v >> 8);
}

// A far pointer as a vector slot holds it: offset word, then segment word.
inline void PutVector(std::vector<uint8_t>& bytes, size_t offset, FarPtr v)
{
    PutWord(bytes, offset, v.offset);
    PutWord(bytes, offset + 2, v.segment);
}

inline FarPtr VectorIn(const std::vector<uint8_t>& image, uint16_t slot)
{
    return FarPtr{WordAt(image, slot + 2), WordAt(image, slot)};
}

// The image as a fresh copy must hold it: the template with the parsed settings and the two
// vectors that were in force when it was installed; every runtime field at its default.
inline std::vector<uint8_t> ExpectedImage(const Settings& s, FarPtr keyboard, FarPtr timer)
{
    std::vector<uint8_t> image = Template();
    PutWord(image, Image::TimeoutTicks, s.timeoutTicks);
    PutWord(image, Image::HotkeyMask, s.hotkeyMask);
    image[Image::NoBeep] = s.noBeep;
    PutVector(image, Image::OldKeyboardVector, keyboard);
    PutVector(image, Image::OldTimerVector, timer);
    return image;
}

// The five bytes of a direct far jump to `to`.
inline std::vector<uint8_t> FarJump(FarPtr to)
{
    return {0xEA, uint8_t(to.offset), uint8_t(to.offset >> 8), uint8_t(to.segment), uint8_t(to.segment >> 8)};
}

// Assembles a small flat binary for a test (a .COM program, or code to place in memory) with
// NASM, once per source and test process, and returns its path; the files go when the process
// ends, and the process id keeps test processes that run side by side apart.
inline std::string Assemble(const std::string& fileName, const std::string& source)
{
    static struct Built : std::map<std::string, std::string> {
        ~Built()
        {
            for (const auto& entry : *this)
                std::remove(entry.second.c_str());
        }
    } built;
    auto it = built.find(source);
    if (it != built.end())
        return it->second;
    std::string stem = ::testing::TempDir() + "lunivar_" + std::to_string(getpid()) + "_" +
                       std::to_string(built.size()) + "_";
    std::string asmPath = stem + "source.asm";
    std::string outPath = stem + fileName;
    std::ofstream(asmPath) << source;
    std::string command = "nasm -f bin -o '" + outPath + "' '" + asmPath + "'";
    int status = std::system(command.c_str());
    std::remove(asmPath.c_str());
    if (status != 0)
        throw std::runtime_error("cannot assemble " + fileName + ": " + command);
    built[source] = outPath;
    return outPath;
}

// Writes one byte to a port from a program, for state that only code can set (the CRTC
// index, the bits of port 61h).
inline void SetPort(Pc& pc, uint16_t port, uint8_t value)
{
    char source[96];
    std::snprintf(source, sizeof source, "org 100h\nmov dx, %u\nmov al, %u\nout dx, al\nint 20h\n",
                  unsigned(port), unsigned(value));
    RunOptions setter;
    setter.program = Assemble("SETPORT.COM", source);
    if (pc.Run("", setter).exitCode != 0)
        throw std::runtime_error("the port setter did not end normally");
}

// A copy of the template placed at offset 0 of `segment`: the two slots receive the vectors
// in force, and only then do 09h and 1Ch point at the copy, as the installer does it.
class PlacedCopy {
public:
    PlacedCopy(Pc& pc, uint16_t segment, const Settings& settings = {})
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
    FarPtr PreviousKeyboard() const { return previousKeyboard_; }
    FarPtr PreviousTimer() const { return previousTimer_; }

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
    Pc& pc_;
    uint16_t segment_;
    FarPtr previousKeyboard_;
    FarPtr previousTimer_;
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
    PassCounter(Pc& pc, uint8_t vector, uint16_t segment = SpySegment)
        : pc_(pc), segment_(segment)
    {
        std::vector<uint8_t> code = {
            0x00, 0x00,                          // the count
            0x2E, 0xFE, 0x06, 0x00, 0x00};       // inc byte [cs:0000]
        std::vector<uint8_t> jump = FarJump(pc.Vector(vector));
        code.insert(code.end(), jump.begin(), jump.end());
        pc.Write(segment, 0, code);
        pc.SetVector(vector, {segment, 2});
    }
    int Count() const { return pc_.PeekByte(segment_, 0); }

private:
    Pc& pc_;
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
constexpr uint8_t Enter = 0x1C;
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

inline Countdown RunCountdown(Pc& pc, const PlacedCopy& copy, int maxTicks)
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

// Machines. Every field that decides where a block can come from is set here, so a test does
// not depend on what a named profile happens to hold.

// MS-DOS 6.22 with neither an XMS driver nor upper memory.
inline Profile PlainPc()
{
    Profile p;
    p.xms = pcsim::XmsConfig{};
    p.dosUmb = false;
    p.dosUpperFree.clear();
    return p;
}

// HIMEM and EMM386 with DOS=UMB: DOS holds the upper memory, the driver has none to give (B1h).
inline Profile DosUmbPc()
{
    Profile p = Profile::Dos622();
    p.xms.present = true;
    p.xms.freeUmbs.clear();
    p.xms.dosBlocks = false;
    p.xms.umbNotImplemented = false;
    p.dosUmb = true;
    if (p.dosUpperFree.empty())
        p.dosUpperFree = {{0xD001, 0x0FFF}};
    return p;
}

// A driver that hands out raw upper memory with no control block in front; DOS knows nothing.
inline Profile XmsRawPc(const std::vector<UmbBlock>& pool)
{
    Profile p = Profile::XmsOnly();
    p.xms.present = true;
    p.xms.freeUmbs = pool;
    p.xms.dosBlocks = false;
    p.xms.umbNotImplemented = false;
    p.dosUmb = false;
    p.dosUpperFree.clear();
    return p;
}

// DOSBox: the driver's blocks are DOS blocks of the upper arena, owned by the caller.
inline Profile DosBoxPc()
{
    Profile p = Profile::DosBoxLike();
    p.xms.present = true;
    p.xms.dosBlocks = true;
    p.dosUmb = true;
    return p;
}

inline RunOptions Redirected()
{
    RunOptions o;
    o.redirect = true;
    return o;
}

// The run's output after the banner, or a text that no expectation matches.
inline std::string Text(const RunResult& r)
{
    std::string rest;
    if (!AfterBanner(r.output, rest))
        return "<no banner> " + r.output + (r.failure.empty() ? "" : " <failure: " + r.failure + ">");
    return rest;
}

inline std::string Hex(uint16_t v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

inline std::ostream& operator<<(std::ostream& os, const FarPtr& p)
{
    return os << Hex(p.segment) << ':' << Hex(p.offset);
}

// An installed copy: its block B (image at B + 5) and the machine as the installation found it.
struct Copy {
    RunResult run;
    uint16_t block = 0;
    FarPtr keyboardBefore, timerBefore;
    std::vector<McbInfo> chainBefore;
    uint16_t imageSegment() const { return uint16_t(block + HeaderParagraphs); }
};

// Installs with this command line and finds the copy through vector 09h, which must lead to
// the copy's keyboard handler (and 1Ch to its timer handler).
inline Copy Install(Pc& pc, const std::string& tail, const RunOptions& options = {})
{
    Copy c;
    c.keyboardBefore = pc.Vector(0x09);
    c.timerBefore = pc.Vector(0x1C);
    c.chainBefore = pc.McbChain();
    c.run = pc.Run(tail, options);
    FarPtr keyboard = pc.Vector(0x09);
    FarPtr timer = pc.Vector(0x1C);
    EXPECT_EQ(c.run.exitCode, 0) << tail << ": " << c.run.failure << Text(c.run);
    EXPECT_EQ(keyboard.offset, Image::KeyboardHandler) << tail;
    EXPECT_EQ(timer.offset, Image::TimerHandler) << tail;
    EXPECT_EQ(keyboard.segment, timer.segment) << tail;
    c.block = uint16_t(keyboard.segment - HeaderParagraphs);
    return c;
}

// The writes of the last run's own code: the copy's handlers may run in between and write
// their own fields, which are theirs to write.
inline std::vector<pcsim::StrayWrite> ProgramWrites(const Pc& pc, const Copy& copy)
{
    std::vector<pcsim::StrayWrite> writes;
    for (const pcsim::StrayWrite& w : pc.StrayWrites())
        if (w.by.segment != copy.imageSegment())
            writes.push_back(w);
    return writes;
}

inline const McbInfo* FindMcb(const std::vector<McbInfo>& chain, uint16_t segment)
{
    for (const McbInfo& m : chain)
        if (m.segment == segment)
            return &m;
    return nullptr;
}

// The chain with every run of adjacent free blocks taken as one, so that two chains that hold
// the same memory compare equal whether or not DOS has merged its free blocks yet.
struct Region {
    uint16_t segment, owner, size;
    std::string name;
    bool operator==(const Region& o) const
    {
        return segment == o.segment && owner == o.owner && size == o.size && name == o.name;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Region& r)
{
    return os << Hex(r.segment) << " owner " << Hex(r.owner) << " size " << Hex(r.size) << " '"
              << r.name << "'";
}

inline std::vector<Region> Regions(const std::vector<McbInfo>& chain)
{
    std::vector<Region> out;
    for (const McbInfo& m : chain) {
        if (m.owner == 0 && !out.empty() && out.back().owner == 0 &&
            uint32_t(out.back().segment) + out.back().size + 1 == m.segment) {
            out.back().size = uint16_t(out.back().size + m.size + 1);
            continue;
        }
        out.push_back(Region{m.segment, m.owner, m.size, m.owner ? m.name : std::string()});
    }
    return out;
}

// Blocks the driver granted and that were not given back, by segment, with their sizes.
inline std::map<uint16_t, uint16_t> XmsHeld(const std::vector<pcsim::XmsCall>& calls)
{
    std::map<uint16_t, uint16_t> held;
    for (const pcsim::XmsCall& c : calls) {
        if (c.function == 0x10 && c.ax == 1)
            held[c.bx] = c.dxOut;
        if (c.function == 0x11 && c.ax == 1)
            held.erase(c.dxIn);
    }
    return held;
}

inline uint32_t Paragraphs(const std::vector<UmbBlock>& pool)
{
    uint32_t total = 0;
    for (const UmbBlock& b : pool)
        total += b.paragraphs;
    return total;
}

inline uint32_t Linear(uint16_t segment, uint16_t offset) { return uint32_t(segment) * 16 + offset; }

// The control-block fields an upper installation may write in front of its block: the owner
// word and the 8-byte name.
inline std::set<uint32_t> ControlBlockFields(uint16_t block)
{
    uint16_t mcb = uint16_t(block - 1);
    std::set<uint32_t> fields = {Linear(mcb, 1), Linear(mcb, 2)};
    for (uint16_t i = 8; i < 16; ++i)
        fields.insert(Linear(mcb, i));
    return fields;
}

// Stray writes outside `allowed`, as text for a failure message (empty when there are none).
inline std::string StraysOutside(const std::vector<pcsim::StrayWrite>& strays,
                                 const std::set<uint32_t>& allowed)
{
    std::string text;
    for (const pcsim::StrayWrite& w : strays)
        if (!allowed.count(w.address)) {
            char line[64];
            std::snprintf(line, sizeof line, " %05X=%02X by %04X:%04X", unsigned(w.address), w.value,
                          w.by.segment, w.by.offset);
            text += line;
        }
    return text;
}

// A resident DOS call filter, put in front of DOS by running it as a program of its own. It
// makes one chosen call fail, can answer 52h with a chosen list-of-lists address, and logs the
// memory calls (48h, 49h, 58xxh) with the upper-memory link state at the moment of the call.
inline const char* DosFilterSource = R"(
LogMax  equ 64
        org 100h
        jmp near install
failAx      dw 0FFFFh           ; 103h: AX of the call that fails; FFFFh none
failCode    dw 1                ; 105h: AX it returns, with carry set
listOn      dw 0                ; 107h: non-zero, 52h answers listEs:listBx
listBx      dw 0                ; 109h
listEs      dw 0                ; 10Bh
old         dd 0                ; 10Dh
logCount    dw 0                ; 111h
log         times LogMax * 8 db 0   ; 113h: AX, BX, ES, link (FFFFh if 5802h failed)
%if failAx - $$ != 3 || logCount - $$ != 11h || log - $$ != 13h
  %error settings moved
%endif

filter:
        cmp ah, 48h
        je .log
        cmp ah, 49h
        je .log
        cmp ah, 58h
        jne .decide
.log:
        push ax
        push bx
        push si
        mov si, [cs:logCount]
        cmp si, LogMax
        jae .full
        inc word [cs:logCount]
        shl si, 1
        shl si, 1
        shl si, 1
        mov [cs:log + si], ax
        mov [cs:log + si + 2], bx
        mov [cs:log + si + 4], es
        mov ax, 5802h
        pushf
        call far [cs:old]
        mov ah, 0
        jnc .store
        mov ax, 0FFFFh
.store:
        mov [cs:log + si + 6], ax
.full:
        pop si
        pop bx
        pop ax
.decide:
        cmp ax, [cs:failAx]
        je .fail
        cmp ax, 5200h
        jne .chain
        cmp word [cs:listOn], 0
        je .chain
        mov bx, [cs:listBx]
        mov es, [cs:listEs]
        iret
.fail:
        mov ax, [cs:failCode]
        push bp
        mov bp, sp
        or byte [bp + 6], 1
        pop bp
        iret
.chain:
        jmp far [cs:old]
residentEnd:

install:
        mov ax, 3521h
        int 21h
        mov [old], bx
        mov [old + 2], es
        mov dx, filter
        mov ax, 2521h
        int 21h
        mov dx, (residentEnd - $$ + 100h + 15) / 16
        mov ax, 3100h
        int 21h
)";

struct DosCall {
    uint16_t ax, bx, es, link;
};

// The filter, resident in a machine: its settings are written into its memory.
class DosFilter {
public:
    explicit DosFilter(Pc& pc) : pc_(pc)
    {
        RunOptions o;
        o.program = Assemble("DOSFILT.COM", DosFilterSource);
        RunResult r = pc.Run("", o);
        EXPECT_TRUE(r.stayedResident) << r.failure;
        psp_ = r.psp;
    }
    void Fail(uint16_t ax, uint16_t code = 1)
    {
        pc_.PokeWord(psp_, 0x103, ax);
        pc_.PokeWord(psp_, 0x105, code);
    }
    void AnswerListOfLists(uint16_t es, uint16_t bx)
    {
        pc_.PokeWord(psp_, 0x109, bx);
        pc_.PokeWord(psp_, 0x10B, es);
        pc_.PokeWord(psp_, 0x107, 1);
    }
    void ClearLog() { pc_.PokeWord(psp_, 0x111, 0); }
    std::vector<DosCall> Log() const
    {
        std::vector<DosCall> calls;
        uint16_t n = pc_.PeekWord(psp_, 0x111);
        for (uint16_t i = 0; i < n && i < 64; ++i) {
            uint16_t at = uint16_t(0x113 + 8 * i);
            calls.push_back(DosCall{pc_.PeekWord(psp_, at), pc_.PeekWord(psp_, uint16_t(at + 2)),
                                    pc_.PeekWord(psp_, uint16_t(at + 4)),
                                    pc_.PeekWord(psp_, uint16_t(at + 6))});
        }
        return calls;
    }
    uint16_t Psp() const { return psp_; }

private:
    Pc& pc_;
    uint16_t psp_ = 0;
};

// A few bytes of code in the BIOS's inter-application area (0000:04F0h, 16 bytes that no BIOS
// or DOS uses), hooked on a vector the way a program loaded later would hook it.
constexpr uint16_t StubSegment = 0x004F;

// Passes every interrupt on: a foreign handler in front of the copy.
inline void HookForeign(Pc& pc, uint8_t vector)
{
    pc.Write(StubSegment, 0, FarJump(pc.Vector(vector)));
    pc.SetVector(vector, {StubSegment, 0});
}

// Makes INT 2Fh 4300h answer that no XMS driver is installed: the driver has gone.
inline void HideXmsDriver(Pc& pc)
{
    std::vector<uint8_t> code = {0x3D, 0x00, 0x43,   // cmp ax, 4300h
                                 0x75, 0x03,         // jne chain
                                 0xB0, 0x00,         // mov al, 0
                                 0xCF};              // iret
    std::vector<uint8_t> jump = FarJump(pc.Vector(0x2F));
    code.insert(code.end(), jump.begin(), jump.end());
    pc.Write(StubSegment, 0, code);
    pc.SetVector(0x2F, {StubSegment, 0});
}

// A memory control block written by a test: signature, owner, size.
inline void PutMcb(Pc& pc, uint16_t segment, char signature, uint16_t owner, uint16_t size)
{
    pc.PokeByte(segment, 0, uint8_t(signature));
    pc.PokeWord(segment, 1, owner);
    pc.PokeWord(segment, 3, size);
}

// Places an image that a control run recognises at owner:0050h: the template with its defaults,
// both far jumps filled with the vectors in force, as an installer leaves it.
inline void PutTemplateCopy(Pc& pc, uint16_t owner)
{
    pc.Write(owner, HeaderParagraphs * 16, ExpectedImage(Settings{}, pc.Vector(0x09), pc.Vector(0x1C)));
}

inline const std::string FoundLine(uint16_t segment)
{
    return "Program found in memory segment " + Hex(segment) + "\r\n";
}

inline const std::string UnloadNotInstalled = "Unload not possible because Programm is not installed\r\n";
inline const std::string Refused =
    "Unload not possible because another program has\r\n"
    "modified the interrupt vectors after Lunivar installation.\r\n";
inline const std::string Unloaded = "Program unloaded from memory\r\n";
inline const std::string NotReleased = "ERROR, Program deactivated but memory probably not released\r\n";

}  // namespace lunivar
