// What a run meets from outside on the simulated PC: the interrupts of RunOptions::inject and
// storm, and the observer called before each instruction.
#pragma once

#include "pcsim/pc.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace pcsim {

struct Machine;

struct Injector {
    explicit Injector(Machine& machine) : m(machine) {}

    void Start(const RunOptions& options, uint64_t firstInstruction);
    void Stop();
    // Before an instruction of the run's own code, `executed` on the machine's count; `dosCall`:
    // the index of the INT 21h it is.
    void BeforeInstruction(uint64_t executed, std::optional<uint64_t> dosCall);
    void AtDosCall(uint64_t count);      // the run's INT 21h number `count` (1-based) comes next
    void RaiseDue(uint64_t executed);    // what falls due once `executed` is reached

    bool active = false;                 // something may still be raised in this run
    size_t injected = 0;                 // interrupts raised from outside and delivered

private:
    uint64_t runStart = 0;
    std::function<void(uint64_t, std::optional<uint64_t>)> observer;
    std::vector<Injection> byInstruction;  // sorted by afterInstruction
    std::vector<Injection> byDosCall;
    InterruptStorm storm;
    uint64_t nextStormTick = ~0ull, nextStormKey = ~0ull;
    size_t stormKey = 0;
    std::mt19937 stormRng;

    Machine& m;
};

}  // namespace pcsim
