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

// The runtime's INT 1Bh hook out (the system's vector back) and in again. Installation and
// unloading take it out around every read or write of 09h and 1Ch, so that they see and set the
// system's vectors; the end of every run takes it out. INT 23h and 24h stay hooked until DOS
// ends the program and puts back what the PSP saved.
void StartupHooksOut();
void StartupHooksIn();

// Ends the run: output flushed and closed, hooks taken out, DOS function 4Ch.
[[noreturn]] void EndRun(uint8_t code);

// "Runtime error N at SSSS:OOOO" on the run's output, then the exit with code N.
[[noreturn]] void RunError(uint8_t code);
// The same, at an explicit place (offset in the program's segment), on the screen when toScreen.
[[noreturn]] void RunErrorAt(uint8_t code, uint16_t place, bool toScreen);

// What a break or a run-time error gives back before it ends the run, for as long as a stretch
// of work holds something of the system's: a setting of the whole DOS, a granted block, a dark
// display. Stretches nest: Begin keeps the one it finds and End gives it back, so an inner
// stretch never clears an outer one's, and an early end runs every open one, the innermost
// first, each once. End closes the innermost.
class ExitCleanup {
public:
    void Begin(void (*cleanup)());
    void End();

private:
    friend void RunExitCleanups();
    void (*cleanup_)();
    ExitCleanup* outer_;
};

// A stretch that is one block of code.
class ExitCleanupScope : ExitCleanup {
public:
    explicit ExitCleanupScope(void (*cleanup)()) { Begin(cleanup); }
    ~ExitCleanupScope() { End(); }
};

// The break handling and the run-time errors, before they end the run.
void RunExitCleanups();

extern "C" volatile uint8_t BreakPressed;
