// The simulated PC's CPU side: interrupts through the vector table, hardware interrupts at
// idle, the instruction budget, CPU exceptions, instruction counts and the memory guard.
#include "pcsim/pc.h"
#include "pcsim/tests/testprogs.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <set>

using namespace pcsim;
using namespace pcsim::testprogs;

TEST(PcsimCpu, EndlessProgramStopsAtTheBudget)
{
    Profile p;
    p.instructionBudget = 100000;
    Pc pc(p);
    // Set before the run, so that the failure is only recorded and does not fail this test.
    pc.ExpectFailures(true);
    RunResult r = pc.Run("", Options("HANG.COM"));
    EXPECT_NE(r.failure.find("instruction budget of 100000 exceeded"), std::string::npos) << r.failure;
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.instructions, 100000u);
    EXPECT_EQ(pc.CurrentPsp(), pc.ShellPsp());
    // The memory of the stopped program is given back, and the machine runs on.
    for (const McbInfo& m : pc.McbChain())
        EXPECT_NE(m.owner, r.psp);
    // The budget holds for each run by itself: the first run used up all 100000 instructions and
    // this one still completes.
    EXPECT_EQ(pc.Run("", CallsProgram({})).failure, "");
}

TEST(PcsimCpu, FailuresAreReportedToTheRunningTest)
{
    Profile p;
    p.instructionBudget = 1000;
    // The macro passes only if the block raises exactly one non-fatal failure containing this
    // text. ExpectFailures() is not called here, so the failure goes to the test framework. The Pc
    // lives inside the block, so what it reports up to its destruction counts too.
    EXPECT_NONFATAL_FAILURE(
        {
            Pc pc(p);
            pc.Run("", Options("HANG.COM"));
        },
        "instruction budget of 1000 exceeded");
}

TEST(PcsimCpu, RunCountsItsInstructions)
{
    Pc pc;
    RunResult r = pc.Run("", CallsProgram({}));
    // The harness with an empty table runs a fixed path: a few dozen instructions.
    EXPECT_GT(r.instructions, 10u);
    // The bounds are loose so that small changes to the harness do not break the test; the exact
    // check is that a second run takes the same number.
    EXPECT_LT(r.instructions, 100u);
    RunResult again = pc.Run("", CallsProgram({}));
    EXPECT_EQ(again.instructions, r.instructions);
}

TEST(PcsimCpu, TimerTicksRunTheBiosAndUserHandlers)
{
    Pc pc;
    RunResult tsr = pc.Run("", Options("TSR.COM"));
    ASSERT_TRUE(tsr.stayedResident);
    // Taken after the load, so that only the five ticks are measured.
    int eois = pc.EndOfInterrupts();
    pc.Tick(5);
    EXPECT_EQ(pc.Ticks(), 5u);
    EXPECT_EQ(pc.PeekWord(0x40, 0x6C), 5);
    // The resident program counts its ticks at F2h in its own segment. This count and the BIOS
    // count at 40:6Ch both reach 5, so its handler ran and the BIOS handler ran as well.
    EXPECT_EQ(pc.PeekWord(tsr.psp, 0xF2), 5);
    EXPECT_EQ(pc.EndOfInterrupts(), eois + 5);
    EXPECT_TRUE(pc.StrayWrites().empty());
}

TEST(PcsimCpu, HangingTimerHandlerFailsLoudly)
{
    Profile p;
    // Hardware interrupts raised at idle have their own budget, apart from the one for a program's
    // run.
    p.interruptBudget = 50000;
    Pc pc(p);
    // The "h" on the command line selects the hanging timer handler. Loading it comes before
    // ExpectFailures(), so a failure while loading would still be reported.
    pc.Run("h", Options("TSR.COM"));
    pc.ExpectFailures(true);
    pc.Tick(3);
    ASSERT_EQ(pc.Failures().size(), 1u);  // the first hang stops the ticking
    EXPECT_NE(pc.Failures()[0].find("IRQ 0: instruction budget of 50000 exceeded"), std::string::npos)
        << pc.Failures()[0];
    EXPECT_NONFATAL_FAILURE(
        {
            pc.ExpectFailures(false);
            pc.Tick();
        },
        "IRQ 0: instruction budget");
}

TEST(PcsimCpu, CodeRewrittenByTheProgramRunsInItsNewForm)
{
    Pc pc;
    EXPECT_EQ(pc.Run("", Options("SMC.COM")).exitCode, 42);
    // Another program loaded where that one ran runs as itself, not as the old code.
    EXPECT_EQ(pc.Run("", Options("ENTRY.EXE")).exitCode, 7);
    // The third run must start from the program's image as loaded, with nothing left over from
    // ENTRY.EXE or from the first rewriting.
    EXPECT_EQ(pc.Run("", Options("SMC.COM")).exitCode, 42);
}

TEST(PcsimCpu, SwallowedKeyWithoutEndOfInterruptBlocksTheNextOne)
{
    Pc pc;
    // With "n" the handler takes the key and sends no end of interrupt, so IRQ 1 stays in service
    // after the first byte and the second cannot be delivered.
    pc.Run("n", Options("TSR.COM"));
    pc.Key({0x1E});
    pc.ExpectFailures(true);
    pc.Key({0x9E});
    ASSERT_EQ(pc.Failures().size(), 1u);
    EXPECT_NE(pc.Failures()[0].find("IRQ 1 is still in service"), std::string::npos) << pc.Failures()[0];
}

