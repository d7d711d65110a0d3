// The simulated PC: a deterministic DOS machine that runs the real LUNIVAR.EXE for the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pcsim {

enum class Windows { None, Enhanced, Standard };

// The processor as a program's PUSHF shows it: FLAGS bits 12-15 always set on an 8086 or 8088,
// always clear on a 286 in real mode, as written on an 80386 (the only difference modelled; the
// rest of the instruction set stays the 386's, so a test must show that no 386 code runs).
enum class Cpu { I8086, I286, I386 };

// The keyboard interface: an 8042 with a PS/2 auxiliary (mouse) port as on every AT-class PC
// since the PS/2, or the XT's, where port 64h does not exist (reads FFh) and port 60h simply
// latches the last scan code.
enum class KeyboardController { Ps2, Xt };

// How a mouse reaches its driver. Ps2Bios: the mouse's bytes come through the 8042 (port 60h,
// status bit 5) on IRQ 12; the BIOS's INT 74h reads each one, collects the 3-byte packet and
// far-calls the handler a driver set with INT 15h C207h, interrupts off, as SeaBIOS does.
// Emulator: as DOSBox and DOSBox-X, IRQ 12 comes once per mouse event with nothing in port 60h;
// INT 74h is the emulator's own handler, which enables interrupts first and calls the driver
// with the event as a packet. Both send the end of interrupt to the slave and the master.
enum class MouseRoute { Ps2Bios, Emulator };

// The machine's clock counts executed instructions; idle time adds to it. The timer ticks at
// every multiple of InstructionsPerTick (18.2 Hz, so the emulated CPU runs some 596,600
// instructions a second), and the VGA's retrace follows the same clock.
constexpr uint64_t InstructionsPerTick = 32768;
constexpr uint64_t InstructionsPerSecond = InstructionsPerTick * 1193182 / 65536;
constexpr uint64_t InstructionsPerMs(uint64_t ms) { return ms * InstructionsPerSecond / 1000; }

// Where a byte reaches the keyboard controller from.
enum class Device { Keyboard, Aux };

// What a DPMS monitor would do with the signals the VGA registers produce.
enum class Dpms { On, Standby, Suspend, Off, Blank };

struct FarPtr {
    uint16_t segment = 0;
    uint16_t offset = 0;
    bool operator==(const FarPtr& o) const { return segment == o.segment && offset == o.offset; }
};

// A free upper memory block: `segment` is the first paragraph a caller may use.
struct UmbBlock {
    uint16_t segment = 0;
    uint16_t paragraphs = 0;
};

struct XmsCall {
    uint8_t function = 0;   // 10h request, 11h release, others
    uint16_t dxIn = 0;      // size asked, or segment released
    uint16_t ax = 0;        // 1 success, 0 failure
    uint16_t bx = 0;        // segment granted, or error code in BL
    uint16_t dxOut = 0;     // size granted or largest free
};

struct XmsConfig {
    bool present = false;
    std::vector<UmbBlock> freeUmbs;       // the driver's own pool (not DOS memory)
    bool splitLarger = true;              // a smaller request is cut from a larger free block
    bool dosBlocks = false;               // DOSBox-like: each granted block is a DOS memory
                                          // block owned by the caller, freed at its normal exit
    bool umbNotImplemented = false;       // HIMEM alone: 10h answers BL=80h
    std::map<int, uint8_t> failCall;      // index of a 10h/11h call (0-based) -> BL error code
    // Some EMM386-style drivers: sizes rounded up to this many paragraphs (0: exact), but never
    // beyond the block that holds the request (a block asked for at its own size is granted
    // whole), a block cut only when at least that much would remain, a table of at most `maxEntries` blocks
    // (free and granted; 0: unlimited), released blocks never joined to their neighbours again.
    uint16_t granuleParagraphs = 0;
    size_t maxEntries = 0;
    bool mergeReleased = true;
};

