// The DOS memory control block chain, low and upper.
#pragma once
#include <stdint.h>

// Fields of a memory control block, the paragraph in front of each DOS memory block.
namespace Mcb {
constexpr uint16_t Signature = 0x00;   // Middle or Last
constexpr uint8_t Middle = 'M';        // another block follows
constexpr uint8_t Last = 'Z';          // the last block of its chain
constexpr uint16_t Owner = 0x01;       // PSP segment of the owner; 0 = free
constexpr uint16_t Size = 0x03;        // paragraphs, this one not counted
constexpr uint16_t Name = 0x08;        // 8 bytes, no terminator when all are used
}

uint16_t FirstMcb();
uint16_t NextMcb(uint16_t mcb);
// Kilobytes of conventional memory as the segment of its top; 1024 KB or more is run-time error 215.
uint16_t KbToSegment(uint16_t kb);
uint16_t ConventionalTop();
uint16_t UpperChainStart();