TEST(PcsimCpu, SwallowedKeyWithEndOfInterruptNeverReachesTheBuffer)
{
    Pc pc;
    RunResult tsr = pc.Run("s", Options("TSR.COM"));
    pc.Key({0x1E, 0x9E, 0x1F, 0x9F});
    EXPECT_TRUE(pc.Failures().empty());
    // F0h in the resident program counts keyboard bytes: two keys, each pressed and released, make
    // four.
    EXPECT_EQ(pc.PeekWord(tsr.psp, 0xF0), 4);
    // Equal head and tail pointers mean that the BIOS keyboard buffer is empty.
    EXPECT_EQ(pc.PeekWord(0x40, 0x1A), pc.PeekWord(0x40, 0x1C));
}

TEST(PcsimCpu, HaltWaitsForTheQueuedInterrupts)
{
    Pc pc;
    // The ticks are queued before the run and delivered when the program waits.
    pc.TickOnWait(2);
    RunResult r = pc.Run("", Options("HALT.COM"));
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(pc.Ticks(), 2u);
}

TEST(PcsimCpu, DivideErrorGoesThroughTheProgramsHandler)
{
    Pc pc;
    // The "h" makes the program install its own divide error handler; without it the same division
    // fails the run in the next test.
    RunResult r = pc.Run("h", Options("DIVZERO.COM"));
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.exitCode, 9);
}

TEST(PcsimCpu, UnhandledDivideErrorFailsTheRun)
{
    Pc pc;
    pc.ExpectFailures(true);
    RunResult r = pc.Run("", Options("DIVZERO.COM"));
    EXPECT_NE(r.failure.find("division error"), std::string::npos) << r.failure;
}

TEST(PcsimCpu, InstructionsInsideARangeAreCounted)
{
    Pc pc;
    RunResult tsr = pc.Run("", Options("TSR.COM"));
    // A COM program's code starts 100h behind its PSP, and the range covers its first 256 bytes as
    // linear addresses.
    uint32_t start = uint32_t(tsr.psp) * 16 + 0x100, end = start + 0x100;
    pc.CountInstructionsIn(start, end);
    pc.Tick();
    uint64_t one = pc.CountedInstructions();
    EXPECT_GT(one, 0u);
    pc.Tick(2);
    // The count adds up over ticks. The handler takes the same path each time, so one tick and two
    // more give three times the first count.
    EXPECT_EQ(pc.CountedInstructions(), 3 * one);
    pc.ResetInstructionCount();
    EXPECT_EQ(pc.CountedInstructions(), 0u);
}

TEST(PcsimCpu, GuardReportsExactlyTheWritesOutsideTheProgramsMemory)
{
    Pc pc;
    // Offset 2Ch of a PSP holds the segment of its environment.
    uint16_t shellEnv = pc.PeekWord(pc.ShellPsp(), 0x2C);
    RunResult r = pc.Run("", Options("STRAY.COM"));
    ASSERT_EQ(r.failure, "");
    std::set<std::pair<uint32_t, uint8_t>> got;
    for (const StrayWrite& s : pc.StrayWrites()) {
        got.insert({s.address, s.value});
        EXPECT_EQ(s.by.segment, r.psp);
    }
    // Addresses are linear, and each byte is an entry of its own: a word 3344h at 4F0h shows up as
    // 44h and then 33h. Comparing sets ignores order and repeats, but a missing or an extra write
    // fails.
    std::set<std::pair<uint32_t, uint8_t>> want = {
        {0x00200, 0x22}, {0x004F0, 0x44}, {0x004F1, 0x33}, {uint32_t(shellEnv) * 16, 0x55}};
    EXPECT_EQ(got, want);
}

TEST(PcsimCpu, GuardAllowsAResidentHandlerItsOwnBlockAndTheStack)
{
    Pc pc;
    pc.Run("", Options("TSR.COM"));
    pc.Tick(3);
    pc.Key({0x1E, 0x9E});
    EXPECT_TRUE(pc.StrayWrites().empty());
}

TEST(PcsimCpu, ResidentHandlerDoesNotShareTheRunningProgramsMemory)
{
    Pc pc;
    pc.Run("w", Options("TSR.COM"));
    // The bytes arrive while INT 16h waits for a key, so the resident handler runs in the middle
    // of the other program. Its write to offset 80h of that program's PSP is stray, since the
    // guard goes by who writes and not by who is running.
    pc.KeyOnWait({0x1E, 0x9E});
    RunResult r = pc.Run("", CallsProgram({Call{0x16, 0x0000}}));
    ASSERT_EQ(r.failure, "");
    ASSERT_EQ(pc.StrayWrites().size(), 2u);  // one for each keyboard byte
    EXPECT_EQ(pc.StrayWrites()[0].address, uint32_t(r.psp) * 16 + 0x80);
    EXPECT_EQ(pc.StrayWrites()[0].value, 0xAA);
    EXPECT_NE(pc.StrayWrites()[0].by.segment, r.psp);
}

TEST(PcsimCpu, BiosAndDosWritesAreNotGuarded)
{
    Pc pc;
    // The key is already in the buffer, so INT 16h returns at once.
    pc.TypeAhead("x");
    RunResult r = pc.Run("", CallsProgram({Call{0x10, 0x0E41}, Call{0x16, 0x0000}, Call{0x21, 0x2580}}));
    ASSERT_EQ(r.failure, "");
    // Each service did its write: the character on the screen, the key out of the buffer, the vector.
    EXPECT_NE(pc.ScreenText().find('A'), std::string::npos);
    EXPECT_EQ(CallResults(pc, r.psp, 2)[1].ax & 0xFF, 'x');
    EXPECT_EQ(pc.Vector(0x80).segment, r.psp);
    EXPECT_TRUE(pc.StrayWrites().empty());
}
