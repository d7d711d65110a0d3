// The CPU of the simulated PC: Unicorn, real-mode interrupt mechanics, the run loop with its
// instruction budget and instruction counts, and the ROM stubs' services.
#include "pcsim/machine.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace pcsim {

// The image opens with a table of RomEntryCount little-endian words, the offsets of its routines,
// which SetupCpu reads back into rom[].
extern const unsigned char RomImage[];
extern const size_t RomImageSize;

namespace {

// Shared by the whole process, not held per Machine. While it is empty, ReportFailure prints to
// stderr instead.
FailureReporter failureReporter;

// Unicorn calls plain functions, so the Machine travels as the user pointer that SetupCpu hands to
// uc_hook_add.
void CodeHook(uc_engine*, uint64_t address, uint32_t, void* user)
{
    static_cast<Machine*>(user)->OnCode(address);
}

void InterruptHook(uc_engine*, uint32_t number, void* user)
{
    static_cast<Machine*>(user)->OnInterrupt(number);
}

void WriteHook(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value, void* user)
{
    static_cast<Machine*>(user)->guard.OnWrite(address, size, value);
}

// A word read from port 60h returns PortIn(60h) in the low byte and PortIn(61h) in the high byte.
// The port number wraps at 16 bits.
uint32_t InHook(uc_engine*, uint32_t port, int size, void* user)
{
    auto* m = static_cast<Machine*>(user);
    uint32_t value = 0;
    // A wider access is the bus controller's sequence of byte accesses, lowest address first.
    for (int i = 0; i < size; ++i)
        value |= uint32_t(m->PortIn(uint16_t(port + i))) << (8 * i);
    return value;
}

// Mirrors InHook: a word 1234h written to port 20h sends 34h to 20h, then 12h to 21h.
void OutHook(uc_engine*, uint32_t port, int size, uint32_t value, void* user)
{
    auto* m = static_cast<Machine*>(user);
    for (int i = 0; i < size; ++i)
        m->PortOut(uint16_t(port + i), uint8_t(value >> (8 * i)));
}

const char* ExceptionName(uint32_t n)
{
    switch (n) {
    case 0: return "division error";
    case 1: return "single step";
    case 5: return "BOUND range exceeded";
    case 6: return "invalid opcode";
    case 7: return "no coprocessor";
    case 8: return "double fault";
    case 12: return "stack fault";
    case 13: return "general protection (an offset beyond FFFFh?)";
    default: return "CPU exception";
    }
}

}  // namespace

uint16_t Machine::Get(int reg) const
{
    // Zeroed first because reading a 16-bit register may fill only the low half of v.
    uint32_t v = 0;
    uc_reg_read(uc, reg, &v);
    return uint16_t(v);
}

void Machine::Set(int reg, uint16_t v)
{
    uint32_t w = v;
    // Both names of the flags register are written as EFLAGS with a zero upper half, so the flags
    // above bit 15 are cleared.
    if (reg == UC_X86_REG_FLAGS || reg == UC_X86_REG_EFLAGS) {
        uc_reg_write(uc, UC_X86_REG_EFLAGS, &w);
        return;
    }
    uc_reg_write(uc, reg, &w);
}

Regs Machine::ReadRegs() const
{
    Regs r;
    r.ax = Get(UC_X86_REG_AX);
    r.bx = Get(UC_X86_REG_BX);
    r.cx = Get(UC_X86_REG_CX);
    r.dx = Get(UC_X86_REG_DX);
    r.si = Get(UC_X86_REG_SI);
    r.di = Get(UC_X86_REG_DI);
    r.bp = Get(UC_X86_REG_BP);
    r.sp = Get(UC_X86_REG_SP);
    r.ds = Get(UC_X86_REG_DS);
    r.es = Get(UC_X86_REG_ES);
    r.ss = Get(UC_X86_REG_SS);
    r.cs = Get(UC_X86_REG_CS);
    r.ip = Get(UC_X86_REG_IP);
    r.flags = Get(UC_X86_REG_FLAGS);
    return r;
}

