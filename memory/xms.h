// Upper memory blocks through the XMS driver, with a best-fit allocation the driver lacks.
#pragma once
#include <stdint.h>

// Looks for the driver, once at start-up.
void XmsStartUp();
// Whether a driver answered at start-up.
bool XmsPresent();
// The error byte of the last XMS call: 0 success, B0h a smaller block is available, B1h none is.
uint8_t XmsLastError();
constexpr uint8_t SmallerUmbAvailable = 0xB0;
constexpr uint8_t NoUmbsAvailable = 0xB1;

// A block of `size` paragraphs, or 0 (XmsLastError tells why); `size` gets the driver's report:
// the block's size, or the largest free one.
uint16_t XmsRequestUmb(uint16_t& size);
void XmsReleaseUmb(uint16_t segment);
uint16_t XmsLargestUmb();
// The smallest free block that holds `size` paragraphs, at exactly that size, or 0.
uint16_t XmsAllocBestFitUmb(uint16_t size);
