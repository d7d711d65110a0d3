// Control of an installed copy.
#include "frontend/control.h"
#include "platform/runtime.h"

void ControlResident(Action)
{
    EndRun(0);
}
