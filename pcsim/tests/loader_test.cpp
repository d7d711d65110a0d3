// The simulated PC's program loader: PSP, environment, memory blocks and the MZ header.
#include "pcsim/pc.h"
#include "pcsim/tests/testprogs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace pcsim;
using namespace pcsim::testprogs;

namespace {

// The environment's segment is the word at PSP offset 2Ch. The string always holds 256 bytes,
// embedded NULs and whatever lies after the environment included, so searches that cross a NUL
// must pass an explicit length.
std::string EnvironmentOf(const Pc& pc, uint16_t psp)
{
    uint16_t env = pc.PeekWord(psp, 0x2C);
    std::vector<uint8_t> bytes = pc.Read(env, 0, 256);
    return std::string(bytes.begin(), bytes.end());
}

// An arena header takes the one paragraph just before its block, so a block at segment S has its
// header at S - 1. The result points into the caller's vector and lives only as long as that; it
// is null when no block starts at the segment.
const McbInfo* BlockOf(const std::vector<McbInfo>& chain, uint16_t segment)
{
    for (const McbInfo& m : chain)
        if (m.segment + 1 == segment)
            return &m;
    return nullptr;
}

// ENTRY.EXE with some header words replaced, written next to the original.
std::string PatchedEntry(const std::string& name, uint16_t minAlloc, uint16_t maxAlloc)
{
    std::ifstream in(Program("ENTRY.EXE"), std::ios::binary);
    std::vector<char> exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Header words are little-endian, low byte first: a minAlloc of A000h is stored as 00h at 0Ah
    // and A0h at 0Bh.
    exe[0x0A] = char(minAlloc);
    exe[0x0B] = char(minAlloc >> 8);
    exe[0x0C] = char(maxAlloc);
    exe[0x0D] = char(maxAlloc >> 8);
    std::string path = std::string(::testing::TempDir()) + "/" + name;
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // run opens it by the returned path.
    std::ofstream(path, std::ios::binary).write(exe.data(), std::streamsize(exe.size()));
    return path;
}

}  // namespace

TEST(PcsimLoader, ComProgramGetsPspEnvironmentAndTail)
{
    Pc pc;
    // Taken before the run, since the PSP's copies at 0Ah to 14h hold the vectors as they were
    // when the program was loaded.
    FarPtr int22 = pc.Vector(0x22), int23 = pc.Vector(0x23), int24 = pc.Vector(0x24);
    RunResult r = pc.Run("/x  Hello", CallsProgram({}));
    ASSERT_EQ(r.failure, "");
    uint16_t psp = r.psp;
    // The bytes CDh 20h, an INT 20h instruction, read as one little-endian word.
    EXPECT_EQ(pc.PeekWord(psp, 0x00), 0x20CD);
    EXPECT_EQ(pc.PeekWord(psp, 0x16), pc.ShellPsp());
    EXPECT_EQ(pc.PeekWord(psp, 0x0A), int22.offset);
    EXPECT_EQ(pc.PeekWord(psp, 0x0C), int22.segment);
    EXPECT_EQ(pc.PeekWord(psp, 0x0E), int23.offset);
    EXPECT_EQ(pc.PeekWord(psp, 0x10), int23.segment);
    EXPECT_EQ(pc.PeekWord(psp, 0x12), int24.offset);
    EXPECT_EQ(pc.PeekWord(psp, 0x14), int24.segment);
    std::vector<uint8_t> tail = pc.Read(psp, 0x80, 12);
    // The count byte covers the leading space and the nine characters of the tail, 10 in all, but
    // not the carriage return; with both of those bytes that makes the 12 read.
    EXPECT_EQ(std::string(tail.begin(), tail.end()), std::string("\x0A /x  Hello\r", 12));

    std::string env = EnvironmentOf(pc, psp);
    EXPECT_EQ(env.rfind("COMSPEC=C:\\COMMAND.COM", 0), 0u);
    // The length of 16 keeps the closing NUL in the search text, so the match also proves that the
    // variable ends there.
    EXPECT_NE(env.find(std::string("PATH=C:\\DOS;C:\\\0", 16)), std::string::npos);
    // One NUL ends the last variable and one the whole list; then come a word with the value 1 and
    // the program's full path. The length of 18 takes in the literal's own terminator too, so two
    // zero bytes must follow the name.
    EXPECT_NE(env.find(std::string("\0\0\x01\0C:\\CALLS.COM\0", 18)), std::string::npos);

    // A COM program gets the largest block; its top-of-memory word ends that block.
    std::vector<McbInfo> chain = pc.McbChain();
    const McbInfo* pspBlock = BlockOf(chain, psp);
    ASSERT_NE(pspBlock, nullptr);
    EXPECT_EQ(pc.PeekWord(psp, 0x02), psp + pspBlock->size);
    EXPECT_EQ(pspBlock->name, "CALLS");
}

