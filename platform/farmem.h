// Far memory, ports and the interrupt flag: the only ways the program reaches them.
// FS serves far accesses because compiled code assumes DS = ES = SS and never touches FS.
#pragma once
#include "platform/types.h"

// An interrupt call's constant function number is loaded inside its asm, as a 16-bit move:
// the compiler's own load of AX is a 32-bit one, twice as long.
#define LOAD_AX(value) "movw $" #value ", %%ax\n\t"

// A constant offset goes into the instruction itself (%a): no register is loaded for it.
inline uint8_t PeekByte(uint16_t seg, uint16_t off)
{
    uint8_t v;
    asm volatile("mov %1, %%fs\n\tmovb %%fs:%a2, %0" : "=q"(v) : "r"(seg), "ri"(uint32_t(off)) : "memory");
    return v;
}

inline uint16_t PeekWord(uint16_t seg, uint16_t off)
{
    uint16_t v;
    asm volatile("mov %1, %%fs\n\tmovw %%fs:%a2, %0" : "=r"(v) : "r"(seg), "ri"(uint32_t(off)) : "memory");
    return v;
}

// Four bytes in one read: a far pointer as one number, 0 exactly for 0000:0000.
inline uint32_t PeekDword(uint16_t seg, uint16_t off)
{
    uint32_t v;
    asm volatile("mov %1, %%fs\n\tmovl %%fs:%a2, %0" : "=r"(v) : "r"(seg), "ri"(uint32_t(off)) : "memory");
    return v;
}

// A far pointer as an interrupt vector holds it: offset word, then segment word.
inline FarPointer PeekFarPointer(uint16_t seg, uint16_t off)
{
    uint32_t v = PeekDword(seg, off);
    return FarPointer{uint16_t(v), uint16_t(v >> 16)};
}

inline void PokeByte(uint16_t seg, uint16_t off, uint8_t v)
{
    asm volatile("mov %0, %%fs\n\tmovb %2, %%fs:%a1" : : "r"(seg), "ri"(uint32_t(off)), "qi"(v) : "memory");
}

inline void PokeWord(uint16_t seg, uint16_t off, uint16_t v)
{
    asm volatile("mov %0, %%fs\n\tmovw %2, %%fs:%a1" : : "r"(seg), "ri"(uint32_t(off)), "ri"(v) : "memory");
}

// Copies upward, one byte after the other, so an overlapping copy to a lower address is safe.
void FarCopy(uint16_t dstSeg, uint16_t dstOff, uint16_t srcSeg, uint16_t srcOff, uint16_t count);

// The program's own segment (code, data and the resident template share it).
inline uint16_t OwnSegment()
{
    uint16_t cs;
    asm("mov %%cs, %0" : "=r"(cs));
    return cs;
}

// A constant port below 100h is the instruction's own; a higher one is loaded into DX inside
// the pair, as a 16-bit move: the compiler's own load of it is a 32-bit one, twice as long.
__attribute__((always_inline)) inline uint8_t InByte(uint16_t port)
{
    uint8_t v;
    if (__builtin_constant_p(port) && port > 0xFF)
        asm volatile("movw %1, %%dx\n\tinb %%dx, %0" : "=a"(v) : "i"(port) : "dx");
    else
        asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

__attribute__((always_inline)) inline void OutByte(uint16_t port, uint8_t v)
{
    if (__builtin_constant_p(port) && port > 0xFF)
        asm volatile("movw %1, %%dx\n\toutb %0, %%dx" : : "a"(v), "i"(port) : "dx");
    else
        asm volatile("outb %0, %1" : : "a"(v), "Nd"(port));
}

inline void DisableInterrupts() { asm volatile("cli" ::: "memory"); }
inline void EnableInterrupts() { asm volatile("sti" ::: "memory"); }
