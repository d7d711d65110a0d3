// The INT 21h function dispatcher of the simulated DOS, with the console and the standard
// handles its functions write to.
#include "pcsim/dos.h"

#include "pcsim/machine.h"

#include <algorithm>
#include <initializer_list>

namespace pcsim {

namespace {

bool OneOf(uint8_t fn, std::initializer_list<uint8_t> functions)
{
    return std::find(functions.begin(), functions.end(), fn) != functions.end();
}

}  // namespace

void Dos::Setup()
{
    memory.Setup();
    process.Setup();
    // Only the starting value; INT 21h AH=33h can change it during the run.
    ctrlBreak.on = m.profile.breakOn;
}

void Dos::Interrupt(uint8_t vector, Regs& r)
{
    // The interrupt frame at SS:SP holds IP, then CS, then FLAGS.
    uint16_t callerCs = m.mem.R16(Lin(r.ss, uint16_t(r.sp + 2)));
    switch (vector) {
    case 0x20:
        // DOS takes the ending program's PSP from the caller's CS.
        if (callerCs != process.currentPsp)
            m.Fail("INT 20h with CS " + Hex(callerCs, 4) + ", not the PSP " + Hex(process.currentPsp, 4));
        else
            process.Terminate(0, -1);
        break;
    case 0x21: Service(r); break;
    case 0x22: process.Terminate(0, -1); break;
    case 0x23: process.Terminate(0, -1, 1); break;  // the shell's Ctrl-C handler aborts the program
    case 0x24: r.setAl(3); break;                   // fail the call
    // DX counts bytes here and is rounded up to paragraphs: 0101h bytes need 17. The ends that
    // leave nothing resident pass -1 instead.
    case 0x27: process.Terminate(0, (r.dx + 15) / 16); break;
    default: ConsoleOut(r.al()); break;             // 29h
    }
}

void Dos::ConsoleOut(uint8_t c)
{
    if (c == '\t') {
        // A tab always prints at least one space, then goes on to the next multiple of 8: from
        // column 3 it prints 5 spaces, from column 8 it prints 8.
        do
            m.bios.Teletype(' ');
        while (m.bios.CursorCol() % 8 != 0);
        return;
    }
    m.bios.Teletype(c);
}

// Redirected output is captured byte for byte, without tab expansion; otherwise each byte goes
// through ConsoleOut. Callers check for a closed handle 1 themselves.
void Dos::Output(const uint8_t* data, size_t n, Regs* r)
{
    RunRecord& run = m.run;
    if (run.stdoutRedirected) {
        size_t room = n;
        // A full disk shortens the write without an error. With 10 bytes of space, 8 already
        // captured and 5 to write, 2 are stored and AX returns 2. The comparison comes first
        // because the subtraction would wrap once the space is used up.
        if (run.diskSpace)
            room = *run.diskSpace > run.captured.size() ? std::min(n, *run.diskSpace - run.captured.size()) : 0;
        run.captured.append(reinterpret_cast<const char*>(data), room);
        if (r)
            r->ax = uint16_t(room);
        return;
    }
    for (size_t i = 0; i < n; ++i)
        ConsoleOut(data[i]);
    if (r)
        r->ax = uint16_t(n);
}

// The early exits come in a fixed order: a waiting Ctrl-C, a key event still being delivered,
// functions DOS 1 lacks, then redirected input. Only after them is the call passed to its function
// group.
void Dos::Service(Regs& r)
{
    uint8_t fn = r.ah();
    // A function that waited for a key meets a Ctrl-C that came meanwhile at DOS's check.
    if (m.running && fn >= 0x01 && fn <= 0x0C && fn != 0x06 && fn != 0x07 && ctrlBreak.CtrlCWaiting() &&
        m.groupInProgress.empty()) {
        m.Redirect(m.rom[RomInt21]);
        return;
    }
    // 0Ch is missing here because it calls Service again with the input function in AH, which is
    // then tested in its own right.
    bool input = fn == 0x01 || fn == 0x07 || fn == 0x08 || fn == 0x0B || (fn == 0x06 && r.dl() == 0xFF);
    if (input && !m.groupInProgress.empty()) {
        m.NextWaitEvent("waits for a key");  // the rest of the key event this wait began
        return;
    }
    if (m.profile.dosMajor < 2 && fn > 0x2E) {
        // DOS 1 knows nothing beyond 2Eh: AL=0 and the caller runs on (no version, no 4Ch).
        m.Note("INT 21h AX=" + Hex(r.ax, 4) + " does not exist in DOS 1; AL=0");
        r.setAl(0);
        return;
    }
    // 06h is exempt because CharacterFunction reads redirected input for it.
    if (input && fn != 0x06 && m.run.stdinBytes) {
        m.Fail("INT 21h AH=" + Hex(fn, 2) + " with standard input redirected is not modelled");
        return;
    }
    Carry carry;
    if (OneOf(fn, {0x01, 0x02, 0x06, 0x07, 0x08, 0x09, 0x0B, 0x0C}))
        carry = CharacterFunction(fn, r);
    else if (OneOf(fn, {0x3E, 0x40, 0x44}))
        carry = HandleFunction(fn, r);
    else if (OneOf(fn, {0x48, 0x49, 0x4A, 0x58}))
        carry = MemoryFunction(fn, r);
    else if (OneOf(fn, {0x00, 0x31, 0x4B, 0x4C, 0x4D, 0x50, 0x51, 0x62}))
        carry = ProcessFunction(fn, r);
    else
        carry = SystemFunction(fn, r);
    // Untouched leaves the caller's carry exactly as it was before the INT, so functions that do
    // not report errors this way cannot disturb it.
    if (carry != Carry::Untouched)
        m.SetCarry(r, carry == Carry::Set);
}

Dos::Carry Dos::NotModelled(Regs& r, const char* what)
{
    // The note must come first, because AX is then replaced by the error code.
    m.Note("INT 21h AX=" + Hex(r.ax, 4) + what);
    r.ax = 1;
    return Carry::Set;
}

Dos::Carry Dos::CharacterFunction(uint8_t fn, Regs& r)
{
    RunRecord& run = m.run;
    uint16_t key;
    switch (fn) {
    case 0x01:
    case 0x07:
    case 0x08:
        // An extended key takes two calls. F1 arrives as 3B00h: the first call returns AL=0 and
        // keeps 3Bh, the next returns 3Bh without touching the keyboard buffer. A pending value of
        // 0 means there is none.
        if (run.dosPendingScan) {
            r.setAl(run.dosPendingScan);
            run.dosPendingScan = 0;
        } else if (m.bios.BufferGet(key, false)) {
            run.emptyPolls = 0;
            uint8_t c = uint8_t(key);
            r.setAl(c);
            // Only 01h echoes, and the 0 that announces an extended key is not printed.
            if (fn == 0x01 && c)
                ConsoleOut(c);
            if (!c)
                run.dosPendingScan = uint8_t(key >> 8);  // an extended key: its scan code comes next
        } else {
            // KeyWait gets true from a call that cannot return without a key, and false from the
            // polls below.
            m.bios.KeyWait(r, true, "waits for a key (INT 21h)");
        }
        return Carry::Untouched;
    case 0x02: {
        uint8_t c = r.dl();
        if (!run.stdoutClosed) {
            Output(&c, 1, nullptr);
            r.setAl(c);
        }
        return Carry::Untouched;
    }
    case 0x06:
        if (r.dl() == 0xFF && run.stdinBytes) {
            // Standard input is not the keyboard: a character if one is left, else none, at
            // the end of a file as for a device that has nothing waiting.
            bool ready = run.stdinTaken < run.stdinBytes->size();
            // For the input "A" the first call returns 41h with the zero flag clear, and later
            // ones return 0 with it set.
            r.setAl(ready ? uint8_t((*run.stdinBytes)[run.stdinTaken++]) : 0);
            m.SetZero(r, !ready);
            if (!ready)
                ++run.emptyPolls;
        } else if (r.dl() == 0xFF) {
            if (m.bios.BufferGet(key, false)) {
                r.setAl(uint8_t(key));
                m.SetZero(r, false);
                run.emptyPolls = 0;
            } else {
                r.setAl(0);
                m.SetZero(r, true);
                // Counts polls that found nothing; taking or seeing a key sets it back to 0.
                ++run.emptyPolls;
                m.bios.KeyWait(r, false, "polls for a key (INT 21h AH=06h)");
            }
        } else {
            uint8_t c = r.dl();
            if (!run.stdoutClosed)
                Output(&c, 1, nullptr);
            r.setAl(c);
        }
        return Carry::Untouched;
    case 0x09: {
        std::vector<uint8_t> text;
        // The offset wraps within DS, and the length limit ends the loop if the segment holds no
        // '$'.
        for (uint16_t off = r.dx; text.size() < 0xFFFF; ++off) {
            uint8_t c = m.mem.R8(Lin(r.ds, off));
            if (c == '$')
                break;
            text.push_back(c);
        }
        if (!run.stdoutClosed)
            Output(text.data(), text.size(), nullptr);
        r.setAl('$');
        return Carry::Untouched;
    }
    case 0x0B: {
        // Only a peek: the key stays in the buffer for the input call that follows.
        bool ready = m.bios.BufferPeek(key, false);
        r.setAl(ready ? 0xFF : 0x00);
        if (ready) {
            run.emptyPolls = 0;
        } else {
            ++run.emptyPolls;
            m.bios.KeyWait(r, false, "polls for a key (INT 21h AH=0Bh)");
        }
        return Carry::Untouched;
    }
    default:  // 0Ch: the buffer emptied, then the input function in AL
        m.bios.BufferClear();
        if (r.al() == 0x01 || r.al() == 0x06 || r.al() == 0x07 || r.al() == 0x08) {
            // The function number moves to AH and passes through all of Service's checks. Since r
            // keeps the new AH, a call restarted from the ROM entry runs the input function and
            // does not empty the buffer again. With any other AL, emptying the buffer is all that
            // happens.
            r.setAh(r.al());
            Service(r);
        }
        return Carry::Untouched;
    }
}

Dos::Carry Dos::HandleFunction(uint8_t fn, Regs& r)
{
    RunRecord& run = m.run;
    // Handles 0 to 4 are the standard ones. Closing is remembered only for handle 1; closing any
    // other succeeds and changes nothing.
    bool closed = r.bx > 4 || (r.bx == 1 && run.stdoutClosed);
    auto invalidHandle = [&] {
        r.ax = 6;
        return Carry::Set;
    };
    if (fn == 0x3E) {
        if (closed)
            return invalidHandle();
        if (r.bx == 1)
            run.stdoutClosed = true;
        return Carry::Clear;
    }
    if (fn == 0x40) {
        if (closed)
            return invalidHandle();
        std::vector<uint8_t> data(r.cx);
        for (uint16_t i = 0; i < r.cx; ++i)
            data[i] = m.mem.R8(Lin(r.ds, uint16_t(r.dx + i)));
        // The configured error applies only to redirected handle 1, and nothing is captured then.
        if (r.bx == 1 && run.stdoutRedirected && run.writeError) {
            r.ax = *run.writeError;
            return Carry::Set;
        }
        if (r.bx == 1) {
            // Output sets AX itself, as the count may be smaller than CX on a full disk.
            Output(data.data(), data.size(), &r);
        } else if (r.bx == 0 || r.bx == 2) {
            // Handles 0 and 2 reach the screen even while handle 1 is redirected.
            for (uint8_t c : data)
                ConsoleOut(c);
            r.ax = r.cx;
        } else {
            r.ax = r.cx;  // AUX and PRN take everything
        }
        return Carry::Clear;
    }
    // 44h, IOCTL
    if (r.al() == 0x01)
        return Carry::Clear;
    if (r.al() != 0x00)
        return NotModelled(r, " (IOCTL) is not modelled");
    // Tested before the handle, so this profile fails the query for invalid handles too, with
    // error 1 and not 6.
    if (m.profile.deviceInfoFails) {
        r.ax = 1;
        return Carry::Set;
    }
    if (closed)
        return invalidHandle();
    // An explicitly configured value wins over the default for redirection. Bit 7 tells a device
    // from a file: 0002h has it clear, 80D3h and 80C0h have it set.
    r.dx = (r.bx == 1 && run.stdoutDeviceInfo) ? *run.stdoutDeviceInfo
           : (r.bx == 1 && run.stdoutRedirected) ? 0x0002
           : (r.bx == 0 && run.stdinBytes) ? run.stdinDeviceInfo.value_or(0x0002)
           : r.bx <= 2 ? 0x80D3 : 0x80C0;
    r.ax = r.dx;
    return Carry::Clear;
}

Dos::Carry Dos::MemoryFunction(uint8_t fn, Regs& r)
{
    RunRecord& run = m.run;
    const Profile& profile = m.profile;
    uint16_t currentPsp = process.currentPsp;
    auto error = [&](uint16_t code) {
        r.ax = code;
        return Carry::Set;
    };
    // Handled before the chain check, so the strategy calls are answered even when the memory
    // chain is damaged.
    if (fn == 0x58) {
        if (profile.dosMajor < 3) {
            m.Note("INT 21h AX=" + Hex(r.ax, 4) + " does not exist before DOS 3");
            return error(1);
        }
        if (r.al() == 0x00) {
            r.ax = memory.strategy;
            return Carry::Clear;
        }
        if (r.al() == 0x01) {
            uint8_t s = r.bl();
            // From DOS 5 the low six bits choose the fit (0 to 2) and the top two the area, not
            // both at once: 81h is valid, C0h is not. Earlier versions accept only 0 to 2, so 81h
            // fails there.
            bool valid = profile.dosMajor >= 5 ? ((s & 0x3F) <= 2 && (s & 0xC0) != 0xC0) : s <= 2;
            if (!valid)
                return error(1);
            memory.strategy = s;
            return Carry::Clear;
        }
        if (r.al() == 0x02 && profile.dosMajor >= 5 && (memory.linkMcb || profile.linkQueryWithoutUpper)) {
            r.setAl(memory.linked ? 1 : 0);
            return Carry::Clear;
        }
        if (r.al() == 0x03 && profile.dosMajor >= 5 && memory.linkMcb && r.bx <= 1) {
            // SetLink is called only for a real change; asking for the present state succeeds at
            // once.
            if (bool(r.bx) != memory.linked)
                memory.SetLink(r.bx == 1);
            return Carry::Clear;
        }
        return error(1);
    }
    if (!memory.ChainIntact()) {
        run.chainError = true;
        return error(7);
    }
    if (fn == 0x48) {
        uint16_t largest = 0;
        uint16_t seg = memory.Allocate(r.bx, memory.strategy, currentPsp, largest);
        if (!seg) {
            // On failure BX tells the caller the largest block it could have had, so it can ask
            // again.
            r.bx = largest;
            return error(8);
        }
        r.ax = seg;
        m.guard.Grant(seg, r.bx);
        return Carry::Clear;
    }
    // A block granted in this run stays the program's even when it has named itself the owner.
    uint16_t owner = memory.ReadBlock(uint16_t(r.es - 1)).owner;
    bool grantedHere = std::any_of(run.granted.begin(), run.granted.end(),
                                   [&](const Range& g) { return g.begin == uint32_t(r.es) << 4; });
    if (owner != currentPsp && !grantedHere) {
        // The return address less the two bytes of the INT instruction points at the call itself:
        // a stacked IP of 0152h gives 0150h. The call is only recorded here and still goes ahead.
        FarPtr by{m.mem.R16(Lin(r.ss, uint16_t(r.sp + 2))), uint16_t(m.mem.R16(Lin(r.ss, r.sp)) - 2)};
        run.foreignCalls.push_back(ForeignBlockCall{fn, r.es, owner, currentPsp, by});
    }
    if (fn == 0x49) {
        if (!memory.FreeBlock(r.es))
            return error(9);
        // Revoked only after the free succeeded, so a failed call leaves the grant in place.
        m.guard.Revoke(r.es);
        return Carry::Clear;
    }
    uint16_t largest = 0;
    Block b = memory.ReadBlock(uint16_t(r.es - 1));
    // Checked before resizing, because the failure path below writes to this header.
    if (b.signature != 'M' && b.signature != 'Z')
        return error(9);
    if (memory.Resize(r.es, r.bx, largest))
        return Carry::Clear;
    // DOS still grows the block to all it can have and makes it the caller's.
    memory.Resize(r.es, largest, largest);
    Block grown = memory.ReadBlock(uint16_t(r.es - 1));
    memory.WriteBlock(grown.mcb, grown.signature, currentPsp, grown.size);
    // The call reports error 8 although the block has changed. If 9000h paragraphs are asked for
    // and 5000h can be had, the block ends up at 5000h, BX is 5000h and carry is set.
    r.bx = largest;
    return error(8);
}

Dos::Carry Dos::ProcessFunction(uint8_t fn, Regs& r)
{
    switch (fn) {
    case 0x00: process.Terminate(0, -1); break;
    // DX is already in paragraphs here, unlike the byte count of INT 27h.
    case 0x31: process.Terminate(r.al(), r.dx); break;
    case 0x4B:
        m.Note("INT 21h 4Bh (EXEC) is not modelled");
        r.ax = 1;
        return Carry::Set;
    case 0x4C: process.Terminate(r.al(), -1); break;
    case 0x4D: r.ax = process.lastReturnCode; break;
    case 0x50:
        // MemoryFunction compares block owners with this value, so a switch changes which blocks
        // count as foreign, and the guard is told at once.
        process.currentPsp = r.bx;
        m.guard.OwnersChanged();
        break;
    default: r.bx = process.currentPsp; break;  // 51h, 62h
    }
    return Carry::Untouched;
}

Dos::Carry Dos::SystemFunction(uint8_t fn, Regs& r)
{
    const Profile& profile = m.profile;
    switch (fn) {
    case 0x0E: r.setAl(5); break;
    case 0x19: r.setAl(2); break;
    case 0x1A: break;
    case 0x25:
        // Goes straight into the vector table that OnInterrupt and DeliverIrq read, so the new
        // handler takes effect with the next interrupt.
        m.mem.W16(uint32_t(r.al()) * 4, r.dx);
        m.mem.W16(uint32_t(r.al()) * 4 + 2, r.ds);
        break;
    case 0x2A:
        // A fixed date, Saturday 1 January 1994, keeps runs repeatable.
        r.cx = 1994;
        r.dx = 0x0101;
        r.setAl(6);
        break;
    case 0x2C: {
        // The timer ticks about 18.2 times a second, hence 10/182: 65520 ticks are 3600 seconds,
        // and CX becomes 0100h for 01:00. Hours wrap after a day, and DL, the hundredths, stays 0.
        uint64_t seconds = m.ticks * 10 / 182;
        r.cx = uint16_t(((seconds / 3600) % 24) << 8 | ((seconds / 60) % 60));
        r.dx = uint16_t((seconds % 60) << 8);
        break;
    }
    case 0x30:
        r.setAl(profile.dosMajor);
        r.setAh(profile.dosMinor);
        r.bx = 0;
        r.cx = 0;
        break;
    case 0x33:
        if (r.al() == 0x00) {
            r.setDl(ctrlBreak.on ? 1 : 0);
        } else if (r.al() == 0x01) {
            // Only bit 0 of DL counts, so an odd value turns BREAK on and an even one turns it
            // off.
            ctrlBreak.on = r.dl() & 1;
        } else if (r.al() == 0x02 && profile.dosMajor >= 3) {
            bool was = ctrlBreak.on;
            ctrlBreak.on = r.dl() & 1;
            r.setDl(was ? 1 : 0);
        } else if (r.al() == 0x05) {
            r.dx = (r.dx & 0xFF00) | 3;
        } else if (r.al() == 0x06 && profile.dosMajor >= 5) {
            // Major version in BL, minor in BH, the same order as AL and AH in 30h.
            r.bx = uint16_t(profile.dosMajor | (profile.dosMinor << 8));
            r.dx = 0;
        } else {
            r.setAl(0xFF);
        }
        break;
    case 0x34:
        r.es = DosDataSegment;
        r.bx = InDosOffset;
        break;
    case 0x35:
        r.bx = m.mem.R16(uint32_t(r.al()) * 4);
        r.es = m.mem.R16(uint32_t(r.al()) * 4 + 2);
        break;
    case 0x52:
        r.es = DosDataSegment;
        r.bx = ListOfListsOffset;
        break;
    case 0x59:
        r.ax = 0;
        r.bx = 0;
        r.cx = 0;
        break;
    case 0x67: return Carry::Clear;
    default: return NotModelled(r, " is not modelled; carry set, AX=1");
    }
    return Carry::Untouched;
}

}  // namespace pcsim
