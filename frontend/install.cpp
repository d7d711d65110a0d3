// Installation of the resident copy.
#include "frontend/install.h"
#include "platform/runtime.h"

void InstallResident()
{
    EndRun(0);
}
