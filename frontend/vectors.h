// The monitor's interrupt vectors, 09h and 1Ch, as the system has them: the runtime's own
// hook is out around the accesses. 09h is written first.
#pragma once
#include "platform/types.h"

void ReadMonitorVectors(FarPointer& keyboard, FarPointer& timer);
void WriteMonitorVectors(FarPointer keyboard, FarPointer timer);
