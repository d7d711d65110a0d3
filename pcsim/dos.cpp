// The DOS of the simulated PC: memory control blocks, the program loader, termination and INT 21h.
#include "pcsim/machine.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace pcsim {

namespace {

std::string Hex(unsigned v, int digits)
{
    char b[16];
    snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

const char ShellEnvironment[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\DOS;C:\\\0PROMPT=$P$G\0";

}  // namespace

Block Machine::ReadBlock(uint16_t mcb) const
{
    uint32_t a = Lin(mcb, 0);
    return Block{mcb, char(mem.R8(a)), mem.R16(a + 1), mem.R16(a + 3)};
}

void Machine::WriteBlock(uint16_t mcb, char sig, uint16_t owner, uint16_t size)
{
    uint32_t a = Lin(mcb, 0);
    uint8_t b[5] = {uint8_t(sig), uint8_t(owner), uint8_t(owner >> 8), uint8_t(size), uint8_t(size >> 8)};
    mem.WriteBytes(a, b, 5);
    ++chainGeneration;
}

void Machine::SetMcbName(uint16_t mcb, const std::string& name)
{
    uint8_t b[8] = {};
    for (size_t i = 0; i < 8 && i < name.size(); ++i)
        b[i] = uint8_t(name[i]);
    mem.WriteBytes(Lin(mcb, 8), b, 8);
}

// Follows a chain from `start` to its "Z" block; a bad signature or a link past the first
// megabyte ends the walk without that block.
std::vector<Block> Machine::Walk(uint16_t start) const
{
    std::vector<Block> out;
    uint32_t m = start;
    for (int guard = 0; guard < 4096 && m <= 0xFFFF; ++guard) {
        Block b = ReadBlock(uint16_t(m));
        if (b.signature != 'M' && b.signature != 'Z')
            break;
        out.push_back(b);
        if (b.signature == 'Z')
            break;
        m = b.next();
    }
    return out;
}

std::vector<Block> Machine::LowPart() const
{
    std::vector<Block> out;
    for (const Block& b : Walk(FirstMcbSegment)) {
        if (linkMcb && b.mcb >= linkMcb)
            break;
        out.push_back(b);
    }
    return out;
}

std::vector<Block> Machine::UpperPart() const
{
    if (!linkMcb)
        return {};
    return Walk(linkMcb);
}

std::vector<Block> Machine::WholeChain() const
{
    std::vector<Block> out = Walk(FirstMcbSegment);
    if (linkMcb) {
        bool reached = std::any_of(out.begin(), out.end(), [&](const Block& b) { return b.mcb == linkMcb; });
        if (!reached) {
            std::vector<Block> up = UpperPart();
            out.insert(out.end(), up.begin(), up.end());
        }
    }
    return out;
}

// Every block of the low chain and of the upper arena carries "M" or "Z", and the links
// stay inside the first megabyte up to the "Z".
bool Machine::ChainIntact() const
{
    auto reaches = [&](uint16_t start) {
        uint32_t m = start;
        for (int guard = 0; guard < 4096 && m <= 0xFFFF; ++guard) {
            Block b = ReadBlock(uint16_t(m));
            if (b.signature == 'Z')
                return true;
            if (b.signature != 'M')
                return false;
            m = b.next();
        }
        return false;
    };
    return reaches(FirstMcbSegment) && (!linkMcb || linked || reaches(linkMcb));
}

// DOS joins runs of free blocks while it walks the chain for an allocation.
void Machine::MergeFree(const std::vector<Block>& part)
{
    for (size_t i = 0; i < part.size(); ++i) {
        Block b = ReadBlock(part[i].mcb);
        if (b.owner != 0 || b.signature != 'M')
            continue;
        bool changed = false;
        while (b.signature == 'M' && b.next() <= 0xFFFF) {
            Block n = ReadBlock(uint16_t(b.next()));
            if ((n.signature != 'M' && n.signature != 'Z') || n.owner != 0)
                break;
            if (linkMcb && n.mcb == linkMcb)
                break;
            b.size = uint16_t(b.size + n.size + 1);
            b.signature = n.signature;
            changed = true;
        }
        if (changed)
            WriteBlock(b.mcb, b.signature, 0, b.size);
        while (i + 1 < part.size() && part[i + 1].mcb < b.next())
            ++i;
    }
}

uint16_t Machine::Split(const Block& b, uint16_t paragraphs, bool fromTop, uint16_t owner)
{
    if (b.size == paragraphs) {
        WriteBlock(b.mcb, b.signature, owner, paragraphs);
        SetMcbName(b.mcb, "");
        return b.segment();
    }
    uint16_t remainder = uint16_t(b.size - paragraphs);
    if (!fromTop) {
        WriteBlock(b.mcb, 'M', owner, paragraphs);
        SetMcbName(b.mcb, "");
        uint16_t rest = uint16_t(b.mcb + paragraphs + 1);
        WriteBlock(rest, b.signature, 0, uint16_t(remainder - 1));
        SetMcbName(rest, "");
        return b.segment();
    }
    // Last fit takes the top of the block and leaves the free part below it.
    WriteBlock(b.mcb, 'M', 0, uint16_t(remainder - 1));
    uint16_t top = uint16_t(b.mcb + remainder);
    WriteBlock(top, b.signature, owner, paragraphs);
    SetMcbName(top, "");
    return uint16_t(top + 1);
}

uint16_t Machine::Allocate(uint16_t paragraphs, uint8_t strat, uint16_t owner, uint16_t& largest,
                            bool forceUpper)
{
    largest = 0;
    int fit = strat & 0x03;
    uint8_t upper = strat & 0xC0;
    bool upperReachable = linkMcb && (linked || !profile.upperSearchNeedsLink);
    enum Part { Low, Upper, Linked };
    std::vector<Part> passes;
    if (forceUpper) {
        if (!linkMcb)
            return 0;
        passes = {Upper};
    } else if (upper && upperReachable) {
        passes.push_back(Upper);
        if (upper & 0x80)
            passes.push_back(Low);
    } else {
        passes.push_back(linked && linkMcb ? Linked : Low);
    }
    for (Part p : passes) {
        auto walk = [&] {
            return p == Low ? LowPart() : p == Upper ? UpperPart() : Walk(FirstMcbSegment);
        };
        MergeFree(walk());
        const Block* pick = nullptr;
        std::vector<Block> blocks = walk();
        for (const Block& b : blocks) {
            if (b.owner != 0)
                continue;
            largest = std::max(largest, b.size);
            if (b.size < paragraphs)
                continue;
            if (!pick || fit == 2 || (fit == 1 && b.size < pick->size))
                pick = &b;
            if (fit == 0)
                break;
        }
        if (pick)
            return Split(*pick, paragraphs, fit == 2, owner);
    }
    return 0;
}

bool Machine::Resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest)
{
    uint16_t mcb = uint16_t(segment - 1);
    Block b = ReadBlock(mcb);
    if (b.signature != 'M' && b.signature != 'Z')
        return false;
    uint32_t avail = b.size;
    char sig = b.signature;
    uint32_t pos = b.next();
    while (sig == 'M' && pos <= 0xFFFF) {
        Block n = ReadBlock(uint16_t(pos));
        if ((n.signature != 'M' && n.signature != 'Z') || n.owner != 0 || (linkMcb && n.mcb == linkMcb))
            break;
        avail += n.size + 1;
        sig = n.signature;
        pos = n.next();
    }
    if (avail > 0xFFFF)
        avail = 0xFFFF;
    if (paragraphs > avail) {
        largest = uint16_t(avail);
        return false;
    }
    if (paragraphs == avail) {
        WriteBlock(mcb, sig, b.owner, paragraphs);
    } else {
        WriteBlock(mcb, 'M', b.owner, paragraphs);
        uint16_t rest = uint16_t(mcb + paragraphs + 1);
        WriteBlock(rest, sig, 0, uint16_t(avail - paragraphs - 1));
        SetMcbName(rest, "");
    }
    for (Range& r : run.granted)
        if (r.begin == uint32_t(segment) << 4)
            r.end = (uint32_t(segment) + paragraphs) << 4;
    return true;
}

bool Machine::FreeBlock(uint16_t segment)
{
    uint16_t mcb = uint16_t(segment - 1);
    Block b = ReadBlock(mcb);
    if (b.signature != 'M' && b.signature != 'Z')
        return false;
    WriteBlock(mcb, b.signature, 0, b.size);
    return true;
}

// The upper arena is reached through the block in front of the link block: "M" links it
// into the chain, "Z" ends the chain below it.
void Machine::SetLink(bool on)
{
    uint32_t m = FirstMcbSegment;
    for (int guard = 0; guard < 4096 && m < linkMcb; ++guard) {
        Block b = ReadBlock(uint16_t(m));
        if (b.next() == linkMcb) {
            WriteBlock(b.mcb, on ? 'M' : 'Z', b.owner, b.size);
            linked = on;
            return;
        }
        if (b.signature != 'M' && b.signature != 'Z')
            break;
        m = b.next();
    }
    Note("the block in front of the upper-memory link block is lost; link unchanged");
}

void Machine::AddGranted(uint16_t segment, uint16_t paragraphs)
{
    if (!running)
        return;
    run.granted.push_back(Range{uint32_t(segment) << 4, (uint32_t(segment) + paragraphs) << 4});
    ++chainGeneration;
}

void Machine::DropGranted(uint16_t segment)
{
    run.granted.erase(std::remove_if(run.granted.begin(), run.granted.end(),
                                 [&](const Range& r) { return r.begin == uint32_t(segment) << 4; }),
                  run.granted.end());
    ++chainGeneration;
}

void Machine::SetupDos()
{
    uint32_t top = uint32_t(profile.memoryKb) * 64;
    memoryTop = uint16_t(std::min<uint32_t>(top, 0xA000));
    linkMcb = profile.dosUmb ? uint16_t(memoryTop - 1) : 0;
    uint16_t lowEnd = linkMcb ? linkMcb : memoryTop;
    bool names = profile.dosMajor >= 4;

    mem.W16(Lin(DosDataSegment, ListOfListsOffset - 2), FirstMcbSegment);

    WriteBlock(FirstMcbSegment, 'M', DosOwner, 0x00FF);
    SetMcbName(FirstMcbSegment, names ? "SD" : "");

    uint16_t shellMcb = ShellPspSegment - 1;
    WriteBlock(shellMcb, 'M', ShellPspSegment, ShellBlockParagraphs);
    SetMcbName(shellMcb, names ? "COMMAND" : "");
    uint16_t shellEnvMcb = uint16_t(ShellPspSegment + ShellBlockParagraphs);
    uint16_t shellEnv = uint16_t(shellEnvMcb + 1);
    WriteBlock(shellEnvMcb, 'M', ShellPspSegment, 0x0010);
    SetMcbName(shellEnvMcb, "");
    mem.WriteBytes(Lin(shellEnv, 0), ShellEnvironment, sizeof ShellEnvironment);

    uint16_t freeMcb = uint16_t(shellEnv + 0x10);
    WriteBlock(freeMcb, 'Z', 0, uint16_t(lowEnd - freeMcb - 1));
    SetMcbName(freeMcb, "");

    // The shell's PSP: its own parent, as COMMAND.COM is.
    uint8_t psp[0x100] = {};
    psp[0] = 0xCD;
    psp[1] = 0x20;
    psp[2] = uint8_t(memoryTop);
    psp[3] = uint8_t(memoryTop >> 8);
    psp[0x16] = uint8_t(ShellPspSegment);
    psp[0x17] = uint8_t(ShellPspSegment >> 8);
    const uint8_t jft[20] = {1, 1, 1, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::copy(jft, jft + 20, psp + 0x18);
    psp[0x2C] = uint8_t(shellEnv);
    psp[0x2D] = uint8_t(shellEnv >> 8);
    psp[0x81] = 0x0D;
    mem.WriteBytes(Lin(ShellPspSegment, 0), psp, sizeof psp);

    if (linkMcb) {
        std::vector<UmbBlock> upper = profile.dosUpperFree;
        std::sort(upper.begin(), upper.end(),
                  [](const UmbBlock& a, const UmbBlock& b) { return a.segment < b.segment; });
        uint16_t firstUpper = upper.empty() ? 0xC800 : uint16_t(upper[0].segment - 1);
        WriteBlock(linkMcb, upper.empty() ? 'Z' : 'M', DosOwner, uint16_t(firstUpper - linkMcb - 1));
        SetMcbName(linkMcb, "SC");
        for (size_t i = 0; i < upper.size(); ++i) {
            uint16_t mcb = uint16_t(upper[i].segment - 1);
            bool last = i + 1 == upper.size();
            WriteBlock(mcb, last ? 'Z' : 'M', 0, upper[i].paragraphs);
            SetMcbName(mcb, "");
            if (last)
                break;
            uint32_t gap = uint32_t(upper[i].segment) + upper[i].paragraphs;
            uint32_t nextMcb = uint32_t(upper[i + 1].segment) - 1;
            if (nextMcb > gap) {
                // Adapter ROM or RAM that the upper-memory driver left out: a system block.
                WriteBlock(uint16_t(gap), 'M', DosOwner, uint16_t(nextMcb - gap - 1));
                SetMcbName(uint16_t(gap), "SC");
            } else if (nextMcb < gap) {
                Note("upper-memory blocks of the profile overlap at " + Hex(upper[i + 1].segment, 4));
            }
        }
        linked = false;
        if (profile.umbLinked)
            SetLink(true);
    }
    strategy = uint8_t(profile.allocStrategy);
    breakOn = profile.breakOn;
    currentPsp = ShellPspSegment;
}

bool Machine::LoadProgram(const std::string& path, const std::string& givenName,
                           const std::string& tailIn, std::string& error)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot read " + path;
        return false;
    }
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string base = givenName;
    if (base.empty()) {
        size_t slash = path.find_last_of("/\\");
        base = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    for (char& c : base)
        c = char(toupper(uint8_t(c)));
    std::string stem = base.substr(0, base.find('.'));

    bool mz = file.size() >= 0x1C && ((file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M'));
    auto word = [&](size_t off) { return uint16_t(file[off] | (file[off + 1] << 8)); };

    // The environment: the shell's strings and, since DOS 3, the program's full path.
    std::string env(ShellEnvironment, sizeof ShellEnvironment);  // ends in the double zero
    if (profile.dosMajor >= 3) {
        env += std::string("\x01\x00", 2);
        env += "C:\\" + base;
        env += '\0';
    }
    uint16_t envParas = uint16_t((env.size() + 15) / 16);
    uint16_t largest = 0;
    bool high = profile.loadHigh && linkMcb;
    uint16_t envSeg = Allocate(envParas, 0, ShellPspSegment, largest, high);
    if (!envSeg && high) {
        high = false;
        envSeg = Allocate(envParas, 0, ShellPspSegment, largest);
    }
    if (!envSeg) {
        error = "Insufficient memory";
        return false;
    }

    uint32_t imageBytes = 0, headerBytes = 0;
    uint32_t minParas = 0, maxParas = 0;
    if (mz) {
        uint16_t lastPage = word(2), pages = word(4), headerParas = word(8);
        uint16_t minAlloc = word(0x0A), maxAlloc = word(0x0C);
        headerBytes = uint32_t(headerParas) * 16;
        uint32_t total = uint32_t(pages) * 512 - (lastPage ? 512 - lastPage : 0);
        if (total > file.size())
            total = uint32_t(file.size());
        imageBytes = total > headerBytes ? total - headerBytes : 0;
        uint32_t imageParas = (imageBytes + 15) / 16;
        minParas = imageParas + 0x10 + minAlloc;
        maxParas = std::min<uint32_t>(0xFFFF, imageParas + 0x10 + maxAlloc);
    } else {
        imageBytes = uint32_t(file.size());
        if (imageBytes > 0xFF00) {
            FreeBlock(envSeg);
            error = "Program too big to fit in memory";
            return false;
        }
        minParas = (imageBytes + 0x100 + 15) / 16 + 1;  // the image, the PSP and a stack word
        maxParas = 0xFFFF;
    }
    // DOS gives the program as much as it asks for at most and fails below its minimum.
    uint16_t probe = 0;
    Allocate(0xFFFF, 0, ShellPspSegment, probe, high);  // cannot succeed: learns the largest
    uint16_t want = uint16_t(std::min<uint32_t>(probe, maxParas));
    if (minParas > 0xFFFF || probe < minParas) {
        FreeBlock(envSeg);
        error = "Program too big to fit in memory";
        return false;
    }
    uint16_t psp = Allocate(want, 0, ShellPspSegment, largest, high);
    if (!psp) {
        FreeBlock(envSeg);
        error = "Program too big to fit in memory";
        return false;
    }
    Block pspBlock = ReadBlock(uint16_t(psp - 1));
    WriteBlock(uint16_t(envSeg - 1), ReadBlock(uint16_t(envSeg - 1)).signature, psp,
               ReadBlock(uint16_t(envSeg - 1)).size);
    WriteBlock(pspBlock.mcb, pspBlock.signature, psp, pspBlock.size);
    if (profile.dosMajor >= 4)
        SetMcbName(pspBlock.mcb, stem);
    mem.WriteBytes(Lin(envSeg, 0), env.data(), env.size());

    // The PSP. DOS saves the terminate, Ctrl-C and critical-error vectors in it and puts
    // them back when the program ends.
    uint8_t p[0x100] = {};
    p[0] = 0xCD;
    p[1] = 0x20;
    uint16_t topSeg = uint16_t(psp + pspBlock.size);
    p[2] = uint8_t(topSeg);
    p[3] = uint8_t(topSeg >> 8);
    p[5] = 0x9A;  // CP/M-style far call into DOS
    p[6] = 0xF0;
    p[7] = 0xFE;
    p[8] = 0x1D;
    p[9] = 0xF0;
    mem.W16(0x22 * 4, uint16_t(rom[RomVectorStubs] + 0x22));
    mem.W16(0x22 * 4 + 2, RomSegment);
    for (int i = 0; i < 12; ++i)
        p[0x0A + i] = mem.R8(0x22 * 4 + i);
    p[0x16] = uint8_t(ShellPspSegment);
    p[0x17] = uint8_t(ShellPspSegment >> 8);
    const uint8_t jft[20] = {1, 1, 1, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::copy(jft, jft + 20, p + 0x18);
    if (run.stdoutRedirected)
        p[0x19] = 5;  // handle 1: the file's entry in the system file table
    p[0x2C] = uint8_t(envSeg);
    p[0x2D] = uint8_t(envSeg >> 8);
    p[0x32] = 20;
    p[0x34] = 0x18;
    p[0x36] = uint8_t(psp);
    p[0x37] = uint8_t(psp >> 8);
    for (int i = 0x38; i < 0x3C; ++i)
        p[i] = 0xFF;
    p[0x40] = profile.dosMajor;
    p[0x41] = profile.dosMinor;
    p[0x50] = 0xCD;
    p[0x51] = 0x21;
    p[0x52] = 0xCB;
    for (int i = 0; i < 11; ++i) {
        p[0x5D + i] = ' ';
        p[0x6D + i] = ' ';
    }
    std::string tail = tailIn;
    if (!tail.empty() && tail[0] != ' ' && tail[0] != '\t')
        tail = " " + tail;
    if (tail.size() > 126)
        tail.resize(126);
    if (run.rawTail) {
        std::copy(run.rawTail->begin(), run.rawTail->begin() + std::min<size_t>(run.rawTail->size(), 128), p + 0x80);
    } else {
        p[0x80] = uint8_t(tail.size());
        std::copy(tail.begin(), tail.end(), p + 0x81);
        p[0x81 + tail.size()] = 0x0D;
    }
    mem.WriteBytes(Lin(psp, 0), p, sizeof p);

    Regs r;
    uint16_t loadSeg = uint16_t(psp + 0x10);
    if (mz) {
        mem.WriteBytes(Lin(loadSeg, 0), file.data() + headerBytes, imageBytes);
        uint16_t relocs = word(6), relocAt = word(0x18);
        for (uint16_t i = 0; i < relocs; ++i) {
            size_t e = relocAt + 4u * i;
            if (e + 4 > file.size())
                break;
            uint32_t a = Lin(uint16_t(loadSeg + word(e + 2)), word(e));
            mem.W16(a, uint16_t(mem.R16(a) + loadSeg));
        }
        r.cs = uint16_t(loadSeg + word(0x16));
        r.ip = word(0x14);
        r.ss = uint16_t(loadSeg + word(0x0E));
        r.sp = word(0x10);
    } else {
        mem.WriteBytes(Lin(psp, 0x100), file.data(), imageBytes);
        r.cs = r.ss = psp;
        r.ip = 0x100;
        r.sp = pspBlock.size >= 0x1000 ? 0xFFFE : uint16_t(pspBlock.size * 16 - 2);
        mem.W16(Lin(psp, r.sp), 0);  // a RET from the program reaches the INT 20h at PSP:0000
    }
    Set(UC_X86_REG_CS, r.cs);
    Set(UC_X86_REG_IP, r.ip);
    Set(UC_X86_REG_SS, r.ss);
    Set(UC_X86_REG_SP, r.sp);
    Set(UC_X86_REG_DS, psp);
    Set(UC_X86_REG_ES, psp);
    Set(UC_X86_REG_AX, 0);
    Set(UC_X86_REG_BX, 0);
    Set(UC_X86_REG_CX, 0x00FF);
    Set(UC_X86_REG_DX, psp);
    Set(UC_X86_REG_SI, r.ip);
    Set(UC_X86_REG_DI, r.sp);
    Set(UC_X86_REG_BP, 0x091C);
    Set(UC_X86_REG_FLAGS, 0x0202);
    currentPsp = psp;
    ++chainGeneration;
    return true;
}

void Machine::Terminate(uint8_t code, int keepParagraphs, int type)
{
    if (!running) {
        Fail("a program ended (INT 20h/21h/27h) while no program was running, at " + Where());
        return;
    }
    if (run.chainError) {
        // MS-DOS cannot free the program's memory and halts the machine.
        Fail("Memory allocation error: the memory control block chain is broken; DOS halts");
        return;
    }
    uint16_t psp = currentPsp;
    for (int i = 0; i < 3; ++i) {
        mem.W16((0x22 + i) * 4, mem.R16(Lin(psp, uint16_t(0x0A + 4 * i))));
        mem.W16((0x22 + i) * 4 + 2, mem.R16(Lin(psp, uint16_t(0x0C + 4 * i))));
    }
    if (keepParagraphs >= 0) {
        uint16_t largest = 0;
        uint16_t keep = uint16_t(std::max(keepParagraphs, 6));
        if (!Resize(psp, keep, largest))
            Note("keep resident: the PSP block cannot take " + std::to_string(keep) + " paragraphs");
    } else {
        for (const Block& b : WholeChain())
            if (b.owner == psp)
                FreeBlock(b.segment());
    }
    uint16_t parent = mem.R16(Lin(psp, 0x16));
    currentPsp = parent ? parent : ShellPspSegment;
    run.exitCode = code;
    run.stayedResident = keepParagraphs >= 0;
    run.terminationType = run.stayedResident ? 3 : type;
    lastReturnCode = uint16_t(run.terminationType << 8 | code);
    ++chainGeneration;
    RequestStop(StopReason::Ended);
}

void Machine::ForceTerminate()
{
    uint16_t psp = currentPsp;
    if (psp == ShellPspSegment)
        return;
    for (int i = 0; i < 3; ++i) {
        mem.W16((0x22 + i) * 4, mem.R16(Lin(psp, uint16_t(0x0A + 4 * i))));
        mem.W16((0x22 + i) * 4 + 2, mem.R16(Lin(psp, uint16_t(0x0C + 4 * i))));
    }
    for (const Block& b : WholeChain())
        if (b.owner == psp)
            FreeBlock(b.segment());
    currentPsp = ShellPspSegment;
    ++chainGeneration;
}

// Ctrl-C is due when DOS's INT 1Bh has set its flag or a typed Ctrl-C waits in the buffer.
bool Machine::CtrlCWaiting() const
{
    if (dosBreakFlag)
        return true;
    uint16_t head = mem.R16(0x41A);
    return head != mem.R16(0x41C) && mem.R8(0x400 + head) == 0x03;
}

bool Machine::TakeCtrlC()
{
    if (!CtrlCWaiting())
        return false;
    dosBreakFlag = false;
    // The character (or the BIOS's 0000h mark of Ctrl-Break) is read out of the buffer.
    uint16_t head = mem.R16(0x41A);
    if (head != mem.R16(0x41C) && (mem.R8(0x400 + head) == 0x03 || mem.R16(0x400 + head) == 0x0000)) {
        uint16_t next = uint16_t(head + 2);
        if (next >= mem.R16(0x482))
            next = mem.R16(0x480);
        mem.W16(0x41A, next);
    }
    return true;
}

// Functions 01h-0Ch look for Ctrl-C always (but 06h and 07h never); with BREAK ON every
// other function does too, except those DOS answers before its check.
bool Machine::BreakCheckApplies(uint8_t fn) const
{
    if (fn == 0x06 || fn == 0x07)
        return false;
    if (fn >= 0x01 && fn <= 0x0C)
        return true;
    return breakOn && fn != 0x33 && fn != 0x50 && fn != 0x51 && fn != 0x62 && fn != 0x64;
}

void Machine::Redirect(uint16_t offset)
{
    Set(UC_X86_REG_CS, RomSegment);
    Set(UC_X86_REG_IP, offset);
    RequestStop(StopReason::Redirect);
}

void Machine::DosBreakCheck(Regs& r)
{
    if (!running || !BreakCheckApplies(r.ah()) || !TakeCtrlC())
        return;
    for (char c : std::string("^C\r\n"))
        ConsoleOut(uint8_t(c));
    breakSp = r.sp;
    Redirect(rom[RomInt21Break]);
}

// Back from INT 23h: SP tells an IRET (or RETF 2) from a RETF that left the flags.
void Machine::AfterInt23(Regs& r)
{
    if (r.sp == uint16_t(breakSp - 2)) {
        // The flags INT 23h pushed are dropped; the carry the handler returns with decides.
        Set(UC_X86_REG_SP, breakSp);
        if (r.flags & FlagCarry) {
            Terminate(0, -1, 1);
            return;
        }
    } else if (r.sp != breakSp) {
        Note("INT 23h returned with SP moved by " + std::to_string(int16_t(r.sp - breakSp)));
    }
}

void Machine::ConsoleOut(uint8_t c)
{
    if (c == '\t') {
        do
            Teletype(' ');
        while (CursorColNow() % 8 != 0);
        return;
    }
    Teletype(c);
}

// Output through handle 1, wherever it leads; `r` gets the byte count of a 40h call.
void Machine::DosOutput(const uint8_t* data, size_t n, Regs* r)
{
    if (run.stdoutRedirected) {
        size_t room = n;
        if (run.diskSpace)
            room = *run.diskSpace > run.captured.size() ? std::min(n, *run.diskSpace - run.captured.size()) : 0;
        run.captured.append(reinterpret_cast<const char*>(data), room);
        if (r)
            r->ax = uint16_t(room);
        return;
    }
    for (size_t i = 0; i < n; ++i)
        ConsoleOut(data[i]);
    if (r)
        r->ax = uint16_t(n);
}

void Machine::DosService(Regs& r)
{
    std::optional<bool> carry;
    auto fail = [&](uint16_t code) {
        r.ax = code;
        carry = true;
    };
    uint8_t fn = r.ah();
    // A function that waited for a key meets a Ctrl-C that came meanwhile at DOS's check.
    if (running && fn >= 0x01 && fn <= 0x0C && fn != 0x06 && fn != 0x07 && CtrlCWaiting() &&
        groupInProgress.empty()) {
        Redirect(rom[RomInt21]);
        return;
    }
    bool input = fn == 0x01 || fn == 0x07 || fn == 0x08 || fn == 0x0B || (fn == 0x06 && r.dl() == 0xFF);
    if (input && !groupInProgress.empty()) {
        NextWaitEvent("waits for a key");  // the rest of the key event this wait began
        return;
    }
    if (profile.dosMajor < 2 && fn > 0x2E) {
        // DOS 1 knows nothing beyond 2Eh: AL=0 and the caller runs on (no version, no 4Ch).
        Note("INT 21h AX=" + Hex(r.ax, 4) + " does not exist in DOS 1; AL=0");
        r.setAl(0);
        return;
    }
    switch (fn) {
    case 0x00: Terminate(0, -1); return;
    case 0x01:
    case 0x07:
    case 0x08: {
        uint16_t key;
        if (run.dosPendingScan) {
            r.setAl(run.dosPendingScan);
            run.dosPendingScan = 0;
        } else if (BufferGet(key, false)) {
            run.emptyPolls = 0;
            uint8_t c = uint8_t(key);
            r.setAl(c);
            if (fn == 0x01 && c)
                ConsoleOut(c);
            if (!c)
                run.dosPendingScan = uint8_t(key >> 8);  // an extended key: its scan code comes next
        } else {
            KeyWait(r, true, "waits for a key (INT 21h)");
        }
        return;
    }
    case 0x02: {
        uint8_t c = r.dl();
        if (run.stdoutClosed)
            break;
        DosOutput(&c, 1, nullptr);
        r.setAl(c);
        break;
    }
    case 0x06:
        if (r.dl() == 0xFF) {
            uint16_t key;
            if (BufferGet(key, false)) {
                r.setAl(uint8_t(key));
                SetZero(r, false);
                run.emptyPolls = 0;
            } else {
                r.setAl(0);
                SetZero(r, true);
                ++run.emptyPolls;
                KeyWait(r, false, "polls for a key (INT 21h AH=06h)");
            }
        } else {
            uint8_t c = r.dl();
            if (!run.stdoutClosed)
                DosOutput(&c, 1, nullptr);
            r.setAl(c);
        }
        break;
    case 0x09: {
        std::vector<uint8_t> text;
        for (uint16_t off = r.dx; text.size() < 0xFFFF; ++off) {
            uint8_t c = mem.R8(Lin(r.ds, off));
            if (c == '$')
                break;
            text.push_back(c);
        }
        if (!run.stdoutClosed)
            DosOutput(text.data(), text.size(), nullptr);
        r.setAl('$');
        break;
    }
    case 0x0B: {
        uint16_t key;
        bool ready = BufferPeek(key, false);
        r.setAl(ready ? 0xFF : 0x00);
        if (ready) {
            run.emptyPolls = 0;
        } else {
            ++run.emptyPolls;
            KeyWait(r, false, "polls for a key (INT 21h AH=0Bh)");
        }
        break;
    }
    case 0x0C:
        BufferClear();
        if (r.al() == 0x01 || r.al() == 0x06 || r.al() == 0x07 || r.al() == 0x08) {
            r.setAh(r.al());
            DosService(r);
            return;
        }
        break;
    case 0x0E: r.setAl(5); break;
    case 0x19: r.setAl(2); break;
    case 0x1A: break;
    case 0x25:
        mem.W16(uint32_t(r.al()) * 4, r.dx);
        mem.W16(uint32_t(r.al()) * 4 + 2, r.ds);
        break;
    case 0x2A:
        r.cx = 1994;
        r.dx = 0x0101;
        r.setAl(6);
        break;
    case 0x2C: {
        uint64_t seconds = ticks * 10 / 182;
        r.cx = uint16_t(((seconds / 3600) % 24) << 8 | ((seconds / 60) % 60));
        r.dx = uint16_t((seconds % 60) << 8);
        break;
    }
    case 0x30:
        r.setAl(profile.dosMajor);
        r.setAh(profile.dosMinor);
        r.bx = 0;
        r.cx = 0;
        break;
    case 0x31: Terminate(r.al(), r.dx); return;
    case 0x33:
        if (r.al() == 0x00) {
            r.setDl(breakOn ? 1 : 0);
        } else if (r.al() == 0x01) {
            breakOn = r.dl() & 1;
        } else if (r.al() == 0x02 && profile.dosMajor >= 3) {
            bool was = breakOn;
            breakOn = r.dl() & 1;
            r.setDl(was ? 1 : 0);
        } else if (r.al() == 0x05)
            r.dx = (r.dx & 0xFF00) | 3;
        else if (r.al() == 0x06 && profile.dosMajor >= 5)
            r.bx = uint16_t(profile.dosMajor | (profile.dosMinor << 8)), r.dx = 0;
        else
            r.setAl(0xFF);
        break;
    case 0x34:
        r.es = DosDataSegment;
        r.bx = InDosOffset;
        break;
    case 0x35:
        r.bx = mem.R16(uint32_t(r.al()) * 4);
        r.es = mem.R16(uint32_t(r.al()) * 4 + 2);
        break;
    case 0x3E:
        if (r.bx > 4 || (r.bx == 1 && run.stdoutClosed)) {
            fail(6);
        } else {
            if (r.bx == 1)
                run.stdoutClosed = true;
            carry = false;
        }
        break;
    case 0x40: {
        if (r.bx > 4 || (r.bx == 1 && run.stdoutClosed)) {
            fail(6);
            break;
        }
        std::vector<uint8_t> data(r.cx);
        for (uint16_t i = 0; i < r.cx; ++i)
            data[i] = mem.R8(Lin(r.ds, uint16_t(r.dx + i)));
        if (r.bx == 1 && run.stdoutRedirected && run.writeError) {
            fail(*run.writeError);
            break;
        }
        if (r.bx == 1) {
            DosOutput(data.data(), data.size(), &r);
        } else if (r.bx == 0 || r.bx == 2) {
            for (uint8_t c : data)
                ConsoleOut(c);
            r.ax = r.cx;
        } else {
            r.ax = r.cx;  // AUX and PRN take everything
        }
        carry = false;
        break;
    }
    case 0x44:
        if (r.al() == 0x00) {
            if (profile.deviceInfoFails) {
                fail(1);
            } else if (r.bx > 4 || (r.bx == 1 && run.stdoutClosed)) {
                fail(6);
            } else {
                r.dx = (r.bx == 1 && run.stdoutDeviceInfo) ? *run.stdoutDeviceInfo
                       : (r.bx == 1 && run.stdoutRedirected) ? 0x0002
                       : r.bx <= 2 ? 0x80D3 : 0x80C0;
                r.ax = r.dx;
                carry = false;
            }
        } else if (r.al() == 0x01) {
            carry = false;
        } else {
            Note("INT 21h AX=" + Hex(r.ax, 4) + " (IOCTL) is not modelled");
            fail(1);
        }
        break;
    case 0x48:
    case 0x49:
    case 0x4A:
        if (!ChainIntact()) {
            run.chainError = true;
            fail(7);
            break;
        }
        if (fn != 0x48) {
            // A block run.granted in this run stays the program's even when it has named itself the owner.
            uint16_t owner = ReadBlock(uint16_t(r.es - 1)).owner;
            bool grantedHere = std::any_of(run.granted.begin(), run.granted.end(),
                                           [&](const Range& g) { return g.begin == uint32_t(r.es) << 4; });
            if (owner != currentPsp && !grantedHere)
                run.foreignCalls.push_back(ForeignBlockCall{fn, r.es, owner, currentPsp,
                                                        FarPtr{mem.R16(Lin(r.ss, uint16_t(r.sp + 2))), uint16_t(mem.R16(Lin(r.ss, r.sp)) - 2)}});
        }
        if (fn == 0x48) {
        uint16_t largest = 0;
        uint16_t seg = Allocate(r.bx, strategy, currentPsp, largest);
        if (seg) {
            r.ax = seg;
            AddGranted(seg, r.bx);
            carry = false;
        } else {
            fail(8);
            r.bx = largest;
        }
        } else if (fn == 0x49) {
            if (FreeBlock(r.es)) {
                DropGranted(r.es);
                carry = false;
            } else {
                fail(9);
            }
        } else {
            uint16_t largest = 0;
            Block b = ReadBlock(uint16_t(r.es - 1));
            if (b.signature != 'M' && b.signature != 'Z') {
                fail(9);
            } else if (Resize(r.es, r.bx, largest)) {
                carry = false;
            } else {
                // DOS still grows the block to all it can have and makes it the caller's.
                Resize(r.es, largest, largest);
                Block grown = ReadBlock(uint16_t(r.es - 1));
                WriteBlock(grown.mcb, grown.signature, currentPsp, grown.size);
                fail(8);
                r.bx = largest;
            }
        }
        break;
    case 0x4B:
        Note("INT 21h 4Bh (EXEC) is not modelled");
        fail(1);
        break;
    case 0x4C: Terminate(r.al(), -1); return;
    case 0x4D:
        r.ax = lastReturnCode;
        break;
    case 0x50:
        currentPsp = r.bx;
        ++chainGeneration;
        break;
    case 0x51:
    case 0x62: r.bx = currentPsp; break;
    case 0x52:
        r.es = DosDataSegment;
        r.bx = ListOfListsOffset;
        break;
    case 0x58:
        if (profile.dosMajor < 3) {
            Note("INT 21h AX=" + Hex(r.ax, 4) + " does not exist before DOS 3");
            fail(1);
        } else if (r.al() == 0x00) {
            r.ax = strategy;
            carry = false;
        } else if (r.al() == 0x01) {
            uint8_t s = r.bl();
            bool valid = profile.dosMajor >= 5 ? ((s & 0x3F) <= 2 && (s & 0xC0) != 0xC0) : s <= 2;
            if (valid) {
                strategy = s;
                carry = false;
            } else {
                fail(1);
            }
        } else if (r.al() == 0x02 && profile.dosMajor >= 5 && (linkMcb || profile.linkQueryWithoutUpper)) {
            r.setAl(linked ? 1 : 0);
            carry = false;
        } else if (r.al() == 0x03 && profile.dosMajor >= 5 && linkMcb && r.bx <= 1) {
            if (bool(r.bx) != linked)
                SetLink(r.bx == 1);
            carry = false;
        } else {
            fail(1);
        }
        break;
    case 0x59:
        r.ax = 0;
        r.bx = 0;
        r.cx = 0;
        break;
    case 0x67: carry = false; break;
    default:
        Note("INT 21h AX=" + Hex(r.ax, 4) + " is not modelled; carry set, AX=1");
        fail(1);
        break;
    }
    if (carry)
        SetCarry(r, *carry);
}

}  // namespace pcsim
