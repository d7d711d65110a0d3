// The suites here that run LUNIVAR.EXE on the machine (lunivar_test.cpp, game_test.cpp) get it
// as the default program; the build names its path.
#include "pcsim/pc.h"

namespace {

[[maybe_unused]] const bool named = (pcsim::SetDefaultProgram(LUNIVAR_EXE), true);

}  // namespace
