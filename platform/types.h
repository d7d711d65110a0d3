// Small types shared by the whole DOS program.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct FarPointer {
    uint16_t offset;
    uint16_t segment;
};
