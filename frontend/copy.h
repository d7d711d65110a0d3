// The installed copy: found in memory by the running program's own template, and what later
// runs do to it (its display woken, held inactive and let run, new settings, released).
#pragma once
#include <stdint.h>
#include "platform/farmem.h"
#include "resident/image.h"

// Where a copy lives.
enum CopyMemory : uint8_t {
    CopyConventional,   // a DOS block below the top of conventional memory
    CopyDosUpper,       // a DOS block above it: DOS's, or one that a driver gave out as DOS's
    CopyXmsUpper,       // an XMS driver's own upper block, which only the driver can take back
};

// The search's answer.
struct FoundCopy {
    uint16_t block;     // the copy's block, its image at block + 5; 0: no copy in memory
    bool raw;           // found by the search of the upper memory that DOS does not manage
    // Asked only where it matters, since it reads the memory size.
    CopyMemory Memory() const;
};

// First DOS's chains (the low one with the upper memory linked where DOS can, then the upper
// one alone), then, with an XMS driver, every paragraph of upper memory beyond them.
FoundCopy FindResidentCopy();

inline uint16_t CopyImage(uint16_t block) { return uint16_t(block + HeaderParagraphs); }
// The copy's Active byte, as later runs write it (0 or 1; another value is neither).
inline uint8_t CopyActiveByte(uint16_t block) { return PeekByte(CopyImage(block), Image::Active); }

// "Program found in memory segment XXXX".
void WriteFoundLine(uint16_t block);

// Inactive, for a copy that will get no further tick to do it itself: the display that it
// holds off comes back, with the fresh count that its wake would have started, and a tone that
// it sounds ends. Whatever a switch-off of this program left beside it comes back too (so also
// for RenewCopy).
void StopCopy(uint16_t block);
// The template's timeout, hotkey and no-beep into the copy, a fresh count, active; a display
// that it holds off comes back first.
void RenewCopy(uint16_t block);
// An active copy is held inactive (its block is returned, else 0) until LetCopyRun, which
// makes it active with a fresh count and no warning; a display that it holds off comes back
// first, and a tone it sounds ends.
uint16_t HoldCopyInactive();
void LetCopyRun(uint16_t block);
// An active copy switches the display off itself at its next tick, as after its hotkey, so that
// its next key brings the picture back; false, and nothing done, without one.
bool LeaveDisplayToCopy();

// Out of the three interrupt chains, where vectors 09h, 1Ch and 74h all still lead into the
// copy's segment: stopped, then each vector back to what it found, 09h first. False, and
// nothing changed, where another program took any of them.
bool UnhookCopy(uint16_t block);
// Unrecognisable first, then its memory back; false where the memory may still be taken.
bool ReleaseCopy(const FoundCopy& copy);
