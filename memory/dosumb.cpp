// A DOS upper memory block, through the allocation strategy and the upper-memory link.
#include "memory/dosumb.h"
#include "memory/mcb.h"
#include "memory/umblink.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/farmem.h"
#include "platform/runtime.h"

namespace {

// Best fit, upper memory only.
constexpr uint8_t UpperBestFit = 0x41;

uint16_t TakeUpperBlock(uint16_t paragraphs, uint16_t top)
{
    bool ok;
    uint16_t segment = DosAllocate(paragraphs);
    // Some DOS versions fall back to conventional memory; such a block is no use here.
    if (segment && segment < top) {
        DosFree(segment, ok);
        segment = 0;
    }
    // A block that owns itself is not freed when this run ends, and later runs find it
    // through its owner word.
    if (segment)
        PokeWord(uint16_t(segment - 1), Mcb::Owner, segment);
    return segment;
}

}  // namespace

uint16_t DosAllocUpperBlock(uint16_t paragraphs)
{
    if (DosVersion().major < 5)
        return 0;
    // Before any setting changes: a memory size that cannot be a segment ends the run here.
    uint16_t top = KbToSegment(BiosMemorySizeWord());
    uint16_t savedStrategy;
    bool strategyRead;
    GetAllocStrategy(savedStrategy, strategyRead);
    bool linkRead = ReadLinkState();
    // A setting that could not be read cannot be put back: what a failed query left in the
    // register is DOS's error code, not a setting. Such a system is left as it is.
    if (!strategyRead || !linkRead)
        return 0;

    bool strategySet, ok;
    SetAllocStrategy(UpperBestFit, strategySet);
    // Both settings are read before either changes, so the link goes on in two halves here.
    bool linked = SwitchLinkOn();
    uint16_t segment = linked && strategySet ? TakeUpperBlock(paragraphs, top) : 0;
    if (strategySet)
        SetAllocStrategy(uint8_t(savedStrategy), ok);
    if (linked)
        LinkBack();
    return segment;
}
