// The public face of the simulated PC: runs, keys and ticks, observers, and the named profiles.
#include "pcsim/machine.h"

#include <algorithm>
#include <cstdlib>

namespace pcsim {

// Puts the C++ interface of the simulated PC on top of a Machine that holds the CPU, memory, BIOS,
// DOS and devices. Construction sets the machine up and leaves it idle; from there a program is
// loaded and executed to its end, or interrupts are delivered one handler at a time, and both
// paths return to idle. The running and delivering flags keep the two from nesting, while the
// OnWait calls just queue events. Keyboard, mouse and timer events fall due on a clock that idle
// waiting moves forward. The rest exposes device state and builds the machine profiles that can be
// looked up by name.
struct Pc::Impl : Machine {
    Impl(Pc& owner, const Profile& p) : Machine(owner, p) {}
};

Machine::Machine(Pc& owner, const Profile& p) : pc(owner), profile(p)
{
    SetupCpu();
    vga.SetMode(3);
    bios.Setup();
    // Rewrites A0000h to EFFFFh except the area from B8000h to BFFFFh, which it saves and puts
    // back, so the screen set up above survives. It has to come before the DOS and XMS set-up:
    // anything they placed in the rewritten part would be wiped.
    mem.MapUpperArea(profile);
    dos.Setup();
    xms.Setup();
    EnterIdle();
}

Machine::~Machine()
{
    // This body runs before the members are destroyed, so the engine is closed while the memory it
    // maps still exists.
    if (uc)
        uc_close(uc);
}

// impl_ is not set until the whole Machine constructor has returned, so set-up code may keep the
// reference to this Pc but must not call its methods.
Pc::Pc(const Profile& profile) : impl_(new Impl(*this, profile)) {}

Pc::~Pc() { delete impl_; }

// Loads one program and executes it until it ends, stays resident, fails or uses up its budget.
// The result is copied from the run record, which stays in place afterwards so that accessors such
// as OutputSoFar and StrayWrites can still read it.
RunResult Pc::Run(const std::string& tail, const RunOptions& options)
{
    Machine& m = *impl_;
    RunResult res;
    // A refused call returns before the run record is replaced, so the record of the run in
    // progress stays intact.
    if (m.running || m.delivering) {
        res.failure = "Run() called while a program or an interrupt is running";
        m.ReportFailure(res.failure);
        return res;
    }
    m.run = RunRecord(options);
    m.failure.clear();
    m.dos.ctrlBreak.flag = false;  // the shell's own input has taken any Ctrl-C before the program starts
    // The shell starts each program on a fresh line, at the column the profile names.
    if (!m.firstRun) {
        if (m.bios.CursorCol() != 0) {
            m.bios.Teletype('\r');
            m.bios.Teletype('\n');
        }
        // The profile counts columns from 1 and the BIOS from 0: a value of 5 puts the cursor at
        // column 4, while 1 needs no move after the line break above.
        if (m.profile.cursorColumn > 1)
            m.bios.SetCursorPos(m.bios.CursorRow(), m.profile.cursorColumn - 1);
    }
    m.firstRun = false;

    std::string path = options.program.empty() ? DefaultProgram() : options.program;
    std::string error = "no program to run (RunOptions::program empty, no SetDefaultProgram)";
    const bool profileHigh = m.profile.loadHigh;
    // The option overrides the profile for this one load. The saved value goes back right after
    // Load, before its outcome is looked at, so a failed load cannot leave the override behind.
    m.profile.loadHigh = options.loadHigh.value_or(profileHigh);
    bool loaded = !path.empty() && m.dos.process.Load(path, options.programName, tail, error);
    m.profile.loadHigh = profileHigh;
    if (!loaded) {
        // What COMMAND.COM would say.
        for (char c : error + "\r\n")
            m.dos.ConsoleOut(uint8_t(c));
        // Only the failure text is filled in here; the output, counts and exit code of the result
        // keep their defaults.
        res.failure = error;
        m.run.stdoutRedirected = false;
        m.ReportFailure("loading " + path + ": " + error);
        m.EnterIdle();
        return res;
    }
    res.psp = m.dos.process.currentPsp;
    m.running = true;
    // The guard is told after running has been set, and again at the end after running and the
    // granted list have been cleared, so it is notified once the new state is in place.
    m.guard.OwnersChanged();
    // The executed count carries on from run to run, so the run's own share is a difference: from
    // 5000 to 12000 gives 7000 instructions.
    uint64_t start = m.executed;
    m.StartInjection(options, start);
    ExecEnd end = m.Execute(m.profile.instructionBudget);
    m.StopInjection();
    // Reaching idle is the normal end for an interrupt in Deliver, but a program has to leave
    // through DOS, so here it is turned into a failure.
    if (end == ExecEnd::Idle) {
        m.failure = "the program reached the BIOS idle loop without ending through DOS";
        end = ExecEnd::Failed;
    }
    if (end == ExecEnd::Failed) {
        // The program did not end by itself, so DOS has to end it before the machine goes back to
        // idle. The exit code and termination type stay at their defaults, but the counts and
        // captured output below are still filled in.
        m.dos.process.ForceTerminate();
        res.failure = m.failure;
        m.ReportFailure("run of " + path + " \"" + tail + "\": " + m.failure);
    } else {
        res.exitCode = m.run.exitCode;
        res.stayedResident = m.run.stayedResident;
        res.terminationType = m.run.terminationType;
    }
    res.dosCalls = m.run.dosCallCount;
    res.dosCallAx = m.run.dosCallAx;
    res.interruptsInjected = m.injector.injected;
    res.stdinTaken = m.run.stdinTaken;
    res.instructions = m.executed - start;
    res.output = m.run.captured;
    m.running = false;
    m.run.granted.clear();
    m.guard.OwnersChanged();
    m.run.stdoutRedirected = false;
    m.EnterIdle();
    return res;
}

namespace {

// Delivers one IRQ from the idle state and executes until the machine is idle again. A masked line
// counts as success, since nothing went wrong; false means the machine was busy or the handler
// failed, and callers then stop their sequence.
bool Deliver(Machine& m, int line)
{
    if (m.running || m.delivering) {
        m.ReportFailure("an interrupt was asked for while the machine was busy; use the *OnWait calls");
        return false;
    }
    if (!m.AtIdle())
        m.EnterIdle();
    m.delivering = true;
    // Both are cleared first because they are tested below: stopReason tells a masked line from a
    // failed delivery, and an empty failure text means that no message has been set yet.
    m.stopReason = StopReason::None;
    m.failure.clear();
    ExecEnd e = ExecEnd::Failed;
    if (m.DeliverIrq(line))
        e = m.Execute(m.profile.interruptBudget);
    else if (m.stopReason != StopReason::Failed)
        e = ExecEnd::Idle;  // masked: the PC would not take it either
    m.delivering = false;
    // Any end other than idle is an error, including a handler that ended a program. That case may
    // leave no failure text, so one is supplied.
    if (e != ExecEnd::Idle) {
        m.pic.EndService(line);  // the abandoned handler will never acknowledge it
        if (m.failure.empty())
            m.failure = "an interrupt handler tried to end a program";
        m.ReportFailure("IRQ " + std::to_string(line) + ": " + m.failure);
        m.EnterIdle();
        return false;
    }
    m.EnterIdle();
    return true;
}

// The controller's bytes that are due before the next step, and nothing more.
bool DrainController(Machine& m)
{
    for (int rounds = 0; rounds < 100000; ++rounds) {
        uint64_t next = m.NextClockedEvent();
        bool pending = m.PickPending() != m.pendingIrqs.end();
        if (!pending && (m.kbc.queue.empty() || next == ~0ull))
            return true;
        // With an interrupt pending the target is the present time, so it is delivered without
        // waiting; otherwise the clock moves to the next event.
        if (!m.IdleUntil(pending ? m.Clock() : next))
            return false;
    }
    return true;
}

}  // namespace

// Idle time up to `end`: whatever falls due in it is raised and delivered in order, one
// handler at a time (a handler that runs long can take what falls due inside it).
bool Machine::IdleUntil(uint64_t end)
{
    // Each round raises what is due, then delivers one pending interrupt or moves the clock. From
    // 1000 to 5000 with an event at 3000, it adds 2000, delivers the event, and then adds what is
    // left after the handler's own time.
    for (;;) {
        ClockedEvents();
        auto pick = PickPending();
        if (pick != pendingIrqs.end()) {
            TakePending(pick);
            if (!Deliver(*this, irqLine))
                return false;
            continue;
        }
        uint64_t next = NextClockedEvent();
        if (next > end) {
            // A handler may have run past the end already. The values are unsigned, so subtracting
            // without this test would wrap to a huge idle time; the test before the next step
            // below does the same job.
            if (end > Clock())
                idleTime += end - Clock();
            return true;
        }
        if (next > Clock())
            idleTime += next - Clock();
    }
}

// Delivers the given number of timer interrupts, waiting for each one's due time. It stops at the
// first failure, so fewer ticks than asked for may have been counted.
void Pc::Tick(int count)
{
    Machine& m = *impl_;
    for (int i = 0; i < count; ++i) {
        // The bytes that reach the controller before the tick come first.
        if (!m.IdleUntil(std::max(m.timerNext, m.Clock())))
            return;
        ++m.ticks;
        // Moves to the next whole multiple of the tick length, strictly after now. If a tick were
        // 1000 instructions, a clock of 2500 would give 3000, and 3000 would give 4000.
        m.timerNext = (m.Clock() / InstructionsPerTick + 1) * InstructionsPerTick;
        if (!Deliver(m, 0))
            return;
    }
}

// Lets time pass with the timer running by itself, unlike Tick, which delivers a set number of
// ticks. The timer flag is cleared again even when a handler failed on the way.
void Pc::Idle(uint64_t ms)
{
    Machine& m = *impl_;
    if (m.running || m.delivering) {
        m.ReportFailure("Idle() called while a program or an interrupt is running");
        return;
    }
    // A timer date that has passed, or is due right now, moves to the next boundary, so ticks
    // missed since the last wait are not made up in a burst.
    if (m.timerNext <= m.Clock())
        m.timerNext = (m.Clock() / InstructionsPerTick + 1) * InstructionsPerTick;
    m.timerRunning = true;
    m.IdleUntil(m.Clock() + InstructionsPerMs(ms));
    m.timerRunning = false;
    m.DropInjectedIrqs();
}

// Queues bytes without delivering them, which is why it may be used during a run; they arrive as
// the clock moves on. Key, by contrast, delivers at once.
void Pc::Send(Device device, const std::vector<uint8_t>& bytes)
{
    Machine& m = *impl_;
    if (device == Device::Aux && m.profile.keyboard == KeyboardController::Xt) {
        m.ReportFailure("Send(): an XT keyboard interface has no auxiliary (mouse) port");
        return;
    }
    if (device == Device::Aux)
        m.AuxBytes(bytes);
    else
        for (uint8_t b : bytes)
            m.kbc.queue.push_back(QueuedByte{b, false});
}

void Pc::MousePacket(int dx, int dy, uint8_t buttons)
{
    Machine& m = *impl_;
    if (m.running || m.delivering) {
        m.ReportFailure("MousePacket() called while a program or an interrupt is running; use Send()");
        return;
    }
    // Send only queues the three bytes, so the controller is drained afterwards and the handlers
    // have run by the time this returns.
    Send(Device::Aux, MouseBytes(dx, dy, buttons));
    DrainController(m);
}

uint64_t Pc::Clock() const { return impl_->Clock(); }
uint8_t Pc::ControllerStatus() const { return impl_->kbc.Status(); }
std::vector<ControllerRead> Pc::ControllerReads() const { return impl_->kbc.reads; }
void Pc::ClearControllerReads() { impl_->kbc.reads.clear(); }
const std::vector<uint8_t>& Pc::BiosKeyBytes() const { return impl_->bios.keyBytes; }
const std::vector<uint8_t>& Pc::BiosAuxBytes() const { return impl_->bios.auxBytes; }
FarPtr Pc::MouseDriver() const { return impl_->bios.mouseDriver; }
bool Pc::MouseEnabled() const { return impl_->bios.mouseEnabled; }
uint64_t Pc::DriverCalls() const { return impl_->bios.driverCalls; }
const std::vector<uint8_t>& Pc::KeyboardCommands() const { return impl_->kbc.commands; }

std::vector<std::vector<uint8_t>> Pc::MousePackets() const
{
    std::vector<std::vector<uint8_t>> packets;
    const std::vector<uint8_t>& b = impl_->bios.auxBytes;
    // Takes three bytes at a time and drops an incomplete tail. From 00 08 05 FB the first byte is
    // skipped, having no sync bit, and 08 05 FB becomes a packet. Adding to i rather than
    // subtracting from the unsigned size keeps lists shorter than three bytes correct.
    for (size_t i = 0; i + 3 <= b.size();) {
        if (!(b[i] & 0x08)) {
            ++i;  // out of step: a packet starts with its sync bit
            continue;
        }
        packets.push_back({b[i], b[i + 1], b[i + 2]});
        i += 3;
    }
    return packets;
}

std::vector<uint8_t> MouseBytes(int dx, int dy, uint8_t buttons)
{
    // Movement is a nine-bit signed number: the low eight bits have their own byte and the sign
    // goes into the first one. Clamping keeps larger moves from changing direction. For dx -5, dy
    // 10 and button bit 1 the packet is 19h FBh 0Ah.
    dx = std::clamp(dx, -256, 255);
    dy = std::clamp(dy, -256, 255);
    uint8_t first = uint8_t((buttons & 0x07) | 0x08 | (dx < 0 ? 0x10 : 0) | (dy < 0 ? 0x20 : 0));
    return {first, uint8_t(dx & 0xFF), uint8_t(dy & 0xFF)};
}

void Pc::Raise(Event event, uint8_t scanCode)
{
    // Needs a run in progress, the opposite of Tick and Key, which deliver from idle.
    if (!impl_->running) {
        impl_->ReportFailure("Raise() outside a run; use Tick() and Key()");
        return;
    }
    impl_->Raise(event, scanCode);
    impl_->injector.active = true;
}

// Puts each byte straight into the controller, bypassing its queue, and lets the IRQ 1 handler
// finish before the next byte. A masked IRQ counts as delivered, so the loop goes on; a failure
// drops the remaining bytes.
void Pc::Key(const std::vector<uint8_t>& scanCodes)
{
    for (uint8_t b : scanCodes) {
        impl_->kbc.Load(b, false);
        if (!Deliver(*impl_, 1))
            return;
    }
}

// Fills the BIOS keyboard buffer directly, with no scan codes or interrupts. When a key does not
// fit, a note is made rather than a failure, and the remaining characters are still tried.
void Pc::TypeAhead(const std::string& text)
{
    for (char c : text)
        if (!impl_->bios.BufferPut(impl_->bios.TypedKey(c)))
            impl_->Note("TypeAhead: the keyboard buffer is full");
}

// The whole list becomes one wait event, so a multi-byte key sequence stays together, whereas
// TickOnWait queues a separate event for each tick.
void Pc::KeyOnWait(const std::vector<uint8_t>& scanCodes) { impl_->waitQueue.push_back(WaitEvent{false, scanCodes}); }

void Pc::CtrlBreakOnWait()
{
    // Ctrl down, Pause/Break as an enhanced keyboard sends it with Ctrl held, Ctrl up.
    impl_->waitQueue.push_back(WaitEvent{false, {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}});
}

void Pc::TickOnWait(int count)
{
    for (int i = 0; i < count; ++i)
        impl_->waitQueue.push_back(WaitEvent{true, {}});
}

// A group whose bytes are still being handed out has left the queue but counts as one more: two
// queued and one in progress give 3.
size_t Pc::PendingWaitEvents() const { return impl_->waitQueue.size() + (impl_->groupInProgress.empty() ? 0 : 1); }

uint64_t Pc::Ticks() const { return impl_->ticks; }

void Pc::SetWaitHandler(std::function<bool(Pc&)> handler) { impl_->waitHandler = std::move(handler); }

std::string Pc::ScreenLine(int row) const
{
    std::string s;
    int cols = impl_->bios.Columns();
    if (row < 0 || row >= impl_->bios.Rows())
        return s;
    for (int c = 0; c < cols; ++c) {
        // A cell is two bytes, character then attribute. With 80 columns, row 2 and column 5 lie
        // at (2 * 80 + 5) * 2 = 14Ah, so at B814Ah. A zero byte becomes a space, which keeps the
        // line at full width.
        char ch = char(impl_->mem.R8(0xB8000 + uint32_t(row * cols + c) * 2));
        s += ch ? ch : ' ';
    }
    return s;
}

std::string Pc::ScreenText() const
{
    std::vector<std::string> rows;
    for (int r = 0; r < impl_->bios.Rows(); ++r) {
        std::string line = ScreenLine(r);
        // On a blank line find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
        // line is erased. Blank rows at the bottom are then dropped, but those between text stay.
        line.erase(line.find_last_not_of(' ') + 1);
        rows.push_back(line);
    }
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    std::string out;
    for (size_t i = 0; i < rows.size(); ++i)
        out += (i ? "\n" : "") + rows[i];
    return out;
}

// Reads the odd byte of the cell. Row and column must lie on the screen, as they are not checked
// here.
uint8_t Pc::ScreenAttr(int row, int col) const
{
    return impl_->mem.R8(0xB8000 + uint32_t(row * impl_->bios.Columns() + col) * 2 + 1);
}

int Pc::CursorRow() const { return impl_->bios.CursorRow(); }
int Pc::CursorCol() const { return impl_->bios.CursorCol(); }
int Pc::Bells() const { return impl_->bios.bells; }
std::string Pc::OutputSoFar() const { return impl_->run.captured; }
void Pc::SetCursor(int row, int col) { impl_->bios.SetCursorPos(row, col); }
uint64_t Pc::ScreenScrolls() const { return impl_->bios.scrolls; }

std::vector<std::string> Pc::ScrolledOff(uint64_t from) const
{
    // Lines are numbered by scroll count and only the latest are kept. With 120 scrolls and 50
    // lines kept, the oldest is number 70: asking from 60 starts at 70, and from 100 gives the
    // last 20. A value from ScreenScrolls therefore marks a point to read on from.
    uint64_t firstKept = impl_->bios.scrolls - impl_->bios.scrolledOff.size();
    std::vector<std::string> out;
    for (uint64_t i = std::max(from, firstKept); i < impl_->bios.scrolls; ++i)
        out.push_back(impl_->bios.scrolledOff[size_t(i - firstKept)]);
    return out;
}

void Pc::ConsoleWrite(const std::string& text)
{
    for (char c : text)
        impl_->dos.ConsoleOut(uint8_t(c));
}

// Registers 0 to 18h exist; a higher index reads as 0, and SetCrtc ignores it.
uint8_t Pc::Crtc(uint8_t index) const { return index < 0x19 ? impl_->vga.crtc[index] : 0; }

void Pc::SetCrtc(uint8_t index, uint8_t value)
{
    if (index < 0x19)
        impl_->vga.crtc[index] = value;
}

uint8_t Pc::AttributeAddress() const { return impl_->vga.attrAddress; }

Dpms Pc::Monitor() const { return impl_->vga.Monitor(); }
const std::vector<Tone>& Pc::Tones() const { return impl_->speaker.tones; }
std::vector<PortAccess> Pc::PortTrace() const { return impl_->portTrace; }
void Pc::ClearPortTrace() { impl_->portTrace.clear(); }
uint8_t Pc::Port61() const { return impl_->speaker.port61; }
int Pc::EndOfInterrupts() const { return impl_->pic.eois; }
int Pc::SlaveEndOfInterrupts() const { return impl_->pic.slaveEois; }
uint8_t Pc::RetraceStatus() const { return impl_->vga.InputStatus(impl_->Clock()); }

// Addresses do not wrap at one megabyte: FFFF:0010 is linear 100000h, the start of the high memory
// area.
uint8_t Pc::PeekByte(uint16_t seg, uint16_t off) const { return impl_->mem.R8(Lin(seg, off)); }
uint16_t Pc::PeekWord(uint16_t seg, uint16_t off) const { return impl_->mem.R16(Lin(seg, off)); }
// Writing through Memory marks the page as dirty, which DropStaleCode relies on to discard
// translated code there; a write through Data() would skip that.
void Pc::PokeByte(uint16_t seg, uint16_t off, uint8_t v) { impl_->mem.W8(Lin(seg, off), v); }
void Pc::PokeWord(uint16_t seg, uint16_t off, uint16_t v) { impl_->mem.W16(Lin(seg, off), v); }

std::vector<uint8_t> Pc::Read(uint16_t seg, uint16_t off, size_t n) const
{
    std::vector<uint8_t> out(n);
    // Counts on in linear memory and not within the segment, so two bytes from 1000:FFFF come from
    // 1FFFFh and 20000h.
    for (size_t i = 0; i < n; ++i)
        out[i] = impl_->mem.R8(Lin(seg, off) + uint32_t(i));
    return out;
}

void Pc::Write(uint16_t seg, uint16_t off, const std::vector<uint8_t>& bytes)
{
    impl_->mem.WriteBytes(Lin(seg, off), bytes.data(), bytes.size());
}

// A vector is four bytes from address 0 up, offset word first and segment word second: vector 21h
// has its offset at 84h and its segment at 86h.
FarPtr Pc::Vector(uint8_t n) const { return FarPtr{impl_->mem.R16(n * 4u + 2), impl_->mem.R16(n * 4u)}; }

void Pc::SetVector(uint8_t n, FarPtr v)
{
    impl_->mem.W16(n * 4u, v.offset);
    impl_->mem.W16(n * 4u + 2, v.segment);
}

std::vector<McbInfo> Pc::McbChain() const
{
    std::vector<McbInfo> out;
    for (const Block& b : impl_->dos.memory.WholeChain()) {
        McbInfo info{b.mcb, b.signature, b.owner, b.size, ""};
        // The name field is the eight bytes at offset 8 of the control block and has no
        // terminating zero when it is full.
        for (int i = 0; i < 8; ++i) {
            char c = char(impl_->mem.R8(Lin(b.mcb, uint16_t(8 + i))));
            if (!c)
                break;
            info.name += c;
        }
        out.push_back(info);
    }
    return out;
}

uint16_t Pc::AllocStrategy() const { return impl_->dos.memory.strategy; }
bool Pc::UmbLinked() const { return impl_->dos.memory.linked; }
const std::vector<XmsCall>& Pc::XmsCalls() const { return impl_->xms.calls; }

std::vector<UmbBlock> Pc::XmsFreeUmbs() const
{
    // When the XMS blocks live in the DOS chain, the driver's own list is not used; the free ones
    // are the upper blocks whose owner is 0.
    if (!impl_->profile.xms.dosBlocks)
        return impl_->xms.freeUmbs;
    std::vector<UmbBlock> out;
    for (const Block& b : impl_->dos.memory.UpperPart())
        if (b.owner == 0)
            out.push_back(UmbBlock{b.segment(), b.size});
    return out;
}

std::vector<StrayWrite> Pc::StrayWrites() const { return impl_->run.strays; }
const std::vector<ForeignBlockCall>& Pc::ForeignBlockCalls() const { return impl_->run.foreignCalls; }
bool Pc::BreakOn() const { return impl_->dos.ctrlBreak.on; }
bool Pc::DosBreakFlag() const { return impl_->dos.ctrlBreak.flag; }
uint16_t Pc::CurrentPsp() const { return impl_->dos.process.currentPsp; }
uint16_t Pc::ShellPsp() const { return ShellPspSegment; }

void Pc::CountInstructionsIn(uint32_t linearStart, uint32_t linearEnd)
{
    // There is one range at a time, with its end exclusive. Setting it restarts the count, while
    // ResetInstructionCount keeps the range.
    impl_->countRange = Range{linearStart, linearEnd};
    impl_->counted = 0;
}

uint64_t Pc::CountedInstructions() const { return impl_->counted; }
void Pc::ResetInstructionCount() { impl_->counted = 0; }
uint64_t Pc::InstructionsExecuted() const { return impl_->executed; }
const std::vector<std::string>& Pc::Failures() const { return impl_->failures; }
void Pc::ExpectFailures(bool expected) { impl_->expectFailures = expected; }
const std::vector<std::string>& Pc::Log() const { return impl_->log; }

Profile Profile::Dos622()
{
    Profile p;
    p.name = "MS-DOS 6.22, HIMEM + EMM386, DOS=UMB";
    p.xms.present = true;  // DOS took every UMB at boot: 10h has none left to give
    p.dosUmb = true;
    // These segments point behind a control block, and MapUpperArea adds that paragraph: C801h
    // with 7FFh becomes RAM from C8000h to CFFFFh, and E001h with FFFh from E0000h to EFFFFh.
    p.dosUpperFree = {{0xC801, 0x07FF}, {0xE001, 0x0FFF}};  // the EMS page frame D000h-DFFFh between
    return p;
}

Profile Profile::XmsOnly()
{
    Profile p;
    p.name = "MS-DOS 6.22, XMS driver with UMBs, no DOS=UMB";
    p.xms.present = true;
    // These are raw blocks without a control block in front, so MapUpperArea takes them as they
    // stand: C8000h to D7FFFh and E0000h to E7FFFh.
    p.xms.freeUmbs = {{0xC800, 0x1000}, {0xE000, 0x0800}};
    return p;
}

Profile Profile::Dos401()
{
    Profile p;
    p.name = "MS-DOS 4.01, HIMEM";
    p.dosMajor = 4;
    p.dosMinor = 1;
    p.xms.present = true;
    p.xms.umbNotImplemented = true;
    return p;
}

Profile Profile::Dos211()
{
    Profile p;
    p.name = "DOS 2.11";
    p.dosMajor = 2;
    p.dosMinor = 11;
    return p;
}

Profile Profile::Dos1()
{
    Profile p;
    p.name = "DOS 1.25";
    p.dosMajor = 1;
    p.dosMinor = 25;
    return p;
}

Profile Profile::DosBoxLike()
{
    Profile p;
    p.name = "DOSBox 0.74";
    p.dosMajor = 5;
    p.dosMinor = 0;
    p.xms.present = true;
    // Makes XmsFreeUmbs report the free upper blocks of the DOS chain, which come from
    // dosUpperFree below.
    p.xms.dosBlocks = true;
    p.dosUmb = true;
    p.dosUpperFree = {{0xD001, 0x0FFF}};
    p.upperSearchNeedsLink = false;
    p.linkQueryWithoutUpper = true;
    p.mouse = MouseRoute::Emulator;
    p.polledKeyboardCommands = false;
    return p;
}

Profile Profile::Windows31()
{
    // Starts from the plain DOS profile, so a change to Dos622 reaches this one too.
    Profile p = Dos622();
    p.name = "Windows 3.1 enhanced mode, MS-DOS 6.22";
    p.windows = Windows::Enhanced;
    return p;
}

Profile Profile::Emm386Raw()
{
    Profile p = XmsOnly();
    p.name = "MS-DOS 6.22, EMM386-style driver: raw UMBs in 2 KB units, 8 entries, no merging";
    // The unit is in paragraphs of 16 bytes: 80h * 16 = 800h, or 2 KB.
    p.xms.granuleParagraphs = 0x80;
    p.xms.maxEntries = 8;
    p.xms.mergeReleased = false;
    return p;
}

Profile Profile::HimemOnly()
{
    Profile p;
    p.name = "MS-DOS 6.22, HIMEM alone";
    p.xms.present = true;
    p.xms.umbNotImplemented = true;
    return p;
}

namespace {

// FreeDOS under QEMU with HIMEMX (16 MB), as measured: the kernel reports 7.10, SeaBIOS keeps
// the top kilobyte (the chain ends at 9FBFh), and the kernel answers 5802h even with no upper
// memory to link.
Profile FreeDosWithHimemx(const char* name)
{
    Profile p;
    p.name = name;
    p.dosMajor = 7;
    p.dosMinor = 10;
    // 639 KB ends at 9FC00h, one paragraph above the last control block at 9FBFh.
    p.memoryKb = 639;
    p.linkQueryWithoutUpper = true;
    p.xms.present = true;
    return p;
}

}  // namespace

// Measured: one free block CD08h of 1AF8h paragraphs; a request for 20h gets 80h, one for the
// block's own size gets it whole, released blocks stay apart.
Profile Profile::Jemm386NoUmb()
{
    Profile p = FreeDosWithHimemx("FreeDOS, HIMEMX + JEMM386 NOEMS, DOS=HIGH without UMB");
    p.xms.freeUmbs = {{0xCD08, 0x1AF8}};
    p.xms.granuleParagraphs = 0x80;
    p.xms.mergeReleased = false;
    return p;
}

// Measured: DOS takes all of JEMM386's upper memory at boot, so XMS 10h answers B1h with DX 0;
// the boot leaves three free neighbours from CD08h behind the link block at 9FBFh (and the
// shell's block at E7BFh, left out here).
Profile Profile::Jemm386Umb()
{
    Profile p = FreeDosWithHimemx("FreeDOS, HIMEMX + JEMM386 NOEMS, DOS=HIGH,UMB");
    p.dosUmb = true;
    // Each block ends where the next control block sits: CD09h + 1442h = E14Bh, just below E14Ch,
    // and E14Ch + 5E2h = E72Eh, just below E72Fh. Changing one size means moving the blocks after
    // it.
    p.dosUpperFree = {{0xCD09, 0x1442}, {0xE14C, 0x05E2}, {0xE72F, 0x0090}};
    return p;
}

Profile Profile::XtKeyboard()
{
    Profile p;
    p.name = "MS-DOS 6.22 on a PC with an XT keyboard interface";
    p.keyboard = KeyboardController::Xt;
    return p;
}

const std::vector<NamedProfile>& NamedProfiles()
{
    // Built on the first call and then shared. The entries hold functions rather than profiles, so
    // each lookup makes a fresh Profile that the caller may change.
    static const std::vector<NamedProfile> list = {
        {"dos622", Profile::Dos622},
        {"plain", [] { return Profile(); }},
        {"xmsonly", Profile::XmsOnly},
        {"emm386raw", Profile::Emm386Raw},
        {"himem", Profile::HimemOnly},
        {"dos401", Profile::Dos401},
        {"dos211", Profile::Dos211},
        {"dos1", Profile::Dos1},
        {"dosbox", Profile::DosBoxLike},
        {"windows31", Profile::Windows31},
        {"jemm386", Profile::Jemm386NoUmb},
        {"jemm386umb", Profile::Jemm386Umb},
        {"xtkeyboard", Profile::XtKeyboard},
    };
    return list;
}

// The match is exact, including case, and an unknown name gives an empty optional instead of a
// default profile.
std::optional<Profile> ProfileNamed(const std::string& name)
{
    for (const NamedProfile& p : NamedProfiles())
        if (name == p.name)
            return p.make();
    return std::nullopt;
}

// A function's own static, so that a test program may name its program during start-up.
static std::string& DefaultProgramPath()
{
    static std::string path;
    return path;
}

// The path is shared by every Pc in the process and is read at each Run whose options name no
// program.
void SetDefaultProgram(const std::string& path) { DefaultProgramPath() = path; }
const std::string& DefaultProgram() { return DefaultProgramPath(); }


}  // namespace pcsim
