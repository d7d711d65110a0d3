// The user's guide, doc/LUNIVAR.TXT, says what the real LUNIVAR.EXE does: every command line it
// shows is run here on the simulated PC, and the screen must read as the guide says.
//
// An example in the guide is a block indented by four blanks whose first line is a command at
// the C:\> prompt; the lines under each command are the screen it leaves, with the banner (the
// empty line, the product line and the notice) left out unless the example shows it. The table
// below says on which machine each example runs and what happens around its commands; examples
// that start with the same command take the rows of that command in the guide's order.
#include "pictures/pictures.h"
#include "pcsim/tests/testprogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

using namespace pcsim;
using namespace pictures;

namespace lunivar {
namespace {

struct Command {
    std::string line;                     // as typed, after the prompt
    std::string tail;                     // the arguments LUNIVAR gets
    bool loadHigh = false;                // typed as LH LUNIVAR ...
    std::vector<std::string> screen;      // what the guide says the screen shows
};

struct Example {
    int lineNumber = 0;
    std::vector<Command> commands;
};

struct GuideText {
    std::string bytes;
    std::vector<std::string> lines;       // CR LF taken off
    std::vector<Example> examples;
    std::vector<std::pair<int, std::string>> otherCommands;  // command lines outside examples
};

// "LUNIVAR t15", "LH LUNIVAR t15 umb", "C:\UTIL\LUNIVAR.EXE t15 umb": a line that runs LUNIVAR.
const std::regex CommandLine(R"(^(?:C:\\>)?((?:LH |LOADHIGH )?)(?:[A-Z]:\\(?:[A-Z0-9_]+\\)*)?LUNIVAR(?:\.EXE)?(?: (.*))?$)");

GuideText ReadGuide()
{
    GuideText g;
    std::ifstream in(std::string(LUNIVAR_DOC) + "/LUNIVAR.TXT", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    g.bytes = s.str();
    std::string line;
    for (char c : g.bytes) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            g.lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    for (size_t i = 0; i < g.lines.size(); ++i) {
        const std::string& l = g.lines[i];
        bool indented = l.compare(0, 4, "    ") == 0;
        if (indented && l.compare(4, 4, "C:\\>") == 0) {
            Example e;
            e.lineNumber = int(i + 1);
            for (; i < g.lines.size() && (g.lines[i].empty() || g.lines[i].compare(0, 4, "    ") == 0); ++i) {
                std::string body = g.lines[i].empty() ? "" : g.lines[i].substr(4);
                std::smatch m;
                if (body.compare(0, 4, "C:\\>") == 0) {
                    Command c;
                    c.line = body.substr(4);
                    if (std::regex_match(body, m, CommandLine)) {
                        c.loadHigh = m[1].length() > 0;
                        c.tail = m[2];
                    } else {
                        c.tail = "\x01not a LUNIVAR command";
                    }
                    e.commands.push_back(c);
                } else {
                    e.commands.back().screen.push_back(body);
                }
            }
            --i;
            for (Command& c : e.commands)
                while (!c.screen.empty() && c.screen.back().empty())
                    c.screen.pop_back();
            g.examples.push_back(e);
        } else if (indented) {
            std::string body = l.substr(l.find_first_not_of(' '));
            if (std::regex_match(body, CommandLine))
                g.otherCommands.push_back({int(i + 1), body});
        }
    }
    return g;
}

Profile Machine(Profile p, const std::function<void(Profile&)>& change)
{
    change(p);
    return p;
}

Profile NoVga()
{
    Profile p;
    p.dccSupported = false;  // an EGA or older answers nothing to the display combination call
    return p;
}

// A program loaded after the copy that hooks the keyboard and timer interrupts itself.
void LoadForeignTsr(Pc& pc)
{
    RunOptions o;
    o.program = testprogs::Program("TSR.COM");
    pc.Run("", o);
}

void Idle(Pc& pc, int ticks) { pc.Tick(ticks); }

// The BIOS keyboard buffer's characters, taken out of it.
std::string TakeTypedKeys(Pc& pc)
{
    std::string typed;
    uint16_t head = pc.PeekWord(0x40, 0x1A);
    uint16_t tail = pc.PeekWord(0x40, 0x1C);
    for (; head != tail; head = head + 2 >= 0x3E ? 0x1E : head + 2)
        typed += char(pc.PeekByte(0x40, head));
    pc.PokeWord(0x40, 0x1A, tail);
    return typed;
}

// A line typed key by key on a US keyboard, each key let go after `holdMs`, the next pressed
// `holdMs` later: what the shell would read, through whatever the copy passes on.
void TypeOnKeyboard(Pc& pc, const std::string& line, uint64_t holdMs)
{
    static const std::string layout =
        std::string("\0\x1b" "1234567890-=" "\b\t" "qwertyuiop[]" "\r\0" "asdfghjkl;'`" "\0\\" "zxcvbnm,./", 0x36);
    for (char c : line) {
        uint8_t scan = uint8_t(c == ' ' ? 0x39 : layout.find(char(std::tolower(static_cast<unsigned char>(c)))));
        pc.Key({scan});
        pc.Idle(holdMs);
        pc.Key({uint8_t(scan | 0x80)});
        pc.Idle(holdMs);
    }
}

// With a copy of a very short time installed, a command line typed while the display is dark:
// one key to wake it, then the line at a steady pace, as the guide tells; the shell must get it
// whole before it runs.
void TypedInTheDark(Pc& pc, const std::string& line)
{
    Idle(pc, 40);
    EXPECT_NE(pc.Monitor(), pcsim::Dpms::On) << "the copy did not switch off before " << line;
    TypeOnKeyboard(pc, " ", 150);
    EXPECT_EQ(TakeTypedKeys(pc), "") << "the key that wakes the display typed something";
    TypeOnKeyboard(pc, line + "\r", 150);
    std::string expected = line + "\r";
    std::transform(expected.begin(), expected.end(), expected.begin(), [](char c) { return char(std::tolower(c)); });
    EXPECT_EQ(TakeTypedKeys(pc), expected) << "typed in the dark";
}

struct Row {
    std::string firstCommand;             // names the example: its first command line
    Profile machine;
    // Runs before command n of the example (the first is 0).
    std::function<void(Pc&, size_t)> before;
    std::vector<int> exitCodes;           // of the commands, when the guide tells them
    bool typedInTheDark = false;          // the commands after the first: see TypedInTheDark
};

const std::vector<Row>& Table()
{
    static const std::vector<Row> rows = {
        // The quick start: the line it puts in AUTOEXEC.BAT has run at boot.
        {"LUNIVAR status", Profile::Dos622(), [](Pc& pc, size_t n) {
             if (n == 0)
                 pc.Run("t15 umb");
         }, {0}},
        {"LUNIVAR t15 umb", Profile::Jemm386Umb(), {}, {0}},
        {"LUNIVAR t15 umb", Profile::Dos622(), {}, {0}},
        {"LUNIVAR t15", Profile(), {}, {0}},
        {"LUNIVAR t3", Profile(), {}, {0}},
        {"LUNIVAR t15 umb", Profile::Jemm386NoUmb(), {}, {0}},
        {"LH LUNIVAR t15 umb", Machine(Profile::Dos622(), [](Profile& p) { p.loadHigh = true; }), {}, {0}},
        {"LUNIVAR t45", Profile(), {}, {0}},
        {"LUNIVAR t30s", Profile(), {}, {0}},
        {"LUNIVAR t10 umb", Profile(), {}, {0}},
        {"LUNIVAR t10 umb debug", Profile(), {}, {0}},
        {"LUNIVAR t15 nobep", Profile(), {}, {0}},
        {"LUNIVAR now", Profile(), {}, {0, 0, 0}},
        {"LUNIVAR now nowait", Profile(), {}, {0}},
        {"LUNIVAR t20 umb", Profile::Dos622(), {}, {0, 0, 0, 0, 0, 0, 2}},
        {"LUNIVAR t20 kcl umb", Profile::Dos622(), {}, {0, 0, 0, 2}},
        {"LUNIVAR off", Profile(), {}, {2, 2}},
        {"LUNIVAR t20", Profile(), {}, {0, 0}},
        {"LUNIVAR unload", Profile(), [](Pc& pc, size_t) {
             pc.Run("t15");
             LoadForeignTsr(pc);
         }, {3}},
        {"LUNIVAR t1e10", Profile(), {}, {207, 201}},
        {"LUNIVAR t2", NoVga(), {}, {1}},
        {"LUNIVAR t1s", Profile(), {}, {0, 0}, true},
    };
    return rows;
}

// Where in the guide's batch files a command line stands, and what it must end with there.
struct BatchLine {
    std::string line;
    Profile machine;
    int exitCode;
};

const std::vector<BatchLine>& BatchLines()
{
    static const std::vector<BatchLine> lines = {
        {"LUNIVAR t15 umb", Profile::Dos622(), 0},
        {"C:\\FDOS\\BIN\\LUNIVAR.EXE t15 umb", Profile::Jemm386Umb(), 0},
        {"C:\\LUNIVAR\\BIN\\LUNIVAR.EXE t15 umb", Profile::Dos622(), 0},
        {"C:\\UTIL\\LUNIVAR.EXE t15 umb", Profile::Dos622(), 0},
        {"LUNIVAR t15 umb", NoVga(), 1},
        {"LUNIVAR unload", Profile(), 2},
    };
    return lines;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

std::string Escaped(const std::string& text)
{
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), "\\$&");
}

// A segment depends on what else is in memory, on the simulated PC as on yours: where the
// guide shows one, any four hexadecimal digits do, as long as each segment of the guide stands
// for one segment of the run and the other way round, all through an example. Returns the
// guide's lines with the segments of the run put in.
std::vector<std::string> WithSegmentsOf(const std::vector<std::string>& actual, std::vector<std::string> guide,
                                        std::map<std::string, std::string>& segments)
{
    const std::regex segment("([Ss]egment )([0-9A-F]{4})");
    for (size_t i = 0; i < guide.size() && i < actual.size(); ++i) {
        std::string pattern;
        std::vector<std::string> shown;
        std::string rest = guide[i];
        for (std::smatch m; std::regex_search(rest, m, segment); rest = m.suffix()) {
            pattern += Escaped(m.prefix().str() + m[1].str());
            pattern += "([0-9A-F]{4})";
            shown.push_back(m[2]);
        }
        if (shown.empty())
            continue;
        pattern += Escaped(rest);
        std::smatch m;
        if (!std::regex_match(actual[i], m, std::regex(pattern)))
            continue;
        bool consistent = true;
        for (size_t k = 0; k < shown.size(); ++k) {
            // Both ways: "g" from the guide's value to the run's, "r" back.
            auto run = segments.emplace("g" + shown[k], m[k + 1].str()).first;
            auto guideValue = segments.emplace("r" + m[k + 1].str(), shown[k]).first;
            consistent &= run->second == m[k + 1].str() && guideValue->second == shown[k];
        }
        if (consistent)
            guide[i] = actual[i];
    }
    return guide;
}

// The row of each example: the rows of one first command belong to its examples in their order.
std::vector<const Row*> RowsOf(const std::vector<Example>& examples)
{
    std::vector<const Row*> rows;
    std::map<std::string, size_t> seen;
    for (const Example& e : examples) {
        const std::string& first = e.commands[0].line;
        size_t skip = seen[first]++;
        const Row* row = nullptr;
        for (const Row& r : Table()) {
            if (r.firstCommand == first && skip-- == 0) {
                row = &r;
                break;
            }
        }
        rows.push_back(row);
    }
    return rows;
}

bool ShowsBanner(const std::vector<std::string>& screen)
{
    return screen.size() >= 2 && screen[1].rfind("LUNIVAR, screen saver", 0) == 0;
}

}  // namespace

TEST(Guide, IsPlainDosTextOf78Columns)
{
    GuideText g = ReadGuide();
    ASSERT_FALSE(g.bytes.empty()) << "doc/LUNIVAR.TXT is missing";
    EXPECT_EQ(g.bytes.substr(g.bytes.size() - 2), "\r\n");
    for (size_t i = 0; i < g.bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(g.bytes[i]);
        if (c == '\n')
            EXPECT_TRUE(i > 0 && g.bytes[i - 1] == '\r') << "a line end without CR at byte " << i;
        else if (c == '\r')
            EXPECT_TRUE(i + 1 < g.bytes.size() && g.bytes[i + 1] == '\n') << "a CR alone at byte " << i;
        else
            EXPECT_GE(c, 0x20) << "control character " << int(c) << " at byte " << i;
    }
    for (size_t i = 0; i < g.lines.size(); ++i) {
        EXPECT_LE(g.lines[i].size(), 78u) << "line " << i + 1 << ": " << g.lines[i];
        EXPECT_TRUE(g.lines[i].empty() || g.lines[i].back() != ' ') << "line " << i + 1 << " ends in a blank";
    }
}

TEST(Guide, EveryExampleHasARowAndEveryRowAnExample)
{
    GuideText g = ReadGuide();
    ASSERT_FALSE(g.examples.empty());
    std::vector<const Row*> rows = RowsOf(g.examples);
    for (size_t i = 0; i < g.examples.size(); ++i)
        EXPECT_TRUE(rows[i]) << "line " << g.examples[i].lineNumber << ": the example of "
                             << g.examples[i].commands[0].line << " has no row in the table";
    for (const Row& r : Table())
        EXPECT_EQ(std::count(rows.begin(), rows.end(), &r), 1)
            << "the table's row " << r.firstCommand << " has no example in the guide";
    for (const auto& [number, line] : g.otherCommands) {
        bool listed = std::any_of(BatchLines().begin(), BatchLines().end(),
                                  [&](const BatchLine& b) { return b.line == line; });
        EXPECT_TRUE(listed) << "line " << number << ": " << line << " is run by no test";
    }
}

TEST(Guide, ExamplesShowWhatTheProgramWrites)
{
    std::vector<Example> examples = ReadGuide().examples;
    std::vector<const Row*> rows = RowsOf(examples);
    for (size_t i = 0; i < examples.size(); ++i) {
        const Example& e = examples[i];
        const Row* row = rows[i];
        if (!row)
            continue;  // reported by the test above
        SCOPED_TRACE("the example at line " + std::to_string(e.lineNumber) + ": " + row->firstCommand);
        Profile machine = row->machine;
        Pc pc(machine);
        std::map<std::string, std::string> segments;
        for (size_t n = 0; n < e.commands.size(); ++n) {
            const Command& c = e.commands[n];
            ASSERT_NE(c.tail.substr(0, 1), "\x01") << c.line << " does not run LUNIVAR";
            EXPECT_EQ(c.loadHigh, machine.loadHigh) << c.line << ": LH needs a machine that loads high";
            if (row->before)
                row->before(pc, n);
            if (row->typedInTheDark && n > 0)
                TypedInTheDark(pc, c.line);
            pc.ConsoleWrite("\r\n");  // COMMAND.COM's line end before its prompt
            uint64_t start = CursorLine(pc) + 1;
            RunResult r = TypeCommand(pc, c.tail);
            std::vector<std::string> screen = LinesSince(pc, start);
            if (!ShowsBanner(c.screen) && ShowsBanner(screen))
                screen.erase(screen.begin(), screen.begin() + 3);
            EXPECT_EQ(Joined(screen), Joined(WithSegmentsOf(screen, c.screen, segments))) << c.line;
            if (n < row->exitCodes.size()) {
                EXPECT_EQ(r.exitCode, row->exitCodes[n]) << c.line;
            }
        }
        EXPECT_EQ(row->exitCodes.size(), e.commands.size()) << "exit codes in the table";
    }
}

// The guide's tables of the warning tones: lines such as "    five tones    t2, t8 to t10", each
// time installed and left alone until the display goes dark.
TEST(Guide, ToneTablesCountTheTonesOfEveryTime)
{
    const std::vector<std::string> counts = {"no", "one", "two", "three", "four", "five", "six"};
    const std::regex entry(R"(^    (no|one|two|three|four|five|six) tones?  +(t.*)$)");
    const std::regex item(R"(t([0-9]+)(s?)(?: to t([0-9]+)s?)?)");
    std::map<std::string, int> told;
    for (const std::string& line : ReadGuide().lines) {
        std::smatch m;
        if (!std::regex_match(line, m, entry))
            continue;
        int tones = int(std::find(counts.begin(), counts.end(), m[1].str()) - counts.begin());
        std::string list = m[2];
        for (std::sregex_iterator i(list.begin(), list.end(), item), end; i != end; ++i) {
            int last = (*i)[3].matched ? std::stoi((*i)[3]) : std::stoi((*i)[1]);
            for (int t = std::stoi((*i)[1]); t <= last; ++t)
                EXPECT_TRUE(told.emplace("t" + std::to_string(t) + (*i)[2].str(), tones).second)
                    << "t" << t << (*i)[2] << " is in the tables twice";
        }
    }
    for (int minutes = 2; minutes <= 30; ++minutes)
        EXPECT_EQ(told.count("t" + std::to_string(minutes)), 1u) << "t" << minutes << " is in no table";
    for (int seconds = 0; seconds < 10; ++seconds)
        EXPECT_EQ(told.count("t" + std::to_string(seconds) + "s"), 1u) << "t" << seconds << "s is in no table";
    for (const auto& [time, tones] : told) {
        Pc pc;
        ASSERT_EQ(pc.Run(time).exitCode, 0) << time;
        for (int tick = 0; tick <= 65536 && pc.Monitor() == pcsim::Dpms::On; ++tick)
            pc.Tick();
        EXPECT_EQ(pc.Monitor(), pcsim::Dpms::Suspend) << time;
        EXPECT_EQ(int(pc.Tones().size()), tones) << time;
    }
}

// "section 12", "sections 4 and 5": a reference the restructuring of the guide left pointing at
// no section, or at a number that two sections carry, sends the reader nowhere.
TEST(Guide, SectionReferencesNameItsSections)
{
    std::vector<std::string> lines = ReadGuide().lines;
    std::map<int, int> headings;  // number -> how many sections carry it
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        std::smatch m;
        if (std::regex_match(lines[i], m, std::regex(R"(([0-9]+)\. \S.*)")) && !lines[i + 1].empty() &&
            lines[i + 1].find_first_not_of('-') == std::string::npos)
            ++headings[std::stoi(m[1])];
    }
    ASSERT_FALSE(headings.empty()) << "no numbered section headings";
    for (const auto& [number, count] : headings)
        EXPECT_EQ(count, 1) << "section " << number << " is there " << count << " times";
    const std::regex reference(R"([Ss]ections? ([0-9]+)(?: and ([0-9]+))?)");
    for (size_t i = 0; i < lines.size(); ++i) {
        for (std::sregex_iterator r(lines[i].begin(), lines[i].end(), reference), end; r != end; ++r)
            for (int k = 1; k <= 2; ++k) {
                if ((*r)[k].matched) {
                    EXPECT_EQ(headings.count(std::stoi((*r)[k])), 1u)
                        << "line " << i + 1 << " names section " << (*r)[k] << ", which the guide does not have";
                }
            }
    }
}

