// The simulated DOS: its memory manager, program loader and break handling, and the INT 21h
// function dispatcher with the console and handles the functions write to.
#pragma once

#include "pcsim/dos_break.h"
#include "pcsim/dos_layout.h"
#include "pcsim/dos_memory.h"
#include "pcsim/dos_process.h"

#include <cstddef>
#include <cstdint>

namespace pcsim {

struct Machine;
struct Regs;

struct Dos {
    explicit Dos(Machine& machine) : memory(machine), process(machine), ctrlBreak(machine), m(machine) {}

    void Setup();                 // as at boot, with the shell as the current program
    void Service(Regs& r);        // INT 21h
    void Interrupt(uint8_t vector, Regs& r);  // DOS's INT 20h-24h, 27h and 29h
    void ConsoleOut(uint8_t c);   // the console device: tabs expanded
    // Output through handle 1, wherever it leads; `r` gets the byte count of a 40h call.
    void Output(const uint8_t* data, size_t n, Regs* r);

    DosMemory memory;
    DosProcess process;
    DosBreak ctrlBreak;

private:
    // What a function leaves in the caller's carry flag.
    enum class Carry { Untouched, Clear, Set };
    Carry CharacterFunction(uint8_t fn, Regs& r);   // 01h-0Ch: keyboard and screen
    Carry HandleFunction(uint8_t fn, Regs& r);      // 3Eh, 40h, 44h: the standard handles
    Carry MemoryFunction(uint8_t fn, Regs& r);      // 48h-4Ah, 58h
    Carry ProcessFunction(uint8_t fn, Regs& r);     // 00h, 31h, 4Bh-4Dh, 50h, 51h, 62h
    Carry SystemFunction(uint8_t fn, Regs& r);      // vectors, version, date and time, BREAK
    Carry NotModelled(Regs& r, const char* what);

    Machine& m;
};

}  // namespace pcsim
