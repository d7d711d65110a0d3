// The upper-memory link: on for a stretch of work, then exactly the state read before it.
#include "memory/umblink.h"
#include "platform/dos.h"
#include "platform/runtime.h"

namespace {

uint8_t savedLink;
bool linkOn;   // read, then on: what the last call of the two halves found

}  // namespace

bool ReadLinkState()
{
    GetUmbLink(savedLink, linkOn);
    return linkOn;
}

bool SwitchLinkOn()
{
    SetUmbLink(1, linkOn);
    if (linkOn)
        SetRunErrorCleanup(LinkBack);
    return linkOn;
}

bool LinkOn() { return ReadLinkState() && SwitchLinkOn(); }

void LinkBack()
{
    SetRunErrorCleanup(nullptr);
    bool ok;
    SetUmbLink(savedLink, ok);
}

bool UmbLinkUsable()
{
    if (!LinkOn())
        return false;
    LinkBack();
    return true;
}