struct Profile {
    std::string name = "MS-DOS 6.22, no memory manager";
    uint8_t dosMajor = 6, dosMinor = 22;
    uint16_t memoryKb = 640;              // INT 12h and the word at 0040h:0013h
    uint16_t arenaKb = 0;                 // where DOS's low arena ends, if not at memoryKb (a BIOS
                                          // size changed after DOS built its chain)
    uint8_t cursorColumn = 1;             // 1-based column of the cursor when the program starts
    uint8_t screenAttribute = 0x07;       // attribute of every cell at start (blink bit may be set)
    bool dccSupported = true;             // INT 10h 1A00h answers AL=1Ah
    uint8_t activeDisplay = 0x08, alternateDisplay = 0x00;
    Windows windows = Windows::None;
    bool deviceInfoFails = false;         // 4400h answers with carry set
    XmsConfig xms;
    bool dosUmb = false;                  // DOS manages an upper arena behind 9FFFh (5803h works)
    std::vector<UmbBlock> dosUpperFree;   // free blocks of that arena (segment = block start)
    bool umbLinked = false;               // link state at boot
    uint16_t allocStrategy = 0;           // strategy at boot
    bool loadHigh = false;                // the program is loaded into an upper block
    uint64_t instructionBudget = 200'000'000;  // a run longer than this fails with a message
    uint64_t interruptBudget = 5'000'000; // one interrupt delivered by Tick()/Key() longer than this fails
    bool upperSearchNeedsLink = true;     // strategies 40h-82h reach the upper arena only while linked
                                          // (MS-DOS, FreeDOS); DOSBox searches it whenever it exists
    bool linkQueryWithoutUpper = false;   // 5802h answers AL=0 even where DOS manages no upper memory
    bool breakOn = false;                 // BREAK ON at boot: DOS looks for Ctrl-C at every call
    Cpu cpu = Cpu::I386;
    KeyboardController keyboard = KeyboardController::Ps2;
    MouseRoute mouse = MouseRoute::Ps2Bios;
    // The BIOS keeps the keyboard's LEDs in step with the lock bits of 0040h:0017h at every
    // INT 16h call, and sets the typematic rate (INT 16h 03h), by commands whose FAh replies it
    // reads by polling with interrupts off, as SeaBIOS does: the reply stays in port 60h and no
    // IRQ 1 comes. Off: the LED bits simply follow the lock bits, and nothing is sent.
    bool polledKeyboardCommands = true;

    static Profile Dos622();              // HIMEM + EMM386, DOS=UMB: DOS owns the UMBs, XMS 10h says B1h
    static Profile XmsOnly();             // XMS driver with raw UMBs, no DOS upper memory
    static Profile Dos401();              // no 5802h/5803h
    static Profile Dos211();
    static Profile Dos1();                // DOS 1.25: no function above 2Eh (30h, 35h, 4Ch answer AL=0)
    static Profile DosBoxLike();          // DOS 5, upper arena, XMS blocks as DOS blocks owned by caller,
                                          // the emulator's mouse, no keyboard commands
    static Profile Windows31();           // Windows enhanced mode answering 1600h
    static Profile Emm386Raw();           // XMS UMBs in 2 KB units from a small table, never merged
    static Profile HimemOnly();           // HIMEM (HIMEMX) alone: XMS, but 10h answers 80h
    static Profile Jemm386NoUmb();        // FreeDOS, HIMEMX + JEMM386 without DOS=UMB: raw 2 KB units
    static Profile Jemm386Umb();          // FreeDOS, HIMEMX + JEMM386 NOEMS, DOS=HIGH,UMB: DOS owns the UMBs
    static Profile XtKeyboard();          // no 8042: port 64h reads FFh, no mouse port
};

// The machines by the short names the command line takes (`pcsim --profile NAME`), in the
// order they are listed; the first is the command line's default.
struct NamedProfile {
    const char* name;
    Profile (*make)();
};
const std::vector<NamedProfile>& NamedProfiles();
std::optional<Profile> ProfileNamed(const std::string& name);

