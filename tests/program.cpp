// The program the product's tests, benches and long runs are about: this build's LUNIVAR.EXE is
// the simulated PC's default program from the start.
#include "pcsim/pc.h"

namespace {

[[maybe_unused]] const bool named = (pcsim::SetDefaultProgram(LUNIVAR_EXE), true);

}  // namespace
