// DOS's break handling on the simulated PC: its own INT 1Bh, the Ctrl-C check at INT 21h
// entry by function and BREAK state, INT 23h's return rules, and the shell's abort.
#include "pcsim/pc.h"
#include "pcsim/tests/testprogs.h"

#include <gtest/gtest.h>

#include <string>

using namespace pcsim;
using namespace pcsim::testprogs;

namespace {

// BRKPROBE.COM's DOS calls before its work: 3301h, 2524h, 48h, and 2523h with a handler.
uint64_t WorkStart(const std::string& tail)
{
    return tail.find_first_of("isc") == std::string::npos ? 3 : 4;
}

struct BreakCase {
    const char* name;
    std::string tail;
    Event event;
    uint64_t workCall;      // the break comes just before this work call (0-9 30h, 10-14 02h, 15-19 06h)
    bool aborted;
    uint16_t done;          // work calls that returned
    uint16_t calls23;
};

}  // namespace

TEST(PcsimBreak, TheCheckAtDosEntryFollowsTheFunctionTheBreakStateAndInt23h)
{
    const BreakCase cases[] = {
        {"BreakOffWaitsForAConsoleFunction", "", Event::CtrlBreak, 2, true, 10, 0},
        {"BreakOnAbortsAtTheNextCall", "b", Event::CtrlBreak, 2, true, 2, 0},
        {"ATypedCtrlCWaitsLikewise", "", Event::CtrlC, 2, true, 10, 0},
        {"ATypedCtrlCWithBreakOn", "b", Event::CtrlC, 4, true, 4, 0},
        {"DirectConsoleCallsAndTheExitNeverCheckWithBreakOff", "", Event::CtrlBreak, 15, false, 20, 0},
        {"IretRestartsTheCall", "bi", Event::CtrlBreak, 2, false, 20, 1},
        {"RetfWithCarrySetAborts", "bs", Event::CtrlBreak, 2, true, 2, 1},
        {"RetfWithCarryClearGoesOn", "bc", Event::CtrlBreak, 2, false, 20, 1},
        {"AConsoleCallChecksForTheOwnHandlerToo", "i", Event::CtrlBreak, 2, false, 20, 1},
    };
    for (const BreakCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pc pc;
        FarPtr critical = pc.Vector(0x24), ctrlC = pc.Vector(0x23);
        std::vector<McbInfo> chain = pc.McbChain();
        RunOptions o = Options("BRKPROBE.COM");
        Injection i;
        i.event = c.event;
        i.atDosCall = WorkStart(c.tail) + c.workCall;
        o.inject = {i};
        RunResult r = pc.Run(c.tail, o);
        EXPECT_EQ(pc.PeekWord(r.psp, 0xF2), c.done);
        EXPECT_EQ(pc.PeekWord(r.psp, 0xF0), c.calls23);
        EXPECT_EQ(r.terminationType, c.aborted ? 1 : 0);
        EXPECT_EQ(r.exitCode, c.aborted ? 0 : c.calls23);
        // An abort ends the program as 4Ch does: its blocks freed, 22h-24h from its PSP.
        EXPECT_EQ(pc.Vector(0x24), critical);
        EXPECT_EQ(pc.Vector(0x23), ctrlC);
        auto used = [](const std::vector<McbInfo>& blocks) {
            std::vector<std::pair<uint16_t, uint16_t>> v;
            for (const McbInfo& m : blocks)
                if (m.owner)
                    v.push_back({m.segment, m.owner});
            return v;
        };
        EXPECT_EQ(used(pc.McbChain()), used(chain));
        EXPECT_EQ(pc.ScreenText().find("^C") != std::string::npos, c.aborted || c.calls23 > 0);
        Result code = CallResults(pc, pc.Run("", CallsProgram({Call{0x21, 0x4D00}})).psp, 1)[0];
        EXPECT_EQ(code.ax, c.aborted ? 0x0100 : c.calls23);
    }
}

TEST(PcsimBreak, CtrlBreakAtAnInstructionGoesThroughDosOwnInt1Bh)
{
    Pc pc;
    RunOptions o = Options("BRKPROBE.COM");
    // Before the program's first instruction: 3301h itself is not checked, 2524h is.
    o.inject = {Injection{Event::CtrlBreak, 0, std::nullopt}};
    RunResult r = pc.Run("b", o);
    EXPECT_EQ(r.terminationType, 1);
    EXPECT_EQ(pc.PeekWord(r.psp, 0xF2), 0);
    EXPECT_EQ(r.interruptsInjected, 6u);
    EXPECT_FALSE(pc.DosBreakFlag());

    // BREAK OFF and no console call after the key: the flag stays set, nothing is aborted.
    Pc quiet;
    RunOptions q = CallsProgram({Call{0x21, 0x3000}, Call{0x21, 0x3000}});
    q.inject = {Injection{Event::CtrlBreak, 0, std::nullopt}};
    RunResult s = quiet.Run("", q);
    EXPECT_EQ(s.terminationType, 0);
    EXPECT_TRUE(quiet.DosBreakFlag());
}

TEST(PcsimBreak, Function33hReadsAndSetsBreak)
{
    Profile on;
    on.breakOn = true;
    for (bool bootOn : {false, true}) {
        Pc pc(bootOn ? on : Profile());
        std::vector<Call> calls = {Call{0x21, 0x3300, 0, 0, 0xAA00}, Call{0x21, 0x3301, 0, 0, uint16_t(bootOn ? 0 : 1)},
                                   Call{0x21, 0x3300}};
        RunResult r = pc.Run("", CallsProgram(calls));
        std::vector<Result> res = CallResults(pc, r.psp, 3);
        EXPECT_EQ(res[0].dx, bootOn ? 0xAA01 : 0xAA00);
        EXPECT_EQ(res[2].dx & 0xFF, bootOn ? 0 : 1);
        EXPECT_EQ(pc.BreakOn(), !bootOn);
    }
}
