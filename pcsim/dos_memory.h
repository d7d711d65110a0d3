// The memory manager of the simulated DOS: the chain of memory control blocks, low and upper.
#pragma once

#include "pcsim/dos_layout.h"

#include <string>
#include <vector>

namespace pcsim {

struct Machine;

struct DosMemory {
    explicit DosMemory(Machine& machine) : m(machine) {}

    // The chain at boot: DOS's block, the shell's two, the free rest, and the upper arena.
    void Setup();

    Block ReadBlock(uint16_t mcb) const;
    void WriteBlock(uint16_t mcb, char sig, uint16_t owner, uint16_t size);
    void SetMcbName(uint16_t mcb, const std::string& name);
    std::vector<Block> Walk(uint16_t start) const;
    std::vector<Block> WholeChain() const;
    std::vector<Block> LowPart() const;
    std::vector<Block> UpperPart() const;
    bool ChainIntact() const;

    // 0 when nothing fits; `largest` gets the largest free block seen.
    uint16_t Allocate(uint16_t paragraphs, uint8_t strat, uint16_t owner, uint16_t& largest,
                      bool forceUpper = false);
    bool Resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest);
    bool FreeBlock(uint16_t segment);
    void SetLink(bool on);

    uint16_t memoryTop = 0xA000;   // end of the low arena (a segment)
    uint16_t linkMcb = 0;          // MCB in front of the upper arena, 0 without one
    uint8_t strategy = 0;
    bool linked = false;
    uint64_t writes = 0;           // control blocks written so far: the guard's caches follow it

private:
    void MergeFree(const std::vector<Block>& part);
    uint16_t Split(const Block& b, uint16_t paragraphs, bool fromTop, uint16_t owner);

    Machine& m;
};

}  // namespace pcsim
