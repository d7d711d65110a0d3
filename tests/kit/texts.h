// The program's texts as the tests expect them, and how a run's output is compared with them.
#pragma once

#include "pcsim/pc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace lunivar {

// The program's fixed texts as a redirected output receives them, from the files in e2e/expected/
// that the DOSBox cases compare with too.
std::string ExpectedText(const std::string& name);

// The first `lines` lines of `text` (head) or the rest behind them.
std::string SplitAtLine(const std::string& text, int lines, bool head);

// The banner's first two lines; the maker's notice line follows them.
extern const std::string BannerHead;
// The whole banner as every run prints it, the maker's notice line taken as it comes.
extern const std::string BannerPattern;

extern const std::string Prompt;
// Both help pages as they reach a redirected output: the prompt's line is ended by the CR that
// clears it on the screen and then by the line end.
extern const std::string RedirectedHelp;
extern const std::string HelpPage1;
extern const std::string HelpPage2;

// The introduction after its two contact lines, which are the maker's own.
extern const std::string IntroductionBody;
// The whole introduction, the maker's two contact lines taken as they come.
extern const std::string Introduction;

extern const std::string NotInstalled;
extern const std::string UnloadNotInstalled;
extern const std::string Refused;
extern const std::string Unloaded;
extern const std::string NotReleased;

// One argument error: an empty line, the text with the offending part, BEL, line end.
std::string IllegalTime(const std::string& rest);
std::string UnknownHotkey(const std::string& letter);
std::string UnknownOption(const std::string& argument);

// A low installation without upper-memory wishes: announcement, short-time warning, last line.
std::string LowInstall(const std::string& amount);

// A run-time error line; "????" stands for the four hexadecimal digits of the place.
std::string RuntimeError(int code);

std::string FoundLine(uint16_t segment);

// Splits a run's output after the banner; false when the banner is not there as it should be.
bool AfterBanner(const std::string& output, std::string& rest, std::string* notice = nullptr);

// Compares exactly, except that each "????" of the expectation matches four hexadecimal digits
// (the places found are returned in order) and each "{LINE}" one line of text of any content.
::testing::AssertionResult OutputIs(const std::string& actual, const std::string& expected,
                                    std::vector<uint16_t>* places = nullptr);

// The run's output after the banner, or a text that no expectation matches.
std::string Text(const pcsim::RunResult& r);

std::string Hex(uint16_t v);
std::string Hex5(uint32_t linear);
std::ostream& operator<<(std::ostream& os, const pcsim::FarPtr& p);

}  // namespace lunivar
