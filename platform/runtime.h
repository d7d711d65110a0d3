// Runtime support: start-up hooks, ending a run, run-time errors.
#pragma once
#include "platform/types.h"

// Run-time error numbers; each is also the exit code.
enum RuntimeError : uint8_t {
    ErrorDiskWrite = 101,
    ErrorRange = 201,
    ErrorInvalidNumber = 207,
    ErrorOverflow = 215,
};

// Hooks the break interrupts (1Bh, 23h) and the critical error (24h); never 09h or 1Ch.
void StartRuntime();

// Exchanges the runtime's INT 1Bh hook with the vector found at start-up. Installation and
// unloading bracket every read or write of 09h and 1Ch with two calls. INT 23h and 24h stay
// hooked until DOS ends the program and puts back what the PSP saved.
void SwapStartupHooks();

// Ends the run: output flushed and closed, hooks taken out, DOS function 4Ch.
[[noreturn]] void EndRun(uint8_t code);

// "Runtime error N at SSSS:OOOO" on the run's output, then the exit with code N.
[[noreturn]] void RunError(uint8_t code);
// The same, at an explicit place (offset in the program's segment), on the screen when toScreen.
[[noreturn]] void RunErrorAt(uint8_t code, uint16_t place, bool toScreen);

// Runs once if a run-time error ends the run before the matching call with nullptr: for a
// system-wide DOS setting that an operation has changed and must put back.
void SetRunErrorCleanup(void (*cleanup)());

extern "C" volatile uint8_t BreakPressed;