// Only registers that differ from the CPU's present values are written. SS, SP, CS, IP and FLAGS
// are left out on purpose: the ROM stub still has to return through the interrupt frame, and a
// target set by Redirect must survive. A service that wants to change the caller's flags uses
// SetCarry or SetZero.
void Machine::WriteRegs(const Regs& r)
{
    Regs old = ReadRegs();
    auto put = [&](int reg, uint16_t now, uint16_t before) {
        if (now != before)
            Set(reg, now);
    };
    put(UC_X86_REG_AX, r.ax, old.ax);
    put(UC_X86_REG_BX, r.bx, old.bx);
    put(UC_X86_REG_CX, r.cx, old.cx);
    put(UC_X86_REG_DX, r.dx, old.dx);
    put(UC_X86_REG_SI, r.si, old.si);
    put(UC_X86_REG_DI, r.di, old.di);
    put(UC_X86_REG_BP, r.bp, old.bp);
    put(UC_X86_REG_DS, r.ds, old.ds);
    put(UC_X86_REG_ES, r.es, old.es);
}

// Changes the flags in the interrupt frame, not the live ones, because IRET reloads FLAGS from the
// stack and would undo a change to the live carry.
void Machine::SetCarry(const Regs& r, bool on)
{
    uint16_t f = StackedFlags(r);
    SetStackedFlags(r, on ? uint16_t(f | FlagCarry) : uint16_t(f & ~FlagCarry));
}

void Machine::SetZero(const Regs& r, bool on)
{
    uint16_t f = StackedFlags(r);
    SetStackedFlags(r, on ? uint16_t(f | FlagZero) : uint16_t(f & ~FlagZero));
}

// The order matters: memory is mapped, the ROM image copied into it, the entry table read from the
// image, and only then can the service table and the vectors be built from rom[].
void Machine::SetupCpu()
{
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) {
        fprintf(stderr, "pcsim: Unicorn cannot open an x86 CPU\n");
        abort();
    }
    // The CPU works directly on the host buffer, so writes through mem are visible to it without a
    // copy. The buffer must stay in place as long as uc is in use.
    uc_mem_map_ptr(uc, 0, MemorySize, UC_PROT_ALL, mem.Data());

    mem.WriteBytes(RomBase, RomImage, RomImageSize);
    for (int i = 0; i < RomEntryCount; ++i)
        rom[i] = mem.R16(RomBase + 2 * i);
    // One slot for each offset in the ROM segment; 0 marks ordinary ROM code. The vector stubs lie
    // one byte apart and get 100h + vector, the named routines 1 + their table index, so that
    // index 0 is not mistaken for "no service". RunService relies on the two ranges staying apart.
    romService.assign(0x10000, 0);
    for (int v = 0; v < 256; ++v)
        romService[rom[RomVectorStubs] + v] = uint16_t(0x100 + v);
    romService[rom[RomXmsService]] = 1 + RomXmsService;
    romService[rom[RomInt09Translate]] = 1 + RomInt09Translate;
    romService[rom[RomInt21]] = 1 + RomInt21;
    romService[rom[RomInt21After23]] = 1 + RomInt21After23;
    romService[rom[RomInt74Receive]] = 1 + RomInt74Receive;
    romService[rom[RomInt74Event]] = 1 + RomInt74Event;
    idleLinear = Lin(RomSegment, rom[RomIdle]);
    // BIOS date and model byte (AT), where programs that identify the machine look.
    const char date[] = "01/01/92";
    // Eight characters without the terminating zero, filling FFF5h to FFFCh.
    mem.WriteBytes(Lin(RomSegment, 0xFFF5), date, 8);
    mem.W8(Lin(RomSegment, 0xFFFE), 0xFC);

    // By default a vector points at the stub of its own number, which is how OnInterrupt
    // recognises an exception nobody has hooked. The vectors sent to RomDataArea are pointers to
    // tables by PC convention, not handlers to call.
    for (int v = 0; v < 256; ++v) {
        uint16_t off = uint16_t(rom[RomVectorStubs] + v);
        if (v == 0x08)
            off = rom[RomInt08];
        else if (v == 0x09)
            off = rom[RomInt09];
        else if (v == 0x21)
            off = rom[RomInt21];
        else if (v == 0x74)
            off = rom[profile.mouse == MouseRoute::Emulator ? RomInt74Emulator : RomInt74];
        else if (v == 0x1D || v == 0x1E || v == 0x1F || v == 0x41 || v == 0x43 || v == 0x46)
            off = rom[RomDataArea];
        // Offset first, then segment: vector 21h has its offset at 84h and its segment at 86h.
        mem.W16(uint32_t(v * 4), off);
        mem.W16(uint32_t(v * 4 + 2), RomSegment);
    }

    uc_hook h;
    // A range whose begin (1) lies above its end (0) tells Unicorn to hook every address. The IN
    // and OUT hooks name their instruction in one extra argument.
    uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(CodeHook), this, 1, 0);
    uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(InterruptHook), this, 1, 0);
    uc_hook_add(uc, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(WriteHook), this, 1, 0);
    uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(InHook), this, 1, 0, UC_X86_INS_IN);
    uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(OutHook), this, 1, 0, UC_X86_INS_OUT);
}

