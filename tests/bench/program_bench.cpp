// The executable's size and the instructions of ordinary whole runs on pcsim.
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench.h"
#include "pcsim/pc.h"
#include "resident/image.h"

namespace {

long FileSize(const char* path)
{
    // Opening with ate puts the position at the end, so tellg gives the size; -1 means the file
    // could not be opened.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return f ? long(f.tellg()) : -1;
}

void Line(const char* what, unsigned long long value)
{
    std::printf("   %-58s %9llu\n", what, value);
}

unsigned long long Run(const std::string& tail, bool keyForWait)
{
    // Each call builds its own machine, so no copy left by an earlier run can change the count.
    pcsim::Pc pc;
    // The key has to be queued before Run, which returns only when the program has ended. 0x9C is
    // the release code of 0x1C, with bit 7 set.
    if (keyForWait)
        pc.KeyOnWait({0x1C, 0x9C});
    pcsim::RunOptions options;
    options.redirect = true;
    pcsim::RunResult r = pc.Run(tail, options);
    if (!r.failure.empty())
        std::printf("   (%s: %s)\n", tail.c_str(), r.failure.c_str());
    return r.instructions;
}

}  // namespace

LUNIVAR_BENCH(Program)
{
    Line("LUNIVAR.EXE, bytes", (unsigned long long)FileSize(LUNIVAR_EXE));
    Line("resident image (ImageSize), bytes", ImageSize);
    std::printf("   instructions of one whole run, output redirected:\n");
    Line("no arguments: banner, introduction, help, key wait", Run("", true));
    Line("t15: a low installation", Run("t15", false));
    Line("now nowait", Run("now nowait", false));
}
