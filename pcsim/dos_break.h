// Ctrl-C and Ctrl-Break in the simulated DOS: BREAK, the flag DOS's INT 1Bh sets, the check at
// INT 21h and the way back from INT 23h.
#pragma once

#include <cstdint>

namespace pcsim {

struct Machine;
struct Regs;

struct DosBreak {
    explicit DosBreak(Machine& machine) : m(machine) {}

    bool CtrlCWaiting() const;
    bool TakeCtrlC();
    bool CheckApplies(uint8_t function) const;
    void Check(Regs& r);          // on entry to INT 21h: a Ctrl-C due sends the caller to INT 23h
    void AfterInt23(Regs& r);

    bool on = false;              // BREAK ON
    bool flag = false;            // set by DOS's INT 1Bh, not yet acted on
    uint16_t int21Sp = 0;         // SP at the INT 21h that called INT 23h

private:
    Machine& m;
};

}  // namespace pcsim
