// Random command tails through the real LUNIVAR.EXE: a generator biased towards what the parser
// looks for, a model of what each tail must print and do (written from the program's documented
// behaviour, not from its code), and the checks of one run against that model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fuzz {

// The machines a tail runs on.

enum class Machine { Plain, DosUpper, XmsRaw, DosBox, Dos2, NoVga };

struct Setup {
    Machine machine = Machine::Plain;
    bool copy = false;           // a copy installed before the run
    bool copyHigh = false;       // in DOS upper memory
    bool copyActive = true;
    bool console = false;        // output to the screen, not redirected
    bool breakAtWait = false;    // Ctrl-Break, not a key, at a wait for a key
    bool loadHigh = false;       // the program itself loaded into an upper block
    bool staleTemplate = false;  // first of all, LH LUNIVAR off: its template stays in freed upper memory
    // A mouse driver resident before everything else, and mouse packets raised inside the run
    // after these instruction counts (each byte of a PS/2 packet, or one emulator event).
    std::vector<uint64_t> mouseAt;
    // Num Lock flipped in 0040h:0017h before the run, as a program leaves it: the run's first
    // INT 16h call brings the LEDs in step, the reply FAh left in port 60h by polling.
    bool lockChanged = false;
    std::optional<size_t> diskSpace;
    std::optional<uint8_t> writeError;
};

// One case: a command tail, the machine and what it holds.

struct Case {
    uint64_t index = 0;
    std::string tail;
    Setup setup;
};

// Case n of a seed comes from its own generator, so any one case can be run again alone.
Case CaseOf(uint32_t seed, uint64_t n);

// Runs one case on a fresh machine; returns what went wrong, empty when it behaved.
std::vector<std::string> RunCase(const Case& c);

// The case in words, for a report.
std::string Describe(const Case& c);

// The case and what went wrong with it, as a fault report.
std::string Report(const Case& c, const std::vector<std::string>& faults);

}  // namespace fuzz
