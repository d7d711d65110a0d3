// Upper memory blocks through the XMS driver, with a best-fit allocation the driver lacks.
#pragma once
#include <stdint.h>

// Looks for the driver, once at start-up.
void XmsStartUp();
// Whether a driver answered at start-up.
bool XmsPresent();
// The error byte of the last request (a release leaves it): 0 success, 80h no upper memory
// functions (HIMEM alone), B0h a smaller block is available, B1h none is.
uint8_t XmsLastError();
constexpr uint8_t UmbNotImplemented = 0x80;
constexpr uint8_t SmallerUmbAvailable = 0xB0;
constexpr uint8_t NoUmbsAvailable = 0xB1;
// Whether XmsLastError is an answer that drivers give when they have no block of the size
// asked (80h, B0h, B1h): an ordinary answer, not a fault of the driver or of the best fit.
bool XmsAnsweredNoBlock();

// A block of `size` paragraphs, or 0 (XmsLastError tells why); `size` gets the driver's report:
// the block's size, or the largest free one.
uint16_t XmsRequestUmb(uint16_t& size);
// Whether the driver says it took the block back.
bool XmsReleaseUmb(uint16_t segment);
uint16_t XmsLargestUmb();
// The smallest free block that holds `size` paragraphs, or 0 (XmsLastError is then the answer
// of the last request made). On success `size` gets the size granted: more than asked from a
// driver that hands out whole units or never cuts a block.
uint16_t XmsAllocBestFitUmb(uint16_t& size);
