// The memory guard of the simulated PC: the stack, the writer's own block and, for the running
// program, what it owns or was granted; every other write of guest code is a stray write.
#include "pcsim/guard.h"

#include "pcsim/machine.h"

#include <algorithm>

namespace pcsim {

// The caches follow both what the guard is told and the control blocks DOS writes.
uint64_t Guard::Generation() const { return changes + m.dos.memory.writes; }

void Guard::Grant(uint16_t segment, uint16_t paragraphs)
{
    if (!m.running)
        return;
    m.run.granted.push_back(Range{uint32_t(segment) << 4, (uint32_t(segment) + paragraphs) << 4});
    ++changes;
}

void Guard::Resized(uint16_t segment, uint16_t paragraphs)
{
    for (Range& r : m.run.granted)
        if (r.begin == uint32_t(segment) << 4)
            r.end = (uint32_t(segment) + paragraphs) << 4;
}

void Guard::Revoke(uint16_t segment)
{
    m.run.granted.erase(std::remove_if(m.run.granted.begin(), m.run.granted.end(),
                                     [&](const Range& r) { return r.begin == uint32_t(segment) << 4; }),
                      m.run.granted.end());
    ++changes;
}

// The guard. A write is the writer's business when it lands just below the stack pointer
// (pushes and the frames of calls and interrupts, at any time on any stack), in the block the
// writing code itself lies in (a resident copy updating its own fields), or, for the running
// program's own code, in memory the program was given (blocks its PSP owns, blocks DOS or
// XMS granted during the run). A resident handler that runs during a program's run does not
// get the program's memory.
bool Guard::WriteAllowed(uint32_t target, uint32_t insn, uint32_t stackTop)
{
    if (target < stackTop && target + 64 >= stackTop)
        return true;
    if (insnBlockGeneration != Generation() || !insnBlock.Contains(insn)) {
        insnBlock = Range{};
        for (const Block& b : m.dos.memory.WholeChain()) {
            Range r{uint32_t(b.segment()) << 4, (uint32_t(b.segment()) + b.size) << 4};
            if (r.Contains(insn)) {
                insnBlock = r;
                break;
            }
        }
        if (!insnBlock.Contains(insn)) {
            for (const UmbBlock& u : m.xms.usedUmbs) {
                Range r{uint32_t(u.segment) << 4, (uint32_t(u.segment) + u.paragraphs) << 4};
                if (r.Contains(insn)) {
                    insnBlock = r;
                    break;
                }
            }
        }
        insnBlockGeneration = Generation();
    }
    if (insnBlock.Contains(target))
        return true;
    if (!m.running)
        return false;
    if (ownedGeneration != Generation()) {
        ownedRanges.clear();
        for (const Block& b : m.dos.memory.WholeChain())
            if (b.owner == m.dos.process.currentPsp)
                ownedRanges.push_back(
                    Range{uint32_t(b.segment()) << 4, (uint32_t(b.segment()) + b.size) << 4});
        ownedRanges.insert(ownedRanges.end(), m.run.granted.begin(), m.run.granted.end());
        ownedGeneration = Generation();
    }
    bool programCode = false;
    for (const Range& r : ownedRanges)
        programCode |= r.Contains(insn);
    if (!programCode)
        return false;
    for (const Range& r : ownedRanges)
        if (r.Contains(target))
            return true;
    return false;
}

void Guard::OnWrite(uint64_t address, int size, int64_t value)
{
    // Unicorn's IP is not exact inside a memory hook; the code hook's last address is.
    uint32_t insn = m.lastInsn;
    if (insn >= RomBase && insn < RomBase + 0x10000)
        return;
    uint16_t cs = m.Get(UC_X86_REG_CS);
    uint16_t ip = m.CurrentIp();
    uint32_t stackTop = Lin(m.Get(UC_X86_REG_SS), m.Get(UC_X86_REG_SP));
    for (int i = 0; i < size; ++i) {
        uint32_t target = uint32_t(address + i);
        if (!WriteAllowed(target, insn, stackTop)) {
            if (m.run.strays.size() < 100000)
                m.run.strays.push_back(StrayWrite{target, uint8_t(value >> (8 * i)), FarPtr{cs, ip}});
            ++changes;  // the write may have changed a memory control block
        }
    }
}

}  // namespace pcsim
