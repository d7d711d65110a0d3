// Immediate mode: the display off at once, until a key (or for good with NOWAIT).
#pragma once
#include "frontend/run.h"

void RunImmediateMode(DisplayMethod method, bool noWait);
