// Where the simulated DOS keeps its structures, and the layout of its control blocks and PSPs.
#pragma once

#include <cstdint>

namespace pcsim {

// The list of lists sits where DOSBox has it.
constexpr uint16_t DosDataSegment = 0x0080;
constexpr uint16_t ListOfListsOffset = 0x0026;
constexpr uint16_t InDosOffset = 0x0300;
constexpr uint16_t FirstMcbSegment = 0x0100;
constexpr uint16_t DosOwner = 0x0008;          // owner of DOS's own blocks

// The shell: its PSP block, then its environment block.
constexpr uint16_t ShellPspSegment = 0x0201;
constexpr uint16_t ShellBlockParagraphs = 0x00FF;
constexpr uint16_t ShellEnvironmentSegment = ShellPspSegment + ShellBlockParagraphs + 1;
constexpr uint16_t ShellEnvironmentParagraphs = 0x0010;
constexpr uint16_t ShellStackTop = 0x0FF0;
constexpr char ShellEnvironment[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\DOS;C:\\\0PROMPT=$P$G\0";

// Memory control block, the paragraph in front of each block.
namespace Mcb {
constexpr uint16_t Signature = 0x00;   // 'M' another follows, 'Z' last of its chain
constexpr uint16_t Owner = 0x01;       // PSP segment of the owner; 0 = free
constexpr uint16_t Size = 0x03;        // paragraphs, this one not counted
constexpr uint16_t Name = 0x08;        // 8 bytes, 00h after a shorter name
}

// Program segment prefix, the 256 bytes DOS puts in front of every program.
namespace Psp {
constexpr uint16_t Int20 = 0x00;         // CD 20: a RET to offset 0 ends the program
constexpr uint16_t MemoryTop = 0x02;     // the segment after the program's block
constexpr uint16_t CpmCall = 0x05;       // a far call into DOS, for CP/M-style programs
constexpr uint16_t SavedVectors = 0x0A;  // INT 22h, 23h and 24h as the program found them
constexpr uint16_t Parent = 0x16;
constexpr uint16_t Handles = 0x18;       // the job file table: 20 entries, FFh unused
constexpr uint16_t Environment = 0x2C;
constexpr uint16_t HandleCount = 0x32;
constexpr uint16_t HandleTable = 0x34;   // far pointer to the job file table
constexpr uint16_t PreviousPsp = 0x38;   // FFFFh:FFFFh
constexpr uint16_t DosVersion = 0x40;
constexpr uint16_t Int21Retf = 0x50;     // CD 21 CB
constexpr uint16_t Fcb1 = 0x5C;
constexpr uint16_t Fcb2 = 0x6C;
constexpr uint16_t Tail = 0x80;          // length byte, the text, 0Dh
constexpr uint16_t Size = 0x100;
}

// The job file table every program starts with: CON three times, AUX, PRN.
constexpr uint8_t StandardHandles[20] = {1, 1, 1, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct Block {
    uint16_t mcb = 0;
    char signature = 0;
    uint16_t owner = 0;
    uint16_t size = 0;
    uint16_t segment() const { return uint16_t(mcb + 1); }
    uint32_t next() const { return uint32_t(mcb) + size + 1; }
};

}  // namespace pcsim
