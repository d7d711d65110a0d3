// Upper memory through DOS 5 and later: a block above conventional memory that outlives the run,
// and the upper-memory link switched on for a stretch of work.
#pragma once
#include <stdint.h>

uint16_t DosAllocUpperBlock(uint16_t paragraphs);
bool UmbLinkUsable();

// The link is a setting of the whole DOS, so every stretch of work that needs it on (a chain
// walk, a release, an allocation) goes through here. LinkOn reads the state and switches the
// link on; when it returns true, LinkBack ends the stretch and sets back exactly the state read,
// and until then a run-time error on the way (a broken chain, 215) sets it back through the
// runtime's cleanup. A link that could not be read or switched on is left as it is.
bool LinkOn();
void LinkBack();
