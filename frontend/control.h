// Control of an installed copy: off, on, unload.
#pragma once
#include <stdint.h>
#include "frontend/arguments.h"

[[noreturn]] void ControlResident(Action action);
uint16_t FindResidentCopy();
