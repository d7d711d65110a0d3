// The BIOS of the simulated PC: data area and text video, and the small services (memory size,
// equipment, time of day). The keyboard and the pointing device have files of their own.
#include "pcsim/bios.h"

#include "pcsim/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pcsim {

namespace {

// The state of the text screen lives in the simulated machine's memory: mode, size and cursor are
// read back from the data area on each use, so whatever was last written there takes effect at
// once. Setup fills that area and the first screen by way of SetVideoMode. After that VideoService
// and MiscService pick a service by AH or vector and answer in the registers. Teletype draws
// through PutCell, scrolls through ScrollWindow and stores the cursor last. The bell count, scroll
// count and scrolled-off lines are kept outside the simulated memory.
constexpr uint32_t Bda = 0x400;
constexpr uint32_t Video = 0xB8000;

}  // namespace

// A zero width falls back to 80, which also keeps VideoService's division by the column count from
// dividing by zero.
int Bios::Columns() const { return m.mem.R8(Bda + 0x4A) ? m.mem.R8(Bda + 0x4A) : 80; }

// The byte holds the index of the last row, so 24 means 25 rows.
int Bios::Rows() const { return m.mem.R8(Bda + 0x84) + 1; }

int Bios::CursorRow() const { return m.mem.R8(Bda + 0x51); }

int Bios::CursorCol() const { return m.mem.R8(Bda + 0x50); }

// Nothing is clamped here, so callers pass a cell on the screen. Row 2, column 5 of 80 columns is
// cell 165 (00A5h): CRTC register 0Eh gets 00h and 0Fh gets A5h.
void Bios::SetCursorPos(int row, int col)
{
    m.mem.W8(Bda + 0x50, uint8_t(col));
    m.mem.W8(Bda + 0x51, uint8_t(row));
    // The CRTC's cursor location follows, as the BIOS programs it.
    uint16_t at = uint16_t(row * Columns() + col);
    m.vga.crtc[0x0E] = uint8_t(at >> 8);
    m.vga.crtc[0x0F] = uint8_t(at);
}

// Cells off the screen are dropped silently. Without an attribute the cell keeps the colours it
// had.
void Bios::PutCell(int row, int col, uint8_t ch, std::optional<uint8_t> attribute)
{
    if (row < 0 || row >= Rows() || col < 0 || col >= Columns())
        return;
    uint32_t a = Video + uint32_t(row * Columns() + col) * 2;
    m.mem.W8(a, ch);
    if (attribute)
        m.mem.W8(a + 1, *attribute);
}

// The window's edges are inclusive; bottom and right are cut to the screen, and an empty window
// does nothing.
void Bios::ScrollWindow(bool up, int lines, uint8_t attribute, int top, int left, int bottom, int right)
{
    int cols = Columns();
    bottom = std::min(bottom, Rows() - 1);
    right = std::min(right, cols - 1);
    if (top > bottom || left > right)
        return;
    int height = bottom - top + 1;
    // Zero lines, or more than the window holds, blanks the whole window, since every source row
    // then falls outside it.
    if (lines == 0 || lines > height)
        lines = height;
    std::vector<uint8_t> screen(m.mem.Data() + Video, m.mem.Data() + Video + Rows() * cols * 2);
    // The bottom edge is not tested, so a full-width scroll that leaves rows below it untouched is
    // recorded too.
    bool wholeScreenUp = up && top == 0 && left == 0 && right == cols - 1;
    if (wholeScreenUp) {
        for (int i = 0; i < lines; ++i) {
            std::string row;
            for (int c = 0; c < cols; ++c)
                row += char(screen[size_t(i * cols + c) * 2] ? screen[size_t(i * cols + c) * 2] : ' ');
            // A row of blanks finds no position, and npos + 1 wraps to 0, so it is stored as an
            // empty string.
            row.erase(row.find_last_not_of(' ') + 1);
            scrolledOff.push_back(row);
            if (scrolledOff.size() > 1000)
                scrolledOff.pop_front();
        }
        scrolls += uint64_t(lines);
    }
    auto cell = [&](int r, int c) { return &screen[size_t(r * cols + c) * 2]; };
    // Rows are filled starting at the edge the text moves towards, so each source row is read
    // before it is overwritten. Scrolling rows 5 to 9 up by 2 copies 7 to 5, 8 to 6 and 9 to 7,
    // then blanks 8 and 9.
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
    // The bell returns early because the cursor does not move.
    case 0x07: ++bells; return;
    case 0x08:
        if (col > 0)
            --col;
        break;
    case 0x0A: lineFeed(); break;
    case 0x0D: col = 0; break;
    default:
        PutCell(row, col, c, std::nullopt);
        // The wrap happens as soon as the last column is written, so a character in the bottom
        // right cell scrolls the screen at once.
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
    // One cursor word for each of eight pages, column in the low byte and row in the high byte.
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
    // Equal head and tail mean an empty buffer. The offsets 1Eh to 3Eh stored below give 16 words,
    // of which BufferPut fills at most 15, since a full ring would look empty.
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
    // No clearing is needed, as the profile's attribute fills the screen next. The cursor is
    // placed after this call because a mode set homes it.
    SetVideoMode(3, false);
    std::vector<uint8_t> screen(80 * 25 * 2);
    for (size_t i = 0; i < screen.size(); i += 2) {
        screen[i] = ' ';
        screen[i + 1] = m.profile.screenAttribute;
    }
    m.mem.WriteBytes(Video, screen.data(), screen.size());
    // The profile counts columns from 1: 5 becomes column 4, and 0 gives column 0.
    SetCursorPos(0, m.profile.cursorColumn > 0 ? m.profile.cursorColumn - 1 : 0);
}

void Bios::VideoService(Regs& r)
{
    int cols = Columns();
    switch (r.ah()) {
    // Bit 7 of AL asks to keep the screen: 83h sets mode 3 without clearing.
    case 0x00: SetVideoMode(r.al() & 0x7F, !(r.al() & 0x80)); break;
    case 0x01: m.mem.W16(Bda + 0x60, r.cx); break;
    case 0x02: SetCursorPos(std::min<int>(r.dh(), Rows() - 1), std::min<int>(r.dl(), cols - 1)); break;
    case 0x03:
        // Row 24, column 10 is returned as 180Ah.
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
        // The run continues onto following rows but stops at the last cell of the screen; the
        // cursor stays where it was.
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
        // AL=1Ah tells the caller that the function exists; without support the registers come
        // back unchanged.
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
            // AH=4Fh is excepted, so that call returns with its registers and carry as they came.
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
            // Reading the count clears the midnight flag, so a rollover is reported once.
            m.mem.W8(Bda + 0x70, 0);
            break;
        case 0x01:
            m.mem.W16(Bda + 0x6E, r.cx);
            m.mem.W16(Bda + 0x6C, r.dx);
            break;
        case 0x02:
            // The clock is fixed and in BCD: 1200h is 12:00, with zero seconds in DH.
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
