// Installation of the resident copy, low or in an upper memory block.
#pragma once

[[noreturn]] void InstallResident();
bool IsVgaPresent();
