// The shell's mem command: the simulated PC's memory as DOS's MEM reports it.
#pragma once

#include "pcsim/pc.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace shell {

// What DOS's MEM shows, read from the machine's memory control blocks: conventional memory
// is everything below the top that INT 12h reports, upper memory the blocks behind it except
// the ones DOS keeps over ROM, video memory and the EMS frame ("SC" blocks of DOS). The
// report is written to the PC's screen.
class MemoryReport {
public:
    MemoryReport(pcsim::Pc& pc, const pcsim::Profile& profile);

    void Summary();  // mem: the totals and the programs
    void Blocks();   // mem /d: the chain block by block, as DOS keeps it

private:
    enum Where { Conventional, Upper, Excluded };
    struct Use {
        uint32_t total = 0, free = 0, largestFree = 0;
    };
    struct Program {
        std::string name;
        uint32_t low = 0, high = 0;
    };
    struct XmsBlock {
        uint16_t segment, paragraphs;
    };

    static Where Classify(const pcsim::McbInfo& m, uint32_t top);
    Program& Owner(uint16_t psp);
    std::vector<XmsBlock> XmsInUse() const;
    void Row(const char* label, const Use& u);
    void Module(const Program& p);
    void Line(const std::string& s);

    pcsim::Pc& pc_;
    std::vector<pcsim::McbInfo> chain_;
    std::map<uint16_t, Program> programs_;
    bool xmsBlocksAreDos_;
    Use low_, high_, xms_;
};

}  // namespace shell
