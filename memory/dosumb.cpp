// DOS upper-memory services built on the allocation strategy and the upper-memory link.
#include "memory/dosumb.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/farmem.h"
#include "platform/runtime.h"

namespace {

uint8_t guardedLink;

void RestoreGuardedLink()
{
    bool ok;
    SetUmbLink(guardedLink, ok);
}

}  // namespace

void GuardLink(uint8_t saved)
{
    guardedLink = saved;
    SetRunErrorCleanup(RestoreGuardedLink);
}

void LinkBack(uint8_t saved)
{
    SetRunErrorCleanup(nullptr);
    bool ok;
    SetUmbLink(saved, ok);
}

uint16_t KbToSegment(uint16_t kb)
{
    if (kb >= 1024)
        RunError(ErrorOverflow);
    return uint16_t(kb * 64);
}

uint16_t DosAllocUpperBlock(uint16_t paragraphs)
{
    if (DosVersion().major < 5)
        return 0;
    // Before any setting changes: a memory size that cannot be a segment ends the run here.
    uint16_t top = KbToSegment(BiosMemorySizeWord());
    uint16_t savedStrategy;
    uint8_t savedLink;
    bool strategyRead, linkRead;
    GetAllocStrategy(savedStrategy, strategyRead);
    GetUmbLink(savedLink, linkRead);
    // A setting that could not be read cannot be put back: what a failed query left in the
    // register is DOS's error code, not a setting. Such a system is left as it is.
    if (!strategyRead || !linkRead)
        return 0;

    bool strategySet, linkSet, ok;
    SetAllocStrategy(0x41, strategySet);   // best fit, upper memory only
    SetUmbLink(1, linkSet);
    uint16_t segment = 0;
    if (strategySet && linkSet) {
        segment = DosAllocate(paragraphs);
        // Some DOS versions fall back to conventional memory; such a block is no use here.
        if (segment && segment < top) {
            DosFree(segment, ok);
            segment = 0;
        }
        // A block that owns itself is not freed when this run ends, and later runs find it
        // through its owner word.
        if (segment)
            PokeWord(uint16_t(segment - 1), 1, segment);
    }
    if (strategySet)
        SetAllocStrategy(uint8_t(savedStrategy), ok);
    if (linkSet)
        SetUmbLink(savedLink, ok);
    return segment;
}

bool UmbLinkUsable()
{
    uint8_t saved;
    bool ok, usable;
    GetUmbLink(saved, ok);
    if (!ok)
        return false;
    SetUmbLink(1, usable);
    SetUmbLink(saved, ok);
    return usable;
}
