// Interrupt requests of the simulated PC and the time that raises them: the run's injections and
// timer, the controller's bytes, the priorities they are taken in, and the waits for a key.
#include "pcsim/machine.h"

#include <algorithm>

namespace pcsim {

void Machine::StartInjection(const RunOptions& options, uint64_t firstInstruction)
{
    DropInjectedIrqs();
    injector.Start(options, firstInstruction);
    timerRunning = options.timer;
    if (timerRunning)
        timerNext = (Clock() / InstructionsPerTick + 1) * InstructionsPerTick;
    for (const Arrival& a : options.arrivals)
        arrivals.push_back(TimedArrival{Clock() + InstructionsPerMs(a.atMs), a.device == Device::Aux, a.bytes});
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const TimedArrival& a, const TimedArrival& b) { return a.at < b.at; });
}

void Machine::StopInjection()
{
    injector.Stop();
    timerRunning = false;
    arrivals.clear();
    DropInjectedIrqs();
}

// What the run raised from outside goes with it; what the controller and the timer raised is
// the PC's own and stays pending at the interrupt controller.
void Machine::DropInjectedIrqs()
{
    pendingIrqs.erase(std::remove_if(pendingIrqs.begin(), pendingIrqs.end(),
                                     [](const PendingIrq& p) { return !p.controller && !p.timer && !p.emulated; }),
                      pendingIrqs.end());
}

void Machine::ClockedEvents()
{
    uint64_t now = Clock();
    if (timerRunning && now >= timerNext) {
        PendingIrq tick;
        tick.timer = true;
        pendingIrqs.push_back(tick);
        timerNext = (now / InstructionsPerTick + 1) * InstructionsPerTick;
    }
    while (!arrivals.empty() && arrivals.front().at <= now) {
        if (arrivals.front().aux)
            AuxBytes(arrivals.front().bytes);
        else
            for (uint8_t b : arrivals.front().bytes)
                kbc.queue.push_back(QueuedByte{b, false});
        arrivals.erase(arrivals.begin());
    }
    kbc.EnterNext();
}

uint64_t Machine::NextClockedEvent() const
{
    uint64_t next = ~0ull;
    if (timerRunning)
        next = timerNext;
    if (!arrivals.empty())
        next = std::min(next, arrivals.front().at);
    if (!kbc.full && !kbc.queue.empty())
        next = std::min(next, std::max(kbc.readyAt, Clock()));
    return next;
}

std::deque<PendingIrq>::iterator Machine::PickPending()
{
    auto pick = pendingIrqs.end();
    for (auto it = pendingIrqs.begin(); it != pendingIrqs.end(); ++it) {
        if (!pic.Deliverable(it->line))
            continue;
        if (pick == pendingIrqs.end() || Pic::Priority(it->line) < Pic::Priority(pick->line))
            pick = it;
    }
    return pick;
}

void Machine::TakePending(std::deque<PendingIrq>::iterator it)
{
    irqLine = it->line;
    if (irqLine == 0)
        ++ticks;
    else if (irqLine == 1 && !it->controller)
        kbc.Load(it->scan, false);
    else if (irqLine == 12 && !it->controller && !it->emulated)
        kbc.Load(it->scan, true);
    if (it->raised || (!it->controller && !it->timer && !it->emulated))
        ++injector.injected;
    pendingIrqs.erase(it);
}

// The CPU waits (HLT, a key read from the empty buffer) while time goes on: the clock moves
// to the next event of the timer or the controller, and its interrupt comes.
bool Machine::WaitForClockedIrq()
{
    for (int rounds = 0; rounds < 1000; ++rounds) {
        ClockedEvents();
        auto pick = PickPending();
        if (pick != pendingIrqs.end()) {
            TakePending(pick);
            RequestStop(StopReason::Irq);
            return true;
        }
        uint64_t next = NextClockedEvent();
        if (next == ~0ull)
            return false;
        if (next > Clock())
            idleTime += next - Clock();
    }
    return false;
}

