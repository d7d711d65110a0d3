// Installation of the resident copy, low or in an upper memory block.
#pragma once
#include "frontend/arguments.h"

[[noreturn]] void InstallResident(const OptionSet& options);
bool IsVgaPresent();
