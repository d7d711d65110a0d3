// Helpers for pcsim's own tests: paths of the test programs and CALLS.COM tables.
#include "pcsim/tests/testprogs.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace pcsim::testprogs {

namespace {

// A COM file loads at 100h, so the table sits at 300h in the segment.
constexpr size_t TableFileOffset = 0x200;
constexpr size_t ResultsOffset = 0x500;  // in the program's segment
// Bound to the layout: 32 entries of 16 bytes fill 300h to 4FFh, and as many results fill 500h to
// 6FFh, right up to DataOffset. More calls would run into the next area.
constexpr size_t MaxCalls = 32;

// One directory per test process: ctest runs processes side by side.
const std::string& ScratchDir()
{
    static std::string dir = [] {
        // mkdtemp replaces the X's in place, so this must be a writable array.
        char templ[] = "/tmp/pcsim-XXXXXX";
        const char* made = mkdtemp(templ);
        if (!made)
            throw std::runtime_error("cannot create a scratch directory");
        return std::string(made);
    }();
    return dir;
}

}  // namespace

std::string Program(const std::string& name) { return std::string(PCSIM_TESTPROGS_DIR) + "/" + name; }

RunOptions Options(const std::string& name)
{
    RunOptions o;
    o.program = Program(name);
    return o;
}

RunOptions CallsProgram(const std::vector<Call>& calls, const std::vector<uint8_t>& data, uint8_t exitCode)
{
    static int serial = 0;
    if (calls.size() > MaxCalls)
        throw std::runtime_error("CALLS.COM takes at most 32 calls");
    std::ifstream in(Program("CALLS.COM"), std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Also catches a file that could not be opened, which reads as empty; the fixed offsets below
    // rely on this size.
    if (image.size() != 0x800)
        throw std::runtime_error("CALLS.COM is not the expected 2048 bytes");
    image[TableFileOffset - 1] = exitCode;
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        // An entry is 16 bytes: kind, flags, then seven registers, low byte first.
        uint8_t* e = &image[TableFileOffset + 16 * i];
        uint16_t words[7] = {c.ax, c.bx, c.cx, c.dx, c.si, c.di, c.es};
        e[0] = c.kind;
        e[1] = c.flags;
        for (int w = 0; w < 7; ++w) {
            e[2 + 2 * w] = uint8_t(words[w]);
            e[3 + 2 * w] = uint8_t(words[w] >> 8);
        }
    }
    // The file has room for 200h bytes from DataOffset on; data beyond that is dropped without an
    // error.
    for (size_t i = 0; i < data.size() && DataOffset - 0x100 + i < image.size(); ++i)
        image[DataOffset - 0x100 + i] = data[i];
    // A new number for each call keeps the programs of earlier RunOptions intact.
    std::string path = ScratchDir() + "/calls" + std::to_string(++serial) + ".com";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    RunOptions o;
    o.program = path;
    o.programName = "CALLS.COM";
    return o;
}

// Reads the machine's memory as it is now, so fetch the results before another run can overwrite
// them. n is not checked against the number of calls made.
std::vector<Result> CallResults(const Pc& pc, uint16_t psp, size_t n)
{
    std::vector<Result> out;
    for (size_t i = 0; i < n; ++i) {
        uint16_t at = uint16_t(ResultsOffset + 16 * i);
        auto w = [&](int k) { return pc.PeekWord(psp, uint16_t(at + 2 * k)); };
        out.push_back(Result{w(0), w(1), w(2), w(3), w(4), w(5), w(6), w(7)});
    }
    return out;
}

}  // namespace pcsim::testprogs
