// The simulated BIOS's keyboard: scan-code translation, the buffer, INT 16h, the IRQ 1 byte
// handling with its flags, and the lock lights' polled commands.
#include "pcsim/bios.h"

#include "pcsim/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pcsim {

namespace {

constexpr uint32_t Bda = 0x400;
constexpr int PollLimit = 1000;  // successive empty key checks that count as a hang

// US layout, scan codes 00h-39h. A zero means the key gives no character in that shift state.
const char Normal[0x3A + 1] =
    "\0\x1b" "1234567890-=" "\b\t" "qwertyuiop[]" "\r\0" "asdfghjkl;'`" "\0\\" "zxcvbnm,./" "\0*\0 ";
const char Shifted[0x3A + 1] =
    "\0\x1b" "!@#$%^&*()_+" "\b\0" "QWERTYUIOP{}" "\r\0" "ASDFGHJKL:\"~" "\0|" "ZXCVBNM<>?" "\0*\0 ";

uint16_t CtrlKey(uint8_t sc)
{
    char c = Normal[sc];
    if (c >= 'a' && c <= 'z')
        return uint16_t(sc << 8 | (c - 'a' + 1));
    switch (sc) {
    case 0x01: return 0x011B;
    case 0x03: return 0x0300;
    case 0x07: return 0x071E;
    case 0x0C: return 0x0C1F;
    case 0x0E: return 0x0E7F;
    case 0x0F: return 0x9400;
    case 0x1A: return 0x1A1B;
    case 0x1B: return 0x1B1D;
    case 0x1C: return 0x1C0A;
    case 0x2B: return 0x2B1C;
    case 0x37: return 0x9600;
    case 0x39: return 0x3920;
    default: return 0;
    }
}

uint16_t AltKey(uint8_t sc)
{
    char c = Normal[sc];
    if (c >= 'a' && c <= 'z')
        return uint16_t(sc << 8);
    if (sc >= 0x02 && sc <= 0x0D)
        return uint16_t((sc + 0x76) << 8);
    switch (sc) {
    case 0x01: return 0x0100;
    case 0x0E: return 0x0E00;
    case 0x0F: return 0xA500;
    case 0x1A: case 0x1B: case 0x1C: case 0x27: case 0x28: case 0x29: case 0x2B:
    case 0x33: case 0x34: case 0x35: case 0x37:
        return uint16_t(sc << 8);
    case 0x39: return 0x3920;
    default: return 0;
    }
}

// Ctrl with the keys of the cursor block and keypad (Home, Up, PgUp, -, Left, 5, Right, +, End, Down, PgDn, Ins, Del).
const uint8_t CtrlCursor[13] = {0x77, 0x8D, 0x84, 0x8E, 0x73, 0x8F, 0x74, 0x90, 0x75, 0x91, 0x76, 0x92, 0x93};
const char Keypad[] = "789-456+1230.";

uint16_t Translate(uint8_t sc, bool e0, uint8_t flags)
{
    bool shift = flags & 0x03, ctrl = flags & 0x04, alt = flags & 0x08;
    bool num = flags & 0x20, caps = flags & 0x40;
    if (e0) {
        if (sc == 0x1C)
            return alt ? 0xA600 : ctrl ? 0xE00A : 0xE00D;
        if (sc == 0x35)
            return alt ? 0xA400 : ctrl ? 0x9500 : 0xE02F;
        if (sc >= 0x47 && sc <= 0x53 && sc != 0x4A && sc != 0x4C && sc != 0x4E) {
            if (alt)
                return uint16_t((sc + 0x50) << 8);
            if (ctrl)
                return uint16_t(CtrlCursor[sc - 0x47] << 8 | 0xE0);
            return uint16_t(sc << 8 | 0xE0);
        }
        return 0;
    }
    if (sc >= 0x47 && sc <= 0x53) {
        if (sc == 0x4A)
            return alt ? 0x4A00 : ctrl ? 0x8E00 : 0x4A2D;
        if (sc == 0x4E)
            return alt ? 0x4E00 : ctrl ? 0x9000 : 0x4E2B;
        if (alt)
            return 0;
        if (ctrl)
            return uint16_t(CtrlCursor[sc - 0x47] << 8);
        if (num != shift)
            return uint16_t(sc << 8 | uint8_t(Keypad[sc - 0x47]));
        return sc == 0x4C ? 0 : uint16_t(sc << 8);
    }
    if (sc >= 0x3B && sc <= 0x44) {
        uint8_t base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
        return uint16_t((base + sc - 0x3B) << 8);
    }
    if (sc == 0x57 || sc == 0x58) {
        uint8_t base = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85;
        return uint16_t((base + sc - 0x57) << 8);
    }
    if (sc > 0x39)
        return 0;
    if (alt)
        return AltKey(sc);
    if (ctrl)
        return CtrlKey(sc);
    char c = Normal[sc];
    if (c >= 'a' && c <= 'z')
        c = (shift != caps) ? char(c - 'a' + 'A') : c;
    else if (shift)
        c = Shifted[sc];
    if (sc == 0x0F && shift)
        return 0x0F00;
    if (!c)
        return 0;
    return uint16_t(sc << 8 | uint8_t(c));
}


}  // namespace

