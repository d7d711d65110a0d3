// The program's own small runtime: no C library, no libgcc.
#include "platform/runtime.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/farmem.h"

extern "C" void BreakHandler();
extern "C" void CriticalErrorHandler();

namespace {

// Only INT 1Bh goes out and in: DOS itself puts 22h-24h back from the PSP at every end of the
// program, so the runtime's INT 23h and 24h stay for the whole run, and no Ctrl-C that DOS
// finds at one of its calls can abort the run between two vector writes or before it stays
// resident.
FarPointer systemBreak, ownBreak;
ExitCleanup* innermost;
// DOS 1 has neither the get-vector call nor 4Ch: the hooks stay out, and the run ends through
// the PSP's own INT 20h.
bool dosOne;

}  // namespace

void StartupHooksOut()
{
    if (!dosOne)
        SetVector(0x1B, systemBreak);
}

void StartupHooksIn()
{
    if (!dosOne)
        SetVector(0x1B, ownBreak);
}

void StartRuntime()
{
    dosOne = DosVersion().major < 2;
    if (dosOne)
        return;
    ownBreak = FarPointer{uint16_t(uintptr_t(&BreakHandler)), OwnSegment()};
    SetVector(0x23, ownBreak);
    SetVector(0x24, FarPointer{uint16_t(uintptr_t(&CriticalErrorHandler)), OwnSegment()});
    systemBreak = GetVector(0x1B);
    StartupHooksIn();
}

void EndRun(uint8_t code)
{
    CloseOutput();
    StartupHooksOut();
    if (dosOne)
        ExitThroughPsp();
    Terminate(code);
}

void ExitCleanup::Begin(void (*cleanup)())
{
    cleanup_ = cleanup;
    outer_ = innermost;
    innermost = this;
}

void ExitCleanup::End() { innermost = outer_; }

void RunExitCleanups()
{
    // Taken out before it runs: a cleanup that ends the run itself does not run again.
    while (ExitCleanup* c = innermost) {
        innermost = c->outer_;
        c->cleanup_();
    }
}

void RunErrorAt(uint8_t code, uint16_t place, bool toScreen)
{
    RunExitCleanups();
    if (toScreen)
        UseScreenOnly();
    WriteText("Runtime error ");
    WriteNumber(code);
    WriteText(" at ");
    WriteHexWord(0);  // tiny model: the failure is always in the load module's first segment
    WriteChar(':');
    WriteHexWord(place);
    LineEnd();
    EndRun(code);
}

// Never inlined: its return address is the place the message names.
__attribute__((noinline)) void RunError(uint8_t code)
{
    RunErrorAt(code, uint16_t(uintptr_t(__builtin_return_address(0))), false);
}

// The compiler may emit calls to these for structure copies and clears.
extern "C" void* memcpy(void* dst, const void* src, size_t n)
{
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    while (n--)
        *d++ = *s++;
    return dst;
}

extern "C" void* memset(void* dst, int v, size_t n)
{
    auto* d = static_cast<uint8_t*>(dst);
    while (n--)
        *d++ = uint8_t(v);
    return dst;
}
