// Small programs and stubs that a test puts into a machine: NASM-assembled programs, a port
// setter, a resident DOS call filter, a counter and a foreign handler in front of a vector.
#include "kit/programs.h"

#include "kit/template.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

#include <unistd.h>

namespace lunivar {

using pcsim::RunOptions;
using pcsim::RunResult;

std::string Assemble(const std::string& fileName, const std::string& source)
{
    // Keyed by the source text alone, so a repeated source returns the path made for the first
    // file name it came with. Being static, the map is destroyed at normal process exit, and its
    // destructor deletes the files then.
    static struct Built : std::map<std::string, std::string> {
        ~Built()
        {
            for (const auto& entry : *this)
                std::remove(entry.second.c_str());
        }
    } built;
    auto it = built.find(source);
    if (it != built.end())
        return it->second;
    // The map grows by one per assembled source, so the number in the stem keeps two sources with
    // the same file name apart.
    std::string stem = ::testing::TempDir() + "lunivar_" + std::to_string(getpid()) + "_" +
                       std::to_string(built.size()) + "_";
    std::string asmPath = stem + "source.asm";
    std::string outPath = stem + fileName;
    // The temporary stream closes at the end of this statement, so the text is on disk before NASM
    // reads it.
    std::ofstream(asmPath) << source;
    std::string command = "nasm -f bin -o '" + outPath + "' '" + asmPath + "'";
    int status = std::system(command.c_str());
    std::remove(asmPath.c_str());
    if (status != 0)
        throw std::runtime_error("cannot assemble " + fileName + ": " + command);
    // Recorded only after success: a source that failed is assembled again on the next call.
    built[source] = outPath;
    return outPath;
}

std::string TestProgram(const std::string& name) { return std::string(PCSIM_TESTPROGS_DIR) + "/" + name; }

void SetPort(pcsim::Pc& pc, uint16_t port, uint8_t value)
{
    char tail[16];
    // Hex without a prefix: port 61h and value 3 give "61 3". The longest tail, "FFFF FF", fits
    // the buffer easily.
    std::snprintf(tail, sizeof tail, "%X %X", unsigned(port), unsigned(value));
    RunOptions setter;
    setter.program = TestProgram("SETPORT.COM");
    if (pc.Run(tail, setter).exitCode != 0)
        throw std::runtime_error("the port setter did not end normally");
}

DosFilter::DosFilter(pcsim::Pc& pc) : pc_(pc)
{
    RunOptions o;
    o.program = TestProgram("DOSFILT.COM");
    RunResult r = pc.Run("", o);
    EXPECT_TRUE(r.stayedResident) << r.failure;
    psp_ = r.psp;
}

void DosFilter::Fail(uint16_t ax, uint16_t code, uint16_t passFirst, uint16_t times)
{
    pc_.PokeWord(psp_, 0x103, ax);
    pc_.PokeWord(psp_, 0x105, code);
    pc_.PokeWord(psp_, 0x313, passFirst);
    pc_.PokeWord(psp_, 0x315, times);
}

void DosFilter::AnswerListOfLists(uint16_t es, uint16_t bx)
{
    pc_.PokeWord(psp_, 0x109, bx);
    pc_.PokeWord(psp_, 0x10B, es);
    // Set last, once both halves of the address are in place.
    pc_.PokeWord(psp_, 0x107, 1);
}

// Zeroes only the count; old entries stay in memory, but Log() reads no further than the count.
void DosFilter::ClearLog() { pc_.PokeWord(psp_, 0x111, 0); }

std::vector<DosCall> DosFilter::Log() const
{
    std::vector<DosCall> calls;
    uint16_t n = pc_.PeekWord(psp_, 0x111);
    // The 64 entries of 8 bytes end at 0113h + 200h = 0313h, where the words that Fail() sets
    // begin, so a larger count must not be followed.
    for (uint16_t i = 0; i < n && i < 64; ++i) {
        uint16_t at = uint16_t(0x113 + 8 * i);
        calls.push_back(DosCall{pc_.PeekWord(psp_, at), pc_.PeekWord(psp_, uint16_t(at + 2)),
                                pc_.PeekWord(psp_, uint16_t(at + 4)), pc_.PeekWord(psp_, uint16_t(at + 6))});
    }
    return calls;
}

PassCounter::PassCounter(pcsim::Pc& pc, uint8_t vector, uint16_t segment) : pc_(pc), segment_(segment)
{
    // The handler starts at offset 2, behind the count. The CS override is needed because DS
    // belongs to the interrupted program. Only the low byte is incremented, so the count returns
    // to 0 after 255.
    std::vector<uint8_t> code = {
        0x00, 0x00,                          // the count
        0x2E, 0xFE, 0x06, 0x00, 0x00};       // inc byte [cs:0000]
    std::vector<uint8_t> jump = FarJump(pc.Vector(vector));
    code.insert(code.end(), jump.begin(), jump.end());
    pc.Write(segment, 0, code);
    pc.SetVector(vector, {segment, 2});
}

void HookForeign(pcsim::Pc& pc, uint8_t vector)
{
    // The old vector must be read before it is replaced, or the stub would jump to itself.
    // HideXmsDriver() writes to the same place, so a machine can hold only one of these stubs at a
    // time.
    pc.Write(StubSegment, 0, FarJump(pc.Vector(vector)));
    pc.SetVector(vector, {StubSegment, 0});
}

void HideXmsDriver(pcsim::Pc& pc)
{
    // The jne skips the three bytes of mov and iret and lands at offset 8, where the appended jump
    // starts; other INT 2Fh calls thus reach the old handler with AX intact.
    std::vector<uint8_t> code = {0x3D, 0x00, 0x43,   // cmp ax, 4300h
                                 0x75, 0x03,         // jne chain
                                 0xB0, 0x00,         // mov al, 0
                                 0xCF};              // iret
    std::vector<uint8_t> jump = FarJump(pc.Vector(0x2F));
    code.insert(code.end(), jump.begin(), jump.end());
    pc.Write(StubSegment, 0, code);
    pc.SetVector(0x2F, {StubSegment, 0});
}

}  // namespace lunivar
