// The XMS driver of the simulated PC and the multiplex interrupt that finds it (and Windows).
#pragma once

#include "pcsim/pc.h"

#include <vector>

namespace pcsim {

struct Machine;
struct Regs;

struct Xms {
    explicit Xms(Machine& machine) : m(machine) {}

    void Setup();
    void Multiplex(Regs& r);      // INT 2Fh
    void Driver(Regs& r);         // a far call to the driver's entry

    std::vector<UmbBlock> freeUmbs;
    std::vector<UmbBlock> usedUmbs;
    std::vector<XmsCall> calls;
    int umbCalls = 0;             // 10h and 11h calls so far (Profile::xms.failCall counts them)

private:
    void OtherFunction(Regs& r);
    void RequestUmb(Regs& r);
    void ReleaseUmb(Regs& r);
    void DosBlockUmb(uint8_t fn, Regs& r);  // DOSBox: blocks of the upper arena
    uint16_t LargestFree() const;

    Machine& m;
};

}  // namespace pcsim
