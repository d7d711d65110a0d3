// The upper-memory link: on for a stretch of work, then exactly the state read before it.
#include "memory/umblink.h"
#include "platform/dos.h"
#include "platform/runtime.h"

namespace {

uint8_t savedLink;
bool linkOn;   // read, then on: what the last call of the two halves found
ExitCleanup linkCleanup;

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
        linkCleanup.Begin(LinkBack);
    return linkOn;
}

bool LinkOn() { return ReadLinkState() && SwitchLinkOn(); }

void LinkBack()
{
    linkCleanup.End();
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
