// BIOS video, keyboard and memory services, and the multiplex and XMS calls.
#include "platform/bios.h"
#include "platform/farmem.h"

DisplayCombination ReadDisplayCombination()
{
    uint16_t ax, bx = 0;
    asm volatile(LOAD_AX(0x1A00) "int $0x10" : "=&a"(ax), "+b"(bx) : : "cc", "memory");
    return DisplayCombination{uint8_t(ax), uint8_t(bx), uint8_t(bx >> 8)};
}

uint16_t BiosMemorySize()
{
    uint16_t ax;
    asm volatile("int $0x12" : "=a"(ax) : : "cc");
    return ax;
}

uint16_t BiosMemorySizeWord() { return PeekWord(0x40, 0x13); }

void GetCursor(uint8_t& row, uint8_t& col)
{
    uint16_t dx, ax;
    asm volatile(LOAD_AX(0x0300) "int $0x10" : "=&a"(ax), "=d"(dx) : "b"(uint16_t(0)) : "cx", "cc");
    row = uint8_t(dx >> 8);
    col = uint8_t(dx);
}

void SetCursor(uint8_t row, uint8_t col)
{
    uint16_t ax;
    asm volatile(LOAD_AX(0x0200) "int $0x10" : "=&a"(ax) : "b"(uint16_t(0)), "d"(uint16_t(row << 8 | col)) : "cc");
}

uint16_t ReadCellAtCursor()
{
    uint16_t ax;
    asm volatile(LOAD_AX(0x0800) "int $0x10" : "=&a"(ax) : "b"(uint16_t(0)) : "cc");
    return ax;
}

void WriteCells(uint8_t ch, uint8_t attr, uint16_t count)
{
    uint16_t ax = uint16_t(0x0900 | ch);
    asm volatile("int $0x10" : "+a"(ax) : "b"(uint16_t(attr)), "c"(count) : "cc");
}

void ScrollUp(uint8_t attr, uint8_t lastRow, uint8_t lastCol)
{
    uint16_t ax;
    asm volatile(LOAD_AX(0x0601) "push %%bp\n\tint $0x10\n\tpop %%bp"
                 : "=&a"(ax)
                 : "b"(uint16_t(attr << 8)), "c"(uint16_t(0)), "d"(uint16_t(lastRow << 8 | lastCol))
                 : "cc");
}

void Teletype(uint8_t ch)
{
    uint16_t ax = uint16_t(0x0E00 | ch);
    asm volatile("int $0x10" : "+a"(ax) : "b"(uint16_t(0)) : "cc");
}

uint8_t ScreenColumns() { return PeekByte(0x40, 0x4A); }

uint8_t ScreenRows()
{
    uint8_t last = PeekByte(0x40, 0x84);
    // The byte holds the last row's number, so 24 gives 25 rows; 0, as older BIOSes leave it, also
    // counts as 25.
    return last ? uint8_t(last + 1) : 25;
}

bool BiosKeyAvailable()
{
    bool none;
    uint16_t ax;
    asm volatile(LOAD_AX(0x0100) "int $0x16" : "=&a"(ax), "=@ccz"(none) : : "memory");
    return !none;
}

uint16_t BiosReadKey()
{
    uint16_t ax;
    asm volatile(LOAD_AX(0x0000) "int $0x16" : "=&a"(ax) : : "cc", "memory");
    return ax;
}

uint8_t BiosShiftFlags()
{
    uint16_t ax;
    asm volatile(LOAD_AX(0x0200) "int $0x16" : "=&a"(ax) : : "cc", "memory");
    return uint8_t(ax);
}

bool WindowsRuns()
{
    uint16_t ax;
    asm volatile(LOAD_AX(0x1600) "int $0x2f" : "=&a"(ax) : : "bx", "cx", "dx", "cc", "memory");
    if (ax & 0x7F)
        return true;
    asm volatile(LOAD_AX(0x4680) "int $0x2f" : "=&a"(ax) : : "bx", "cx", "dx", "cc", "memory");
    return uint8_t(ax) != 0x80;
}

uint8_t XmsInstallCheck()
{
    uint16_t ax;
    asm volatile(LOAD_AX(0x4300) "int $0x2f" : "=&a"(ax) : : "cc", "memory");
    return uint8_t(ax);
}

FarPointer XmsDriverEntry()
{
    uint16_t bx = 0, es;
    uint16_t ax;
    asm volatile(LOAD_AX(0x4310) "pushw %%es\n\t"
                 "int $0x2f\n\t"
                 "mov %%es, %1\n\t"
                 "popw %%es"
                 : "+b"(bx), "=r"(es), "=&a"(ax)
                 :
                 : "cc", "memory");
    return FarPointer{bx, es};
}

XmsRegisters XmsCall(FarPointer entry, uint16_t ax, uint16_t dx)
{
    uint16_t bx = 0;
    // The driver is entered with a far call; its address is taken from memory.
    asm volatile("lcallw *%3"
                 : "+a"(ax), "+b"(bx), "+d"(dx)
                 : "m"(entry)
                 : "cc", "memory");
    return XmsRegisters{ax, bx, dx};
}
