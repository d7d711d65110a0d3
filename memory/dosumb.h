// Upper memory through DOS 5 and later: a block above conventional memory that outlives the run.
#pragma once
#include <stdint.h>

uint16_t DosAllocUpperBlock(uint16_t paragraphs);
bool UmbLinkUsable();

// While the link is on for a walk, a run-time error on the way (a broken chain) sets it back to
// `saved` too; LinkBack sets it back on the normal way and ends the guard.
void GuardLink(uint8_t saved);
void LinkBack(uint8_t saved);

// Kilobytes of conventional memory as the segment of its top; 1024 KB or more is run-time error 215.
uint16_t KbToSegment(uint16_t kb);
