// What the tests read of a machine's memory: the control-block chain as regions, the blocks the
// XMS driver holds, linear addresses, and the writes the memory guard saw.
#include "kit/memory.h"

#include "kit/texts.h"

#include <cstdio>

namespace lunivar {

// These helpers turn the simulator's raw records into plain values a test can compare or print.
// Regions and XmsHeld reduce the control-block chain and the driver's call log to what is
// allocated now, so two moments can be set side by side. The stray-write helpers work on sets of
// linear addresses, which Union joins and WroteExactly checks.
const McbInfo* FindMcb(const std::vector<McbInfo>& chain, uint16_t segment)
{
    for (const McbInfo& m : chain)
        if (m.segment == segment)
            return &m;
    return nullptr;
}

std::ostream& operator<<(std::ostream& os, const Region& r)
{
    return os << Hex(r.segment) << " owner " << Hex(r.owner) << " size " << Hex(r.size) << " '" << r.name << "'";
}

std::vector<Region> Regions(const std::vector<McbInfo>& chain)
{
    std::vector<Region> out;
    for (const McbInfo& m : chain) {
        // Neighbouring free blocks are merged, so a chain that differs only in how free memory is
        // split compares equal. The extra 1 is the absorbed control block: sizes 10h at 1000h and
        // 5 at 1011h become 16h.
        if (m.owner == 0 && !out.empty() && out.back().owner == 0 &&
            uint32_t(out.back().segment) + out.back().size + 1 == m.segment) {
            out.back().size = uint16_t(out.back().size + m.size + 1);
            continue;
        }
        // A free block's name is dropped, since leftover bytes there would make equal chains
        // differ.
        out.push_back(Region{m.segment, m.owner, m.size, m.owner ? m.name : std::string()});
    }
    return out;
}

// The log is replayed in order, and failed calls (AX not 1) change nothing. Function 10h returns
// the segment in BX and the size in DX; 11h takes the segment in DX.
std::map<uint16_t, uint16_t> XmsHeld(const std::vector<pcsim::XmsCall>& calls)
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

uint32_t Paragraphs(const std::vector<pcsim::UmbBlock>& pool)
{
    uint32_t total = 0;
    for (const pcsim::UmbBlock& b : pool)
        total += b.paragraphs;
    return total;
}

// Only the owner word and the eight name bytes are listed, so a write to the signature or size
// still counts as stray.
std::set<uint32_t> ControlBlockFields(uint16_t block)
{
    uint16_t mcb = uint16_t(block - 1);
    std::set<uint32_t> fields = {Linear(mcb, 1), Linear(mcb, 2)};
    for (uint16_t i = 8; i < 16; ++i)
        fields.insert(Linear(mcb, i));
    return fields;
}

void PutMcb(pcsim::Pc& pc, uint16_t segment, char signature, uint16_t owner, uint16_t size)
{
    pc.PokeByte(segment, 0, uint8_t(signature));
    pc.PokeWord(segment, 1, owner);
    pc.PokeWord(segment, 3, size);
}

std::string StraysOutside(const std::vector<pcsim::StrayWrite>& strays, const std::set<uint32_t>& allowed)
{
    std::string text;
    for (const pcsim::StrayWrite& w : strays)
        if (!allowed.count(w.address)) {
            char line[64];
            std::snprintf(line, sizeof line, " %05X=%02X by %04X:%04X", unsigned(w.address), w.value, w.by.segment,
                          w.by.offset);
            text += line;
        }
    return text;
}

std::set<uint32_t> Union(std::set<uint32_t> a, const std::set<uint32_t>& b)
{
    a.insert(b.begin(), b.end());
    return a;
}

::testing::AssertionResult WroteExactly(const std::vector<pcsim::StrayWrite>& writes,
                                        const std::set<uint32_t>& expected)
{
    // Repeated writes to one address count once, and the values written are not compared.
    std::set<uint32_t> got;
    for (const pcsim::StrayWrite& w : writes)
        got.insert(w.address);
    if (got == expected)
        return ::testing::AssertionSuccess();
    std::string missing;
    for (uint32_t a : expected)
        if (!got.count(a))
            missing += " " + Hex5(a);
    return ::testing::AssertionFailure() << "unexpected:" << StraysOutside(writes, expected) << " missing:" << missing;
}

}  // namespace lunivar