// Something the machine does to a running program from outside: a timer tick (IRQ 0), a key
// byte (IRQ 1), the key sequences of Ctrl-Break and of a typed Ctrl-C (one IRQ 1 per byte), or
// a mouse event (IRQ 12): on MouseRoute::Ps2Bios one byte of a packet in the output buffer with
// the aux bit, on MouseRoute::Emulator one event, a sideways movement by the scan code's value,
// with nothing in port 60h.
enum class Event { Tick, Key, CtrlBreak, CtrlC, Mouse };

// An event raised inside a run: once `afterInstruction` instructions of the run have executed,
// or, with `atDosCall` set, just before the n-th INT 21h instruction of the run's own code
// (0-based). Interrupts stay pending, as at a real interrupt controller, until IF is set, the
// line is unmasked and no interrupt of the same or a higher priority is in service.
struct Injection {
    Event event = Event::Tick;
    uint64_t afterInstruction = 0;
    std::optional<uint64_t> atDosCall;
    uint8_t scanCode = 0;                 // Event::Key, Event::Mouse
};

// Ticks, and key bytes taken in turn from `keys`, every `every` instructions give or take
// `jitter`, from a seeded generator: the same seed gives the same run.
struct InterruptStorm {
    uint64_t tickEvery = 0, tickJitter = 0;
    uint64_t keyEvery = 0, keyJitter = 0;
    std::vector<uint8_t> keys;
    uint32_t seed = 1;
};

// Bytes that reach the keyboard controller `atMs` milliseconds of the machine's clock after the
// run's start (see Pc::Send); those still to come when the run ends are dropped.
struct Arrival {
    uint64_t atMs = 0;
    Device device = Device::Keyboard;
    std::vector<uint8_t> bytes;
};

struct RunOptions {
    bool redirect = false;                // handle 1 to a captured file instead of the console
    std::optional<size_t> diskSpace;      // bytes the redirected file may take (a full disk after)
    std::string program;                  // empty = DefaultProgram()
    std::string programName;              // name DOS gives the program (MCB name, environment path);
                                          // empty = the file's own name
    std::optional<bool> loadHigh;         // this run loaded high or not (LH); empty = as the profile says
    // PSP bytes from 80h exactly as given (length byte first, at most 128 bytes, nothing added),
    // as a parent's EXEC may hand them over; the tail argument of Run is then ignored.
    std::optional<std::vector<uint8_t>> rawTail;
    // What 4400h answers for handle 1 (for a device that is not the console: NUL 8084h,
    // a printer 80C0h); handle 1 is then captured as for a redirected file.
    std::optional<uint16_t> stdoutDeviceInfo;
    // Writes to the redirected handle 1 fail with carry set and this DOS error code, as they do
    // after a critical error answered with Fail (53h).
    std::optional<uint8_t> writeError;
    // DOS standard input (handle 0) when it is not the keyboard: the bytes of a file or pipe it
    // was redirected from (4400h answers a disk file's word), or with stdinDeviceInfo the bytes
    // waiting on a device, such as the serial line of CTTY COM1 (80C0h). Function 06h takes them;
    // the keyboard stays the BIOS's. Empty: the console.
    std::optional<std::string> stdinBytes;
    std::optional<uint16_t> stdinDeviceInfo;
    std::vector<Injection> inject;
    InterruptStorm storm;
    // Called before each instruction of the run with the instructions done so far and, before
    // an INT 21h of the run's own code, its index; it may Raise() events there. An instruction
    // held up by an interrupt is announced again.
    std::function<void(uint64_t done, std::optional<uint64_t> dosCall)> beforeInstruction;
    // The timer runs as on a PC: IRQ 0 at every multiple of InstructionsPerTick of the clock.
    bool timer = false;
    std::vector<Arrival> arrivals;
};

