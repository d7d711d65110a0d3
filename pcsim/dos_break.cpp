// Ctrl-C and Ctrl-Break in the simulated DOS: which functions look for them, the "^C" and the
// call of INT 23h, and what the handler's return decides.
#include "pcsim/dos_break.h"

#include "pcsim/machine.h"

namespace pcsim {

// Ctrl-C is due when DOS's INT 1Bh has set its flag or a typed Ctrl-C waits in the buffer.
bool DosBreak::CtrlCWaiting() const
{
    if (flag)
        return true;
    uint16_t head = m.mem.R16(0x41A);
    return head != m.mem.R16(0x41C) && m.mem.R8(0x400 + head) == 0x03;
}

bool DosBreak::TakeCtrlC()
{
    if (!CtrlCWaiting())
        return false;
    flag = false;
    // The character (or the BIOS's 0000h mark of Ctrl-Break) is read out of the buffer.
    uint16_t head = m.mem.R16(0x41A);
    if (head != m.mem.R16(0x41C) && (m.mem.R8(0x400 + head) == 0x03 || m.mem.R16(0x400 + head) == 0x0000)) {
        uint16_t next = uint16_t(head + 2);
        if (next >= m.mem.R16(0x482))
            next = m.mem.R16(0x480);
        m.mem.W16(0x41A, next);
    }
    return true;
}

// Functions 01h-0Ch look for Ctrl-C always (but 06h and 07h never); with BREAK ON every
// other function does too, except those DOS answers before its check.
bool DosBreak::CheckApplies(uint8_t fn) const
{
    if (fn == 0x06 || fn == 0x07)
        return false;
    if (fn >= 0x01 && fn <= 0x0C)
        return true;
    return on && fn != 0x33 && fn != 0x50 && fn != 0x51 && fn != 0x62 && fn != 0x64;
}

void DosBreak::Check(Regs& r)
{
    if (!m.running || !CheckApplies(r.ah()) || !TakeCtrlC())
        return;
    for (char c : std::string("^C\r\n"))
        m.dos.ConsoleOut(uint8_t(c));
    int21Sp = r.sp;
    m.Redirect(m.rom[RomInt21Break]);
}

// Back from INT 23h: SP tells an IRET (or RETF 2) from a RETF that left the flags.
void DosBreak::AfterInt23(Regs& r)
{
    if (r.sp == uint16_t(int21Sp - 2)) {
        // The flags INT 23h pushed are dropped; the carry the handler returns with decides.
        m.Set(UC_X86_REG_SP, int21Sp);
        if (r.flags & FlagCarry) {
            m.dos.process.Terminate(0, -1, 1);
            return;
        }
    } else if (r.sp != int21Sp) {
        m.Note("INT 23h returned with SP moved by " + std::to_string(int16_t(r.sp - int21Sp)));
    }
}

}  // namespace pcsim
