// Far copies between any two segments.
#include "platform/farmem.h"

// Copies count bytes with one string instruction, source in DS:SI and destination in ES:DI; a
// count of 0 copies nothing.
void FarCopy(uint16_t dstSeg, uint16_t dstOff, uint16_t srcSeg, uint16_t srcOff, uint16_t count)
{
    uint32_t si = srcOff, di = dstOff, cx = count;
    // Both segment registers are restored, as compiled code needs them.
    asm volatile("pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "mov %3, %%es\n\t"
                 "mov %4, %%ds\n\t"
                 "cld\n\t"
                 "rep movsb\n\t"
                 "popw %%es\n\t"
                 "popw %%ds"
                 : "+S"(si), "+D"(di), "+c"(cx)
                 : "r"(dstSeg), "r"(srcSeg)
                 : "memory");
}
