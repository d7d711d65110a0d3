// Instructions that control runs of LUNIVAR.EXE execute on pcsim, from start-up to exit: the
// search for a copy is what differs between them.
#include <cstdio>
#include <string>

#include "bench/bench.h"
#include "pcsim/pc.h"

namespace {

// MS-DOS 6.22 with no upper memory and no XMS driver: the link cannot be switched on, so a
// search that finds nothing low scans every paragraph from A000h to FFFFh.
pcsim::Profile NoUpperMemory()
{
    pcsim::Profile p;
    p.xms = pcsim::XmsConfig{};
    p.dosUmb = false;
    p.dosUpperFree.clear();
    return p;
}

uint64_t Instructions(pcsim::Pc& pc, const std::string& tail)
{
    pcsim::RunOptions options;
    options.redirect = true;
    pcsim::RunResult r = pc.Run(tail, options);
    if (!r.failure.empty())
        std::printf("   (%s: %s)\n", tail.c_str(), r.failure.c_str());
    return r.instructions;
}

void Line(const char* what, uint64_t instructions)
{
    std::printf("   %-58s %9llu\n", what, static_cast<unsigned long long>(instructions));
}

}  // namespace

LUNIVAR_BENCH(ControlRuns)
{
    std::printf("   instructions of one whole run (banner, search, message, exit):\n");
    {
        pcsim::Pc pc(NoUpperMemory());
        Line("OFF, no copy, no link: the full scan of upper memory", Instructions(pc, "off"));
    }
    {
        pcsim::Pc pc(NoUpperMemory());
        Instructions(pc, "t60s");
        Line("OFF, a low copy found on the first walk", Instructions(pc, "off"));
        Line("UNLOAD of that low copy", Instructions(pc, "unload"));
    }
    {
        // An XMS driver with raw upper memory blocks: after both walks the image is looked for
        // at every paragraph from A000h to FFFFh as well.
        pcsim::Profile p = NoUpperMemory();
        p.xms.present = true;
        p.xms.freeUmbs = {{0xD000, 0x40}};
        pcsim::Pc pc(p);
        Line("OFF, no copy, raw XMS memory: every upper paragraph", Instructions(pc, "off"));
        Instructions(pc, "t60s umb");
        Line("OFF, a copy in a raw XMS block, found by that search", Instructions(pc, "off"));
    }
    {
        pcsim::Profile p = pcsim::Profile::Dos622();
        p.dosUmb = true;
        pcsim::Pc pc(p);
        Line("OFF, no copy, DOS=UMB: the linked chain instead of the scan", Instructions(pc, "off"));
    }
}
