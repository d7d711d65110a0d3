// The console: BIOS screen output with attributes, keyboard, break handling, redirection.
#include "platform/console.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/runtime.h"

namespace {

uint8_t normalAttribute = 0x07;
uint8_t attribute = 0x07;
uint8_t pendingScan;           // second byte of an extended key, 0 when none
bool redirected;

constexpr uint16_t BufferSize = 128;
char buffer[BufferSize];
uint16_t buffered;

// Never inlined: its return address is the place a failed write's message names.
__attribute__((noinline)) void Flush()
{
    if (!buffered)
        return;
    uint16_t count = buffered;
    buffered = 0;
    bool ok;
    uint16_t written = DosWrite(1, buffer, count, ok);
    if (!ok || written != count) {
        // From here on the output is the screen only: nothing more reaches the failed one.
        // DOS's own error code when it refused the write; a short write is a full disk.
        RunErrorAt(ok ? uint8_t(ErrorDiskWrite) : uint8_t(written),
                   uint16_t(uintptr_t(__builtin_return_address(0))), true);
    }
}

// Ctrl-Break was pressed: end the run the way DOS users know, with ^C on the screen.
void CheckBreak()
{
    if (!BreakPressed)
        return;
    BreakPressed = 0;
    while (BiosKeyAvailable())
        BiosReadKey();
    pendingScan = 0;
    RunExitCleanups();
    for (const char* c = "^C\r\n"; *c; ++c)
        Teletype(uint8_t(*c));
    EndRun(255);
}

void NewLine(uint8_t row)
{
    uint8_t rows = ScreenRows();
    if (row + 1 >= rows) {
        ScrollUp(normalAttribute, uint8_t(rows - 1), uint8_t(ScreenColumns() - 1));
        SetCursor(uint8_t(rows - 1), 0);
    } else {
        SetCursor(uint8_t(row + 1), 0);
    }
}

void ScreenChar(char c)
{
    CheckBreak();
    uint8_t row, col;
    GetCursor(row, col);
    switch (c) {
    case '\a':
        Teletype('\a');
        break;
    case '\r':
        SetCursor(row, 0);
        break;
    case '\n':
        NewLine(row);
        break;
    case '\b':
        if (col)
            SetCursor(row, uint8_t(col - 1));
        break;
    default:
        WriteCells(uint8_t(c), attribute, 1);
        if (uint8_t(col + 1) >= ScreenColumns())
            NewLine(row);
        else
            SetCursor(row, uint8_t(col + 1));
    }
}

}  // namespace

void ConsoleStart()
{
    normalAttribute = uint8_t(ReadCellAtCursor() >> 8) & 0x7F;
    attribute = normalAttribute;
}

void WriteChar(char c)
{
    if (!redirected) {
        ScreenChar(c);
        return;
    }
    buffer[buffered++] = c;
    if (buffered == BufferSize)
        Flush();
}

void WriteText(const char* text)
{
    while (*text)
        WriteChar(*text++);
}

void LineEnd()
{
    WriteChar('\r');
    WriteChar('\n');
}

void BellLineEnd()
{
    WriteChar('\a');
    LineEnd();
}

void WriteLine(const char* text)
{
    WriteText(text);
    LineEnd();
}

void WriteNumber(uint32_t value)
{
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        WriteChar(digits[--n]);
}

namespace {

// Not inlined: one loop for both widths.
__attribute__((noinline)) void WriteHexDigits(uint16_t value, int shift)
{
    static const char hex[] = "0123456789ABCDEF";
    for (; shift >= 0; shift -= 4)
        WriteChar(hex[(value >> shift) & 15]);
}

}  // namespace

void WriteHexWord(uint16_t value) { WriteHexDigits(value, 12); }

void WriteHexByte(uint8_t value) { WriteHexDigits(value, 4); }

void HighIntensity() { attribute |= 0x08; }

void NormalAttribute() { attribute = normalAttribute; }

void ClearToEndOfLine()
{
    CheckBreak();
    uint8_t row, col;
    GetCursor(row, col);
    WriteCells(' ', attribute, uint16_t(ScreenColumns() - col));
}

// The start-up gave the screen a fresh line, and a redirected run writes nothing else there.
void ShowOnScreen(const char* text)
{
    if (!redirected)
        return;
    while (*text)
        ScreenChar(*text++);
}

void ScreenLineStart()
{
    if (redirected)
        ScreenChar('\r');
}

uint8_t CursorColumn()
{
    uint8_t row, col;
    GetCursor(row, col);
    return uint8_t(col + 1);
}

bool KeyAvailable()
{
    return pendingScan || BiosKeyAvailable();
}

char ReadKey()
{
    CheckBreak();
    if (pendingScan) {
        char c = char(pendingScan);
        pendingScan = 0;
        return c;
    }
    uint16_t key = BiosReadKey();
    CheckBreak();
    if (uint8_t(key) == 0)
        pendingScan = uint8_t(key >> 8);
    return char(key);
}

void RedirectOutput() { redirected = true; }

void FlushOutput()
{
    if (redirected)
        Flush();
}

void CloseOutput()
{
    if (!redirected)
        return;
    Flush();
    DosClose(1);
    redirected = false;   // closed once: a later close, at the run's end, has nothing to do
}

void UseScreenOnly()
{
    redirected = false;
}
