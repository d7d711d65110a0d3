// Random command tails through the real LUNIVAR.EXE: a generator biased towards what the parser
// looks for, a model of what each tail must print and do (written from the program's documented
// behaviour, not from its code), and the checks of one run against that model.
#include "kit/fuzz.h"

#include "kit/copies.h"
#include "kit/keyboard.h"
#include "kit/machines.h"
#include "kit/memory.h"
#include "kit/programs.h"
#include "kit/template.h"
#include "kit/texts.h"
#include "pcsim/pc.h"
#include "resident/image.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <set>

namespace fuzz {

using lunivar::BannerPattern;
using pcsim::FarPtr;
using pcsim::Pc;
using pcsim::Profile;

namespace {

// The generator.

// Keywords, partial words and long words, in a random letter case.
const char* const Words[] = {"UMB", "DEBUG", "NOBEEP", "NOW", "NOWAIT", "BOTH",
                                    "BLANK", "OFF", "ON", "UNLOAD"};

std::string RandomCase(std::mt19937& rng, const std::string& word)
{
    std::string out;
    for (char c : word)
        out += (rng() % 3 == 0 && c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return out;
}

// Numbers with signs, points and exponents, and the values where the time reader's limits lie.
std::string RandomNumber(std::mt19937& rng)
{
    static const char* const Edges[] = {
        "0", "1", "2", "2.5", "2.4", "-0.4", "-0.5", "-1", "30", "31", "45", "299", "300",
        "3600", "3601", "65535", "65536", "70000", "1e10", "2147483647", "2147483648",
        "-2147483648", "-2.15E9", "1.7E38", "1.8E38", "17E37", "1E39", "1E63", "1E64", "1E-63",
        "1E-64", ".", "+.", "-.", "5.", ".5", "0E99", "1E", "1E+", "E5", "+", "-", "..", "1.2.3",
        "0.5E1", "25E-1", "3.6E3", "1E2E3", "00000009", "1e0063", "9e9"};
    if (rng() % 3 == 0)
        return Edges[rng() % (sizeof Edges / sizeof Edges[0])];
    std::string s;
    if (rng() % 4 == 0)
        s += "+-"[rng() % 2];
    int digits = int(rng() % 6);
    for (int i = 0; i < digits; ++i)
        s += char('0' + rng() % 10);
    if (rng() % 3 == 0) {
        s += '.';
        int fraction = int(rng() % 4);
        for (int i = 0; i < fraction; ++i)
            s += char('0' + rng() % 10);
    }
    if (rng() % 4 == 0) {
        s += "eE"[rng() % 2];
        if (rng() % 2)
            s += "+-"[rng() % 2];
        s += std::to_string(rng() % 3 == 0 ? rng() % 100 : rng() % 10);
    }
    if (rng() % 10 == 0)   // a stray character somewhere
        s.insert(s.begin() + long(rng() % (s.size() + 1)), "x,;/Ss"[rng() % 6]);
    return s;
}

std::string RandomWord(std::mt19937& rng)
{
    switch (rng() % 20) {
    case 0: case 1: case 2: case 3: case 4: case 5:
        return RandomCase(rng, Words[rng() % 10]);
    case 6: {   // a keyword that does not match whole, or a word longer than 10 characters
        std::string w = Words[rng() % 10];
        switch (rng() % 4) {
        case 0: return RandomCase(rng, w + "s");
        case 1: return RandomCase(rng, w.substr(0, w.size() - 1) + "2");
        case 2: return RandomCase(rng, w + w + w);
        default: return RandomCase(rng, w.substr(0, 1 + rng() % w.size()));
        }
    }
    case 7: {
        std::string w;
        int n = 11 + int(rng() % 15);
        for (int i = 0; i < n; ++i)
            w += char('a' + rng() % 26);
        return w;
    }
    case 8: case 9: case 10: case 11: case 12: {
        std::string t = rng() % 2 ? "t" : "T";
        t += RandomNumber(rng);
        switch (rng() % 6) {
        case 0: case 1: t += rng() % 2 ? "s" : "S"; break;
        case 2: if (rng() % 4 == 0) t += "ss"; break;
        }
        return t;
    }
    case 13: case 14: case 15: {
        static const char Letters[] = "aclrACLRaclrxz0.\x84\x94\x81kt";
        std::string k = rng() % 2 ? "k" : "K";
        int n = int(rng() % 6 == 0 ? rng() % 12 : rng() % 4);
        for (int i = 0; i < n; ++i)
            k += Letters[rng() % (sizeof Letters - 1)];
        return k;
    }
    default: {   // any bytes above the separators, the code page 437 umlauts among them
        static const uint8_t Umlauts[] = {0x84, 0x94, 0x81, 0x8E, 0x99, 0x9A};
        std::string w;
        int n = 1 + int(rng() % 12);
        for (int i = 0; i < n; ++i)
            w += rng() % 4 == 0 ? char(Umlauts[rng() % 6]) : char(0x21 + rng() % (0x100 - 0x21));
        return w;
    }
    }
}

// Now and then with a switch character in front, the DOS habit: "/T15", "-unload", a lone "/",
// two of them, and the ways of asking for the help.
std::string RandomArgument(std::mt19937& rng)
{
    static const char* const Help[] = {"/?", "-?", "/h", "-H", "/", "-", "?", "h", "/??", "/help"};
    switch (rng() % 16) {
    case 0: return Help[rng() % (sizeof Help / sizeof Help[0])];
    case 1: case 2: return std::string(1, "/-"[rng() % 2]) + RandomWord(rng);
    case 3: return std::string(1, "/-"[rng() % 2]) + "/-"[rng() % 2] + RandomWord(rng);
    default: return RandomWord(rng);
    }
}

// A command tail of 0 to 127 bytes.
std::string RandomTail(std::mt19937& rng)
{
    std::string tail;
    unsigned kind = rng() % 40;
    if (kind == 0)
        return tail;
    if (kind == 1) {   // any bytes at all
        size_t n = rng() % 128;
        for (size_t i = 0; i < n; ++i)
            tail += char(rng() % 256);
        return tail;
    }
    static const char Separators[] = {' ', ' ', ' ', ' ', '\t', 0x00, 0x0D, 0x0A, 0x1A, 0x01, 0x1F};
    int arguments = 1 + int(rng() % 8 == 0 ? rng() % 24 : rng() % 5);
    if (rng() % 4 == 0)
        tail += ' ';
    for (int i = 0; i < arguments; ++i) {
        if (i)
            for (unsigned n = 1 + (rng() % 5 == 0 ? rng() % 3 : 0); n; --n)
                tail += Separators[rng() % sizeof Separators];
        tail += RandomArgument(rng);
    }
    if (rng() % 4 == 0)
        tail += ' ';
    if (tail.size() > 127)
        tail.resize(127);
    return tail;
}

// The model: what a command tail must do.

enum class Action { Help, Now, Install, Off, On, Unload };
enum class Method { Blank, Suspend, Off };

struct Parsed {
    std::string output;          // everything after the banner, up to the action's own lines
    Action action = Action::Help;
    int runtimeError = 0;        // 201 or 207: the parse stopped there
    bool anyArgument = false;
    bool helpAsked = false;      // /?, -?, /H, -H: the help as without arguments
    bool seconds = false, wantUmb = false, noBeep = false, debug = false, noWait = false;
    Method method = Method::Suspend;
    uint32_t timeoutSeconds = 0;
    uint16_t ticks = 1092, hotkeyBits = 0;
    uint16_t Mask() const { return hotkeyBits ? hotkeyBits : 0x00FF; }
};

enum class Number { Illegal, Read, TooLarge };

// A time's text as a number: an optional sign, digits with an optional point and fraction (or a
// point with optional fraction), an optional exponent of -63 to 63; magnitudes above 1.7E38 are
// not numbers. The value is rounded halves away from zero; TooLarge when it leaves the signed
// 32-bit range.
Number ReadNumber(const std::string& text, int64_t& value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::string digits;      // integer and fraction digits together
    int fraction = 0;
    bool point = false, any = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            any = true;
            fraction += point;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any && !point)
        return Number::Illegal;
    int exponent = 0;
    if (i < text.size() && text[i] == 'E') {
        ++i;
        bool minus = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            minus = text[i++] == '-';
        size_t first = i;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1000);
        if (i == first || exponent > 63)
            return Number::Illegal;
        if (minus)
            exponent = -exponent;
    }
    if (i != text.size())
        return Number::Illegal;
    // value = digits * 10^(exponent - fraction), exactly.
    unsigned __int128 mantissa = 0;
    for (char c : digits)
        mantissa = mantissa * 10 + unsigned(c - '0');
    int power = exponent - fraction;
    const unsigned __int128 limit = (unsigned __int128)17 * [] {
        unsigned __int128 p = 1;
        for (int k = 0; k < 37; ++k)
            p *= 10;
        return p;
    }();
    unsigned __int128 rounded;
    if (power >= 0) {
        rounded = mantissa;
        for (int k = 0; k < power && rounded; ++k) {
            if (rounded > limit / 10 + 1)
                return Number::Illegal;
            rounded *= 10;
        }
        if (rounded > limit)
            return Number::Illegal;
    } else {
        unsigned __int128 divisor = 1;
        bool tiny = false;
        for (int k = 0; k < -power; ++k) {
            if (divisor > mantissa * 10 + 10) {
                tiny = true;
                break;
            }
            divisor *= 10;
        }
        if (tiny) {
            rounded = 0;   // below a tenth of one
        } else {
            rounded = mantissa / divisor;
            if ((mantissa % divisor) * 2 >= divisor)
                ++rounded;
        }
    }
    if (rounded > ((unsigned __int128)1 << 31) - (negative ? 0 : 1))
        return Number::TooLarge;
    value = negative ? -int64_t(rounded) : int64_t(rounded);
    return Number::Read;
}

char UpCase(char c)
{
    switch (uint8_t(c)) {
    case 0x84: return char(0x8E);
    case 0x94: return char(0x99);
    case 0x81: return char(0x9A);
    }
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

Parsed Parse(const std::string& tail)
{
    Parsed p;
    size_t i = 0;
    while (i < tail.size()) {
        if (uint8_t(tail[i]) <= 0x20) {
            ++i;
            continue;
        }
        // A switch character in front is dropped (not a lone one), and the word keeps its own
        // first 10 characters; messages show the argument with it.
        std::string typed;
        for (; i < tail.size() && uint8_t(tail[i]) > 0x20; ++i)
            typed += UpCase(tail[i]);
        bool switched = typed.size() > 1 && (typed[0] == '/' || typed[0] == '-');
        std::string arg = typed.substr(switched ? 1 : 0, 10);
        std::string shown = (switched ? typed.substr(0, 1) : "") + arg;
        p.anyArgument = true;
        if (switched && (arg == "?" || arg == "H")) {
            p.helpAsked = true;
        } else if (arg[0] == 'T') {
            std::string rest = arg.substr(1);
            p.seconds = !rest.empty() && rest.back() == 'S';
            if (p.seconds)
                rest.pop_back();
            int64_t value = 0;
            Number n = ReadNumber(rest, value);
            if (n == Number::Illegal) {
                p.output += "\r\nillegal time specified: " + rest + "\a\r\n";
                continue;
            }
            p.action = Action::Install;
            if (n == Number::TooLarge || value < 0 || value > 65535) {
                p.runtimeError = n == Number::TooLarge ? 207 : 201;
                return p;
            }
            uint32_t seconds = uint32_t(value);
            if (!p.seconds)
                seconds = std::min<uint32_t>(std::max<uint32_t>(seconds, 2), 30) * 60;
            uint32_t ticks = (seconds * 182 + 5) / 10;
            p.timeoutSeconds = seconds;
            if (ticks > 65535) {
                p.runtimeError = 201;
                return p;
            }
            p.ticks = uint16_t(ticks);
        } else if (arg[0] == 'K') {
            for (size_t k = 1; k < arg.size(); ++k) {
                switch (arg[k]) {
                case 'A': p.hotkeyBits |= 0x0200; break;
                case 'C': p.hotkeyBits |= 0x0100; break;
                case 'L': p.hotkeyBits |= 0x0002; break;
                case 'R': p.hotkeyBits |= 0x0001; break;
                default: p.output += std::string("\r\nunknown hotkey code ") + arg[k] + "\a\r\n";
                }
            }
        } else if (arg == "UMB") {
            p.wantUmb = true;
        } else if (arg == "DEBUG") {
            p.debug = true;
        } else if (arg == "NOBEEP") {
            p.noBeep = true;
        } else if (arg == "NOW") {
            p.action = Action::Now;
        } else if (arg == "NOWAIT") {
            p.noWait = true;
        } else if (arg == "BOTH") {
            p.method = Method::Off;
        } else if (arg == "BLANK") {
            p.method = Method::Blank;
        } else if (arg == "OFF") {
            p.action = Action::Off;
        } else if (arg == "ON") {
            p.action = Action::On;
        } else if (arg == "UNLOAD") {
            p.action = Action::Unload;
        } else {
            p.output += "\r\nunknown option: " + shown + "\a\r\n";
        }
    }
    if (p.helpAsked)
        p.action = Action::Help;
    return p;
}

// Where an upper installation gets its block: DOS (5803h link and 48h), or the XMS driver.
bool HasUpper(Machine m) { return m == Machine::DosUpper || m == Machine::XmsRaw || m == Machine::DosBox; }

Setup RandomSetup(std::mt19937& rng)
{
    Setup s;
    unsigned m = rng() % 32;
    s.machine = m == 0 ? Machine::Dos2 : m == 1 ? Machine::NoVga : m < 13 ? Machine::Plain
              : m < 24 ? Machine::DosUpper : m < 28 ? Machine::XmsRaw : Machine::DosBox;
    if (s.machine != Machine::Dos2 && s.machine != Machine::NoVga && rng() % 3 == 0) {
        s.copy = true;
        s.copyHigh = HasUpper(s.machine) && rng() % 2;
        s.copyActive = rng() % 3 != 0;
    }
    s.loadHigh = s.machine == Machine::DosUpper && !s.copy && rng() % 4 == 0;
    unsigned out = rng() % 20;
    if (out < 3)
        s.console = true;
    else if (out == 3)   // often just past the first 128-byte buffer, where the banner ends
        s.diskSpace = size_t(rng() % 2 ? rng() % 400 : 128 + rng() % 64);
    else if (out == 4)
        s.writeError = uint8_t("\x05\x06\x1D\x53"[rng() % 4]);
    s.breakAtWait = !s.diskSpace && !s.writeError && rng() % 8 == 0;
    s.staleTemplate = (s.machine == Machine::DosUpper || s.machine == Machine::DosBox) && rng() % 4 == 0;
    if (s.machine != Machine::Dos2 && rng() % 4 == 0)
        for (unsigned n = 1 + rng() % 3; n; --n)
            s.mouseAt.push_back(rng() % 400000);
    std::sort(s.mouseAt.begin(), s.mouseAt.end());
    s.lockChanged = s.machine != Machine::Dos2 && rng() % 6 == 0;
    return s;
}

Profile MachineProfile(Machine m)
{
    switch (m) {
    case Machine::Plain: return lunivar::PlainPc();
    case Machine::DosUpper: return lunivar::DosUmbPc();
    case Machine::XmsRaw: return lunivar::XmsRawPc({{0xD000, 0x40}, {0xE000, 0x100}});
    case Machine::DosBox: return lunivar::DosBoxPc();
    case Machine::Dos2: return Profile::Dos211();
    case Machine::NoVga: {   // a VGA with a monochrome display is no VGA here
        Profile p = lunivar::PlainPc();
        p.activeDisplay = 0x07;
        p.alternateDisplay = 0x00;
        return p;
    }
    }
    return Profile();
}

Case RandomCase(std::mt19937& rng, uint64_t index)
{
    Case c;
    c.index = index;
    c.tail = RandomTail(rng);
    c.setup = RandomSetup(rng);
    return c;
}

std::string Printable(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Where two texts part, for a failure message.
std::string Difference(const std::string& actual, const std::string& expected)
{
    size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
        ++i;
    size_t from = i > 60 ? i - 60 : 0;
    return "\n  got      ..." + Printable(actual.substr(from, 160)) + "\n  expected ..." +
           Printable(expected.substr(from, 160));
}

struct Crtc {
    uint8_t r07, r10, r11, r17;
    bool operator==(const Crtc& o) const
    {
        return r07 == o.r07 && r10 == o.r10 && r11 == o.r11 && r17 == o.r17;
    }
};

Crtc ReadCrtc(const Pc& pc)
{
    return Crtc{pc.Crtc(0x07), pc.Crtc(0x10), pc.Crtc(0x11), pc.Crtc(0x17)};
}

// Matches output against an expectation in which each "????" stands for four hexadecimal
// digits and each "{LINE}" for one line of any text; with `prefix`, output that stops anywhere
// inside the expectation matches too (a full disk cuts it).
bool Matches(const std::string& actual, const std::string& expected, bool prefix = false)
{
    size_t a = 0, e = 0;
    while (e < expected.size()) {
        if (a == actual.size())
            return prefix;
        if (expected.compare(e, 4, "????") == 0) {
            for (int k = 0; k < 4; ++k, ++a, ++e) {
                if (a == actual.size())
                    return prefix;
                if (!std::isxdigit(uint8_t(actual[a])) || std::islower(uint8_t(actual[a])))
                    return false;
            }
            continue;
        }
        if (expected.compare(e, 6, "{LINE}") == 0) {
            size_t first = a;
            while (a < actual.size() && actual[a] != '\r' && actual[a] != '\n')
                ++a;
            if (a == first && a < actual.size())
                return false;
            e += 6;
            continue;
        }
        if (actual[a] != expected[e])
            return false;
        ++a;
        ++e;
    }
    return a == actual.size();
}

// The shell's screen, every line that scrolled off included, trailing blanks cut, empty lines
// at the bottom left out.
std::vector<std::string> ScreenLines(const Pc& pc)
{
    std::vector<std::string> lines = pc.ScrolledOff(0);
    std::string text = pc.ScreenText();
    for (size_t start = 0; start <= text.size();) {
        size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (std::string& l : lines)
        l.erase(l.find_last_not_of(' ') + 1);
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// What output bytes leave on the screen: BEL sounds, a lone CR goes back to the start of the
// line and the next text overwrites it (the help's prompt is cleared so), CR LF ends the line.
std::string AsScreen(const std::string& output, int& bells)
{
    std::vector<std::string> lines(1);
    bells = 0;
    for (size_t i = 0; i < output.size(); ++i) {
        char c = output[i];
        if (c == '\a')
            ++bells;
        else if (c == '\r' && i + 1 < output.size() && output[i + 1] == '\n')
            lines.emplace_back(), ++i;
        else if (c == '\r')
            lines.back().clear();
        else
            lines.back() += c;
    }
    for (std::string& l : lines)
        l.erase(l.find_last_not_of(' ') + 1);
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

}  // namespace

std::string Describe(const Case& c)
{
    static const char* const Names[] = {"a plain PC", "MS-DOS 6.22 with upper memory",
                                        "a PC with raw XMS upper memory", "a DOSBox-like PC", "DOS 2.11",
                                        "a PC without VGA"};
    std::string d = "case " + std::to_string(c.index) + " tail \"" + Printable(c.tail) + "\" on " +
                    Names[int(c.setup.machine)];
    if (c.setup.copy)
        d += std::string(c.setup.copyActive ? (c.setup.copyHigh ? ", an " : ", a ") : ", a de-activated ") +
             (c.setup.copyHigh ? "upper" : "low") + " copy installed";
    if (c.setup.console)
        d += ", output on the screen";
    if (c.setup.breakAtWait)
        d += ", Ctrl-Break at a wait";
    if (c.setup.loadHigh)
        d += ", loaded high";
    if (c.setup.staleTemplate)
        d += ", after LH LUNIVAR off";
    if (c.setup.diskSpace)
        d += ", " + std::to_string(*c.setup.diskSpace) + " bytes of disk";
    if (c.setup.writeError)
        d += ", writes fail with " + std::to_string(*c.setup.writeError);
    if (c.setup.lockChanged)
        d += ", Num Lock changed by a program";
    if (!c.setup.mouseAt.empty()) {
        d += ", a mouse driver, packets at";
        for (uint64_t at : c.setup.mouseAt)
            d += " " + std::to_string(at);
    }
    return d;
}

// Runs one case on a fresh machine; returns what went wrong, empty when it behaved.
std::vector<std::string> RunCase(const Case& c)
{
    std::vector<std::string> faults;
    auto fault = [&](const std::string& what) { faults.push_back(what); };

    Profile profile = MachineProfile(c.setup.machine);
    profile.loadHigh = c.setup.loadHigh;
    profile.instructionBudget = 20'000'000;
    Pc pc(profile);
    pc.ExpectFailures(true);

    const bool mouse = !c.setup.mouseAt.empty();
    if (mouse) {
        pcsim::RunOptions driver;
        driver.program = lunivar::TestProgram("MOUSEDRV.COM");
        driver.loadHigh = false;
        if (!pc.Run("", driver).stayedResident) {
            fault("the mouse driver did not install");
            return faults;
        }
    }

    // A template left in upper memory is no copy: every prediction stays as without it.
    if (c.setup.staleTemplate) {
        pcsim::RunOptions high;
        high.redirect = true;
        high.loadHigh = true;
        pcsim::RunResult stale = pc.Run("off", high);
        if (stale.exitCode != 2 || stale.psp < 0xA000) {
            fault("LH LUNIVAR off did not run high and find nothing: " + stale.failure);
            return faults;
        }
    }

    // The copy that a control run or a second installation finds.
    lunivar::Copy copy;
    if (c.setup.copy) {
        pcsim::RunOptions quiet;
        quiet.redirect = true;
        copy.keyboardBefore = pc.Vector(0x09);
        copy.timerBefore = pc.Vector(0x1C);
        copy.mouseBefore = pc.Vector(0x74);
        copy.chainBefore = pc.McbChain();
        copy.run = pc.Run(c.setup.copyHigh ? "t10 umb" : "t10", quiet);
        FarPtr k = pc.Vector(0x09);
        if (copy.run.exitCode != 0 || k.offset != Image::KeyboardHandler) {
            fault("the copy was not installed: " + copy.run.failure);
            return faults;
        }
        copy.block = uint16_t(k.segment - HeaderParagraphs);
        if (!c.setup.copyActive)
            pc.PokeByte(copy.imageSegment(), Image::Active, 0);
    }
    const uint16_t image = copy.imageSegment();

    const Parsed p = Parse(c.tail);
    const Machine machine = c.setup.machine;
    const bool dos2 = machine == Machine::Dos2;
    const bool upper = p.wantUmb && HasUpper(machine) && !c.setup.copy && !c.setup.loadHigh;
    const bool rawBlock = upper && machine == Machine::XmsRaw;   // no control block in front
    const bool acts = !dos2 && !p.runtimeError;   // the parse chose an action and it runs
    const bool noVga = acts && (p.action == Action::Install || p.action == Action::Now) && machine == Machine::NoVga;
    const bool installs = acts && p.action == Action::Install && !c.setup.copy && !noVga;

    // What the run must print after the banner, and how it must end.
    std::string expected = dos2 ? "" : p.output;
    int exitCode = dos2 ? 255 : 0;
    int waits = 0;
    if (dos2) {
    } else if (p.runtimeError) {
        expected += "Runtime error " + std::to_string(p.runtimeError) + " at 0000:????\r\n";
        exitCode = p.runtimeError;
    } else {
        std::string found = "Program found in memory segment " + lunivar::Hex(copy.block) + "\r\n";
        switch (p.action) {
        case Action::Help:
            if (!p.anyArgument || p.helpAsked)
                expected += lunivar::Introduction;
            expected += lunivar::RedirectedHelp;
            waits = 1;
            if (!p.output.empty())   // the parse's error lines: nothing but the help was done
                exitCode = 4;
            break;
        case Action::Now:
            if (noVga) {
                expected += "\r\nSorry, this program requires a VGA graphics card\a\r\n";
                exitCode = 1;
                break;
            }
            waits = p.noWait ? 0 : 1;
            break;
        case Action::Install:
            expected += "\r\n";
            if (noVga) {
                expected += "Sorry, this program requires a VGA graphics card\a\r\n";
                exitCode = 1;
                break;
            }
            if (c.setup.loadHigh)
                expected += "Note: Lunivar should not be loaded high! You should let it\r\n"
                            "load itself into an upper memory block (UMB) with the 'umb' option\r\n\r\n\a";
            else if (!c.setup.copy && p.wantUmb && machine == Machine::Plain) {
                expected += "No Upper Memory Blocks available, will install low.\a\r\n";
                if (p.debug)
                    expected += "DEBUG: XMS-MANAGER NOT INSTALLED (INT 2F4300)\r\n";
                expected += "\r\n";
            }
            expected += "Power Saving will be activated after " +
                        std::to_string(p.seconds ? p.timeoutSeconds : p.timeoutSeconds / 60) +
                        (p.seconds ? " seconds" : " minutes") + " with no keypress\r\n";
            if (p.timeoutSeconds < 300)
                expected += "Warning: this time is way to short for normal use!\a\r\n";
            if (c.setup.copy)
                expected += found + "settings of the memory resident copy changed\r\n";
            else if (upper)
                expected += std::string("Installing Lunivar in Upper Memory Block (") +
                            (machine == Machine::DosUpper ? "DOS" : "XMS") + " Segment ????, 512 Bytes)\r\n";
            else
                expected += "Installing Lunivar resident in memory using 512 Bytes\r\n";
            break;
        case Action::Off:
            if (!c.setup.copy) {
                expected += lunivar::NotInstalled;
                exitCode = 2;
            } else {
                expected += found + (c.setup.copyActive ? "memory resident copy de-activated\r\n"
                                                        : "Mode not changed, program is already inactive\r\n");
            }
            break;
        case Action::On:
            if (!c.setup.copy) {
                expected += lunivar::NotInstalled;
                exitCode = 2;
            } else {
                expected += found + (c.setup.copyActive ? "Mode not changed, program is already active\r\n"
                                                        : "memory resident copy activated\r\n");
            }
            break;
        case Action::Unload:
            if (!c.setup.copy) {
                expected += "Unload not possible because Programm is not installed\r\n";
                exitCode = 2;
            } else {
                expected += found + "Program unloaded from memory\r\n";
            }
            break;
        }
    }

    // The machine before the run.
    const FarPtr keyboard = pc.Vector(0x09), timer = pc.Vector(0x1C), mouseVector = pc.Vector(0x74);
    const std::vector<lunivar::Region> regions = lunivar::Regions(pc.McbChain());
    const Crtc crtc = ReadCrtc(pc);
    const uint8_t speaker = pc.Port61() & 0x03;
    const int bellsBefore = pc.Bells();
    const std::vector<uint8_t> copyBefore =
        c.setup.copy ? pc.Read(image, 0, ImageSize) : std::vector<uint8_t>();

    // The break key at a wait ends the run there with 255 and ^C on the screen; the help has
    // written its first page and the prompt, `now` nothing of its own.
    const bool broken = waits && c.setup.breakAtWait;
    if (broken) {
        expected = p.output;
        if (p.action == Action::Help)
            expected += (p.anyArgument && !p.helpAsked ? "" : lunivar::Introduction) + lunivar::HelpPage1 +
                        lunivar::Prompt;
        exitCode = 255;
        pc.CtrlBreakOnWait();
    } else {
        for (int w = 0; w < waits; ++w)
            pc.KeyOnWait(lunivar::EnterKey);
    }
    const std::string breakLine = broken ? "^C\r\n" : "";
    pcsim::RunOptions options;
    options.redirect = !c.setup.console;
    options.diskSpace = c.setup.diskSpace;
    options.writeError = c.setup.writeError;
    std::vector<uint8_t> raw = {uint8_t(c.tail.size())};
    raw.insert(raw.end(), c.tail.begin(), c.tail.end());
    if (raw.size() < 128)
        raw.push_back(0x0D);
    options.rawTail = raw;
    if (c.setup.lockChanged)
        pc.PokeByte(0x40, 0x17, uint8_t(pc.PeekByte(0x40, 0x17) ^ 0x20));
    for (uint64_t at : c.setup.mouseAt) {
        std::vector<uint8_t> packet = pcsim::MouseBytes(int(at % 7) - 3, 0, uint8_t(at % 3 == 0));
        bool emulator = profile.mouse == pcsim::MouseRoute::Emulator;
        for (size_t i = 0; i < (emulator ? 1 : packet.size()); ++i)
            options.inject.push_back(pcsim::Injection{pcsim::Event::Mouse, at + 30 * i, std::nullopt,
                                                      emulator ? uint8_t(int(at % 7) - 3) : packet[i]});
    }
    const pcsim::RunResult r = pc.Run("", options);
    if (!r.failure.empty()) {
        fault("the run failed: " + r.failure);
        return faults;
    }

    // The output, and how the run ended. A write that fails ends the run with DOS's error code,
    // a full disk with 101 after as much as fits; either way the line goes to the screen.
    const std::string full = BannerPattern + expected;
    bool outputFailed = false;
    if (dos2) {
        if (!r.output.empty())
            fault("output on DOS 2: " + Printable(r.output));
        std::string screen = pc.ScreenText();
        if (screen != "This program needs DOS version 3.0 or higher\n(you are using version 2.11)")
            fault("the screen on DOS 2: " + Printable(screen));
        if (pc.Bells() - bellsBefore != 1)
            fault("no bell on DOS 2");
        if (r.exitCode != exitCode)
            fault("exit code " + std::to_string(r.exitCode) + " on DOS 2");
    } else if (c.setup.writeError) {
        outputFailed = true;
        exitCode = *c.setup.writeError;
        if (!r.output.empty())
            fault("a failing output received " + Printable(r.output));
    } else if (c.setup.diskSpace && r.exitCode == 101 && exitCode != 101) {
        outputFailed = true;
        exitCode = 101;
        if (r.output.size() != *c.setup.diskSpace || !Matches(r.output, full, true) ||
            Matches(r.output, full))
            fault("a full disk ended the run, but the file holds " + Printable(r.output) +
                  "\nexpected a cut of\n  " + Printable(full));
    } else if (c.setup.console) {
        std::vector<std::string> lines = ScreenLines(pc);
        std::string screen;
        for (const std::string& l : lines)
            screen += l + "\r\n";
        int bells = 0;
        std::string want = AsScreen(full + breakLine, bells);
        std::string rest;
        if (!lunivar::AfterBanner(screen, rest) || !Matches(rest, AsScreen(expected + breakLine, bells)))
            fault("the screen" + Difference(screen, want));
        if (pc.Bells() - bellsBefore != bells)
            fault(std::to_string(pc.Bells() - bellsBefore) + " bells, expected " + std::to_string(bells));
    } else {
        std::string rest;
        if (!lunivar::AfterBanner(r.output, rest) || !Matches(rest, expected))
            fault("the output after the banner" + Difference(rest, expected));
        if (c.setup.diskSpace && r.output.size() > *c.setup.diskSpace)
            fault("more output than the disk holds");
        // The help's prompt stands on the screen too while it waits; the key clears it again.
        const std::string screen = !broken ? "" : p.action == Action::Help ? lunivar::Prompt + "^C" : "^C";
        if (pc.ScreenText() != screen)
            fault("on the screen: " + Printable(pc.ScreenText()));
    }
    if (outputFailed) {
        std::string line = "Runtime error " + std::to_string(exitCode) + " at 0000:";
        if (pc.ScreenText().find(line) == std::string::npos)
            fault("no \"" + line + "\" on the screen: " + Printable(pc.ScreenText()));
    }
    if (!dos2 && r.exitCode != exitCode)
        fault("exit code " + std::to_string(r.exitCode) + ", expected " + std::to_string(exitCode));
    if (r.stayedResident != (installs && !upper && !outputFailed))
        fault(std::string("the run ") + (r.stayedResident ? "stayed" : "did not stay") + " resident");
    if (pc.PendingWaitEvents() != 0 && !outputFailed)
        fault("the run did not wait for a key");

    // Vectors, memory and the copy: as before, or as the action leaves them. A run whose output
    // failed may have ended before its action or after it, never in between.
    const FarPtr keyboardAfter = pc.Vector(0x09), timerAfter = pc.Vector(0x1C), mouseAfter = pc.Vector(0x74);
    const std::vector<lunivar::Region> regionsAfter = lunivar::Regions(pc.McbChain());
    std::vector<uint8_t> copyAfter = c.setup.copy ? pc.Read(image, 0, ImageSize) : std::vector<uint8_t>();
    // The key that ends a wait goes through the copy's keyboard handler, which counts it and
    // notes its last byte.
    if (c.setup.copy && waits) {
        copyAfter[Image::KeyActivity] = copyBefore[Image::KeyActivity];
        copyAfter[Image::LastKeyByte] = copyBefore[Image::LastKeyByte];
    }
    // A mouse event is activity the copy may count; it changes nothing else.
    if (c.setup.copy && mouse)
        copyAfter[Image::KeyActivity] = copyBefore[Image::KeyActivity];
    // A run that waited for a key called INT 16h: the LEDs came in step, by polling.
    if (c.setup.lockChanged && waits && !broken && !outputFailed && profile.polledKeyboardCommands &&
        pc.KeyboardCommands() != std::vector<uint8_t>{0xED, 0x02})
        fault("the run waited for a key, but the BIOS did not bring the LEDs in step");
    if (mouse && pc.DriverCalls() != pc.MousePackets().size())
        fault("the mouse driver got " + std::to_string(pc.DriverCalls()) + " of " +
              std::to_string(pc.MousePackets().size()) + " packets");
    std::set<uint32_t> allowed;   // what the run's own code may write outside its memory
    auto allow = [&](uint16_t from, uint16_t to) {
        for (uint16_t o = from; o < to; ++o)
            allowed.insert(lunivar::Linear(image, o));
    };
    std::vector<std::string> unchanged;
    if (!(keyboardAfter == keyboard) || !(timerAfter == timer))
        unchanged.push_back("the vectors changed");
    if (regionsAfter != regions)
        unchanged.push_back("the memory chain changed");
    if (copyAfter != copyBefore)
        unchanged.push_back("the copy changed");

    std::vector<std::string> done;   // what the action must leave, where it changes anything
    bool changes = false;
    if (installs) {
        changes = true;
        if (keyboardAfter.offset != Image::KeyboardHandler || timerAfter.offset != Image::TimerHandler ||
            keyboardAfter.segment != timerAfter.segment) {
            done.push_back("the vectors do not lead into one new copy");
        } else {
            uint16_t block = uint16_t(keyboardAfter.segment - HeaderParagraphs);
            // The chain must be the one before with exactly the copy's block taken from it.
            std::vector<pcsim::McbInfo> freed;
            bool seen = false;
            for (const lunivar::Region& reg : regionsAfter) {
                bool own = reg.segment == block - 1;
                seen |= own && reg.owner == block && reg.size == BlockParagraphs &&
                        reg.name == (upper ? "Lunivar" : "LUNIVAR");
                freed.push_back(pcsim::McbInfo{reg.segment, 'M', own ? uint16_t(0) : reg.owner, reg.size,
                                               own ? "" : reg.name});
            }
            if (rawBlock ? regionsAfter != regions : !seen || lunivar::Regions(freed) != regions)
                done.push_back("the memory chain is not the one before with the copy's block");
            std::map<uint16_t, uint16_t> held = lunivar::XmsHeld(pc.XmsCalls());
            if (machine != Machine::DosBox &&
                held != (rawBlock ? std::map<uint16_t, uint16_t>{{block, BlockParagraphs}} : std::map<uint16_t, uint16_t>{}))
                done.push_back("the XMS driver does not hold exactly the copy's block");
            if ((upper || c.setup.loadHigh) != (block >= 0xA000))
                done.push_back("the copy went to " + lunivar::Hex(block));
            lunivar::Settings s;
            s.timeoutTicks = p.ticks;
            s.hotkeyMask = p.Mask();
            s.noBeep = p.noBeep ? 1 : 0;
            std::vector<uint8_t> made = pc.Read(keyboardAfter.segment, 0, ImageSize);
            if (mouse)
                made[Image::KeyActivity] = 0;
            if (made != lunivar::ExpectedImage(s, keyboard, timer, mouseVector))
                done.push_back("the new copy is not the template with the settings and the vectors");
            if (upper) {
                if (!rawBlock)
                    for (uint32_t a : lunivar::ControlBlockFields(block))
                        allowed.insert(a);
                if (!c.setup.console && !outputFailed &&
                    r.output.find(" Segment " + lunivar::Hex(block) + ",") == std::string::npos)
                    done.push_back("the upper line does not name the copy's block");
            }
        }
    } else if (acts && c.setup.copy) {
        std::vector<uint8_t> want = copyBefore;
        bool active = c.setup.copyActive;
        switch (p.action) {
        case Action::Install:   // the copy takes the settings and starts afresh
            changes = true;
            allow(0, Image::SavedSpeakerPort);
            lunivar::PutWord(want, Image::HotkeyMask, p.Mask());
            lunivar::PutWord(want, Image::TimeoutTicks, p.ticks);
            want[Image::NoBeep] = p.noBeep ? 1 : 0;
            want[Image::Active] = 1;
            break;
        case Action::Off:
        case Action::On:
            changes = (p.action == Action::Off) == active;
            allow(Image::Active, Image::Active + 1);
            want[Image::Active] = p.action == Action::On;
            break;
        case Action::Now:
            if (!active)
                break;
            changes = true;
            if (p.noWait) {   // the display left to the copy, as after its hotkey
                allow(Image::IdleTicks, Image::KeyActivity + 1);
                allow(Image::HotkeyHold, Image::HotkeyHold + 1);
                lunivar::PutWord(want, Image::IdleTicks, uint16_t(want[Image::TimeoutTicks] | want[Image::TimeoutTicks + 1] << 8));
                want[Image::KeyActivity] = 0;
                want[Image::HotkeyHold] = 5;
            } else {   // held inactive for the wait, then running with a fresh count
                allow(Image::Active, Image::SavedSpeakerPort);
                lunivar::PutWord(want, Image::IdleTicks, 0);
                lunivar::PutWord(want, Image::DisplayOffMark, 0);
                want[Image::WarningPhase] = 0;
            }
            break;
        case Action::Unload:
            changes = true;
            allow(Image::Active, Image::Active + 1);
            allow(Image::FieldsEnd, Image::FieldsEnd + MatchThreshold);
            if (!(keyboardAfter == copy.keyboardBefore) || !(timerAfter == copy.timerBefore) ||
                !(mouseAfter == copy.mouseBefore))
                done.push_back("the unload did not give the vectors back");
            if (regionsAfter != lunivar::Regions(copy.chainBefore))
                done.push_back("the unload did not give the copy's memory back");
            break;
        case Action::Help:
            break;
        }
        if (p.action != Action::Unload) {
            if (!(keyboardAfter == keyboard) || !(timerAfter == timer))
                done.push_back("the vectors changed");
            if (regionsAfter != regions)
                done.push_back("the memory chain changed");
            if (copyAfter != want)
                done.push_back("the copy is not as the run must leave it");
        }
    }
    // An upper installation whose output failed gives its block back, but has named it or made it
    // its own owner on the way; those fields of the upper blocks are its to write.
    if (upper && outputFailed)
        for (const pcsim::McbInfo& m : pc.McbChain())
            if (m.segment >= 0xA000)
                for (uint32_t a : lunivar::ControlBlockFields(uint16_t(m.segment + 1)))
                    allowed.insert(a);
    const std::vector<std::string>& state = !changes ? unchanged
                                            : outputFailed && unchanged.empty() ? unchanged
                                                                                : done;
    faults.insert(faults.end(), state.begin(), state.end());
    std::string strays = lunivar::StraysOutside(lunivar::ProgramWrites(pc, copy), allowed);
    if (!strays.empty())
        fault("stray writes:" + strays);
    // The driver holds a block for a live copy only. (DOSBox's blocks are DOS blocks, which the
    // chain shows, and DOS may free them.)
    for (const auto& held : lunivar::XmsHeld(pc.XmsCalls()))
        if (machine != Machine::DosBox && pc.Vector(0x09).segment != held.first + HeaderParagraphs)
            fault("XMS block " + lunivar::Hex(held.first) + " is held and no copy uses it");

    // The display and the speaker: as they were, unless the run was asked to leave it dark.
    pcsim::Dpms dark = p.method == Method::Blank ? pcsim::Dpms::Blank
                       : p.method == Method::Off ? pcsim::Dpms::Off
                                                 : pcsim::Dpms::Suspend;
    // With an active copy the display is the copy's to switch off, at its next tick.
    bool mayStayDark = acts && p.action == Action::Now && p.noWait && !noVga && !(c.setup.copy && c.setup.copyActive);
    bool isDark = mayStayDark && pc.Monitor() == dark;
    bool isOn = pc.Monitor() == pcsim::Dpms::On && ReadCrtc(pc) == crtc;
    if (mayStayDark && !outputFailed ? !isDark : !(isDark || isOn))
        fault("the display is in state " + std::to_string(int(pc.Monitor())) + " after the run");
    if ((pc.Port61() & 0x03) != speaker)
        fault("the speaker bits of port 61h changed");
    return faults;
}

// Case n of a seed comes from its own generator, so any one case can be run again alone.
Case CaseOf(uint32_t seed, uint64_t n)
{
    std::seed_seq s{seed, uint32_t(n), uint32_t(n >> 32)};
    std::mt19937 rng(s);
    return RandomCase(rng, n);
}

std::string Report(const Case& c, const std::vector<std::string>& faults)
{
    std::string text = Describe(c) + ":";
    for (const std::string& f : faults)
        text += "\n    " + f;
    return text;
}

}  // namespace fuzz
