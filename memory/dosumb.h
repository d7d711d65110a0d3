// Upper memory through DOS 5 and later: a block above conventional memory that outlives the run.
#pragma once
#include <stdint.h>

uint16_t DosAllocUpperBlock(uint16_t paragraphs);
