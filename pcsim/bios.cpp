// The BIOS of the simulated PC: data area, text video, the keyboard buffer and scan-code
// translation, and the small services (memory size, equipment, time of day).
#include "pcsim/bios.h"

#include "pcsim/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pcsim {

namespace {

constexpr uint32_t Bda = 0x400;
constexpr uint32_t Video = 0xB8000;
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

int Bios::Columns() const { return m.mem.R8(Bda + 0x4A) ? m.mem.R8(Bda + 0x4A) : 80; }

int Bios::Rows() const { return m.mem.R8(Bda + 0x84) + 1; }

int Bios::CursorRow() const { return m.mem.R8(Bda + 0x51); }

int Bios::CursorCol() const { return m.mem.R8(Bda + 0x50); }

void Bios::SetCursorPos(int row, int col)
{
    m.mem.W8(Bda + 0x50, uint8_t(col));
    m.mem.W8(Bda + 0x51, uint8_t(row));
    // The CRTC's cursor location follows, as the BIOS programs it.
    uint16_t at = uint16_t(row * Columns() + col);
    m.vga.crtc[0x0E] = uint8_t(at >> 8);
    m.vga.crtc[0x0F] = uint8_t(at);
}

void Bios::PutCell(int row, int col, uint8_t ch, std::optional<uint8_t> attribute)
{
    if (row < 0 || row >= Rows() || col < 0 || col >= Columns())
        return;
    uint32_t a = Video + uint32_t(row * Columns() + col) * 2;
    m.mem.W8(a, ch);
    if (attribute)
        m.mem.W8(a + 1, *attribute);
}

void Bios::ScrollWindow(bool up, int lines, uint8_t attribute, int top, int left, int bottom, int right)
{
    int cols = Columns();
    bottom = std::min(bottom, Rows() - 1);
    right = std::min(right, cols - 1);
    if (top > bottom || left > right)
        return;
    int height = bottom - top + 1;
    if (lines == 0 || lines > height)
        lines = height;
    std::vector<uint8_t> screen(m.mem.Data() + Video, m.mem.Data() + Video + Rows() * cols * 2);
    bool wholeScreenUp = up && top == 0 && left == 0 && right == cols - 1;
    if (wholeScreenUp) {
        for (int i = 0; i < lines; ++i) {
            std::string row;
            for (int c = 0; c < cols; ++c)
                row += char(screen[size_t(i * cols + c) * 2] ? screen[size_t(i * cols + c) * 2] : ' ');
            row.erase(row.find_last_not_of(' ') + 1);
            scrolledOff.push_back(row);
            if (scrolledOff.size() > 1000)
                scrolledOff.pop_front();
        }
        scrolls += uint64_t(lines);
    }
    auto cell = [&](int r, int c) { return &screen[size_t(r * cols + c) * 2]; };
    for (int i = 0; i < height; ++i) {
        int dst = up ? top + i : bottom - i;
        int src = up ? dst + lines : dst - lines;
        bool blank = up ? src > bottom : src < top;
        for (int c = left; c <= right; ++c) {
            uint8_t* d = cell(dst, c);
            if (blank) {
                d[0] = ' ';
                d[1] = attribute;
            } else {
                d[0] = cell(src, c)[0];
                d[1] = cell(src, c)[1];
            }
        }
    }
    m.mem.WriteBytes(Video, screen.data(), screen.size());
}

void Bios::Teletype(uint8_t c)
{
    int row = CursorRow(), col = CursorCol();
    auto lineFeed = [&] {
        if (row + 1 < Rows()) {
            ++row;
            return;
        }
        // The new line takes the attribute under the cursor, as the IBM BIOS does.
        uint8_t attribute = m.mem.R8(Video + uint32_t(row * Columns() + col) * 2 + 1);
        ScrollWindow(true, 1, attribute, 0, 0, Rows() - 1, Columns() - 1);
    };
    switch (c) {
    case 0x07: ++bells; return;
    case 0x08:
        if (col > 0)
            --col;
        break;
    case 0x0A: lineFeed(); break;
    case 0x0D: col = 0; break;
    default:
        PutCell(row, col, c, std::nullopt);
        if (++col >= Columns()) {
            col = 0;
            lineFeed();
        }
        break;
    }
    SetCursorPos(row, col);
}

void Bios::SetVideoMode(uint8_t mode, bool clear)
{
    m.mem.W8(Bda + 0x49, mode);
    m.mem.W8(Bda + 0x4A, mode <= 1 ? 40 : 80);
    m.mem.W16(Bda + 0x4C, mode <= 1 ? 0x0800 : 0x1000);
    m.mem.W16(Bda + 0x4E, 0);
    m.mem.W8(Bda + 0x62, 0);
    m.mem.W8(Bda + 0x84, 24);
    if (clear) {
        std::vector<uint8_t> blank(80 * 25 * 2);
        for (size_t i = 0; i < blank.size(); i += 2) {
            blank[i] = ' ';
            blank[i + 1] = 0x07;
        }
        m.mem.WriteBytes(Video, blank.data(), blank.size());
    }
    for (int p = 0; p < 8; ++p)
        m.mem.W16(Bda + 0x50 + 2 * p, 0);
    SetCursorPos(0, 0);
    m.vga.SetMode(mode);  // a mode set programs the CRTC and the attribute controller afresh
}

void Bios::Setup()
{
    m.mem.W16(Bda + 0x10, 0x0021);  // a diskette drive and an 80-column colour display
    m.mem.W16(Bda + 0x13, m.profile.memoryKb);
    m.mem.W8(Bda + 0x17, 0);
    m.mem.W8(Bda + 0x18, 0);
    m.mem.W16(Bda + 0x1A, 0x1E);
    m.mem.W16(Bda + 0x1C, 0x1E);
    m.mem.W16(Bda + 0x80, 0x1E);
    m.mem.W16(Bda + 0x82, 0x3E);
    m.mem.W16(Bda + 0x60, 0x0607);
    m.mem.W16(Bda + 0x63, 0x3D4);
    m.mem.W8(Bda + 0x65, 0x29);
    m.mem.W8(Bda + 0x66, 0x30);
    m.mem.W8(Bda + 0x85, 16);
    m.mem.W8(Bda + 0x87, 0x60);
    m.mem.W8(Bda + 0x88, 0xF9);
    m.mem.W8(Bda + 0x89, 0x51);
    m.mem.W8(Bda + 0x8A, 0x0B);
    m.mem.W8(Bda + 0x96, 0x10);  // an enhanced (101-key) keyboard
    SetVideoMode(3, false);
    std::vector<uint8_t> screen(80 * 25 * 2);
    for (size_t i = 0; i < screen.size(); i += 2) {
        screen[i] = ' ';
        screen[i + 1] = m.profile.screenAttribute;
    }
    m.mem.WriteBytes(Video, screen.data(), screen.size());
    SetCursorPos(0, m.profile.cursorColumn > 0 ? m.profile.cursorColumn - 1 : 0);
}

void Bios::VideoService(Regs& r)
{
    int cols = Columns();
    switch (r.ah()) {
    case 0x00: SetVideoMode(r.al() & 0x7F, !(r.al() & 0x80)); break;
    case 0x01: m.mem.W16(Bda + 0x60, r.cx); break;
    case 0x02: SetCursorPos(std::min<int>(r.dh(), Rows() - 1), std::min<int>(r.dl(), cols - 1)); break;
    case 0x03:
        r.dx = uint16_t(CursorRow() << 8 | CursorCol());
        r.cx = m.mem.R16(Bda + 0x60);
        break;
    case 0x05: m.mem.W8(Bda + 0x62, r.al()); break;
    case 0x06:
    case 0x07:
        ScrollWindow(r.ah() == 0x06, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
        break;
    case 0x08: {
        uint32_t a = Video + uint32_t(CursorRow() * cols + CursorCol()) * 2;
        r.ax = uint16_t(m.mem.R8(a + 1) << 8 | m.mem.R8(a));
        break;
    }
    case 0x09:
    case 0x0A: {
        int at = CursorRow() * cols + CursorCol();
        for (uint16_t i = 0; i < r.cx && at + i < Rows() * cols; ++i) {
            int cell = at + i;
            PutCell(cell / cols, cell % cols, r.al(),
                    r.ah() == 0x09 ? std::optional<uint8_t>(r.bl()) : std::nullopt);
        }
        break;
    }
    case 0x0B:
    case 0x10:
    case 0x11: break;  // palettes and fonts: nothing the text screen keeps
    case 0x0E: Teletype(r.al()); break;
    case 0x0F:
        r.setAl(m.mem.R8(Bda + 0x49));
        r.setAh(uint8_t(cols));
        r.setBh(m.mem.R8(Bda + 0x62));
        break;
    case 0x12:
        if (r.bl() == 0x10 && m.profile.dccSupported) {
            r.bx = 0x0003;  // colour, 256 KB
            r.cx = 0x0009;
        }
        break;
    case 0x1A:
        if (!m.profile.dccSupported)
            break;
        if (r.al() == 0x00) {
            r.setAl(0x1A);
            r.setBl(m.profile.activeDisplay);
            r.setBh(m.profile.alternateDisplay);
        } else if (r.al() == 0x01) {
            r.setAl(0x1A);
        }
        break;
    default: {
        char b[64];
        snprintf(b, sizeof b, "INT 10h AX=%04X is not modelled", r.ax);
        m.Note(b);
        break;
    }
    }
}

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

// INT 15h C2xxh as a PS/2 BIOS answers them: AH = 0 and carry clear, or carry set with AH = 01h
// (invalid function), 02h (invalid input) or 05h (no far call installed). Reset, initialise and
// disable stop the device from reporting; only an enabled device with a handler calls it.
void Bios::PointingService(Regs& r)
{
    auto answer = [&](uint8_t code) {
        r.setAh(code);
        m.SetCarry(r, code != 0);
    };
    if (m.profile.keyboard != KeyboardController::Ps2) {
        answer(0x86);  // no pointing-device port
        return;
    }
    switch (r.al()) {
    case 0x00:
        if (r.bh() > 1)
            return answer(0x01);
        if (r.bh() == 1 && !mouseDriver.segment && !mouseDriver.offset)
            return answer(0x05);
        mouseEnabled = r.bh() == 1;
        packet.clear();
        return answer(0);
    case 0x01:
        mouseEnabled = false;
        packet.clear();
        r.bx = 0x00AA;  // BH device ID 00h (a standard mouse), BL AAh (self-test passed)
        return answer(0);
    case 0x02: return answer(r.bh() <= 6 ? 0 : 0x02);  // sample rate 10-200 a second
    case 0x03: return answer(r.bh() <= 3 ? 0 : 0x02);  // 1-8 counts per millimetre
    case 0x04:
        r.setBh(0x00);
        return answer(0);
    case 0x05:
        if (r.bh() < 1 || r.bh() > 8)
            return answer(0x02);
        packetSize = r.bh();
        mouseEnabled = false;
        packet.clear();
        return answer(0);
    case 0x06:
        if (r.bh() == 0) {
            r.setBl(uint8_t(mouseEnabled ? 0x20 : 0));
            r.cx = uint16_t((r.cx & 0xFF00) | 0x02);  // 4 counts per millimetre
            r.setDl(100);                             // samples a second
        } else if (r.bh() > 2) {
            return answer(0x01);
        }
        return answer(0);
    case 0x07:
        mouseDriver = FarPtr{r.es, r.bx};
        m.mem.W16(Lin(RomSegment, m.rom[RomMouseDriver]), r.bx);
        m.mem.W16(Lin(RomSegment, uint16_t(m.rom[RomMouseDriver] + 2)), r.es);
        return answer(0);
    default: return answer(0x01);
    }
}

// A byte INT 74h read from port 60h. A packet begins with its sync bit (bit 3); once it is
// whole, an enabled device's handler gets its first three bytes.
bool Bios::MouseByte(Regs& r)
{
    uint8_t b = r.al();
    if (auxBytes.size() < 1000000)
        auxBytes.push_back(b);
    if (packet.empty() && !(b & 0x08))
        return false;
    packet.push_back(b);
    if (packet.size() < std::max<size_t>(packetSize, 3))
        return false;
    std::vector<uint8_t> p;
    p.swap(packet);
    return ToDriver(r, p.data());
}

// The emulator's INT 74h: the event its IRQ 12 was raised for, as a packet.
bool Bios::MouseEvent(Regs& r)
{
    if (mouseEvents.empty())
        return false;
    std::array<uint8_t, 3> e = mouseEvents.front();
    mouseEvents.pop_front();
    if (auxBytes.size() < 1000000)
        auxBytes.insert(auxBytes.end(), e.begin(), e.end());
    return ToDriver(r, e.data());
}

// The packet's words for the ROM to stack, when an enabled device has a handler to call.
bool Bios::ToDriver(Regs& r, const uint8_t* p)
{
    if (!mouseEnabled || (!mouseDriver.segment && !mouseDriver.offset))
        return false;
    r.bx = p[0];
    r.cx = p[1];
    r.dx = p[2];
    ++driverCalls;
    return true;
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

void Bios::MiscService(uint8_t vector, Regs& r)
{
    switch (vector) {
    case 0x11: r.ax = m.mem.R16(Bda + 0x10); break;
    case 0x12: r.ax = m.profile.memoryKb; break;
    case 0x13:
        r.setAh(0x01);
        m.SetCarry(r, true);
        break;
    case 0x14:
    case 0x17: r.setAh(0x80); break;  // time-out: nothing attached
    case 0x15:
        if (r.ah() == 0xC2) {
            PointingService(r);
        } else if (r.ah() == 0x88) {
            r.ax = 0;  // the XMS driver owns extended memory
            m.SetCarry(r, false);
        } else if (r.ah() != 0x4F) {
            r.setAh(0x86);
            m.SetCarry(r, true);
        }
        break;
    case 0x1A:
        switch (r.ah()) {
        case 0x00:
            r.cx = m.mem.R16(Bda + 0x6E);
            r.dx = m.mem.R16(Bda + 0x6C);
            r.setAl(m.mem.R8(Bda + 0x70));
            m.mem.W8(Bda + 0x70, 0);
            break;
        case 0x01:
            m.mem.W16(Bda + 0x6E, r.cx);
            m.mem.W16(Bda + 0x6C, r.dx);
            break;
        case 0x02:
            r.cx = 0x1200;
            r.dx = 0;
            m.SetCarry(r, false);
            break;
        case 0x04:
            r.cx = 0x1994;
            r.dx = 0x0101;
            m.SetCarry(r, false);
            break;
        default: break;
        }
        break;
    default: break;
    }
}

}  // namespace pcsim
