// The shell's mem and mem /d: the simulated PC's memory control blocks and XMS upper memory
// blocks, in the form of DOS's MEM.
#include "shell/memory_report.h"

#include <algorithm>
#include <cstdio>

namespace shell {

using namespace pcsim;

namespace {

// 1,234,567 as DOS's MEM writes its figures.
std::string Grouped(uint32_t n)
{
    std::string s = std::to_string(n);
    // Works from the right, so an insertion does not move the places still to come: 1234567
    // becomes 1234,567, then 1,234,567.
    for (int i = int(s.size()) - 3; i > 0; i -= 3)
        s.insert(size_t(i), ",");
    return s;
}

// Rounds to the nearest K: 1535 bytes give 1K, 1536 give 2K.
std::string Kb(uint32_t bytes) { return std::to_string((bytes + 512) / 1024) + "K"; }

}  // namespace

// Adds up a copy of the chain by area and by owner. Summary prints these sums and Blocks walks the
// same copy; chain_ is not refreshed later, so each mem command needs a report of its own.
MemoryReport::MemoryReport(Pc& pc, const Profile& profile)
    : pc_(pc), chain_(pc.McbChain()), xmsBlocksAreDos_(profile.xms.dosBlocks)
{
    uint32_t top = uint32_t(pc.PeekWord(0x40, 0x13)) * 64;  // paragraphs
    for (const McbInfo& m : chain_) {
        Where w = Classify(m, top);
        if (w == Excluded)
            continue;
        uint32_t paragraphs = uint32_t(m.size) + 1;
        // With top at A000h, a link at 9FFFh counts as one paragraph, whatever its size.
        if (w == Conventional && m.segment + paragraphs > top)
            paragraphs = top - m.segment;  // the link to upper memory: its header alone
        uint32_t bytes = paragraphs * 16;
        Use& u = w == Conventional ? low_ : high_;
        u.total += bytes;
        if (m.owner == 0) {
            u.free += bytes;
            // The header is counted in free, but a program cannot have it, so the largest block is
            // taken without it.
            u.largestFree = std::max(u.largestFree, uint32_t(m.size) * 16);
        } else if (m.owner != 8) {
            // Blocks of owner 8 stay out of programs_; Summary finds DOS's conventional share by
            // subtraction.
            Program& p = Owner(m.owner);
            (w == Conventional ? p.low : p.high) += bytes;
        }
    }
    low_.total = top * 16;  // below the first block: vectors, BIOS data, DOS itself
    if (xmsBlocksAreDos_)
        return;
    for (const XmsBlock& b : XmsInUse())
        xms_.total += uint32_t(b.paragraphs) * 16;
    for (const UmbBlock& b : pc.XmsFreeUmbs()) {
        xms_.total += uint32_t(b.paragraphs) * 16;
        xms_.free += uint32_t(b.paragraphs) * 16;
        xms_.largestFree = std::max(xms_.largestFree, uint32_t(b.paragraphs) * 16);
    }
}

void MemoryReport::Summary()
{
    Line("");
    Line("Memory Type        Total   =    Used   +    Free");
    Line("----------------  -------     -------     -------");
    Row("Conventional", low_);
    if (high_.total)
        Row("Upper", high_);
    if (xms_.total)
        Row("Upper (XMS)", xms_);
    Line("----------------  -------     -------     -------");
    Use all{low_.total + high_.total + xms_.total, low_.free + high_.free + xms_.free, 0};
    Row("Total", all);
    Line("");
    Line("  Name        Conventional           Upper");
    Line("  --------  ----------------   ----------------");
    uint32_t programsLow = 0;
    for (const auto& [psp, p] : programs_)
        programsLow += p.low;
    // What is neither free nor a program's goes to DOS: of 640K with 500K free and 20K in
    // programs, 120K.
    Program dos{"DOS", low_.total - low_.free - programsLow, 0};
    Module(dos);
    for (const auto& [psp, p] : programs_)
        Module(p);
    for (const XmsBlock& b : XmsInUse()) {
        char name[16];
        snprintf(name, sizeof name, "XMS %04X", b.segment);
        Module(Program{name, 0, uint32_t(b.paragraphs) * 16});
    }
    Module(Program{"Free", low_.free, high_.free + xms_.free});
    Line("");
    char b[120];
    snprintf(b, sizeof b, "Largest executable program size   %7s (%s bytes)", Kb(low_.largestFree).c_str(),
             Grouped(low_.largestFree).c_str());
    Line(b);
    // The larger of the two, not their sum: the figure is for a single block.
    uint32_t upper = std::max(high_.largestFree, xms_.largestFree);
    if (high_.total || xms_.total) {
        snprintf(b, sizeof b, "Largest free upper memory block   %7s (%s bytes)", Kb(upper).c_str(),
                 Grouped(upper).c_str());
        Line(b);
    }
}

void MemoryReport::Blocks()
{
    Line("");
    Line("  MCB   Owner  Paragraphs     Bytes  Name      Type");
    Line("  ----  -----  ----------  --------  --------  ------------------");
    uint32_t top = uint32_t(pc_.PeekWord(0x40, 0x13)) * 64;
    for (const McbInfo& m : chain_) {
        std::string name, type;
        if (m.owner == 0) {
            type = "free";
        } else if (m.owner == 8) {
            name = m.name;
            // The link is tested first, since Classify counts it as conventional: at 9FFFh with
            // size 2800h it ends at C800h, beyond a top of A000h.
            type = m.segment + uint32_t(m.size) + 1 > top && m.segment < top ? "DOS, link to upper memory"
                   : Classify(m, top) == Excluded                           ? "DOS, not memory for programs"
                                                                            : "DOS";
        } else {
            name = Owner(m.owner).name;
            // A program's own block holds its PSP, one paragraph behind the header. The PSP's word
            // at 2Ch is the environment's segment, so a block at 1234h is the environment if that
            // word is 1235h.
            type = m.owner == m.segment + 1                    ? "program"
                   : pc_.PeekWord(m.owner, 0x2C) == m.segment + 1 ? "environment"
                                                                : "data";
        }
        char b[120];
        // The size as the chain holds it, without the header: a block of 10h paragraphs shows 256
        // bytes here but adds 272 to Summary's figures.
        snprintf(b, sizeof b, "  %04X %c %04X       %04X  %8s  %-8s  %s", m.segment, m.signature, m.owner,
                 m.size, Grouped(uint32_t(m.size) * 16).c_str(), name.c_str(), type.c_str());
        Line(b);
    }
    for (const XmsBlock& x : XmsInUse()) {
        char b[120];
        snprintf(b, sizeof b, "  %04X   (none)     %04X  %8s            XMS upper memory block, in use",
                 x.segment, x.paragraphs, Grouped(uint32_t(x.paragraphs) * 16).c_str());
        Line(b);
    }
}

MemoryReport::Where MemoryReport::Classify(const McbInfo& m, uint32_t top)
{
    // The start decides, so the link to upper memory is conventional though it reaches past top.
    if (m.segment < top)
        return Conventional;
    return m.owner == 8 && m.name == "SC" ? Excluded : Upper;
}

// A program is named as DOS names it: by the name in the block of its PSP. A block whose
// owner has gone is free (owner 0) and shows no name, whatever its bytes still say.
MemoryReport::Program& MemoryReport::Owner(uint16_t psp)
{
    auto it = programs_.find(psp);
    if (it != programs_.end())
        return it->second;
    std::string name;
    for (const McbInfo& m : chain_)
        if (m.segment + 1 == psp && m.owner == psp)
            name = m.name;
    // No block in the chain gives this PSP a name, so its segment stands in, as four hex digits.
    if (name.empty()) {
        char b[8];
        snprintf(b, sizeof b, "%04X", psp);
        name = b;
    }
    // References into a std::map stay valid when more programs are added, so callers may hold this
    // one.
    return programs_[psp] = Program{name, 0, 0};
}

// The raw XMS upper memory blocks granted and not released, from the driver's calls
// (DOSBox's XMS blocks are DOS blocks, in the chain already).
std::vector<MemoryReport::XmsBlock> MemoryReport::XmsInUse() const
{
    std::vector<XmsBlock> out;
    if (xmsBlocksAreDos_)
        return out;
    // Replays the calls in order, so a segment released and granted again is listed once, with its
    // latest size. AX = 1 marks success; failed calls change nothing.
    for (const XmsCall& c : pc_.XmsCalls()) {
        if (c.function == 0x10 && c.ax == 1)
            out.push_back(XmsBlock{c.bx, c.dxOut});
        if (c.function == 0x11 && c.ax == 1)
            out.erase(std::remove_if(out.begin(), out.end(), [&](const XmsBlock& b) { return b.segment == c.dxIn; }),
                      out.end());
    }
    return out;
}

void MemoryReport::Row(const char* label, const Use& u)
{
    char b[120];
    // Used is the difference of the rounded figures, so that the printed row adds up: 2048 bytes
    // with 1536 free show 2K = 0K + 2K, though 512 bytes alone would round to 1K.
    snprintf(b, sizeof b, "%-16s  %7s     %7s     %7s", label, Kb(u.total).c_str(),
             (std::to_string((u.total + 512) / 1024 - (u.free + 512) / 1024) + "K").c_str(), Kb(u.free).c_str());
    Line(b);
}

void MemoryReport::Module(const Program& p)
{
    char b[120];
    snprintf(b, sizeof b, "  %-8s  %8s %7s   %8s %7s", p.name.c_str(), Grouped(p.low).c_str(),
             ("(" + Kb(p.low) + ")").c_str(), Grouped(p.high).c_str(), ("(" + Kb(p.high) + ")").c_str());
    Line(b);
}

// The line break comes first, so the cursor stays behind the last line; Shell::Main writes the
// closing one.
void MemoryReport::Line(const std::string& s) { pc_.ConsoleWrite("\r\n" + s); }

}  // namespace shell
