// Helpers for pcsim's own tests: the assembled test programs, and CALLS.COM filled with a
// table of interrupt calls whose returned registers the test reads back.
#pragma once

#include "pcsim/pc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pcsim::testprogs {

// Path of an assembled test program of pcsim/testprogs/, e.g. Program("TSR.COM").
std::string Program(const std::string& name);
RunOptions Options(const std::string& name);

// Special call kinds besides an interrupt number.
constexpr uint8_t XmsFarCall = 0xFF;   // CALL FAR to the XMS entry point
constexpr uint8_t OutByte = 0xFE;      // OUT DX, AL
constexpr uint8_t InByte = 0xFD;       // IN AL, DX
constexpr uint8_t OutWord = 0xFC;      // OUT DX, AX
constexpr uint8_t InWord = 0xFB;       // IN AX, DX

// Flags of a call.
constexpr uint8_t EsFromLastAx = 0x01;  // ES := AX the previous call returned
constexpr uint8_t DsFromLastAx = 0x08;  // DS := AX the previous call returned

struct Call {
    uint8_t kind = 0x21;
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
    uint16_t es = 0;                    // 0 = the program's own segment
    uint8_t flags = 0;
};

struct Result {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, es = 0, flags = 0;
    bool Carry() const { return flags & 0x0001; }
    bool Zero() const { return flags & 0x0040; }
};

// Offset, in the program's segment, of the free data area (strings, buffers).
constexpr uint16_t DataOffset = 0x0700;

// Writes a CALLS.COM that makes `calls` in order and then exits with `exitCode`; `data`
// goes to DataOffset. The options run it under the name CALLS.COM.
RunOptions CallsProgram(const std::vector<Call>& calls, const std::vector<uint8_t>& data = {},
                        uint8_t exitCode = 0);

// The registers returned by the first n calls of the CALLS.COM run whose PSP is `psp`.
std::vector<Result> CallResults(const Pc& pc, uint16_t psp, size_t n);

}  // namespace pcsim::testprogs