void Machine::Raise(Event event, uint8_t scan)
{
    switch (event) {
    case Event::Tick: pendingIrqs.push_back(PendingIrq{0, 0}); break;
    case Event::Key: pendingIrqs.push_back(PendingIrq{1, scan}); break;
    case Event::CtrlBreak:
        // Ctrl down, Pause/Break as an enhanced keyboard sends it with Ctrl held, Ctrl up.
        for (uint8_t b : {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D})
            pendingIrqs.push_back(PendingIrq{1, b});
        break;
    case Event::CtrlC:
        for (uint8_t b : {0x1D, 0x2E, 0xAE, 0x9D})
            pendingIrqs.push_back(PendingIrq{1, b});
        break;
    case Event::Mouse:
        if (profile.mouse == MouseRoute::Emulator) {
            EmulatorEvent(MouseBytes(int8_t(scan), 0));
            pendingIrqs.back().raised = true;
        } else {
            pendingIrqs.push_back(PendingIrq{12, scan});
        }
        break;
    }
}

// Bytes from the mouse: into the controller's queue behind the keyboard's, or on the emulator
// an event for every three of them.
void Machine::AuxBytes(const std::vector<uint8_t>& bytes)
{
    if (profile.mouse != MouseRoute::Emulator) {
        for (uint8_t b : bytes)
            kbc.queue.push_back(QueuedByte{b, true});
        return;
    }
    for (size_t i = 0; i < bytes.size(); i += 3) {
        std::vector<uint8_t> p(bytes.begin() + long(i), bytes.begin() + long(std::min(bytes.size(), i + 3)));
        p.resize(3, 0);
        EmulatorEvent(p);
    }
}

void Machine::EmulatorEvent(const std::vector<uint8_t>& packet)
{
    bios.mouseEvents.push_back({packet[0], packet[1], packet[2]});
    PendingIrq irq;
    irq.line = 12;
    irq.emulated = true;
    pendingIrqs.push_back(irq);
}

bool Machine::InjectNow(uint32_t previous)
{
    if (injector.active)
        injector.RaiseDue(executed - 1);
    ClockedEvents();
    if (pendingIrqs.empty() || !(Get(UC_X86_REG_FLAGS) & FlagInterrupt))
        return false;
    // STI, MOV SS and POP SS hold interrupts off for one more instruction.
    uint8_t op = mem.R8(previous);
    if (op == 0xFB || op == 0x17 || (op == 0x8E && ((mem.R8(previous + 1) >> 3) & 7) == 2))
        return false;
    // The controller hands over the pending line of the highest priority it may deliver.
    auto pick = PickPending();
    if (pick == pendingIrqs.end())
        return false;
    TakePending(pick);
    RequestStop(StopReason::Irq);
    return true;
}

bool Machine::NextWaitEvent(const char* what)
{
    for (int rounds = 0; rounds < 1000; ++rounds) {
        if (!groupInProgress.empty()) {
            kbc.Load(groupInProgress.front(), false);
            groupInProgress.erase(groupInProgress.begin());
            irqLine = 1;
            RequestStop(StopReason::Irq);
            return true;
        }
        if (!waitQueue.empty()) {
            WaitEvent e = waitQueue.front();
            waitQueue.pop_front();
            if (e.tick) {
                ++ticks;
                irqLine = 0;
                RequestStop(StopReason::Irq);
                return true;
            }
            groupInProgress = e.scans;
            continue;
        }
        if (WaitForClockedIrq())
            return true;
        if (waitHandler) {
            auto handler = waitHandler;  // the handler may replace itself
            if (handler(pc) && (!waitQueue.empty() || !groupInProgress.empty()))
                continue;
        }
        break;
    }
    Fail(std::string("the program ") + what +
         " and nothing is queued (KeyOnWait, CtrlBreakOnWait or TickOnWait) at " + Where());
    return false;
}

}  // namespace pcsim