struct RunResult {
    int exitCode = -1;
    bool stayedResident = false;          // ended through 31h
    std::string output;                   // bytes of the redirected file
    uint64_t instructions = 0;            // executed by the program (interrupt handlers included)
    uint16_t psp = 0;                     // segment of the run's PSP
    std::string failure;                  // non-empty when the run hung, crashed or left the budget
    int terminationType = -1;             // as 4Dh reports it: 0 normal, 1 Ctrl-C abort, 3 resident
    uint64_t dosCalls = 0;                // INT 21h instructions of the run's own code
    std::vector<uint16_t> dosCallAx;      // AX at each of them (the first 4096)
    size_t interruptsInjected = 0;        // interrupts of RunOptions::inject/storm delivered
    size_t stdinTaken = 0;                // bytes of RunOptions::stdinBytes that DOS handed out
};

// A DOS call that freed or resized a block that the calling program did not own.
struct ForeignBlockCall {
    uint8_t function = 0;                 // 49h or 4Ah
    uint16_t segment = 0;                 // the block
    uint16_t owner = 0;                   // its owner before the call
    uint16_t caller = 0;                  // the current PSP
    FarPtr by;                            // CS:IP of the INT 21h
};

struct Tone {
    uint64_t startTick = 0;
    uint64_t lengthTicks = 0;             // 0 while still sounding
    uint16_t divisor = 0;
    bool sounding = false;                // still on: lengthTicks is not final
    double Hz() const { return divisor ? 1193182.0 / divisor : 0; }
};

struct PortAccess {
    bool write = false;
    uint16_t port = 0;
    uint8_t value = 0;
    FarPtr by;                            // CS:IP of the IN/OUT instruction (F000h: the BIOS)
};

// A write by the program's code outside every block it may write (see StrayWrites).
struct StrayWrite {
    uint32_t address = 0;
    uint8_t value = 0;
    FarPtr by;                            // CS:IP of the writing instruction
};

// A read of port 60h that took a byte out of the controller's output buffer (bit 0 of port 64h
// was set). `beforeInterrupt`: the byte's IRQ had not reached the CPU yet, so the handler it was
// meant for never gets it (stolen).
struct ControllerRead {
    uint8_t value = 0;
    Device device = Device::Keyboard;
    FarPtr by;                            // CS:IP of the IN instruction (F000h: the BIOS)
    bool beforeInterrupt = false;
};

struct McbInfo {
    uint16_t segment = 0;                 // the MCB's own paragraph
    char signature = 0;
    uint16_t owner = 0;
    uint16_t size = 0;
    std::string name;                     // up to 8 bytes, stops at 00h
};

class Pc {
public:
    explicit Pc(const Profile& profile = Profile());
    ~Pc();
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    // Runs a program (LUNIVAR.EXE by default) with this command tail, to its end; the machine,
    // its memory and any resident code stay as the run leaves them for the next call.
    RunResult Run(const std::string& tail, const RunOptions& options = {});

    // Keyboard. Scan codes go through port 60h and IRQ 1, so every INT 09h handler in the chain sees them.
    // A program waits when it reads a key from the empty buffer (INT 16h 00h/10h, DOS 01h/07h/08h),
    // checks the empty buffer twice in a row (INT 16h 01h/11h, DOS 06h/0Bh), or halts; each
    // KeyOnWait/CtrlBreakOnWait group is delivered whole, one IRQ per byte, at one wait.
    void TypeAhead(const std::string& text);             // keys in the BIOS buffer before the next run
    void KeyOnWait(const std::vector<uint8_t>& scanCodes);  // delivered when a program finds the buffer empty
    void CtrlBreakOnWait();                               // Ctrl-Break at the next wait for a key
    void TickOnWait(int count = 1);                       // timer interrupts at the next waits for a key
    size_t PendingWaitEvents() const;                     // queued *OnWait deliveries not made yet
    void Key(const std::vector<uint8_t>& scanCodes);      // delivered now, while the machine idles
    void Tick(int count = 1);                             // timer interrupts while the machine idles
    void Raise(Event event, uint8_t scanCode = 0);        // during a run: pending from this boundary on
    uint64_t Ticks() const;                               // timer interrupts delivered so far