// Inside a hook Unicorn's IP is not the instruction's offset; the code hook's address is exact.
uint16_t Machine::CurrentIp() const
{
    // With CS 1200h and the last instruction at linear 12345h this gives 0345h.
    if (emulating)
        return uint16_t(lastInsn - (uint32_t(Get(UC_X86_REG_CS)) << 4));
    return Get(UC_X86_REG_IP);
}

std::string Machine::Where() const
{
    return Hex(Get(UC_X86_REG_CS), 4) + ":" + Hex(CurrentIp(), 4);
}

void Machine::Note(const std::string& message)
{
    // The log stops growing at 10000 entries; the trace on stderr goes on beyond that.
    if (log.size() < 10000)
        log.push_back(message);
    if (getenv("PCSIM_TRACE"))
        fprintf(stderr, "pcsim: %s\n", message.c_str());
}

// A failure is final: no later stop reason replaces it. Any other reason is overwritten by the
// newest one. Execute reads the reason once uc_emu_start has returned.
void Machine::RequestStop(StopReason why)
{
    if (stopReason == StopReason::Failed)
        return;
    stopReason = why;
    uc_emu_stop(uc);
}

// Keeps the first failure only, since later ones are often just its consequences. Nothing is
// printed here; that is left to ReportFailure.
void Machine::Fail(const std::string& message)
{
    if (stopReason == StopReason::Failed)
        return;
    failure = message;
    stopReason = StopReason::Failed;
    uc_emu_stop(uc);
}

void Machine::ReportFailure(const std::string& message)
{
    // Recorded even when failures are expected; expectFailures only silences the announcement.
    failures.push_back(message);
    if (expectFailures)
        return;
    if (failureReporter)
        failureReporter(message);
    else
        fprintf(stderr, "pcsim: %s\n", message.c_str());
}

void SetFailureReporter(FailureReporter reporter) { failureReporter = reporter; }

// Lays the frame out as the CPU does, IP lowest, then CS, then FLAGS. Every byte offset wraps
// within the stack segment: with SP 0004h the new SP is FFFEh and the frame runs from FFFEh
// through FFFFh to 0003h. The bytes go through mem, so WriteHook, which sees the CPU's own writes,
// is not called for them.
void Machine::PushFrame(uint16_t flags, uint16_t cs, uint16_t ip)
{
    uint16_t ss = Get(UC_X86_REG_SS);
    uint16_t sp = uint16_t(Get(UC_X86_REG_SP) - 6);
    uint8_t frame[6] = {uint8_t(ip), uint8_t(ip >> 8), uint8_t(cs), uint8_t(cs >> 8),
                        uint8_t(flags), uint8_t(flags >> 8)};
    for (int i = 0; i < 6; ++i)
        mem.W8(Lin(ss, uint16_t(sp + i)), frame[i]);
    Set(UC_X86_REG_SP, sp);
}

