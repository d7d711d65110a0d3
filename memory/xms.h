// Upper memory blocks through the XMS driver, with a best-fit allocation the driver lacks.
#pragma once
#include <stdint.h>

extern bool XmsPresent;
extern uint8_t XmsLastError;

void XmsStartUp();
uint16_t XmsRequestUmb(uint16_t& size);
void XmsReleaseUmb(uint16_t segment);
uint16_t XmsLargestUmb();
void XmsAllocBestFitUmb(uint16_t size, uint16_t& segment, bool& ok);