    // The keyboard controller as an 8042 (Profile::keyboard Ps2). Key(), KeyOnWait and
    // Raise(Event::Key) put each byte into the output buffer as its IRQ 1 is taken. Send()
    // queues bytes inside the controller as a keyboard or PS/2 mouse sends them: one at a time
    // they enter the output buffer once it is empty (read through port 60h) and the transfer
    // time (1 ms of the clock) has passed, each raising IRQ 1 (keyboard) or IRQ 12 (aux, port
    // 64h bit 5) when it enters. They arrive during a run (from beforeInstruction, or with
    // RunOptions::arrivals), in Idle(), and in Tick() before the tick that follows them.
    void Send(Device device, const std::vector<uint8_t>& bytes);
    // Idle: a mouse event delivered now: three aux bytes (MouseRoute::Ps2Bios), or one emulator
    // event. Send(Device::Aux) and aux arrivals on MouseRoute::Emulator become such events, 3
    // bytes each.
    void MousePacket(int dx, int dy, uint8_t buttons = 0);
    void Idle(uint64_t ms);                               // time passes: ticks and queued bytes
    uint64_t Clock() const;                               // the machine's clock (instructions)
    uint8_t ControllerStatus() const;                     // what port 64h reads now
    std::vector<ControllerRead> ControllerReads() const;  // since ClearControllerReads
    void ClearControllerReads();
    const std::vector<uint8_t>& BiosKeyBytes() const;     // every byte the BIOS's INT 09h translated
    const std::vector<uint8_t>& BiosAuxBytes() const;     // every byte the BIOS's INT 74h received
                                                          // (on the emulator, each event's 3 bytes)
    std::vector<std::vector<uint8_t>> MousePackets() const;  // those, as the 3-byte packets they form
    // The pointing-device services of INT 15h C2xxh: the handler set with C207h, whether C200h
    // enabled the device, and the packets the BIOS or the emulator passed to that handler.
    FarPtr MouseDriver() const;
    bool MouseEnabled() const;
    uint64_t DriverCalls() const;
    // What the BIOS sent to the keyboard (LED update EDh nn, typematic rate F3h nn), each byte
    // answered with FAh read by polling.
    const std::vector<uint8_t>& KeyboardCommands() const;

    // Called when a program waits for a key (or halts) and nothing is queued: it may queue
    // events with KeyOnWait/TickOnWait and return true, or return false to fail the run.
    // The command-line program uses it to feed real time and the terminal's keys.
    void SetWaitHandler(std::function<bool(Pc&)> handler);
    std::string OutputSoFar() const;                      // what the running program's handle 1 got

    // Screen.
    std::string ScreenLine(int row) const;                // 80 characters
    std::string ScreenText() const;                       // all rows, trailing blanks cut, joined by '\n'
                                                          // (empty rows at the bottom left out)
    uint8_t ScreenAttr(int row, int col) const;           // 0-based
    int CursorRow() const;
    int CursorCol() const;                                // 0-based
    int Bells() const;
    void SetCursor(int row, int col);                     // 0-based, as INT 10h 02h would
    uint64_t ScreenScrolls() const;                       // lines scrolled off the top so far
    std::vector<std::string> ScrolledOff(uint64_t from) const;  // those lines from index `from`
                                                          // (the last 1000 are kept)
    void ConsoleWrite(const std::string& text);           // the shell's own output, as DOS writes it