// The place of a run-time error is the program's own and moves when the code before it does:
// wherever the guide names one, in an example or in the text, it is the one this build prints.
TEST(Guide, RunTimeErrorsShowThePlaceTheProgramPrints)
{
    Pc pc;
    RunOptions redirected;
    redirected.redirect = true;
    std::string printed = pc.Run("t4000s", redirected).output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(printed, m, std::regex("Runtime error 201 at (0000:[0-9A-F]{4})"))) << printed;
    std::string place = m[1];
    const std::regex shown("Runtime error [0-9]+ at ([0-9A-F]{4}:[0-9A-F.]{4})");
    int named = 0;
    std::vector<std::string> lines = ReadGuide().lines;
    for (size_t i = 0; i < lines.size(); ++i) {
        for (std::sregex_iterator r(lines[i].begin(), lines[i].end(), shown), end; r != end; ++r, ++named)
            EXPECT_EQ((*r)[1].str(), place) << "line " << i + 1 << " of the guide: LUNIVAR.EXE now stops at " << place
                                            << "; put that place in the guide";
    }
    EXPECT_GT(named, 0) << "the guide shows no run-time error";
}

TEST(Guide, BatchFileLinesEndAsTheGuideSays)
{
    for (const BatchLine& b : BatchLines()) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(b.line, m, CommandLine)) << b.line;
        Pc pc(b.machine);
        RunResult r = pc.Run(m[2]);
        EXPECT_EQ(r.exitCode, b.exitCode) << b.line;
    }
}

}  // namespace lunivar
