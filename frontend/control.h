// The actions on an installed copy: OFF, ON, UNLOAD and STATUS.
#pragma once
#include "frontend/run.h"

[[noreturn]] void ControlResident(Action action);