bool Bios::BufferPut(uint16_t key)
{
    uint16_t start = m.mem.R16(Bda + 0x80), end = m.mem.R16(Bda + 0x82);
    uint16_t tail = m.mem.R16(Bda + 0x1C), head = m.mem.R16(Bda + 0x1A);
    uint16_t next = uint16_t(tail + 2);
    if (next >= end)
        next = start;
    if (next == head)
        return false;  // full: the BIOS would beep and drop the key
    m.mem.W16(Bda + tail, key);
    m.mem.W16(Bda + 0x1C, next);
    return true;
}

// The original functions (00h, 01h) hide what the enhanced keyboard added: E0h becomes 00h,
// and keys that only the enhanced functions report are dropped.
bool Bios::BufferPeek(uint16_t& key, bool extended)
{
    for (;;) {
        uint16_t head = m.mem.R16(Bda + 0x1A);
        if (head == m.mem.R16(Bda + 0x1C))
            return false;
        key = m.mem.R16(Bda + head);
        if (extended)
            return true;
        if (uint8_t(key) == 0xE0 && (key >> 8))
            key &= 0xFF00;
        if (uint8_t(key) == 0 && (key >> 8) >= 0x85) {
            uint16_t next = uint16_t(head + 2);
            if (next >= m.mem.R16(Bda + 0x82))
                next = m.mem.R16(Bda + 0x80);
            m.mem.W16(Bda + 0x1A, next);
            continue;
        }
        return true;
    }
}

bool Bios::BufferGet(uint16_t& key, bool extended)
{
    if (!BufferPeek(key, extended))
        return false;
    uint16_t next = uint16_t(m.mem.R16(Bda + 0x1A) + 2);
    if (next >= m.mem.R16(Bda + 0x82))
        next = m.mem.R16(Bda + 0x80);
    m.mem.W16(Bda + 0x1A, next);
    return true;
}

void Bios::BufferClear() { m.mem.W16(Bda + 0x1A, m.mem.R16(Bda + 0x1C)); }

// Reached when a program asks for a key and the buffer is empty.
bool Bios::KeyWait(Regs& r, bool blocking, const char* what)
{
    (void)r;
    if (blocking || !m.waitQueue.empty() || !m.groupInProgress.empty() || m.waitHandler || m.Clocked()) {
        if (blocking || m.run.emptyPolls >= 2)
            return m.NextWaitEvent(what);
    }
    if (m.run.emptyPolls >= PollLimit)
        m.Fail(std::string("the program ") + what + " and nothing is queued (KeyOnWait, CtrlBreakOnWait or TickOnWait) at " +
             m.Where());
    return false;
}

