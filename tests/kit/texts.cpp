// The program's texts as the tests expect them, and how a run's output is compared with them.
#include "kit/texts.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

namespace lunivar {

std::string ExpectedText(const std::string& name)
{
    std::ifstream in(std::string(LUNIVAR_EXPECTED) + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + std::string(LUNIVAR_EXPECTED) + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SplitAtLine(const std::string& text, int lines, bool head)
{
    size_t end = 0;
    // `end` moves behind one CR LF per turn, so the text must hold at least `lines` of them. With
    // 2 lines, "a\r\nb\r\nc" gives end 3, then 6: the head is "a\r\nb\r\n" and the rest "c".
    for (int i = 0; i < lines; ++i)
        end = text.find("\r\n", end) + 2;
    return head ? text.substr(0, end) : text.substr(end);
}

// Read before any test's own constants, which may be made from them.
#define KIT_TEXT __attribute__((init_priority(1000)))

// Within this file the constants are built from top to bottom, so each must stay below those it is
// made from.
KIT_TEXT const std::string BannerHead = SplitAtLine(ExpectedText("banner.txt"), 2, true);
KIT_TEXT const std::string BannerPattern = BannerHead + "{LINE}\r\n";
KIT_TEXT const std::string Prompt = "press any key to continue";
KIT_TEXT const std::string RedirectedHelp = ExpectedText("help.txt");
KIT_TEXT const std::string HelpPage1 = RedirectedHelp.substr(0, RedirectedHelp.find(Prompt));
// The 3 skips the CR that clears the prompt and the CR LF behind it.
KIT_TEXT const std::string HelpPage2 = RedirectedHelp.substr(HelpPage1.size() + Prompt.size() + 3);
KIT_TEXT const std::string IntroductionBody = SplitAtLine(ExpectedText("introduction.txt"), 2, false);
KIT_TEXT const std::string Introduction = "    {LINE}\r\n    {LINE}\r\n" + IntroductionBody;

KIT_TEXT const std::string NotInstalled = "Parameter-Change not possible because Programm is not installed\r\n";
KIT_TEXT const std::string UnloadNotInstalled = "Unload not possible because Programm is not installed\r\n";
KIT_TEXT const std::string Refused =
    "Unload not possible because another program has\r\n"
    "modified the interrupt vectors after Lunivar installation.\r\n";
KIT_TEXT const std::string Unloaded = "Program unloaded from memory\r\n";
KIT_TEXT const std::string NotReleased = "ERROR, Program deactivated but memory probably not released\r\n";

std::string IllegalTime(const std::string& rest)
{
    return "\r\nillegal time specified: " + rest + "\a\r\n";
}

std::string UnknownHotkey(const std::string& letter)
{
    return "\r\nunknown hotkey code " + letter + "\a\r\n";
}

std::string UnknownOption(const std::string& argument)
{
    return "\r\nunknown option: " + argument + "\a\r\n";
}

std::string LowInstall(const std::string& amount)
{
    // Any unit but "seconds" counts as minutes: "4 minutes" is 240 seconds and expects the
    // warning, "5 minutes" is exactly 300 and does not.
    std::string unit = amount.substr(amount.find(' ') + 1);
    uint32_t number = uint32_t(std::stoul(amount));
    uint32_t seconds = unit == "seconds" ? number : number * 60;
    std::string text = "\r\nPower Saving will be activated after " + amount + " with no keypress\r\n";
    if (seconds < 300)
        text += "Warning: this time is way to short for normal use!\a\r\n";
    return text + "Installing Lunivar resident in memory using 512 Bytes\r\n";
}

std::string RuntimeError(int code)
{
    return "Runtime error " + std::to_string(code) + " at 0000:????\r\n";
}

std::string FoundLine(uint16_t segment)
{
    return "Program found in memory segment " + Hex(segment) + "\r\n";
}

bool AfterBanner(const std::string& output, std::string& rest, std::string* notice)
{
    if (output.compare(0, BannerHead.size(), BannerHead) != 0)
        return false;
    // The notice line must end in CR LF and must not be empty.
    size_t end = output.find("\r\n", BannerHead.size());
    if (end == std::string::npos || end == BannerHead.size())
        return false;
    std::string line = output.substr(BannerHead.size(), end - BannerHead.size());
    // Unsigned, so that characters from 80h up pass; as negative values they would be taken for
    // control characters.
    for (unsigned char c : line)
        if (c < 0x20)
            return false;
    // The results are written only after every check has passed, so on false both keep their old
    // values.
    if (notice)
        *notice = line;
    rest = output.substr(end + 2);
    return true;
}

::testing::AssertionResult OutputIs(const std::string& actual, const std::string& expected,
                                    std::vector<uint16_t>* places)
{
    std::string pattern;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected.compare(i, 4, "????") == 0) {
            // Only upper-case digits match, as Hex prints them. The group captures the place for
            // `places`.
            pattern += "([0-9A-F]{4})";
            // Three here and one from the loop step over the four characters.
            i += 3;
            continue;
        }
        if (expected.compare(i, 6, "{LINE}") == 0) {
            // Not a capturing group, or its text would be read as a hexadecimal place below. It
            // needs at least one character and cannot run past the line end.
            pattern += "(?:[^\\r\\n]+)";
            i += 5;
            continue;
        }
        char c = expected[i];
        // Other characters stand for themselves, so those with a meaning in a regular expression
        // are escaped; a "." then matches only a full stop.
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    std::smatch m;
    // The whole output must match, so extra text before or behind the expected part is a failure.
    if (!std::regex_match(actual, m, std::regex(pattern)))
        return ::testing::AssertionFailure() << "output\n  " << ::testing::PrintToString(actual)
                                             << "\nexpected\n  " << ::testing::PrintToString(expected);
    if (places)
        for (size_t g = 1; g < m.size(); ++g)
            places->push_back(uint16_t(std::stoul(m[g].str(), nullptr, 16)));
    return ::testing::AssertionSuccess();
}

std::string Text(const pcsim::RunResult& r)
{
    std::string rest;
    // The marker in front and any failure text keep the real output visible in the test's message.
    if (!AfterBanner(r.output, rest))
        return "<no banner> " + r.output + (r.failure.empty() ? "" : " <failure: " + r.failure + ">");
    return rest;
}

std::string Hex(uint16_t v)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

std::string Hex5(uint32_t linear)
{
    char text[8];
    std::snprintf(text, sizeof text, "%05X", unsigned(linear));
    return text;
}

std::ostream& operator<<(std::ostream& os, const pcsim::FarPtr& p)
{
    return os << Hex(p.segment) << ':' << Hex(p.offset);
}

}  // namespace lunivar
