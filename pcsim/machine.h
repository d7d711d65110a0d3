// Internal state of the simulated PC, shared by the files that model its CPU, DOS, BIOS and devices.
#pragma once

#include "pcsim/bios.h"
#include "pcsim/dos.h"
#include "pcsim/guard.h"
#include "pcsim/injector.h"
#include "pcsim/kbc.h"
#include "pcsim/memory.h"
#include "pcsim/pc.h"
#include "pcsim/pic.h"
#include "pcsim/run_record.h"
#include "pcsim/speaker.h"
#include "pcsim/vga.h"
#include "pcsim/xms.h"

#include <unicorn/unicorn.h>

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pcsim {

constexpr uint16_t RomSegment = 0xF000;
constexpr uint32_t RomBase = 0xF0000;

// Offsets of the ROM's entries, in the order of the table at its start (rom.asm).
enum RomEntry {
    RomInt08,
    RomInt09,
    RomIdle,
    RomXmsEntry,
    RomXmsService,
    RomInt09Translate,
    RomVectorStubs,
    RomDataArea,
    RomDosDispatcher,
    RomInt21,
    RomInt21After23,
    RomInt21Break,
    RomInt74,
    RomInt74Receive,
    RomInt74Emulator,
    RomInt74Event,
    RomMouseDriver,
    RomEntryCount
};

// `v` in upper-case hexadecimal, zero-padded to `digits`, as the machine's notes and failures write it.
std::string Hex(unsigned v, int digits);

// A machine register set as a service sees it; the stacked flags are separate.
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, sp = 0;
    uint16_t ds = 0, es = 0, ss = 0, cs = 0, ip = 0, flags = 0;
    uint8_t al() const { return uint8_t(ax); }
    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t bl() const { return uint8_t(bx); }
    uint8_t bh() const { return uint8_t(bx >> 8); }
    uint8_t cl() const { return uint8_t(cx); }
    uint8_t ch() const { return uint8_t(cx >> 8); }
    uint8_t dl() const { return uint8_t(dx); }
    uint8_t dh() const { return uint8_t(dx >> 8); }
    void setAl(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
    void setAh(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
    void setBl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
    void setBh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
    void setDl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
};

constexpr uint16_t FlagCarry = 0x0001;
constexpr uint16_t FlagZero = 0x0040;
constexpr uint16_t FlagTrap = 0x0100;
constexpr uint16_t FlagInterrupt = 0x0200;

// Why the CPU was stopped from inside a hook.
enum class StopReason { None, Ended, Failed, Irq, Redirect };

// What the run loop found when the CPU stopped for good.
enum class ExecEnd { Idle, Ended, Failed };

struct WaitEvent {
    bool tick = false;
    std::vector<uint8_t> scans;
};

struct PendingIrq {
    int line = 0;
    uint8_t scan = 0;
    bool controller = false;       // raised by a byte entering the controller's output buffer
    bool timer = false;            // raised by the running timer (RunOptions::timer, Idle)
    bool emulated = false;         // an emulator's mouse event (MouseRoute::Emulator), queued with it
    bool raised = false;           // that event raised from outside the run (Event::Mouse)
};

struct TimedArrival {
    uint64_t at = 0;               // on the machine's clock
    bool aux = false;
    std::vector<uint8_t> bytes;
};

struct Machine {
    Machine(Pc& owner, const Profile& p);
    ~Machine();

    Pc& pc;
    Profile profile;
    RunRecord run;
    uc_engine* uc = nullptr;
    Memory mem;
    std::array<uint16_t, RomEntryCount> rom{};
    std::vector<uint16_t> romService;  // per ROM offset: 0, 0x100 + vector, or a RomEntry + 1
    uint32_t idleLinear = 0;

    // Registers.
    uint16_t Get(int reg) const;
    void Set(int reg, uint16_t v);
    Regs ReadRegs() const;
    void WriteRegs(const Regs& r);  // general and data segment registers, not CS:IP/SS:SP
    uint16_t StackedFlags(const Regs& r) const { return mem.R16(Lin(r.ss, uint16_t(r.sp + 4))); }
    void SetStackedFlags(const Regs& r, uint16_t f) { mem.W16(Lin(r.ss, uint16_t(r.sp + 4)), f); }
    void SetCarry(const Regs& r, bool on);
    void SetZero(const Regs& r, bool on);

    // Execution (cpu.cpp).
    void SetupCpu();
    ExecEnd Execute(uint64_t budget);
    void RequestStop(StopReason why);
    void Redirect(uint16_t offset);  // the ROM code at F000:offset runs next instead
    void Fail(const std::string& message);
    void PushFrame(uint16_t flags, uint16_t cs, uint16_t ip);
    bool DeliverIrq(int line);     // at the CPU's current CS:IP
    void EnterIdle();
    bool AtIdle() const;
    void OnCode(uint64_t address);
    void OnInterrupt(uint32_t number);
    void RunService(uint16_t id);
    std::string Where() const;
    uint16_t CurrentIp() const;
    bool emulating = false;
    void Note(const std::string& message);
    void ReportFailure(const std::string& message);

    StopReason stopReason = StopReason::None;
    int irqLine = -1;
    std::string failure;
    bool running = false;          // a program run is in progress
    bool firstRun = true;          // the shell has not started a program yet
    bool delivering = false;       // an interrupt delivered while idle is in progress
    uint64_t executed = 0;
    uint64_t budgetEnd = 0;
    uint64_t budgetSize = 0;
    Range countRange{};
    uint64_t counted = 0;
    std::vector<std::string> failures;
    bool expectFailures = false;
    std::vector<std::string> log;
    uint32_t lastInsn = 0;
    std::optional<uint32_t> pushedFlags;   // where the last PUSHF put FLAGS, to show the profile's CPU

    // The memory guard (guard.cpp).
    Guard guard{*this};

    // Interrupts raised inside a run (RunOptions::inject and storm; interrupts.cpp, injector.cpp).
    Injector injector{*this};
    void StartInjection(const RunOptions& options, uint64_t firstInstruction);
    void StopInjection();
    bool InjectNow(uint32_t previous);     // true: an IRQ was requested before this instruction
    void Raise(Event event, uint8_t scan);
    void AuxBytes(const std::vector<uint8_t>& bytes);  // from the mouse: queued, or emulator events
    void EmulatorEvent(const std::vector<uint8_t>& packet);
    std::deque<PendingIrq> pendingIrqs;

    // Waiting for keys and time (interrupts.cpp).
    std::deque<WaitEvent> waitQueue;
    std::vector<uint8_t> groupInProgress;
    std::function<bool(Pc&)> waitHandler;
    bool NextWaitEvent(const char* what);  // true: an IRQ was requested
    uint64_t ticks = 0;

    // The clock: executed instructions plus idle time. The timer's next tick is at timerNext.
    uint64_t idleTime = 0;
    uint64_t Clock() const { return executed + idleTime; }
    uint64_t timerNext = InstructionsPerTick;
    bool timerRunning = false;     // IRQ 0 raised at each multiple of InstructionsPerTick
    std::vector<TimedArrival> arrivals;  // sorted by `at`
    bool Clocked() const { return timerRunning || !arrivals.empty() || !kbc.queue.empty() || !pendingIrqs.empty(); }
    void ClockedEvents();          // raises what is due now: the tick, arrivals, a byte entering
    uint64_t NextClockedEvent() const;  // when something would next fall due, ~0 for never
    std::deque<PendingIrq>::iterator PickPending();  // the deliverable request of the highest priority
    void TakePending(std::deque<PendingIrq>::iterator it);  // its side effects; sets irqLine
    void DropInjectedIrqs();
    bool WaitForClockedIrq();      // a wait (HLT, an empty key buffer) lets time pass to the next one
    bool IdleUntil(uint64_t end);

    // DOS (dos.cpp and its parts).
    Dos dos{*this};

    // BIOS (bios.cpp).
    Bios bios{*this};

    // Devices, and the ports that reach them (devices.cpp).
    uint8_t PortIn(uint16_t port);
    void PortOut(uint16_t port, uint8_t value);
    void Trace(bool write, uint16_t port, uint8_t value);
    Pic pic;
    Speaker speaker;
    Kbc kbc{*this};
    Vga vga;
    std::vector<PortAccess> portTrace;

    // XMS and the multiplex interrupt (xms.cpp).
    Xms xms{*this};
};

}  // namespace pcsim