    // VGA and sound.
    uint8_t Crtc(uint8_t index) const;
    void SetCrtc(uint8_t index, uint8_t value);
    uint8_t AttributeAddress() const;
    Dpms Monitor() const;
    const std::vector<Tone>& Tones() const;
    std::vector<PortAccess> PortTrace() const;            // since ClearPortTrace
    void ClearPortTrace();
    uint8_t Port61() const;
    int EndOfInterrupts() const;                          // writes of 20h to port 20h so far
    int SlaveEndOfInterrupts() const;                     // writes of 20h to port A0h so far
    uint8_t RetraceStatus() const;                        // what 3DAh reads now (no side effect)

    // Memory and DOS state.
    uint8_t PeekByte(uint16_t seg, uint16_t off) const;
    uint16_t PeekWord(uint16_t seg, uint16_t off) const;
    void PokeByte(uint16_t seg, uint16_t off, uint8_t v);
    void PokeWord(uint16_t seg, uint16_t off, uint16_t v);
    std::vector<uint8_t> Read(uint16_t seg, uint16_t off, size_t n) const;
    void Write(uint16_t seg, uint16_t off, const std::vector<uint8_t>& bytes);
    FarPtr Vector(uint8_t n) const;
    void SetVector(uint8_t n, FarPtr v);
    std::vector<McbInfo> McbChain() const;                // low chain, then the upper arena if any
    uint16_t AllocStrategy() const;
    bool UmbLinked() const;
    const std::vector<XmsCall>& XmsCalls() const;
    std::vector<UmbBlock> XmsFreeUmbs() const;            // the driver's free pool now
    // Writes by guest code outside the ROM that land outside (a) the 64 bytes below SS:SP at
    // the moment of the write (pushes, call and interrupt frames, on any stack), (b) the block
    // (MCB block or XMS block) holding the writing instruction, and (c) for code of the running
    // program itself, the blocks its PSP owns and the blocks DOS or XMS granted it in the run.
    std::vector<StrayWrite> StrayWrites() const;          // of the last run, and of handlers since
    const std::vector<ForeignBlockCall>& ForeignBlockCalls() const;  // of the last run
    bool BreakOn() const;                                 // DOS's BREAK state (3300h/3301h)
    bool DosBreakFlag() const;                            // set by DOS's INT 1Bh, not yet acted on
    uint16_t CurrentPsp() const;                          // the shell's PSP while no program runs
    uint16_t ShellPsp() const;

    // Instruction counts of code executed inside [linearStart, linearEnd) since the last reset.
    void CountInstructionsIn(uint32_t linearStart, uint32_t linearEnd);
    uint64_t CountedInstructions() const;
    void ResetInstructionCount();
    uint64_t InstructionsExecuted() const;                // since power-on

    // Failures of runs and of interrupts delivered while idle (hangs, CPU faults, budget).
    // Each one also goes to the FailureReporter, unless ExpectFailures(true).
    const std::vector<std::string>& Failures() const;
    void ExpectFailures(bool expected);
    // Notes on calls the machine does not model (unknown functions and the like).
    const std::vector<std::string>& Log() const;

private:
    struct Impl;
    Impl* impl_;
};

// The make and break codes a US keyboard sends for a character (Shift or Ctrl around it
// where the character needs them); empty for characters no key makes.
std::vector<uint8_t> KeyStrokes(char c);

// The three bytes of a PS/2 mouse packet: buttons (bit 0 left, 1 right, 2 middle) with the sync
// bit 3 and the sign bits, then the movement right (dx) and up (dy), each -256..255.
std::vector<uint8_t> MouseBytes(int dx, int dy, uint8_t buttons = 0);

// The program a run loads when RunOptions::program is empty. pcsim knows no program of its own:
// a test program names the executable it is about, once, as it starts.
void SetDefaultProgram(const std::string& path);
const std::string& DefaultProgram();

// Where a failure of the machine goes besides Failures(): the tests install one that fails the
// running test. Without one it goes to the error stream.
using FailureReporter = void (*)(const std::string& message);
void SetFailureReporter(FailureReporter reporter);

}  // namespace pcsim
