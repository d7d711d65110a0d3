// The resident image as the C++ side sees it: where its fields, entries and jump slots lie.
// resident/image.asm defines the bytes and asserts each offset as it assembles; a host test
// compares these constants with the assembled symbols.
#pragma once
#include <stdint.h>

namespace Image {
// Fields shared by the handlers and later runs; these offsets never move.
constexpr uint16_t HotkeyMask = 0x0000;        // word, template 00FFh
constexpr uint16_t TimeoutTicks = 0x0002;      // word, template 1092
constexpr uint16_t NoBeep = 0x0004;
constexpr uint16_t Active = 0x0005;            // the one byte that later runs write in a copy
constexpr uint16_t IdleTicks = 0x0006;         // word
constexpr uint16_t KeyActivity = 0x0008;
constexpr uint16_t DisplayOffMark = 0x0009;    // word: the old CRTC 07h, or 1 if that read 0
constexpr uint16_t WarningPhase = 0x000B;
// Port 61h as read at a tone's start, OR FCh: never 0 while a tone sounds, 0 when none does.
// A tone ends with port 61h := (port 61h as it reads now, OR 03h) AND SavedSpeakerPort, then
// SavedSpeakerPort := 0: the speaker bits 0 and 1 get back what they had before the tone and
// every other bit stays as it reads now. A control run that ends a tone does exactly this.
constexpr uint16_t SavedSpeakerPort = 0x000C;
constexpr uint16_t HotkeyHold = 0x000D;
constexpr uint16_t FieldsEnd = 0x000E;

// Code; other parts reach it only through HandlerTable.
constexpr uint16_t KeyboardHandler = 0x000E;
constexpr uint16_t KeyboardJump = 0x0055;      // EAh, the far jump to the previous INT 09h handler
constexpr uint16_t OldKeyboardVector = 0x0056; // its operand: offset word, then segment word
constexpr uint16_t KeyboardSwallow = 0x005C;
constexpr uint16_t TimerHandler = 0x0063;
constexpr uint16_t TimerJump = 0x0090;         // EAh, the far jump to the previous INT 1Ch handler
constexpr uint16_t OldTimerVector = 0x0091;
constexpr uint16_t BeepOn = 0x0109;
constexpr uint16_t BeepOff = 0x0124;
constexpr uint16_t ReadCrtc = 0x0133;          // AH = index, DX = 3D4h set by the caller
// Both read the CRTC index register (3D4h) first and write that index back last, so that a
// foreground program caught between its index and its data write loses nothing.
constexpr uint16_t ResidentDisplayOff = 0x013A;
constexpr uint16_t ResidentDisplayOn = 0x013C;
constexpr uint16_t BiosDataSegment = 0x019F;   // the constant 0040h

// CRTC 07h, 10h and 11h as the last switch-off found them.
constexpr uint16_t SavedOverflow = 0x01A1;
constexpr uint16_t SavedRetraceStart = 0x01A2;
constexpr uint16_t SavedRetraceEnd = 0x01A3;

// Four words: KeyboardHandler, TimerHandler, OldKeyboardVector, OldTimerVector. Read them
// from the running program's own template; a copy holds only the first byte.
constexpr uint16_t HandlerTable = 0x01A4;
}  // namespace Image

// Bytes copied into a resident block and compared by later runs: up to the first byte of
// HandlerTable.
constexpr uint16_t ImageSize = Image::HandlerTable + 1;
constexpr uint16_t HeaderParagraphs = 5;       // the PSP head in front of the image, 80 bytes
constexpr uint16_t BlockParagraphs = 32;

static_assert(BlockParagraphs == (ImageSize + 15) / 16 + HeaderParagraphs,
              "the resident block is 32 paragraphs for every image of 417 to 432 bytes");

// The program's own template, at offset 0 of its segment. Its address is 0: never compare
// a pointer into it with a null pointer.
extern "C" uint8_t ResidentImage[];
