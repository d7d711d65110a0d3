// The documentation's pictures, made by running the real LUNIVAR.EXE on the simulated PC, and
// the DOS prompt they share with the tests of the user's guide.
#pragma once

#include "pcsim/pc.h"
#include "pictures/screenshot.h"

#include <functional>
#include <string>
#include <vector>

namespace pictures {

using pcsim::Pc;
using pcsim::RunOptions;
using pcsim::RunResult;

// A command line typed at the C:\> prompt: the prompt and "LUNIVAR tail" appear on the screen,
// then the program runs. At every key wait `atWait` (if any) sees the machine, then a space
// is pressed, as a user would to go on.
RunResult TypeCommand(Pc& pc, const std::string& tail, const std::function<void(Pc&)>& atWait = {},
                      const RunOptions& options = {});

// Screen lines by absolute number: lines scrolled off the top count first, so a number stays
// with its line while the screen scrolls.
uint64_t CursorLine(const Pc& pc);
// Lines `from` up to the cursor's line (left out when the cursor is at its start and it is
// empty), trailing blanks cut.
std::vector<std::string> LinesSince(const Pc& pc, uint64_t from);

Picture HelpScreen(const Font& font);     // the run without arguments at its first key wait
Picture InstallScreen(const Font& font);  // "t15 umb" on MS-DOS 6.22 with upper memory, back at the prompt
// "t30s": idle, tones, switch-off, a key, switch-on. A copy that does not install, switch off
// within twice its time or back on within a second of the key gives an error, never a hang.
// `program` runs in place of the default program where it is named.
bool TimelineSvg(std::string& svg, std::string& error, const std::string& program = {});

// Writes help.png, install.png and timeline.svg into `dir`.
bool MakePictures(const std::string& dir, const std::string& fontPath, std::string& error);

}  // namespace pictures
