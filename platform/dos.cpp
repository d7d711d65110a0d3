// DOS interrupt 21h calls, one function each.
#include "platform/dos.h"
#include "platform/farmem.h"

DosVersionInfo DosVersion()
{
    uint16_t ax;
    asm volatile(LOAD_AX(0x3000) "int $0x21" : "=a"(ax) : : "bx", "cx", "cc");
    return DosVersionInfo{uint8_t(ax), uint8_t(ax >> 8)};
}

FarPointer GetVector(uint8_t number)
{
    uint16_t bx, es;
    asm volatile("pushw %%es\n\t"
                 "int $0x21\n\t"
                 "mov %%es, %1\n\t"
                 "popw %%es"
                 : "=b"(bx), "=r"(es)
                 : "a"(uint16_t(0x3500 | number))
                 : "cc", "memory");
    return FarPointer{bx, es};
}

void SetVector(uint8_t number, FarPointer handler)
{
    asm volatile("pushw %%ds\n\t"
                 "mov %1, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 :
                 : "a"(uint16_t(0x2500 | number)), "r"(handler.segment), "d"(handler.offset)
                 : "cc", "memory");
}

void KeepResident(uint8_t code, uint16_t paragraphs)
{
    // The paragraphs to keep are counted from the PSP, not from the end of the program's code.
    asm volatile("int $0x21" : : "a"(uint16_t(0x3100 | code)), "d"(paragraphs) : "memory");
    __builtin_unreachable();
}

void Terminate(uint8_t code)
{
    asm volatile("int $0x21" : : "a"(uint16_t(0x4C00 | code)) : "memory");
    __builtin_unreachable();
}

// DOS 1 finds the ending program through CS, so INT 20h must run inside the PSP: its first
// two bytes are that instruction.
void ExitThroughPsp()
{
    // The far return pops the offset first, so the segment is pushed before the 0; execution goes
    // on at PSP:0000.
    asm volatile("pushw %0\n\tpushw $0\n\tlretw" : : "r"(ProgramPsp) : "memory");
    __builtin_unreachable();
}

uint16_t DosAllocate(uint16_t paragraphs)
{
    uint16_t ax;
    bool failed;
    asm volatile(LOAD_AX(0x4800) "int $0x21"
                 : "=&a"(ax), "=@ccc"(failed), "+b"(paragraphs)
                 :
                 : "memory");
    return failed ? 0 : ax;
}

void DosFree(uint16_t segment, bool& ok)
{
    bool failed;
    asm volatile(LOAD_AX(0x4900) "pushw %%es\n\t"
                 "mov %2, %%es\n\t"
                 "int $0x21\n\t"
                 "popw %%es"
                 : "=@ccc"(failed), "=&a"(segment)
                 : "r"(segment)
                 : "memory");
    ok = !failed;
}

FarPointer ListOfLists()
{
    uint16_t bx, es, ax;
    asm volatile(LOAD_AX(0x5200) "pushw %%es\n\t"
                 "int $0x21\n\t"
                 "mov %%es, %1\n\t"
                 "popw %%es"
                 : "=b"(bx), "=r"(es), "=a"(ax)
                 :
                 : "cc", "memory");
    return FarPointer{bx, es};
}

void GetAllocStrategy(uint16_t& strategy, bool& ok)
{
    bool failed;
    asm volatile(LOAD_AX(0x5800) "int $0x21" : "=a"(strategy), "=@ccc"(failed) : : "memory");
    ok = !failed;
}

void SetAllocStrategy(uint8_t strategy, bool& ok)
{
    bool failed;
    uint16_t ax;
    asm volatile(LOAD_AX(0x5801) "int $0x21" : "=&a"(ax), "=@ccc"(failed) : "b"(uint16_t(strategy)) : "memory");
    ok = !failed;
}

void GetUmbLink(uint8_t& link, bool& ok)
{
    bool failed;
    uint16_t ax;
    asm volatile(LOAD_AX(0x5802) "int $0x21" : "=&a"(ax), "=@ccc"(failed) : : "bx", "memory");
    link = uint8_t(ax);
    ok = !failed;
}

void SetUmbLink(uint8_t link, bool& ok)
{
    bool failed;
    uint16_t ax;
    asm volatile(LOAD_AX(0x5803) "int $0x21" : "=&a"(ax), "=@ccc"(failed) : "b"(uint16_t(link)) : "memory");
    ok = !failed;
}

void DeviceInformation(uint16_t handle, uint16_t& info, bool& ok)
{
    bool failed;
    uint16_t ax;
    asm volatile(LOAD_AX(0x4400) "int $0x21" : "=&a"(ax), "=@ccc"(failed), "=d"(info) : "b"(handle) : "memory");
    ok = !failed;
}

uint16_t DosWrite(uint16_t handle, const void* data, uint16_t count, bool& ok)
{
    bool failed;
    uint16_t ax;
    asm volatile(LOAD_AX(0x4000) "int $0x21"
                 : "=&a"(ax), "=@ccc"(failed)
                 : "b"(handle), "c"(count), "d"(uint16_t(uintptr_t(data)))
                 : "memory");
    ok = !failed;
    return ax;
}

void DosClose(uint16_t handle)
{
    uint16_t ax;
    asm volatile(LOAD_AX(0x3E00) "int $0x21" : "=&a"(ax) : "b"(handle) : "cc", "memory");
}

bool DosInputReady()
{
    bool none;
    uint16_t ax;
    asm volatile(LOAD_AX(0x0600) "int $0x21" : "=&a"(ax), "=@ccz"(none) : "d"(uint16_t(0xFF)) : "memory");
    return !none;
}
