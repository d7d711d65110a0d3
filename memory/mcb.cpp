// Walking memory control blocks, and finding an upper chain whether or not DOS links it.
#include "memory/mcb.h"
#include "memory/umblink.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/farmem.h"
#include "platform/runtime.h"

namespace {

uint16_t FirstUpperMcb()
{
    uint16_t m = FirstMcb();
    while (m && m < ConventionalTop())
        m = NextMcb(m);
    return m;
}

// Only reads: the upper area may hold ROM, video memory or nothing at all.
uint16_t ScanUpperChain()
{
    for (uint32_t s = ConventionalTop(); s <= 0xFFFF; ++s) {
        if (PeekByte(uint16_t(s), Mcb::Signature) != Mcb::Middle)
            continue;
        uint32_t q = s;
        for (;;) {
            uint8_t signature = PeekByte(uint16_t(q), Mcb::Signature);
            if (signature == Mcb::Last)
                return uint16_t(s);
            if (signature != Mcb::Middle)
                break;
            // Tested before the step, so a chain running past the first megabyte is refused.
            q += uint32_t(PeekWord(uint16_t(q), Mcb::Size)) + 1;
            if (q > 0xFFFF)
                break;
        }
    }
    return 0;
}

}  // namespace

uint16_t FirstMcb()
{
    FarPointer list = ListOfLists();
    if (list.segment == 0 || list.offset > 0xFFF1)
        RunError(ErrorOverflow);
    // The word in front of the list, addressed from the paragraph below so that an offset
    // below 2 cannot wrap, and normalised so that a word at offset FFFFh cannot straddle the
    // segment's end (a fault on an 80386).
    uint16_t offset = uint16_t(list.offset + 0x0E);
    return PeekWord(uint16_t(list.segment - 1 + (offset >> 4)), uint16_t(offset & 0x0F));
}

uint16_t NextMcb(uint16_t mcb)
{
    if (PeekByte(mcb, Mcb::Signature) == Mcb::Last)
        return 0;
    uint32_t next = uint32_t(mcb) + PeekWord(mcb, Mcb::Size) + 1;
    if (next > 0xFFFF)
        RunError(ErrorOverflow);
    return uint16_t(next);
}

uint16_t KbToSegment(uint16_t kb)
{
    if (kb >= 1024)
        RunError(ErrorOverflow);
    return uint16_t(kb * 64);
}

uint16_t ConventionalTop() { return KbToSegment(BiosMemorySize()); }

uint16_t UpperChainStart()
{
    if (LinkOn()) {
        uint16_t m = FirstUpperMcb();
        LinkBack();
        return m;
    }
    return ScanUpperChain();
}
