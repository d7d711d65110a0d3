// What the tests of the command-line program share: its fixed texts, the image fields, the keys.
#pragma once

#include "pcsim/pc.h"
#include "resident/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace lunivar {

// Make and break codes of the keys the tests press.
inline const std::vector<uint8_t> EnterKey = {0x1C, 0x9C};
inline const std::vector<uint8_t> F1Key = {0x3B, 0xBB};

// The program's fixed texts as a redirected output receives them, from the files in e2e/expected/
// that the DOSBox cases compare with too.
inline std::string ExpectedText(const std::string& name)
{
    std::ifstream in(std::string(LUNIVAR_EXPECTED) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + std::string(LUNIVAR_EXPECTED) + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first `lines` lines of `text` (head) or the rest behind them.
inline std::string SplitAtLine(const std::string& text, int lines, bool head)
{
    size_t end = 0;
    for (int i = 0; i < lines; ++i)
        end = text.find("\r\n", end) + 2;
    return head ? text.substr(0, end) : text.substr(end);
}

// The banner's first two lines; the maker's notice line follows them.
inline const std::string BannerHead = SplitAtLine(ExpectedText("banner.txt"), 2, true);

inline const std::string Prompt = "press any key to continue";
// Both help pages as they reach a redirected output: the prompt's line is ended by the CR that
// clears it on the screen and then by the line end.
inline const std::string RedirectedHelp = ExpectedText("help.txt");
inline const std::string HelpPage1 = RedirectedHelp.substr(0, RedirectedHelp.find(Prompt));
inline const std::string HelpPage2 = RedirectedHelp.substr(HelpPage1.size() + Prompt.size() + 3);

// The introduction after its two contact lines, which are the maker's own.
inline const std::string IntroductionBody = SplitAtLine(ExpectedText("introduction.txt"), 2, false);

// The whole introduction, the maker's two contact lines taken as they come.
inline const std::string Introduction = "    {LINE}\r\n    {LINE}\r\n" + IntroductionBody;

inline const std::string NotInstalled =
    "Parameter-Change not possible because Programm is not installed\r\n";

// One argument error: an empty line, the text with the offending part, BEL, line end.
inline std::string IllegalTime(const std::string& rest)
{
    return "\r\nillegal time specified: " + rest + "\a\r\n";
}
inline std::string UnknownHotkey(const std::string& letter)
{
    return "\r\nunknown hotkey code " + letter + "\a\r\n";
}
inline std::string UnknownOption(const std::string& argument)
{
    return "\r\nunknown option: " + argument + "\a\r\n";
}

// A low installation without upper-memory wishes: announcement, short-time warning, last line.
inline std::string LowInstall(const std::string& amount)
{
    std::string unit = amount.substr(amount.find(' ') + 1);
    uint32_t number = uint32_t(std::stoul(amount));
    uint32_t seconds = unit == "seconds" ? number : number * 60;
    std::string text = "\r\nPower Saving will be activated after " + amount + " with no keypress\r\n";
    if (seconds < 300)
        text += "Warning: this time is way to short for normal use!\a\r\n";
    return text + "Installing Lunivar resident in memory using 512 Bytes\r\n";
}

// A run-time error line; "????" stands for the four hexadecimal digits of the place.
inline std::string RuntimeError(int code)
{
    return "Runtime error " + std::to_string(code) + " at 0000:????\r\n";
}

// Splits a run's output after the banner; false when the banner is not there as it should be.
inline bool AfterBanner(const std::string& output, std::string& rest, std::string* notice = nullptr)
{
    if (output.compare(0, BannerHead.size(), BannerHead) != 0)
        return false;
    size_t end = output.find("\r\n", BannerHead.size());
    if (end == std::string::npos || end == BannerHead.size())
        return false;
    std::string line = output.substr(BannerHead.size(), end - BannerHead.size());
    for (unsigned char c : line)
        if (c < 0x20)
            return false;
    if (notice)
        *notice = line;
    rest = output.substr(end + 2);
    return true;
}

// Compares exactly, except that each "????" of the expectation matches four hexadecimal digits
// (the places found are returned in order) and each "{LINE}" one line of text of any content.
inline ::testing::AssertionResult OutputIs(const std::string& actual, const std::string& expected,
                                           std::vector<uint16_t>* places = nullptr)
{
    std::string pattern;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected.compare(i, 4, "????") == 0) {
            pattern += "([0-9A-F]{4})";
            i += 3;
            continue;
        }
        if (expected.compare(i, 6, "{LINE}") == 0) {
            pattern += "(?:[^\\r\\n]+)";
            i += 5;
            continue;
        }
        char c = expected[i];
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    std::smatch m;
    if (!std::regex_match(actual, m, std::regex(pattern)))
        return ::testing::AssertionFailure() << "output\n  " << ::testing::PrintToString(actual)
                                             << "\nexpected\n  " << ::testing::PrintToString(expected);
    if (places)
        for (size_t g = 1; g < m.size(); ++g)
            places->push_back(uint16_t(std::stoul(m[g].str(), nullptr, 16)));
    return ::testing::AssertionSuccess();
}

// The three fields the argument parser writes, read from an image in memory.
struct ImageFields {
    uint16_t hotkeyMask = 0x00FF;
    uint16_t timeoutTicks = 1092;
    uint8_t noBeep = 0;
    bool operator==(const ImageFields& o) const
    {
        return hotkeyMask == o.hotkeyMask && timeoutTicks == o.timeoutTicks && noBeep == o.noBeep;
    }
};

inline std::ostream& operator<<(std::ostream& os, const ImageFields& f)
{
    char text[64];
    std::snprintf(text, sizeof text, "{HotkeyMask %04Xh, TimeoutTicks %u, NoBeep %u}", f.hotkeyMask,
                  f.timeoutTicks, f.noBeep);
    return os << text;
}

inline ImageFields ReadImageFields(const pcsim::Pc& pc, uint16_t imageSegment)
{
    ImageFields f;
    f.hotkeyMask = pc.PeekWord(imageSegment, Image::HotkeyMask);
    f.timeoutTicks = pc.PeekWord(imageSegment, Image::TimeoutTicks);
    f.noBeep = pc.PeekByte(imageSegment, Image::NoBeep);
    return f;
}

// The program's own template sits at offset 0 of its segment, PSP + 10h. A run that installed
// has copied it (a low install overwrites the template's head on the way), so the fields are
// read where vector 09h now points: the live copy.
inline ImageFields FieldsAfterRun(const pcsim::Pc& pc, const pcsim::RunResult& r,
                                  const pcsim::FarPtr& keyboardBefore)
{
    pcsim::FarPtr keyboard = pc.Vector(0x09);
    if (!(keyboard == keyboardBefore))
        return ReadImageFields(pc, keyboard.segment);
    return ReadImageFields(pc, uint16_t(r.psp + 0x10));
}

inline bool KeyboardBufferEmpty(const pcsim::Pc& pc)
{
    return pc.PeekWord(0x40, 0x1A) == pc.PeekWord(0x40, 0x1C);
}

// The function of the linked module that holds `offset`, from the nm listing of the build.
inline std::string FunctionAt(uint16_t offset)
{
    std::ifstream in(LUNIVAR_SYMBOLS);
    std::string line, best;
    unsigned long bestAddress = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        if (!(fields >> address >> kind >> name) || (kind != "T" && kind != "t"))
            continue;
        unsigned long a = std::stoul(address, nullptr, 16);
        if (a <= offset && a >= bestAddress) {
            bestAddress = a;
            best = name;
        }
    }
    return best;
}

}  // namespace lunivar
