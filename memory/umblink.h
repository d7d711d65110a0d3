// The upper-memory link of DOS 5 and later, switched on for a stretch of work and set back.
#pragma once

// The link is a setting of the whole DOS, so every stretch of work that needs it on (a chain
// walk, a release, an allocation) goes through here. LinkOn reads the state and switches the
// link on; when it returns true, LinkBack ends the stretch and sets back exactly the state read,
// and until then a run-time error on the way (a broken chain, 215) sets it back through the
// runtime's cleanup. A link that could not be read or switched on is left as it is.
bool LinkOn();
void LinkBack();
// LinkOn in its two halves, for a stretch that reads another setting before it changes either:
// the state read (false: it could not be, and the link stays as it is), then the link on (true:
// LinkBack ends the stretch).
bool ReadLinkState();
bool SwitchLinkOn();
// Whether the link can be switched on; it is set back at once.
bool UmbLinkUsable();
