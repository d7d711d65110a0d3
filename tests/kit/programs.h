// Small programs and stubs that a test puts into a machine: NASM-assembled programs, a port
// setter, a resident DOS call filter, a counter and a foreign handler in front of a vector.
#pragma once

#include "pcsim/pc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lunivar {

// Assembles a small flat binary for a test (a .COM program, or code to place in memory) with
// NASM, once per source and test process, and returns its path; the files go when the process
// ends, and the process id keeps test processes that run side by side apart.
std::string Assemble(const std::string& fileName, const std::string& source);

// Path of an assembled program of pcsim/testprogs/, e.g. TestProgram("SETPORT.COM").
std::string TestProgram(const std::string& name);

// Writes one byte to a port from a program, for state that only code can set (the CRTC
// index, the bits of port 61h).
void SetPort(pcsim::Pc& pc, uint16_t port, uint8_t value);

struct DosCall {
    uint16_t ax, bx, es, link;
};

// The resident DOS call filter DOSFILT.COM, put in front of DOS by running it. It makes one
// chosen call fail, can answer 52h with a chosen list-of-lists address, and logs the memory
// calls (48h, 49h, 58xxh) with the upper-memory link state at the moment of the call.
class DosFilter {
public:
    explicit DosFilter(pcsim::Pc& pc);
    // Calls with this AX fail with `code`: after `passFirst` of them have gone through, `times`
    // of them (FFFFh: every one from then on).
    void Fail(uint16_t ax, uint16_t code = 1, uint16_t passFirst = 0, uint16_t times = 0xFFFF);
    void AnswerListOfLists(uint16_t es, uint16_t bx);
    void ClearLog();
    std::vector<DosCall> Log() const;
    uint16_t Psp() const { return psp_; }

private:
    pcsim::Pc& pc_;
    uint16_t psp_ = 0;
};

constexpr uint16_t SpySegment = 0x6000;

// A handler put in front of the one that a vector holds: it counts the interrupts that reach
// it and jumps on. Hooked before the copy is placed, it counts what the copy passes on.
class PassCounter {
public:
    PassCounter(pcsim::Pc& pc, uint8_t vector, uint16_t segment = SpySegment);
    int Count() const { return pc_.PeekByte(segment_, 0); }

private:
    pcsim::Pc& pc_;
    uint16_t segment_;
};

// A few bytes of code in the BIOS's inter-application area (0000:04F0h, 16 bytes that no BIOS
// or DOS uses), hooked on a vector the way a program loaded later would hook it.
constexpr uint16_t StubSegment = 0x004F;

// Passes every interrupt on: a foreign handler in front of the copy.
void HookForeign(pcsim::Pc& pc, uint8_t vector);

// Makes INT 2Fh 4300h answer that no XMS driver is installed: the driver has gone.
void HideXmsDriver(pcsim::Pc& pc);

}  // namespace lunivar