TEST(PcsimLoader, EmptyTailIsJustTheCarriageReturn)
{
    Pc pc;
    RunResult r = pc.Run("", CallsProgram({}));
    EXPECT_EQ(pc.PeekByte(r.psp, 0x80), 0);
    EXPECT_EQ(pc.PeekByte(r.psp, 0x81), 0x0D);
}

TEST(PcsimLoader, ChainDuringRunHasSystemShellEnvironmentProgramAndFreeBlocks)
{
    Pc pc;
    // A stay-resident exit keeps the blocks as DOS set them up for the run.
    RunResult r = pc.Run("", CallsProgram({Call{0x21, 0x3100, 0, 0, 0x0100}}));
    ASSERT_TRUE(r.stayedResident);
    std::vector<McbInfo> chain = pc.McbChain();
    ASSERT_GE(chain.size(), 6u);
    EXPECT_EQ(chain[0].owner, 0x0008);
    EXPECT_EQ(chain[0].name, "SD");
    EXPECT_EQ(chain[1].owner, pc.ShellPsp());
    EXPECT_EQ(chain[1].segment + 1, pc.ShellPsp());
    EXPECT_EQ(chain[1].name, "COMMAND");
    uint16_t env = pc.PeekWord(r.psp, 0x2C);
    const McbInfo* envBlock = BlockOf(chain, env);
    ASSERT_NE(envBlock, nullptr);
    EXPECT_EQ(envBlock->owner, r.psp);
    const McbInfo* pspBlock = BlockOf(chain, r.psp);
    ASSERT_NE(pspBlock, nullptr);
    EXPECT_EQ(pspBlock->owner, r.psp);
    // Function 31h keeps the number of paragraphs given in DX, here 100h, so the program's block
    // shrinks to exactly that.
    EXPECT_EQ(pspBlock->size, 0x0100);
    const McbInfo& last = chain.back();
    EXPECT_EQ(last.signature, 'Z');
    EXPECT_EQ(last.owner, 0);
    EXPECT_EQ(last.segment + last.size + 1, 0xA000);
    // Each header paragraph plus its block must lead straight to the next header, with no gap or
    // overlap. The last block is left out because it has no successor and carries 'Z' instead of
    // 'M'.
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        EXPECT_EQ(chain[i].signature, 'M');
        EXPECT_EQ(chain[i].segment + chain[i].size + 1, chain[i + 1].segment);
    }
}

TEST(PcsimLoader, ExeStartsAtHeaderEntryWithRelocationApplied)
{
    Pc pc;
    RunResult r = pc.Run("", Options("ENTRY.EXE"));
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(r.exitCode, 7);
    // The image follows the PSP, whose 256 bytes are 10h paragraphs. ENTRY.EXE stores its starting
    // registers in its own image, so they are read relative to this segment.
    uint16_t load = uint16_t(r.psp + 0x10);
    EXPECT_EQ(pc.PeekWord(load, 0x04), load + 5);    // the relocated segment word
    EXPECT_EQ(pc.PeekWord(load, 0x10), r.psp);       // DS
    EXPECT_EQ(pc.PeekWord(load, 0x12), r.psp);       // ES
    EXPECT_EQ(pc.PeekWord(load, 0x14), load + 1);    // CS
    EXPECT_EQ(pc.PeekWord(load, 0x16), load + 0x10); // SS
    EXPECT_EQ(pc.PeekWord(load, 0x18), 0x0200);      // SP
    EXPECT_TRUE(pc.PeekWord(load, 0x1C) & 0x0200);   // interrupts enabled
}

