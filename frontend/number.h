// Reads a time argument's number exactly, with integer decimal arithmetic only.
#pragma once
#include <stdint.h>

enum NumberOutcome : uint8_t {
    NumberRead,         // value holds the number rounded to an integer, halves away from zero
    NumberIllegal,      // not a number, an exponent beyond +-63, or a magnitude above 1.7E38
    NumberTooLarge,     // readable, but its rounded value does not fit a signed 32-bit integer
};

// `text` is at most 9 characters, already upper-cased; `length` of them are read.
NumberOutcome ReadRoundedNumber(const char* text, uint8_t length, int32_t& value);
