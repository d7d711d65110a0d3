// What the tests read of a machine's memory: the control-block chain as regions, the blocks the
// XMS driver holds, linear addresses, and the writes the memory guard saw.
#pragma once

#include "pcsim/pc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace lunivar {

using pcsim::McbInfo;

const McbInfo* FindMcb(const std::vector<McbInfo>& chain, uint16_t segment);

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

std::ostream& operator<<(std::ostream& os, const Region& r);

std::vector<Region> Regions(const std::vector<McbInfo>& chain);

// Blocks the driver granted and that were not given back, by segment, with their sizes.
std::map<uint16_t, uint16_t> XmsHeld(const std::vector<pcsim::XmsCall>& calls);

uint32_t Paragraphs(const std::vector<pcsim::UmbBlock>& pool);

inline uint32_t Linear(uint16_t segment, uint16_t offset) { return uint32_t(segment) * 16 + offset; }

// The control-block fields an upper installation may write in front of its block: the owner
// word and the 8-byte name.
std::set<uint32_t> ControlBlockFields(uint16_t block);

// A memory control block written by a test: signature, owner, size.
void PutMcb(pcsim::Pc& pc, uint16_t segment, char signature, uint16_t owner, uint16_t size);

// Stray writes outside `allowed`, as text for a failure message (empty when there are none).
std::string StraysOutside(const std::vector<pcsim::StrayWrite>& strays, const std::set<uint32_t>& allowed);

std::set<uint32_t> Union(std::set<uint32_t> a, const std::set<uint32_t>& b);

// Exactly these addresses were written, no more and no fewer.
::testing::AssertionResult WroteExactly(const std::vector<pcsim::StrayWrite>& writes,
                                        const std::set<uint32_t>& expected);

}  // namespace lunivar
