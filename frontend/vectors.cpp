// The monitor's interrupt vectors, read and written past the runtime's own hooks.
#include "frontend/vectors.h"
#include "platform/dos.h"
#include "platform/runtime.h"

namespace {

const uint8_t Numbers[MonitorVectorCount] = {0x09, 0x1C, 0x74};

}  // namespace

FarPointer GetMonitorVector(uint8_t place)
{
    StartupHooksOut();
    FarPointer handler = GetVector(Numbers[place]);
    StartupHooksIn();
    return handler;
}

void SetMonitorVector(uint8_t place, FarPointer handler)
{
    StartupHooksOut();
    SetVector(Numbers[place], handler);
    StartupHooksIn();
}