void Bios::KeyboardService(Regs& r)
{
    if (!m.groupInProgress.empty()) {
        // The rest of a key event that began at this wait, before the program sees any of it.
        m.NextWaitEvent("waits for a key");
        return;
    }
    UpdateLeds();
    uint8_t fn = r.ah();
    bool extended = fn >= 0x10;
    uint16_t key = 0;
    switch (fn) {
    case 0x00:
    case 0x10:
        if (BufferGet(key, extended)) {
            r.ax = key;
            m.run.emptyPolls = 0;
        } else {
            KeyWait(r, true, "waits for a key (INT 16h AH=00h)");
        }
        break;
    case 0x01:
    case 0x11:
        if (BufferPeek(key, extended)) {
            r.ax = key;
            m.SetZero(r, false);
            m.run.emptyPolls = 0;
        } else {
            m.SetZero(r, true);
            ++m.run.emptyPolls;
            KeyWait(r, false, "polls for a key (INT 16h AH=01h)");
        }
        break;
    case 0x02: r.setAl(m.mem.R8(Bda + 0x17)); break;
    case 0x12: {
        uint8_t f2 = m.mem.R8(Bda + 0x18), f3 = m.mem.R8(Bda + 0x96);
        uint8_t ah = uint8_t((f2 & 0x01) | (f2 & 0x02) | ((f3 & 0x04)) | ((f3 & 0x08)) | (f2 & 0x70) |
                             ((f2 & 0x04) << 5));
        r.setAl(m.mem.R8(Bda + 0x17));
        r.setAh(ah);
        break;
    }
    case 0x05: r.setAl(BufferPut(r.cx) ? 0 : 1); break;
    case 0x03:
        // AL=05h: delay BH (0-3), rate BL (0-1Fh), as the keyboard's F3h command takes them.
        if (r.al() == 0x05 && m.profile.polledKeyboardCommands && m.profile.keyboard == KeyboardController::Ps2)
            m.kbc.PolledCommand({0xF3, uint8_t((r.bh() & 0x03) << 5 | (r.bl() & 0x1F))});
        break;
    case 0x09:
    case 0x0A: break;
    default: {
        char b[64];
        snprintf(b, sizeof b, "INT 16h AX=%04X is not modelled", r.ax);
        m.Note(b);
        break;
    }
    }
}

// One byte from the keyboard controller, as the BIOS's IRQ 1 handler turns it into flags
// and keys. Returns true for Ctrl-Break, which the ROM reports through INT 1Bh.
bool Bios::KeyboardByte(uint8_t code)
{
    uint8_t f1 = m.mem.R8(Bda + 0x17), f2 = m.mem.R8(Bda + 0x18), f3 = m.mem.R8(Bda + 0x96);
    bool e0 = f3 & 0x02, e1 = f3 & 0x01;
    f3 &= uint8_t(~0x03);
    bool brk = false;
    auto store = [&] {
        f1 = uint8_t((f1 & ~0x0C) | ((f2 & 0x01) || (f3 & 0x04) ? 0x04 : 0) | ((f2 & 0x02) || (f3 & 0x08) ? 0x08 : 0));
        m.mem.W8(Bda + 0x17, f1);
        m.mem.W8(Bda + 0x18, f2);
        m.mem.W8(Bda + 0x96, f3);
        if (!m.profile.polledKeyboardCommands)
            m.mem.W8(Bda + 0x97, uint8_t((m.mem.R8(Bda + 0x97) & ~0x07) | ((f1 >> 4) & 0x07)));
    };
    if (code == 0xE0 || code == 0xE1) {
        f3 |= code == 0xE0 ? 0x02 : 0x01;
        store();
        return false;
    }
    if (e1) {
        // Pause sends E1 1D 45 E1 9D C5; the program would wait; here it is ignored.
        if ((code & 0x7F) == 0x1D)
            f3 |= 0x01;
        store();
        return false;
    }
    bool release = code & 0x80;
    uint8_t sc = code & 0x7F;
    auto hold = [&](uint8_t& flags, uint8_t bit) { flags = release ? uint8_t(flags & ~bit) : uint8_t(flags | bit); };
    auto toggle = [&](uint8_t bit) {
        if (release) {
            f2 &= uint8_t(~bit);
        } else if (!(f2 & bit)) {
            f1 ^= bit;
            f2 |= bit;
        }
    };
    switch (sc) {
    case 0x2A:
    case 0x36:
        if (!e0)  // E0 2A / E0 36 are the keyboard's fake shifts around grey keys
            hold(f1, sc == 0x2A ? 0x02 : 0x01);
        break;
    case 0x1D:
        if (e0)
            hold(f3, 0x04);
        else
            hold(f2, 0x01);
        break;
    case 0x38:
        if (e0)
            hold(f3, 0x08);
        else
            hold(f2, 0x02);
        break;
    case 0x3A: toggle(0x40); break;
    case 0x45:
        if (!e0)
            toggle(0x20);
        break;
    case 0x46:
        if ((f1 & 0x04) || (f2 & 0x01) || (f3 & 0x04)) {
            if (!release) {
                // Ctrl-Break: the buffer is emptied and holds only the 0000h marker.
                BufferClear();
                BufferPut(0x0000);
                m.mem.W8(Bda + 0x71, uint8_t(m.mem.R8(Bda + 0x71) | 0x80));
                brk = true;
            }
            break;
        }
        if (!e0)
            toggle(0x10);
        break;
    case 0x52: {
        bool digit = !e0 && ((f1 & 0x20) != 0) != ((f1 & 0x03) != 0);
        if (!digit && !(f1 & 0x0C)) {
            // Insert toggles on the press only; the held bit keeps repeats from toggling it back.
            bool repeat = f2 & 0x80;
            toggle(0x80);
            if (!release && !repeat)
                BufferPut(e0 ? 0x52E0 : 0x5200);
            break;
        }
        if (!release)
            if (uint16_t key = Translate(sc, e0, f1))
                BufferPut(key);
        break;
    }
    default:
        if (!release)
            if (uint16_t key = Translate(sc, e0, f1))
                BufferPut(key);
        break;
    }
    store();
    return brk;
}

