// BIOS and multiplex services: video, keyboard, memory size, XMS driver.
#pragma once
#include "platform/types.h"

struct DisplayCombination {
    uint8_t al;
    uint8_t active;     // BL
    uint8_t alternate;  // BH
};
DisplayCombination ReadDisplayCombination();                 // INT 10h 1A00h

uint16_t BiosMemorySize();                                    // INT 12h, KB
uint16_t BiosMemorySizeWord();                                // the word at 0040h:0013h

// Video, page 0 of the current mode.
void GetCursor(uint8_t& row, uint8_t& col);                  // INT 10h 03h
void SetCursor(uint8_t row, uint8_t col);                    // INT 10h 02h
uint16_t ReadCellAtCursor();                                  // INT 10h 08h: AH attribute, AL char
void WriteCells(uint8_t ch, uint8_t attr, uint16_t count);    // INT 10h 09h, cursor unmoved
void ScrollUp(uint8_t attr, uint8_t lastRow, uint8_t lastCol);  // INT 10h 06h, one line
void Teletype(uint8_t ch);                                    // INT 10h 0Eh
uint8_t ScreenColumns();                                      // 0040h:004Ah
uint8_t ScreenRows();                                         // 0040h:0084h + 1

bool BiosKeyAvailable();                                      // INT 16h 01h
uint16_t BiosReadKey();                                       // INT 16h 00h: AH scan, AL char
uint8_t BiosShiftFlags();                                     // INT 16h 02h: 01h right Shift, 02h left, 04h Ctrl, 08h Alt

// Multiplex interrupt 2Fh.
// Windows runs, asked as the copy asks at a warning slot: 1600h (enhanced mode) answers other
// than 00h or 80h, or 4680h (real and standard mode) changes AL.
bool WindowsRuns();
uint8_t XmsInstallCheck();                                    // 4300h: AL
FarPointer XmsDriverEntry();                                  // 4310h: ES:BX

// A far call into the XMS driver: AX, DX in; AX, BX, DX out.
struct XmsRegisters {
    uint16_t ax;
    uint16_t bx;
    uint16_t dx;
};
XmsRegisters XmsCall(FarPointer entry, uint16_t ax, uint16_t dx);
