// The monitor's interrupt vectors as the system has them, by their place in the order in which
// they are hooked and given back: 0 = 09h (the keyboard), 1 = 1Ch (the tick), 2 = 74h (IRQ 12,
// a PS/2 or emulated mouse). The runtime's own hook is out around each access.
#pragma once
#include "platform/types.h"

constexpr uint8_t MonitorVectorCount = 3;

FarPointer GetMonitorVector(uint8_t place);
void SetMonitorVector(uint8_t place, FarPointer handler);