// The digit count is a minimum width: Hex(0x21, 4) gives "0021", while a larger value is not cut
// to fit.
std::string Hex(unsigned v, int digits)
{
    char b[16];
    snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

// Continues at a ROM routine. Changing CS:IP inside a hook is not enough, so emulation is stopped
// and Execute starts again from the new address.
void Machine::Redirect(uint16_t offset)
{
    Set(UC_X86_REG_CS, RomSegment);
    Set(UC_X86_REG_IP, offset);
    RequestStop(StopReason::Redirect);
}

// The real-mode interrupt sequence: FLAGS, CS, IP onto the stack, IF and TF cleared,
// CS:IP from the vector table. Software interrupts and CPU exceptions both come here.
void Machine::OnInterrupt(uint32_t number)
{
    uint16_t cs = Get(UC_X86_REG_CS), ip = Get(UC_X86_REG_IP), flags = Get(UC_X86_REG_FLAGS);
    uint32_t at = Lin(cs, ip);
    // IP is already past a software interrupt, so its opcode lies just behind: INT 21h at 0100h
    // arrives with IP 0102h and the bytes CD 21 at 0100h. INT 3 (CCh) and INTO (CEh) are one byte
    // long.
    bool software = (mem.R8(at - 2) == 0xCD && mem.R8(at - 1) == number) ||
                    (number == 3 && mem.R8(at - 1) == 0xCC) || (number == 4 && mem.R8(at - 1) == 0xCE);
    uint16_t vecOff = mem.R16(number * 4), vecSeg = mem.R16(number * 4 + 2);
    // An exception whose vector the program has replaced is delivered like any other interrupt;
    // only one still pointing at its default stub ends the run.
    if (!software && vecSeg == RomSegment && vecOff == uint16_t(rom[RomVectorStubs] + number)) {
        // Nobody handles this exception: the PC would loop or crash; the test should hear of it.
        Fail(std::string(ExceptionName(number)) + " (exception " + std::to_string(number) + ") at " +
             Hex(cs, 4) + ":" + Hex(ip, 4));
        return;
    }
    // The flags are pushed before IF and TF are cleared, so the handler's IRET brings the old
    // settings back.
    PushFrame(flags, cs, ip);
    Set(UC_X86_REG_FLAGS, uint16_t(flags & ~(FlagInterrupt | FlagTrap)));
    Set(UC_X86_REG_CS, vecSeg);
    Set(UC_X86_REG_IP, vecOff);
}

// Call it only while emulation is stopped, because it pushes the raw IP register, which is not an
// offset inside a hook. A masked line is noted and the program runs on; a line blocked by one
// still in service fails the run.
bool Machine::DeliverIrq(int line)
{
    if (pic.Masked(line)) {
        Note("IRQ " + std::to_string(line) + " is masked at the interrupt controller; not delivered");
        return false;
    }
    int in = pic.Blocking(line);
    if (in >= 0) {
        Fail("IRQ " + std::to_string(line) + " cannot be delivered: IRQ " + std::to_string(in) +
             " is still in service (its handler sent no end of interrupt)");
        return false;
    }
    pic.Accept(line);
    uint16_t flags = Get(UC_X86_REG_FLAGS);
    PushFrame(flags, Get(UC_X86_REG_CS), Get(UC_X86_REG_IP));
    Set(UC_X86_REG_FLAGS, uint16_t(flags & ~(FlagInterrupt | FlagTrap)));
    // The PC's usual mapping: IRQ 1 becomes vector 09h and IRQ 12 becomes 74h.
    uint8_t vector = uint8_t(line >= 8 ? 0x70 + line - 8 : 8 + line);
    Set(UC_X86_REG_CS, mem.R16(vector * 4 + 2));
    Set(UC_X86_REG_IP, mem.R16(vector * 4));
    return true;
}

// Runs before every instruction, ROM code included. It counts the instruction first, then lets an
// interrupt or a ROM service happen, and at the end takes the counts back if any of that stopped
// the CPU.
void Machine::OnCode(uint64_t address)
{
    ++executed;
    bool inRange = countRange.Contains(uint32_t(address));
    if (inRange)
        ++counted;
    uint32_t previous = lastInsn;
    lastInsn = uint32_t(address);
    // This local flag hides the member array rom[] for the rest of the function.
    bool rom = address >= RomBase && address < RomBase + 0x10000;
    // Programs tell CPU types apart by bits 12 to 15 of the pushed flags: an 8086 shows them all
    // set, a 286 in real mode all clear. A pushed 7202h therefore becomes F202h or 0202h.
    if (pushedFlags) {   // the PUSHF before this instruction has run
        uint16_t flags = mem.R16(*pushedFlags);
        mem.W16(*pushedFlags, profile.cpu == Cpu::I8086 ? uint16_t(flags | 0xF000) : uint16_t(flags & 0x0FFF));
        pushedFlags.reset();
    }
    bool dosCall = running && !rom && mem.R8(uint32_t(address)) == 0xCD && mem.R8(uint32_t(address) + 1) == 0x21;
    // The injector gets the number of instructions and DOS calls completed before this one;
    // AtDosCall below gets the count with this call included.
    if (running && !rom)
        injector.BeforeInstruction(executed - 1, dosCall ? std::optional<uint64_t>(run.dosCallCount) : std::nullopt);
    if (dosCall) {
        ++run.dosCallCount;
        injector.AtDosCall(run.dosCallCount);
    }
    // An interrupt comes between two instructions, so before a service that would run here.
    if ((injector.active || Clocked()) && InjectNow(previous)) {
        // Stopped inside a hook, Unicorn's IP reads as a linear address; the frame needs the offset.
        Set(UC_X86_REG_IP, uint16_t(address - (uint32_t(Get(UC_X86_REG_CS)) << 4)));
    } else if (rom) {
        // Reached only if no interrupt was injected; otherwise the service waits until the CPU
        // comes back to this address.
        uint16_t id = romService[address - RomBase];
        if (id)
            RunService(id);
    }
    // With a budget of 100 starting at count 0, the 101st instruction fails and is then taken
    // back, leaving 100. A stop reason that is already set takes precedence.
    if (stopReason == StopReason::None && executed > budgetEnd)
        Fail("instruction budget of " + std::to_string(budgetSize) +
             " exceeded: the code seems to hang at " + Where());
    if (stopReason != StopReason::None) {
        // The stop comes before the instruction runs; it has not been executed.
        --executed;
        // A stopped instruction is met again after the restart. Without these steps back, an INT
        // 21h that an IRQ came before would be counted twice.
        if (inRange)
            --counted;
        if (dosCall)
            --run.dosCallCount;
        lastInsn = previous;
    } else {
        // Only the first 4096 AX values are kept; dosCallCount goes on counting.
        if (dosCall && run.dosCallAx.size() < 4096)
            run.dosCallAx.push_back(Get(UC_X86_REG_AX));
        // The PUSHF (9Ch) has not run yet, so this works out where its word will land; SP 0000h
        // gives offset FFFEh. The next OnCode patches it. It must stay in this branch: after a
        // stop the word would not have been pushed.
        if (profile.cpu != Cpu::I386 && !rom && mem.R8(uint32_t(address)) == 0x9C)
            pushedFlags = (uint32_t(Get(UC_X86_REG_SS)) << 4) + uint16_t(Get(UC_X86_REG_SP) - 2);
    }
}

// Runs before the stub's own instruction, on a snapshot of the registers that WriteRegs then
// copies back. Vector 21h leads to RomInt21, where the break check is made; the function itself is
// served under the 21h stub's own id.
void Machine::RunService(uint16_t id)
{
    Regs r = ReadRegs();
    if (id == 1 + RomXmsService) {
        xms.Driver(r);
    } else if (id == 1 + RomInt21) {
        dos.ctrlBreak.Check(r);
    } else if (id == 1 + RomInt21After23) {
        dos.ctrlBreak.AfterInt23(r);
    } else if (id == 1 + RomInt09Translate) {
        if (bios.keyBytes.size() < 1000000)
            bios.keyBytes.push_back(r.al());
        // AH carries the yes or no answer back to the ROM routine, here and in the two mouse
        // services below.
        r.setAh(bios.KeyboardByte(r.al()) ? 1 : 0);
    } else if (id == 1 + RomInt74Receive) {
        r.setAh(bios.MouseByte(r) ? 1 : 0);
    } else if (id == 1 + RomInt74Event) {
        r.setAh(bios.MouseEvent(r) ? 1 : 0);
    } else {
        uint8_t v = uint8_t(id - 0x100);
        switch (v) {
        case 0x10: bios.VideoService(r); break;
        case 0x16: bios.KeyboardService(r); break;
        case 0x20:
        case 0x21:
        case 0x22:
        case 0x23:
        case 0x24:
        case 0x27:
        case 0x29: dos.Interrupt(v, r); break;
        case 0x2F: xms.Multiplex(r); break;
        case 0x1B: dos.ctrlBreak.flag = true; break;  // DOS's console driver owns Ctrl-Break
        case 0x11:
        case 0x12:
        case 0x13:
        case 0x14:
        case 0x15:
        case 0x17:
        case 0x1A: bios.MiscService(v, r); break;
        case 0x00:
        case 0x06:
        case 0x07:
            // The frame holds the caller's IP at SP and CS at SP + 2, as PushFrame laid them out.
            Fail(std::string("unhandled INT ") + Hex(v, 2) + "h (" + ExceptionName(v) +
                 ") from " + Hex(mem.R16(Lin(r.ss, uint16_t(r.sp + 2))), 4) + ":" +
                 Hex(mem.R16(Lin(r.ss, r.sp)), 4));
            return;
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x1C:
        case 0x28:
        case 0x2A:
        case 0x33:
        case 0x67:
            break;  // the default handler does nothing; no mouse, no EMS
        default:
            // Vectors 08h-0Fh and 70h-77h belong to the hardware interrupt lines, so an unhandled
            // one passes without a note.
            if (v >= 0x08 && v <= 0x0F)
                break;
            if (v >= 0x70 && v <= 0x77)
                break;
            Note("INT " + Hex(v, 2) + "h AX=" + Hex(r.ax, 4) + " has no handler; IRET");
            break;
        }
    }
    // Once the program has ended, r holds the registers of a program that is gone, and writing
    // them would overwrite what was set up while ending it.
    if (stopReason != StopReason::Ended)
        WriteRegs(r);
}

ExecEnd Machine::Execute(uint64_t budget)
{
    budgetSize = budget;
    // Set once, outside the loop, so the budget covers all restarts together.
    budgetEnd = executed + budget;
    for (;;) {
        // Must be cleared before each start, or OnCode would take the first instruction for a
        // stopped one.
        stopReason = StopReason::None;
        uint32_t begin = Lin(Get(UC_X86_REG_CS), Get(UC_X86_REG_IP));
        // Unicorn runs from translated code that writes made through mem do not refresh, so this
        // comes before every start.
        mem.DropStaleCode(uc);
        emulating = true;
        // The start is a linear address, and emulation ends by itself on reaching idleLinear. The
        // two zeros set neither a time limit nor an instruction limit.
        uc_err err = uc_emu_start(uc, begin, idleLinear, 0, 0);
        emulating = false;
        if (err != UC_ERR_OK && stopReason != StopReason::Failed) {
            uint32_t at = Lin(Get(UC_X86_REG_CS), Get(UC_X86_REG_IP));
            char bytes[32];
            snprintf(bytes, sizeof bytes, " (bytes %02X %02X %02X)", mem.R8(at), mem.R8(at + 1), mem.R8(at + 2));
            Fail(std::string("the CPU stopped: ") + uc_strerror(err) + " at " + Where() + bytes);
        }
        switch (stopReason) {
        case StopReason::Ended: return ExecEnd::Ended;
        case StopReason::Failed: return ExecEnd::Failed;
        case StopReason::Redirect: continue;
        case StopReason::Irq:
            // Cleared so that the test after DeliverIrq sees only a failure raised there. A masked
            // IRQ simply lets the program continue.
            stopReason = StopReason::None;
            DeliverIrq(irqLine);
            if (stopReason == StopReason::Failed)
                return ExecEnd::Failed;
            continue;
        case StopReason::None: break;
        }
        uint32_t pc = Lin(Get(UC_X86_REG_CS), Get(UC_X86_REG_IP));
        if (pc == idleLinear)
            return ExecEnd::Idle;
        // IP is already past the HLT (F4h), so the interrupt frame returns to the instruction
        // after it.
        if (mem.R8(pc - 1) == 0xF4) {
            // HLT: the CPU sleeps until an interrupt; here the next one queued for a wait.
            if (!(Get(UC_X86_REG_FLAGS) & FlagInterrupt)) {
                Fail("the CPU halted with interrupts disabled at " + Where() + ": it would never wake");
                return ExecEnd::Failed;
            }
            stopReason = StopReason::None;
            // The clocked interrupt is tried first, and an event queued for a wait only when there
            // is none.
            if (!WaitForClockedIrq() && !NextWaitEvent("halts waiting for an interrupt"))
                return ExecEnd::Failed;
            stopReason = StopReason::None;
            DeliverIrq(irqLine);
            if (stopReason == StopReason::Failed)
                return ExecEnd::Failed;
            continue;
        }
        Fail("the CPU stopped for no known reason at " + Where());
        return ExecEnd::Failed;
    }
}

void Machine::EnterIdle()
{
    Set(UC_X86_REG_CS, RomSegment);
    Set(UC_X86_REG_IP, rom[RomIdle]);
    Set(UC_X86_REG_SS, ShellPspSegment);
    Set(UC_X86_REG_SP, ShellStackTop);
    Set(UC_X86_REG_DS, ShellPspSegment);
    Set(UC_X86_REG_ES, ShellPspSegment);
    for (int reg : {UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX, UC_X86_REG_DX, UC_X86_REG_SI,
                    UC_X86_REG_DI, UC_X86_REG_BP})
        Set(reg, 0);
    // Interrupts enabled, plus bit 1, which always reads as set on x86.
    Set(UC_X86_REG_FLAGS, 0x0202);
}

// Compares linear addresses, so the form of CS:IP does not matter. It reads the raw IP and so is
// meant for use while emulation is stopped.
bool Machine::AtIdle() const
{
    return Lin(Get(UC_X86_REG_CS), Get(UC_X86_REG_IP)) == idleLinear;
}

}  // namespace pcsim
