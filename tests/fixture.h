// What the tests share, from the test kit (tests/kit/): the program's texts and how its output
// is compared, the template and copies of it, the machines, an installed copy and how it must
// look, the control blocks, the XMS log, and the small programs and stubs a test puts into a
// machine.
#pragma once

#include "kit/copies.h"
#include "kit/keyboard.h"
#include "kit/machines.h"
#include "kit/memory.h"
#include "kit/programs.h"
#include "kit/sync.h"
#include "kit/template.h"
#include "kit/texts.h"
#include "pcsim/pc.h"
#include "resident/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lunivar {

using pcsim::FarPtr;
using pcsim::McbInfo;
using pcsim::Pc;
using pcsim::Profile;
using pcsim::RunOptions;
using pcsim::RunResult;
using pcsim::UmbBlock;

}  // namespace lunivar
