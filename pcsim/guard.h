// The memory guard of the simulated PC: which writes of guest code land outside what the
// writing code may write (see Pc::StrayWrites).
#pragma once

#include "pcsim/memory.h"

#include <cstdint>
#include <vector>

namespace pcsim {

struct Machine;

struct Guard {
    explicit Guard(Machine& machine) : m(machine) {}

    void OnWrite(uint64_t address, int size, int64_t value);  // from the CPU's write hook
    // Blocks DOS or XMS handed to the running program, which its code may write.
    void Grant(uint16_t segment, uint16_t paragraphs);
    void Resized(uint16_t segment, uint16_t paragraphs);
    void Revoke(uint16_t segment);
    // Who owns what changed (a program began or ended, 50h, an XMS block): the caches go.
    void OwnersChanged() { ++changes; }

private:
    bool WriteAllowed(uint32_t target, uint32_t insn, uint32_t stackTop);
    uint64_t Generation() const;

    // Caches, dropped whenever DOS writes a control block, the owners change or a stray write is recorded.
    uint64_t changes = 0;
    uint64_t ownedGeneration = ~0ull;
    std::vector<Range> ownedRanges;
    Range insnBlock{};
    uint64_t insnBlockGeneration = ~0ull;

    Machine& m;
};

}  // namespace pcsim
