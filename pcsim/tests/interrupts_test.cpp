// Interrupts raised inside a run: at any instruction boundary while IF is set and the
// interrupt controller lets them through, through the ROM's INT 08h/09h, and in seeded storms.
#include "pcsim/pc.h"
#include "pcsim/tests/testprogs.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace pcsim;
using namespace pcsim::testprogs;

namespace {

// IRQPROBE.COM's log: what its handlers saw.
struct Entry {
    uint8_t kind;   // 1Ch or 09h
    uint8_t value;  // 1Ch: 1 inside the keyboard chain; 09h: the byte
    uint16_t count; // BX of the interrupted loop
};

std::vector<Entry> ProbeLog(const Pc& pc, uint16_t psp)
{
    std::vector<Entry> log;
    uint16_t n = pc.PeekWord(psp, 0xF0);
    for (uint16_t i = 0; i < n && i < 200; ++i)
        log.push_back(Entry{pc.PeekByte(psp, uint16_t(0x400 + 4 * i)), pc.PeekByte(psp, uint16_t(0x401 + 4 * i)),
                            pc.PeekWord(psp, uint16_t(0x402 + 4 * i))});
    return log;
}

struct ProbeRun {
    RunResult run;
    std::vector<Entry> log;
};

ProbeRun RunProbe(std::vector<Injection> inject, InterruptStorm storm = {})
{
    Pc pc;
    RunOptions o = Options("IRQPROBE.COM");
    o.inject = std::move(inject);
    o.storm = storm;
    ProbeRun p;
    p.run = pc.Run("", o);
    EXPECT_EQ(p.run.exitCode, 0) << p.run.failure;
    p.log = ProbeLog(pc, p.run.psp);
    return p;
}

uint64_t ProbeLength()
{
    static uint64_t n = RunProbe({}).run.instructions;
    return n;
}

}  // namespace

TEST(PcsimInterrupts, WithoutOptionsNothingArrivesInsideARun)
{
    ProbeRun p = RunProbe({});
    EXPECT_TRUE(p.log.empty());
    EXPECT_EQ(p.run.interruptsInjected, 0u);
    EXPECT_GT(p.run.instructions, 800u);
}

// A tick after every single instruction of the run: each boundary of the counting loops takes
// it, the cleared-IF stretch and the instruction after STI never do, and the ticks held off
// there arrive at the first boundary after it.
TEST(PcsimInterrupts, ATickArrivesAtEveryBoundaryWhereInterruptsAreEnabled)
{
    std::set<uint16_t> seen;
    size_t deferred = 0;
    for (uint64_t n = 0; n < ProbeLength(); ++n) {
        ProbeRun p = RunProbe({Injection{Event::Tick, n, {}}});
        ASSERT_LE(p.log.size(), 1u);
        if (p.log.empty())
            continue;
        EXPECT_EQ(p.log[0].kind, 0x1C);
        seen.insert(p.log[0].count);
        if (p.log[0].count == 221)
            ++deferred;
    }
    for (uint16_t c = 0; c <= 200; ++c)
        EXPECT_TRUE(seen.count(c)) << "no tick arrived with the count at " << c;
    for (uint16_t c = 201; c <= 220; ++c)
        EXPECT_FALSE(seen.count(c)) << "a tick arrived with interrupts disabled, count " << c;
    for (uint16_t c = 221; c <= 421; ++c)
        EXPECT_TRUE(seen.count(c)) << "no tick arrived with the count at " << c;
    // 21 instructions with IF clear, the STI and its shadow: all of them wait for count 221.
    EXPECT_GE(deferred, 22u);
}

TEST(PcsimInterrupts, ATickGoesThroughTheRomTimerHandlerWithItsEndOfInterrupt)
{
    Pc pc;
    uint16_t ticksBefore = pc.PeekWord(0x40, 0x6C);
    int eoisBefore = pc.EndOfInterrupts();
    RunOptions o = Options("IRQPROBE.COM");
    o.inject = {Injection{Event::Tick, 100, {}}, Injection{Event::Tick, 300, {}}, Injection{Event::Tick, 700, {}}};
    RunResult r = pc.Run("", o);
    EXPECT_EQ(r.interruptsInjected, 3u);
    EXPECT_EQ(pc.PeekWord(0x40, 0x6C), uint16_t(ticksBefore + 3));
    EXPECT_EQ(pc.EndOfInterrupts(), eoisBefore + 3);
    EXPECT_EQ(ProbeLog(pc, r.psp).size(), 3u);
}

// A key byte reaches INT 09h at port 60h; the ROM handler enables interrupts as an AT BIOS
// does, so a tick shortly after the key nests inside the keyboard chain, while the keyboard
// line is still in service.
TEST(PcsimInterrupts, AKeyByteArrivesAndATickCanNestInsideTheBiosKeyboardHandler)
{
    bool nested = false;
    for (uint64_t d = 1; d <= 40 && !nested; ++d) {
        ProbeRun p = RunProbe({Injection{Event::Key, 100, std::nullopt, 0x1E}, Injection{Event::Tick, 100 + d, {}}});
        ASSERT_GE(p.log.size(), 2u);
        EXPECT_EQ(p.log[0].kind, 0x09);
        EXPECT_EQ(p.log[0].value, 0x1E);
        for (const Entry& e : p.log)
            nested |= e.kind == 0x1C && e.value == 1;
    }
    EXPECT_TRUE(nested);
}

TEST(PcsimInterrupts, AMaskedLineWaitsAtTheController)
{
    // IRQ 1 masked for the whole run: the key byte never comes; the tick does.
    Pc pc;
    RunOptions o = Options("IRQPROBE.COM");
    o.inject = {Injection{Event::Key, 50, std::nullopt, 0x1E}, Injection{Event::Tick, 60, {}}};
    // The mask is the controller's: set it the way a program would, through port 21h.
    RunOptions setMask = CallsProgram({Call{OutByte, 0x00BA, 0, 0, 0x21}});
    pc.Run("", setMask);
    RunResult r = pc.Run("", o);
    std::vector<Entry> log = ProbeLog(pc, r.psp);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, 0x1C);
    EXPECT_EQ(r.interruptsInjected, 1u);
}

TEST(PcsimInterrupts, AStormIsTheSameForTheSameSeedAndDiffersForAnother)
{
    InterruptStorm storm;
    storm.tickEvery = 60;
    storm.tickJitter = 20;
    storm.keyEvery = 150;
    storm.keyJitter = 50;
    storm.keys = {0x1E, 0x9E};
    storm.seed = 7;
    ProbeRun a = RunProbe({}, storm), b = RunProbe({}, storm);
    storm.seed = 8;
    ProbeRun c = RunProbe({}, storm);
    auto counts = [](const ProbeRun& p) {
        std::vector<uint32_t> v;
        for (const Entry& e : p.log)
            v.push_back(uint32_t(e.kind) << 16 | e.count);
        return v;
    };
    EXPECT_EQ(counts(a), counts(b));
    EXPECT_NE(counts(a), counts(c));
    size_t ticks = 0, keys = 0;
    for (const Entry& e : a.log)
        (e.kind == 0x1C ? ticks : keys)++;
    // One tick each 40-80 instructions and a key byte each 100-200, handlers included.
    uint64_t n = a.run.instructions;
    EXPECT_GE(ticks, n / 80);
    EXPECT_LE(ticks, n / 40 + 1);
    EXPECT_GE(keys, n / 200);
    EXPECT_LE(keys, n / 100 + 1);
}
