// The monitor's interrupt vectors, read and written past the runtime's own hooks.
#include "frontend/vectors.h"
#include "platform/dos.h"
#include "platform/runtime.h"

void ReadMonitorVectors(FarPointer& keyboard, FarPointer& timer)
{
    StartupHooksOut();
    keyboard = GetVector(0x09);
    timer = GetVector(0x1C);
    StartupHooksIn();
}

void WriteMonitorVectors(FarPointer keyboard, FarPointer timer)
{
    StartupHooksOut();
    SetVector(0x09, keyboard);
    SetVector(0x1C, timer);
    StartupHooksIn();
}
