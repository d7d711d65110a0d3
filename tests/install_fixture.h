// What the installation, control and memory tests share: machines with and without upper
// memory, an installed copy and how it must look, the control blocks, the XMS log, and two
// small helpers that a test puts into the machine (a DOS call filter and an interrupt stub).
#pragma once

#include "lunivar_fixture.h"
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
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace install {

using pcsim::FarPtr;
using pcsim::McbInfo;
using pcsim::Pc;
using pcsim::Profile;
using pcsim::RunOptions;
using pcsim::RunResult;
using pcsim::UmbBlock;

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
    if (!lunivar::AfterBanner(r.output, rest))
        return "<no banner> " + r.output + (r.failure.empty() ? "" : " <failure: " + r.failure + ">");
    return rest;
}

inline std::string Hex(uint16_t v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

// The template as the executable carries it.
inline std::vector<uint8_t> Template()
{
    std::ifstream in(LUNIVAR_EXE, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 0x20 || file[0] != 'M' || file[1] != 'Z')
        throw std::runtime_error(std::string("not an MZ executable: ") + LUNIVAR_EXE);
    size_t header = size_t(file[8] | file[9] << 8) * 16;
    if (file.size() < header + ImageSize)
        throw std::runtime_error("load module shorter than the image");
    return std::vector<uint8_t>(file.begin() + long(header), file.begin() + long(header + ImageSize));
}

inline void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint16_t v)
{
    bytes.at(offset) = uint8_t(v);
    bytes.at(offset + 1) = uint8_t(v >> 8);
}

inline void PutVector(std::vector<uint8_t>& bytes, size_t offset, FarPtr v)
{
    PutWord(bytes, offset, v.offset);
    PutWord(bytes, offset + 2, v.segment);
}

// What the parser writes into the template for a command line.
struct Settings {
    uint16_t timeoutTicks = 1092;
    uint16_t hotkeyMask = 0x00FF;
    uint8_t noBeep = 0;
};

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

inline FarPtr VectorIn(const std::vector<uint8_t>& image, uint16_t slot)
{
    return FarPtr{uint16_t(image.at(slot + 2) | image.at(slot + 3) << 8),
                  uint16_t(image.at(slot) | image.at(slot + 1) << 8)};
}

inline std::ostream& operator<<(std::ostream& os, const FarPtr& p)
{
    return os << Hex(p.segment) << ':' << Hex(p.offset);
}

// Where an installation put the copy.
enum class Place { Low, DosUpper, XmsUpper };

inline const char* Name(Place p)
{
    switch (p) {
    case Place::Low: return "low";
    case Place::DosUpper: return "DOS upper block";
    case Place::XmsUpper: return "XMS upper block";
    }
    return "?";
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

// Assembles a .COM program once per test process and returns its path; the process id keeps
// test processes that run side by side from writing each other's files.
inline std::string AssembleCom(const std::string& name, const std::string& source)
{
    // Removes what was built when the process ends.
    static struct Built : std::map<std::string, std::string> {
        ~Built()
        {
            for (const auto& entry : *this)
                std::remove(entry.second.c_str());
        }
    } built;
    auto it = built.find(name);
    if (it != built.end())
        return it->second;
    std::string stem = ::testing::TempDir() + "lunivar_" + name + "_" + std::to_string(getpid());
    std::string asmPath = stem + ".asm";
    std::string comPath = stem + ".com";
    {
        std::ofstream out(asmPath);
        out << source;
    }
    std::string command = "nasm -f bin -o '" + comPath + "' '" + asmPath + "'";
    int status = std::system(command.c_str());
    std::remove(asmPath.c_str());
    if (status != 0)
        throw std::runtime_error("nasm failed on " + name);
    built[name] = comPath;
    return comPath;
}

struct DosCall {
    uint16_t ax, bx, es, link;
};

// The filter, resident in a machine: its settings are written into its memory.
class DosFilter {
public:
    explicit DosFilter(Pc& pc) : pc_(pc)
    {
        RunOptions o;
        o.program = AssembleCom("dosfilter", DosFilterSource);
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
    FarPtr next = pc.Vector(vector);
    pc.Write(StubSegment, 0, {0xEA, uint8_t(next.offset), uint8_t(next.offset >> 8),
                              uint8_t(next.segment), uint8_t(next.segment >> 8)});
    pc.SetVector(vector, {StubSegment, 0});
}

// Makes INT 2Fh 4300h answer that no XMS driver is installed: the driver has gone.
inline void HideXmsDriver(Pc& pc)
{
    FarPtr next = pc.Vector(0x2F);
    pc.Write(StubSegment, 0, {0x3D, 0x00, 0x43,   // cmp ax, 4300h
                              0x75, 0x03,         // jne chain
                              0xB0, 0x00,         // mov al, 0
                              0xCF,               // iret
                              0xEA, uint8_t(next.offset), uint8_t(next.offset >> 8),
                              uint8_t(next.segment), uint8_t(next.segment >> 8)});
    pc.SetVector(0x2F, {StubSegment, 0});
}

// A memory control block written by a test: signature, owner, size.
inline void PutMcb(Pc& pc, uint16_t segment, char signature, uint16_t owner, uint16_t size)
{
    pc.PokeByte(segment, 0, uint8_t(signature));
    pc.PokeWord(segment, 1, owner);
    pc.PokeWord(segment, 3, size);
}

// Places an image that a control run recognises (the template with its defaults) at owner:0050h.
inline void PutTemplateCopy(Pc& pc, uint16_t owner)
{
    pc.Write(owner, HeaderParagraphs * 16, Template());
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

}  // namespace install