// As SeaBIOS at every INT 16h call: when the lock bits no longer match the LEDs, the command
// EDh and the new state, each answered FAh, which the BIOS takes by polling. A byte already
// waiting in the buffer is left for its interrupt, and the update for the next call.
void Bios::UpdateLeds()
{
    uint8_t want = uint8_t((m.mem.R8(Bda + 0x17) >> 4) & 0x07), leds = m.mem.R8(Bda + 0x97);
    if ((leds & 0x07) == want || !m.profile.polledKeyboardCommands || m.profile.keyboard != KeyboardController::Ps2)
        return;
    if (m.kbc.PolledCommand({0xED, want}))
        m.mem.W8(Bda + 0x97, uint8_t((leds & ~0x07) | want));
}

std::vector<uint8_t> KeyStrokes(char c)
{
    uint8_t u = uint8_t(c);
    if (c == '\r' || c == '\n')
        return {0x1C, 0x9C};
    if (c == 0x1B)
        return {0x01, 0x81};
    if (c == '\b' || u == 0x7F)
        return {0x0E, 0x8E};
    if (c == '\t')
        return {0x0F, 0x8F};
    for (uint8_t sc = 1; sc <= 0x39; ++sc) {
        if (Normal[sc] == c && c)
            return {sc, uint8_t(sc | 0x80)};
        if (Shifted[sc] == c && c)
            return {0x2A, sc, uint8_t(sc | 0x80), 0xAA};
    }
    if (u >= 1 && u <= 26) {
        for (uint8_t sc = 1; sc <= 0x39; ++sc)
            if (Normal[sc] == char('a' + u - 1))
                return {0x1D, sc, uint8_t(sc | 0x80), 0x9D};
    }
    return {};
}

uint16_t Bios::TypedKey(char c) const
{
    uint8_t u = uint8_t(c);
    if (c == '\r' || c == '\n')
        return 0x1C0D;
    if (c == 0x1B)
        return 0x011B;
    if (c == '\b')
        return 0x0E08;
    if (c == '\t')
        return 0x0F09;
    for (int sc = 1; sc <= 0x39; ++sc) {
        if (Normal[sc] == c || Shifted[sc] == c)
            return uint16_t(sc << 8 | u);
    }
    if (u >= 1 && u <= 26) {
        for (int sc = 1; sc <= 0x39; ++sc)
            if (Normal[sc] == char('a' + u - 1))
                return uint16_t(sc << 8 | u);
    }
    return u;  // a character no key of the layout makes (Alt+keypad on a PC)
}

}  // namespace pcsim
