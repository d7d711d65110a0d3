// Program loading and termination in the simulated DOS: COM and MZ files, the environment and
// PSP DOS builds for them, and what DOS gives back when a program ends or stays resident.
#include "pcsim/dos_process.h"

#include "pcsim/machine.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace pcsim {

// A program file as the loader sees it: an MZ image behind its header, or a COM image.
struct ProgramFile {
    std::vector<uint8_t> bytes;
    bool mz = false;
    uint32_t headerBytes = 0, imageBytes = 0;
    uint32_t minParas = 0, maxParas = 0;   // what the program needs and asks for, PSP included
    bool tooBig = false;                   // a COM image beyond one segment
    uint16_t Word(size_t off) const { return uint16_t(bytes[off] | (bytes[off + 1] << 8)); }
};

namespace {

ProgramFile Measure(std::vector<uint8_t> bytes)
{
    ProgramFile f;
    f.bytes = std::move(bytes);
    const auto& b = f.bytes;
    f.mz = b.size() >= 0x1C && ((b[0] == 'M' && b[1] == 'Z') || (b[0] == 'Z' && b[1] == 'M'));
    if (f.mz) {
        uint16_t lastPage = f.Word(2), pages = f.Word(4), headerParas = f.Word(8);
        uint16_t minAlloc = f.Word(0x0A), maxAlloc = f.Word(0x0C);
        f.headerBytes = uint32_t(headerParas) * 16;
        uint32_t total = uint32_t(pages) * 512 - (lastPage ? 512 - lastPage : 0);
        if (total > b.size())
            total = uint32_t(b.size());
        f.imageBytes = total > f.headerBytes ? total - f.headerBytes : 0;
        uint32_t imageParas = (f.imageBytes + 15) / 16;
        f.minParas = imageParas + 0x10 + minAlloc;
        f.maxParas = std::min<uint32_t>(0xFFFF, imageParas + 0x10 + maxAlloc);
    } else {
        f.imageBytes = uint32_t(b.size());
        f.tooBig = f.imageBytes > 0xFF00;
        f.minParas = (f.imageBytes + 0x100 + 15) / 16 + 1;  // the image, the PSP and a stack word
        f.maxParas = 0xFFFF;
    }
    return f;
}

// The name DOS gives the program: the file's own, or the one the caller chose, upper case.
std::string ProgramName(const std::string& path, const std::string& given)
{
    std::string base = given;
    if (base.empty()) {
        size_t slash = path.find_last_of("/\\");
        base = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    for (char& c : base)
        c = char(toupper(uint8_t(c)));
    return base;
}

void PutWord(uint8_t* p, uint16_t offset, uint16_t v)
{
    p[offset] = uint8_t(v);
    p[offset + 1] = uint8_t(v >> 8);
}

}  // namespace

void DosProcess::Setup()
{
    m.mem.WriteBytes(Lin(ShellEnvironmentSegment, 0), ShellEnvironment, sizeof ShellEnvironment);
    // The shell's PSP: its own parent, as COMMAND.COM is.
    uint8_t psp[Psp::Size] = {};
    psp[Psp::Int20] = 0xCD;
    psp[Psp::Int20 + 1] = 0x20;
    PutWord(psp, Psp::MemoryTop, m.dos.memory.memoryTop);
    PutWord(psp, Psp::Parent, ShellPspSegment);
    std::copy(StandardHandles, StandardHandles + 20, psp + Psp::Handles);
    PutWord(psp, Psp::Environment, ShellEnvironmentSegment);
    psp[Psp::Tail + 1] = 0x0D;
    m.mem.WriteBytes(Lin(ShellPspSegment, 0), psp, sizeof psp);
    currentPsp = ShellPspSegment;
}

// The shell's strings and, since DOS 3, the program's full path.
std::string DosProcess::Environment(const std::string& name) const
{
    std::string env(ShellEnvironment, sizeof ShellEnvironment);  // ends in the double zero
    if (m.profile.dosMajor >= 3) {
        env += std::string("\x01\x00", 2);
        env += "C:\\" + name;
        env += '\0';
    }
    return env;
}

bool DosProcess::Load(const std::string& path, const std::string& givenName, const std::string& tail,
                      std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    ProgramFile file = Measure({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    std::string name = ProgramName(path, givenName);
    DosMemory& memory = m.dos.memory;

    std::string env = Environment(name);
    uint16_t envParas = uint16_t((env.size() + 15) / 16);
    uint16_t largest = 0;
    bool high = m.profile.loadHigh && memory.linkMcb;
    uint16_t envSeg = memory.Allocate(envParas, 0, ShellPspSegment, largest, high);
    if (!envSeg && high) {
        high = false;
        envSeg = memory.Allocate(envParas, 0, ShellPspSegment, largest);
    }
    if (!envSeg) {
        error = "Insufficient memory";
        return false;
    }
    // DOS gives the program as much as it asks for at most and fails below its minimum.
    uint16_t psp = 0;
    if (!file.tooBig) {
        uint16_t probe = 0;
        memory.Allocate(0xFFFF, 0, ShellPspSegment, probe, high);  // cannot succeed: learns the largest
        uint16_t want = uint16_t(std::min<uint32_t>(probe, file.maxParas));
        if (file.minParas <= 0xFFFF && probe >= file.minParas)
            psp = memory.Allocate(want, 0, ShellPspSegment, largest, high);
    }
    if (!psp) {
        memory.FreeBlock(envSeg);
        error = "Program too big to fit in memory";
        return false;
    }
    Block pspBlock = memory.ReadBlock(uint16_t(psp - 1));
    Block envBlock = memory.ReadBlock(uint16_t(envSeg - 1));
    memory.WriteBlock(envBlock.mcb, envBlock.signature, psp, envBlock.size);
    memory.WriteBlock(pspBlock.mcb, pspBlock.signature, psp, pspBlock.size);
    if (m.profile.dosMajor >= 4)
        memory.SetMcbName(pspBlock.mcb, name.substr(0, name.find('.')));
    m.mem.WriteBytes(Lin(envSeg, 0), env.data(), env.size());

    WritePsp(psp, envSeg, uint16_t(psp + pspBlock.size), tail);
    StartAt(PlaceImage(file, psp, pspBlock.size), psp);
    currentPsp = psp;
    m.guard.OwnersChanged();
    return true;
}

// DOS saves the terminate, Ctrl-C and critical-error vectors in the PSP and puts them back
// when the program ends.
void DosProcess::WritePsp(uint16_t psp, uint16_t environment, uint16_t top, const std::string& tailIn)
{
    uint8_t p[Psp::Size] = {};
    p[Psp::Int20] = 0xCD;
    p[Psp::Int20 + 1] = 0x20;
    PutWord(p, Psp::MemoryTop, top);
    const uint8_t cpmCall[] = {0x9A, 0xF0, 0xFE, 0x1D, 0xF0};
    std::copy(cpmCall, cpmCall + sizeof cpmCall, p + Psp::CpmCall);
    m.mem.W16(0x22 * 4, uint16_t(m.rom[RomVectorStubs] + 0x22));
    m.mem.W16(0x22 * 4 + 2, RomSegment);
    for (int i = 0; i < 12; ++i)
        p[Psp::SavedVectors + i] = m.mem.R8(0x22 * 4 + i);
    PutWord(p, Psp::Parent, ShellPspSegment);
    std::copy(StandardHandles, StandardHandles + 20, p + Psp::Handles);
    if (m.run.stdoutRedirected)
        p[Psp::Handles + 1] = 5;  // handle 1: the file's entry in the system file table
    PutWord(p, Psp::Environment, environment);
    p[Psp::HandleCount] = 20;
    PutWord(p, Psp::HandleTable, Psp::Handles);
    PutWord(p, Psp::HandleTable + 2, psp);
    for (int i = 0; i < 4; ++i)
        p[Psp::PreviousPsp + i] = 0xFF;
    p[Psp::DosVersion] = m.profile.dosMajor;
    p[Psp::DosVersion + 1] = m.profile.dosMinor;
    const uint8_t int21Retf[] = {0xCD, 0x21, 0xCB};
    std::copy(int21Retf, int21Retf + sizeof int21Retf, p + Psp::Int21Retf);
    for (int i = 0; i < 11; ++i) {
        p[Psp::Fcb1 + 1 + i] = ' ';
        p[Psp::Fcb2 + 1 + i] = ' ';
    }
    std::string tail = tailIn;
    if (!tail.empty() && tail[0] != ' ' && tail[0] != '\t')
        tail = " " + tail;
    if (tail.size() > 126)
        tail.resize(126);
    const auto& raw = m.run.rawTail;
    if (raw) {
        std::copy(raw->begin(), raw->begin() + std::min<size_t>(raw->size(), 128), p + Psp::Tail);
    } else {
        p[Psp::Tail] = uint8_t(tail.size());
        std::copy(tail.begin(), tail.end(), p + Psp::Tail + 1);
        p[Psp::Tail + 1 + tail.size()] = 0x0D;
    }
    m.mem.WriteBytes(Lin(psp, 0), p, sizeof p);
}

// The image behind the PSP, MZ relocations applied; the entry registers from the header or,
// for a COM file, at PSP:0100h with the stack at the top of the segment.
Regs DosProcess::PlaceImage(const ProgramFile& file, uint16_t psp, uint16_t paragraphs)
{
    Regs r;
    uint16_t loadSeg = uint16_t(psp + 0x10);
    if (file.mz) {
        m.mem.WriteBytes(Lin(loadSeg, 0), file.bytes.data() + file.headerBytes, file.imageBytes);
        uint16_t relocs = file.Word(6), relocAt = file.Word(0x18);
        for (uint16_t i = 0; i < relocs; ++i) {
            size_t e = relocAt + 4u * i;
            if (e + 4 > file.bytes.size())
                break;
            uint32_t a = Lin(uint16_t(loadSeg + file.Word(e + 2)), file.Word(e));
            m.mem.W16(a, uint16_t(m.mem.R16(a) + loadSeg));
        }
        r.cs = uint16_t(loadSeg + file.Word(0x16));
        r.ip = file.Word(0x14);
        r.ss = uint16_t(loadSeg + file.Word(0x0E));
        r.sp = file.Word(0x10);
    } else {
        m.mem.WriteBytes(Lin(psp, 0x100), file.bytes.data(), file.imageBytes);
        r.cs = r.ss = psp;
        r.ip = 0x100;
        r.sp = paragraphs >= 0x1000 ? 0xFFFE : uint16_t(paragraphs * 16 - 2);
        m.mem.W16(Lin(psp, r.sp), 0);  // a RET from the program reaches the INT 20h at PSP:0000
    }
    return r;
}

// The registers as MS-DOS leaves them at a program's first instruction.
void DosProcess::StartAt(const Regs& r, uint16_t psp)
{
    m.Set(UC_X86_REG_CS, r.cs);
    m.Set(UC_X86_REG_IP, r.ip);
    m.Set(UC_X86_REG_SS, r.ss);
    m.Set(UC_X86_REG_SP, r.sp);
    m.Set(UC_X86_REG_DS, psp);
    m.Set(UC_X86_REG_ES, psp);
    m.Set(UC_X86_REG_AX, 0);
    m.Set(UC_X86_REG_BX, 0);
    m.Set(UC_X86_REG_CX, 0x00FF);
    m.Set(UC_X86_REG_DX, psp);
    m.Set(UC_X86_REG_SI, r.ip);
    m.Set(UC_X86_REG_DI, r.sp);
    m.Set(UC_X86_REG_BP, 0x091C);
    m.Set(UC_X86_REG_FLAGS, 0x0202);
}

void DosProcess::RestoreVectors(uint16_t psp)
{
    for (int i = 0; i < 3; ++i) {
        m.mem.W16((0x22 + i) * 4, m.mem.R16(Lin(psp, uint16_t(Psp::SavedVectors + 4 * i))));
        m.mem.W16((0x22 + i) * 4 + 2, m.mem.R16(Lin(psp, uint16_t(Psp::SavedVectors + 2 + 4 * i))));
    }
}

void DosProcess::FreeBlocksOf(uint16_t psp)
{
    for (const Block& b : m.dos.memory.WholeChain())
        if (b.owner == psp)
            m.dos.memory.FreeBlock(b.segment());
}

void DosProcess::Terminate(uint8_t code, int keepParagraphs, int type)
{
    if (!m.running) {
        m.Fail("a program ended (INT 20h/21h/27h) while no program was running, at " + m.Where());
        return;
    }
    if (m.run.chainError) {
        // MS-DOS cannot free the program's memory and halts the machine.
        m.Fail("Memory allocation error: the memory control block chain is broken; DOS halts");
        return;
    }
    uint16_t psp = currentPsp;
    RestoreVectors(psp);
    if (keepParagraphs >= 0) {
        uint16_t largest = 0;
        uint16_t keep = uint16_t(std::max(keepParagraphs, 6));
        if (!m.dos.memory.Resize(psp, keep, largest))
            m.Note("keep resident: the PSP block cannot take " + std::to_string(keep) + " paragraphs");
    } else {
        FreeBlocksOf(psp);
    }
    uint16_t parent = m.mem.R16(Lin(psp, Psp::Parent));
    currentPsp = parent ? parent : ShellPspSegment;
    m.run.exitCode = code;
    m.run.stayedResident = keepParagraphs >= 0;
    m.run.terminationType = m.run.stayedResident ? 3 : type;
    lastReturnCode = uint16_t(m.run.terminationType << 8 | code);
    m.guard.OwnersChanged();
    m.RequestStop(StopReason::Ended);
}

void DosProcess::ForceTerminate()
{
    uint16_t psp = currentPsp;
    if (psp == ShellPspSegment)
        return;
    RestoreVectors(psp);
    FreeBlocksOf(psp);
    currentPsp = ShellPspSegment;
    m.guard.OwnersChanged();
}

}  // namespace pcsim