TEST(PcsimLoader, ExeGetsUpToMaxAllocAndNoMore)
{
    Pc pc;
    RunResult r = pc.Run("", Options("ENTRY.EXE"));
    // The image is 5 paragraphs: block = image + PSP + maxalloc.
    const McbInfo* block = nullptr;
    for (const McbInfo& m : pc.McbChain())
        if (m.segment + 1 == r.psp)
            block = &m;
    ASSERT_NE(block, nullptr);
    // 5 + 10h + 200h is 215h paragraphs, so the top-of-memory word lies that far above the PSP
    // although more memory is free.
    EXPECT_EQ(pc.PeekWord(r.psp, 0x02), r.psp + 5 + 0x10 + 0x200);
}

TEST(PcsimLoader, ExeWithHugeMaxAllocGetsTheLargestBlock)
{
    Pc pc;
    RunOptions o;
    o.program = PatchedEntry("BIGMAX.EXE", 0x0100, 0xFFFF);
    RunResult r = pc.Run("", o);
    ASSERT_EQ(r.failure, "");
    // No block can supply FFFFh extra paragraphs, so the program gets what there is, up to segment
    // A000h where conventional memory ends.
    EXPECT_EQ(pc.PeekWord(r.psp, 0x02), 0xA000);
}

TEST(PcsimLoader, ExeWhoseMinAllocDoesNotFitIsRefused)
{
    Pc pc;
    pc.ExpectFailures(true);
    RunOptions o;
    // A000h paragraphs are 640 KB, all of conventional memory before the PSP and image are even
    // counted, so the minimum can't be met.
    o.program = PatchedEntry("BIGMIN.EXE", 0xA000, 0xFFFF);
    std::vector<McbInfo> before = pc.McbChain();
    RunResult r = pc.Run("", o);
    EXPECT_EQ(r.failure, "Program too big to fit in memory");
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_NE(pc.ScreenText().find("Program too big to fit in memory"), std::string::npos);
    // Nothing stays allocated: the environment DOS made for it is given back.
    size_t owned = 0;
    // Owner 0 marks a free block and 0008h one of DOS's own; with the shell's blocks also left
    // out, anything counted would be left over from the refused program.
    for (const McbInfo& m : pc.McbChain())
        owned += m.owner != 0 && m.owner != 0x0008 && m.owner != pc.ShellPsp();
    EXPECT_EQ(owned, 0u);
}

TEST(PcsimLoader, DosTwoHasNoProgramPathAndNoBlockNames)
{
    Pc pc(Profile::Dos211());
    // Staying resident keeps the environment and program blocks allocated, so both can still be
    // examined after the run.
    RunResult r = pc.Run("", CallsProgram({Call{0x21, 0x3100, 0, 0, 0x0100}}));
    std::string env = EnvironmentOf(pc, r.psp);
    EXPECT_EQ(env.find("CALLS.COM"), std::string::npos);
    for (const McbInfo& m : pc.McbChain())
        EXPECT_EQ(m.name, "") << std::hex << m.segment;
}

TEST(PcsimLoader, LoadHighPutsEnvironmentAndPspIntoTheUpperArena)
{
    Profile p = Profile::Dos622();
    p.loadHigh = true;
    Pc pc(p);
    RunResult r = pc.Run("", CallsProgram({Call{0x21, 0x3100, 0, 0, 0x0100}}));
    // Segments from A000h up lie above conventional memory; the environment is checked separately
    // because it has a block of its own.
    EXPECT_GE(r.psp, 0xA000);
    EXPECT_GE(pc.PeekWord(r.psp, 0x2C), 0xA000);
}

TEST(PcsimLoader, MemoryAbove1024KbIsReportedAsConfigured)
{
    Profile p;
    p.memoryKb = 1024;
    Pc pc(p);
    RunResult r = pc.Run("", CallsProgram({Call{0x12}}));
    std::vector<Result> res = CallResults(pc, r.psp, 1);
    // INT 12h returns the memory size in KB in AX, and the BIOS data word at 40h:13h must agree
    // with it.
    EXPECT_EQ(res[0].ax, 1024);
    EXPECT_EQ(pc.PeekWord(0x40, 0x13), 1024);
    // The arena still ends below the video memory.
    EXPECT_EQ(pc.McbChain().back().segment + pc.McbChain().back().size + 1, 0xA000);
}
