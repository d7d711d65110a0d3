// The resident image as the C++ side sees it. resident/image.asm defines the bytes and asserts
// the fields' offsets as it assembles; a host test compares this view with the linked program.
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
// What the keyboard handler puts into HotkeyHold at the hotkey (its HoldTicks), for a later run
// that does what the hotkey does.
constexpr uint8_t HoldTicks = 5;
}  // namespace Image

// Everything from FieldsEnd on lies where it assembles (the handlers, their far-jump slots
// OldKeyboardVector, OldTimerVector and OldMouseVector, the save bytes SavedOverflow to
// SavedRetraceEnd, LastKeyByte, HandlerTable): the build writes those offsets here from the
// assembled symbols, under the labels' own names. Later runs reach the code only through
// HandlerTable's six words, KeyboardHandler, TimerHandler, OldKeyboardVector, OldTimerVector,
// MouseHandler, OldMouseVector, read from the running program's own template (a copy holds
// only the first byte).
#include "resident/labels.h"

// Bytes copied into a resident block and compared by later runs: up to the first byte of
// HandlerTable.
constexpr uint16_t ImageSize = Image::HandlerTable + 1;
constexpr uint16_t HeaderParagraphs = 5;       // the PSP head in front of the image, 80 bytes
constexpr uint16_t ImageOffsetInBlock = HeaderParagraphs * 16;
constexpr uint16_t BlockParagraphs = 32;

// The bytes that may differ between a live copy and the template: the fields (below
// FieldsEnd), the three far-jump slots, the three save bytes and the last key byte, 30 in all.
constexpr bool IsVariableImageByte(uint16_t j)
{
    return j < Image::FieldsEnd || uint16_t(j - Image::OldKeyboardVector) < 4 ||
           uint16_t(j - Image::OldTimerVector) < 4 || uint16_t(j - Image::OldMouseVector) < 4 ||
           j == Image::SavedOverflow || j == Image::SavedRetraceStart ||
           j == Image::SavedRetraceEnd || j == Image::LastKeyByte;
}
constexpr uint16_t VariableImageBytes = 30;

// A search counts the differences over all ImageSize bytes and takes memory that differs in
// fewer than MatchThreshold of them for a copy: one more than the variable bytes, so a live
// copy in any state is found (every other byte is the same in every copy), while other memory
// differs in far more. A release complements MatchThreshold code bytes from FieldsEnd on,
// certain differences, so a dead copy reaches the threshold and no later run finds it.
constexpr uint16_t MatchThreshold = VariableImageBytes + 1;
static_assert(Image::FieldsEnd + MatchThreshold <= Image::KeyboardJump,
              "the bytes a release complements are the keyboard handler's code");


static_assert(BlockParagraphs == (ImageSize + 15) / 16 + HeaderParagraphs,
              "the resident block is 32 paragraphs for every image of 417 to 432 bytes");

// The program's own template, at offset 0 of its segment. Its address is 0: never compare
// a pointer into it with a null pointer.
extern "C" uint8_t ResidentImage[];
