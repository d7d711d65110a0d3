// The machines the tests run on, and the one table of the machines a copy can live on.
#pragma once

#include "pcsim/pc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lunivar {

using pcsim::Profile;
using pcsim::UmbBlock;

// Every field that decides where a block can come from is set here, so a test does not depend
// on what a named profile happens to hold.

// MS-DOS 6.22 with neither an XMS driver nor upper memory.
Profile PlainPc();

// HIMEM and EMM386 with DOS=UMB: DOS holds the upper memory, the driver has none to give (B1h).
Profile DosUmbPc();

// A driver that hands out raw upper memory with no control block in front; DOS knows nothing.
Profile XmsRawPc(const std::vector<UmbBlock>& pool);

// The same with one block of 64 paragraphs at D000h, room for one copy.
Profile XmsRawOneBlockPc();

// DOSBox: the driver's blocks are DOS blocks of the upper arena, owned by the caller.
Profile DosBoxPc();

// Blocks exactly at the top of conventional memory, the BIOS's size (640 KB) x 64 = A000h: DOS's
// low arena ends at 639 KB, and DOS's first upper block starts at A000h.
Profile DosBlockAtTopPc();

// The same, with the program loaded high into that block: its PSP lies at A000h (a small block in
// front takes the environment).
Profile LoadedHighAtTopPc();

// JEMM386 without DOS=UMB and with A000h-AFFFh given to it: a raw block right where DOS's chain
// ends.
Profile XmsRawAtChainEndPc();

pcsim::RunOptions Redirected();

// A machine a copy can live on, and what an installation adds to its time to put the copy
// where that machine keeps it: "" for conventional memory, " umb" for upper memory.
struct CopyMachine {
    const char* name;
    Profile (*profile)();
    const char* umb;
    bool Upper() const { return *umb != 0; }
};

inline constexpr CopyMachine Low{"Low", PlainPc, ""};
inline constexpr CopyMachine DosUpper{"DosUpper", DosUmbPc, " umb"};
inline constexpr CopyMachine DosBoxXms{"DosBoxLikeXms", DosBoxPc, " umb"};
inline constexpr CopyMachine XmsRaw{"XmsRaw", XmsRawOneBlockPc, " umb"};
// The named profiles as they come, each with upper memory of its own kind.
inline constexpr CopyMachine XmsOnly{"XmsOnlyProfile", Profile::XmsOnly, " umb"};
inline constexpr CopyMachine Emm386Raw{"Emm386Raw", Profile::Emm386Raw, " umb"};
inline constexpr CopyMachine Dos622{"Dos622", Profile::Dos622, " umb"};
inline constexpr CopyMachine DosBoxLike{"DosBoxLike", Profile::DosBoxLike, " umb"};
inline constexpr CopyMachine Windows31{"Windows31", Profile::Windows31, " umb"};
inline constexpr CopyMachine Jemm386NoUmb{"Jemm386NoUmb", Profile::Jemm386NoUmb, " umb"};
// The edges: a copy whose block lies exactly at the top of conventional memory, or exactly
// where DOS's chain ends.
inline constexpr CopyMachine DosAtTop{"DosBlockAtTheTop", DosBlockAtTopPc, " umb"};
inline constexpr CopyMachine LoadedHighAtTop{"LoadedHighAtTheTop", LoadedHighAtTopPc, ""};
inline constexpr CopyMachine XmsRawAtChainEnd{"XmsRawWhereDosChainEnds", XmsRawAtChainEndPc, " umb"};

// The named profiles with upper memory, as their makers set them up.
inline constexpr CopyMachine NamedUpperMachines[] = {Dos622, DosBoxLike, Windows31, XmsOnly, Emm386Raw, Jemm386NoUmb};

// A machine's name as a parameterised test's name.
std::string MachineName(const ::testing::TestParamInfo<CopyMachine>& info);

}  // namespace lunivar
