// Random command tails through the real LUNIVAR.EXE, each run checked: no hang, a documented
// exit code, an output made only of the banner and the program's own texts (with numbers and
// what the user typed), no stray write, and memory and vectors as before unless the run
// installed or controlled a copy.
#pragma once

#include "hostile.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fuzz {

using namespace hostile;

// Command tails biased towards what the parser reads: keywords in any case, times with signs,
// dots and exponents, hotkey letters, long words, and any byte at all.
inline std::vector<uint8_t> RandomTail(std::mt19937& rng)
{
    static const char* const words[] = {"umb", "debug", "nobeep", "now", "nowait", "both", "blank", "off",
                                        "on", "unload", "UMB", "NoBeep", "NOW", "Unload"};
    auto pick = [&](size_t n) { return size_t(rng() % n); };
    size_t length = pick(128);
    std::vector<uint8_t> tail;
    while (tail.size() < length) {
        std::string token;
        switch (pick(8)) {
        case 0: case 1: {
            token = words[pick(sizeof words / sizeof *words)];
            for (char& c : token)
                if (pick(3) == 0)
                    c = char(std::toupper(uint8_t(c)));
            break;
        }
        case 2: case 3: {
            token = pick(2) ? "t" : "T";
            if (pick(4) == 0)
                token += "+-"[pick(2)];
            int digits = int(pick(12));
            for (int i = 0; i < digits; ++i)
                token += char('0' + pick(10));
            if (pick(3) == 0) {
                token += '.';
                token += char('0' + pick(10));
            }
            if (pick(4) == 0) {
                token += "eE"[pick(2)];
                if (pick(2))
                    token += "+-"[pick(2)];
                token += std::to_string(pick(50));
            }
            if (pick(2))
                token += "sS"[pick(2)];
            break;
        }
        case 4: {
            token = "k";
            for (size_t i = 0, n = pick(4); i < n; ++i)
                token += "aclrACLRxz"[pick(10)];
            break;
        }
        case 5:
            for (size_t i = 0, n = 11 + pick(20); i < n; ++i)
                token += char('a' + pick(26));
            break;
        default:
            for (size_t i = 0, n = 1 + pick(4); i < n; ++i)
                token += char(pick(256));
            break;
        }
        for (char c : token)
            tail.push_back(uint8_t(c));
        tail.push_back(pick(5) ? ' ' : '\t');
    }
    tail.resize(length);
    return tail;
}

// PSP bytes from 80h: length, the tail, and the CR where there is room for it.
inline std::vector<uint8_t> PspTail(const std::vector<uint8_t>& tail)
{
    std::vector<uint8_t> psp = {uint8_t(tail.size())};
    psp.insert(psp.end(), tail.begin(), tail.end());
    if (psp.size() < 128)
        psp.push_back(0x0D);
    return psp;
}

inline uint8_t Upper(uint8_t c)
{
    if (c >= 'a' && c <= 'z')
        return uint8_t(c - 32);
    switch (c) {
    case 0x84: return 0x8E;
    case 0x94: return 0x99;
    case 0x81: return 0x9A;
    default: return c;
    }
}

// The printable runs of three or more characters in the executable, longest first.
inline const std::vector<std::string>& ProgramTexts()
{
    static std::vector<std::string> texts = [] {
        std::ifstream in(LUNIVAR_EXE, std::ios::binary);
        std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::set<std::string> found;
        std::string run;
        for (char c : file + '\0') {
            if (uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F) {
                run += c;
                continue;
            }
            if (run.size() >= 3)
                found.insert(run);
            run.clear();
        }
        std::vector<std::string> out(found.begin(), found.end());
        std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        return out;
    }();
    return texts;
}

// Where the output holds something that is neither the program's text, a number, a line end,
// BEL, nor a character of what the user typed: the offset, or npos. The program's texts are
// taken out first, longest first; what remains must be accounted for one character at a time.
inline size_t ForeignText(const std::string& output, const std::vector<uint8_t>& tail)
{
    std::set<uint8_t> typed;
    for (uint8_t c : tail)
        typed.insert(Upper(c));
    std::string rest = output;
    std::vector<bool> program(rest.size(), false);
    for (const std::string& t : ProgramTexts())
        for (size_t at = rest.find(t); at != std::string::npos; at = rest.find(t, at + 1)) {
            bool fresh = true;
            for (size_t k = 0; k < t.size() && fresh; ++k)
                fresh = !program[at + k];
            if (fresh)
                for (size_t k = 0; k < t.size(); ++k)
                    program[at + k] = true;
        }
    for (size_t i = 0; i < rest.size(); ++i) {
        uint8_t c = uint8_t(rest[i]);
        if (program[i] || (c && std::strchr("\r\n\a :", c)) || std::isxdigit(c) || typed.count(Upper(c)))
            continue;
        return i;
    }
    return std::string::npos;
}

inline std::string Printable(const std::vector<uint8_t>& bytes)
{
    std::string s;
    for (uint8_t b : bytes) {
        char t[8];
        if (b >= 0x20 && b < 0x7F && b != '\\')
            s += char(b);
        else
            std::snprintf(t, sizeof t, "\\x%02X", b), s += t;
    }
    return s;
}

// One case on a fresh PC without upper memory; keys are waiting for the help pages and `now`.
inline std::vector<std::string> FuzzOne(const std::vector<uint8_t>& tail, const std::vector<uint8_t>& image)
{
    Pc pc(PlainPc());
    pc.ExpectFailures(true);
    for (int i = 0; i < 3; ++i)
        pc.KeyOnWait({0x1C, 0x9C});
    State before = Capture(pc);
    RunOptions o = Redirected();
    o.rawTail = PspTail(tail);
    RunResult r = pc.Run("", o);
    std::vector<std::string> v;
    if (!r.failure.empty())
        v.push_back("the run failed: " + r.failure);
    else if (!DocumentedExit(r.exitCode))
        v.push_back("exit code " + std::to_string(r.exitCode));
    std::string rest;
    if (!lunivar::AfterBanner(r.output, rest))
        v.push_back("no banner");
    else if (size_t at = ForeignText(rest, tail); at != std::string::npos)
        v.push_back("text the program does not have at " + std::to_string(at) + ": " +
                    Printable(std::vector<uint8_t>(rest.begin() + long(at), rest.begin() + long(std::min(rest.size(), at + 20)))));
    State after = Capture(pc);
    bool installed = rest.find("Installing Lunivar") != std::string::npos;
    if (installed) {
        if (!LiveCopy(pc, after, image))
            v.push_back("installed, but the vectors lead to no live copy");
    } else if (!(after == before)) {
        v.push_back("memory or vectors changed by a run that installed nothing");
    }
    if (!pc.StrayWrites().empty())
        v.push_back("stray write at " + Hex5(pc.StrayWrites()[0].address));
    if ((pc.Port61() & 3) == 3)
        v.push_back("the speaker is on");
    for (std::string& s : v)
        s = "tail \"" + Printable(tail) + "\": " + s;
    return v;
}

}  // namespace fuzz
