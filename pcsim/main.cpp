// The pcsim command-line program: runs a DOS program (LUNIVAR.EXE) on the simulated PC in the
// terminal, with real-time timer ticks, the terminal's keys as keystrokes, and a small shell.
#include "pcsim/pc.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace pcsim;

namespace {

using Clock = std::chrono::steady_clock;
using Keys = std::vector<uint8_t>;  // the scan codes of one keystroke
constexpr double TickSeconds = 65536.0 / 1193182.0;  // 18.2 ticks a second
const Keys CtrlD = {0x1D, 0x20, 0xA0, 0x9D};

termios savedTerminal;
bool rawTerminal = false;

void RestoreTerminal()
{
    if (rawTerminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        rawTerminal = false;
    }
}

void OnSignal(int sig)
{
    RestoreTerminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Keys need every byte at once, Ctrl-C included: it becomes Ctrl-Break for DOS.
void MakeTerminalRaw()
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
        return;
    termios raw = savedTerminal;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= tcflag_t(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        rawTerminal = true;
        atexit(RestoreTerminal);
        signal(SIGTERM, OnSignal);
        signal(SIGHUP, OnSignal);
    }
}

const char* DpmsText(Dpms d)
{
    switch (d) {
    case Dpms::On: return "on";
    case Dpms::Standby: return "standby (no horizontal sync)";
    case Dpms::Suspend: return "suspend (no vertical sync)";
    case Dpms::Off: return "off (no syncs)";
    case Dpms::Blank: return "on, picture blanked";
    }
    return "?";
}

// What the terminal shows: the DOS screen as a scrolling session. Finished lines are printed
// once; on a terminal the line with the cursor is redrawn in place as it changes. A status
// line comes below everything the screen held when it happened: a line still being written
// is printed as it stands first, and again below the status line once it is finished.
class Session {
public:
    explicit Session(Pc& pc) : pc_(pc), tty_(isatty(STDOUT_FILENO)) {}

    void Render()
    {
        EmitFinished();
        Status();
        std::string now = Trimmed(pc_.CursorRow());
        if (tty_ && (now != current_ || pc_.CursorCol() != drawnCol_ || redraw_)) {
            printf("\r\033[K%s\r", now.c_str());
            if (pc_.CursorCol() > 0)
                printf("\033[%dC", pc_.CursorCol());
            drawnCol_ = pc_.CursorCol();
            redraw_ = false;
        }
        current_ = now;
        fflush(stdout);
    }

    // Whether the monitor or the speaker did something not shown yet.
    bool StatusChanged() const { return pc_.Monitor() != monitor_ || pc_.Tones().size() != tones_; }

    // At the end the rest of the screen, down to its last written row, counts as finished.
    void Finish()
    {
        Render();
        uint64_t scrolls = pc_.ScreenScrolls();
        int last = pc_.CursorRow();
        for (int r = 24; r > last; --r)
            if (!Trimmed(r).empty()) {
                last = r;
                break;
            }
        while (emitted_ <= scrolls + uint64_t(last))
            EmitRow(emitted_++);
        fflush(stdout);
    }

    void Note(const std::string& text)
    {
        uint64_t row = pc_.ScreenScrolls() + uint64_t(pc_.CursorRow());
        std::string partial = Trimmed(pc_.CursorRow());
        if (row >= emitted_ && !partial.empty() && !(row == flushedRow_ && partial == flushedText_)) {
            Emit(partial);
            flushedRow_ = row;
            flushedText_ = partial;
        }
        redraw_ = true;
        if (tty_)
            printf("\r\033[K\033[7m[%s]\033[0m\r\n", text.c_str());
        else
            printf("[%s]\n", text.c_str());
        fflush(stdout);
    }

private:
    std::string Trimmed(int row) const
    {
        std::string s = pc_.ScreenLine(row);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }

    void EmitFinished()
    {
        uint64_t scrolls = pc_.ScreenScrolls();
        if (emitted_ < scrolls) {
            std::vector<std::string> gone = pc_.ScrolledOff(emitted_);
            uint64_t kept = scrolls - gone.size();
            if (emitted_ < kept)
                emitted_ = kept;  // scrolled away faster than we looked; lost like on a real screen
            for (const std::string& line : gone) {
                if (!(emitted_ == flushedRow_ && line == flushedText_))
                    Emit(line);
                ++emitted_;
            }
        }
        while (emitted_ < scrolls + uint64_t(pc_.CursorRow()))
            EmitRow(emitted_++);
    }

    // A row of the screen (counted from the session's start) that is finished; one already
    // printed as it stands, because a status line came, is printed again only if it grew.
    void EmitRow(uint64_t row)
    {
        std::string line = Trimmed(int(row - pc_.ScreenScrolls()));
        if (!(row == flushedRow_ && line == flushedText_))
            Emit(line);
    }

    void Emit(const std::string& line)
    {
        redraw_ = true;
        if (tty_)
            printf("\r\033[K%s\r\n", line.c_str());
        else
            printf("%s\n", line.c_str());
    }

    void Status()
    {
        Dpms now = pc_.Monitor();
        if (now != monitor_) {
            monitor_ = now;
            Note(std::string("monitor: ") + DpmsText(now));
        }
        const std::vector<Tone>& tones = pc_.Tones();
        for (; tones_ < tones.size(); ++tones_) {
            char b[64];
            snprintf(b, sizeof b, "beep %.0f Hz", tones[tones_].Hz());
            Note(b);
        }
        const std::vector<std::string>& failures = pc_.Failures();
        for (; failures_ < failures.size(); ++failures_)
            if (!quietFailures_)
                Note("pcsim: " + failures[failures_]);
        if (pc_.Bells() != bells_) {
            bells_ = pc_.Bells();
            if (tty_)
                fputc('\a', stdout);
        }
    }

public:
    // A run stopped on purpose (the input ended during a key wait) is no failure to show.
    void QuietFailures() { quietFailures_ = true; }

private:
    Pc& pc_;
    bool tty_;
    uint64_t emitted_ = 0;
    uint64_t flushedRow_ = ~0ull;
    std::string flushedText_;
    std::string current_;
    int drawnCol_ = -1;
    bool redraw_ = true;
    Dpms monitor_ = Dpms::On;
    size_t tones_ = 0;
    size_t failures_ = 0;
    int bells_ = 0;
    bool quietFailures_ = false;
};

// Real time and the terminal's bytes, turned into timer ticks and keystrokes. What was typed
// or pasted waits here, in order, until the PC takes it: the BIOS buffer holds 15 keys, so a
// pasted line goes in as a typist would type it, a key whenever there is room.
class Input {
public:
    enum Kind { Tick, Key, End };

    Input() : start_(Clock::now()) {}

    // The next tick when it is due, else the next key typed; waits for one of them.
    Kind Next(Keys& key)
    {
        for (;;) {
            if (TickDue())
                return Tick;
            if (!pending_.empty()) {
                key = pending_.front();
                pending_.pop_front();
                return Key;
            }
            if (eof_)
                return End;
            double due = double(ticks_ + 1) * TickSeconds;
            double now = std::chrono::duration<double>(Clock::now() - start_).count();
            pollfd p{STDIN_FILENO, POLLIN, 0};
            if (poll(&p, 1, int((due - now) * 1000) + 1) > 0)
                ReadMore();
        }
    }

    // Puts a key taken by Next back, to be the next again.
    void Unget(const Keys& key) { pending_.push_front(key); }

private:
    bool TickDue()
    {
        double due = double(ticks_ + 1) * TickSeconds;
        double now = std::chrono::duration<double>(Clock::now() - start_).count();
        if (now < due)
            return false;
        ++ticks_;
        if (now - due > 1.0)  // asleep or stopped: do not replay the lost time
            ticks_ = uint64_t(now / TickSeconds);
        return true;
    }

    void ReadMore()
    {
        char buf[256];
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0)
            eof_ = true;
        else
            Translate(std::string(buf, size_t(n)));
    }

    void Add(Keys codes)
    {
        if (!codes.empty())
            pending_.push_back(std::move(codes));
    }

    static Keys Grey(uint8_t scan) { return {0xE0, scan, 0xE0, uint8_t(scan | 0x80)}; }

    void Translate(const std::string& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == 0x1C) {  // Ctrl-backslash: leave at once, whatever the PC is doing
                RestoreTerminal();
                printf("\n");
                exit(1);
            }
            if (c == 0x1B && i + 2 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
                char k = bytes[i + 2];
                i += 2;
                switch (k) {
                case 'A': Add(Grey(0x48)); break;
                case 'B': Add(Grey(0x50)); break;
                case 'C': Add(Grey(0x4D)); break;
                case 'D': Add(Grey(0x4B)); break;
                case 'H': Add(Grey(0x47)); break;
                case 'F': Add(Grey(0x4F)); break;
                case 'P': Add({0x3B, 0xBB}); break;
                case 'Q': Add({0x3C, 0xBC}); break;
                case 'R': Add({0x3D, 0xBD}); break;
                case 'S': Add({0x3E, 0xBE}); break;
                default:
                    // ESC [ n ~ and the like: skip to the end of the sequence.
                    while (i + 1 < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~'))
                        ++i;
                    if (k == '3')
                        Add(Grey(0x53));
                    break;
                }
                continue;
            }
            if (c == 0x03) {
                Add({0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D});  // Ctrl-Break
                continue;
            }
            if (c == '\n' && lastWasReturn_) {
                lastWasReturn_ = false;
                continue;
            }
            lastWasReturn_ = c == '\r';
            Add(KeyStrokes(char(c)));
        }
    }

    Clock::time_point start_;
    uint64_t ticks_ = 0;
    bool eof_ = false;
    bool lastWasReturn_ = false;
    std::deque<Keys> pending_;
};

void PrintProfiles(FILE* out)
{
    fprintf(out, "the machines (--profile NAME, make run PROFILE=NAME):\n");
    for (const NamedProfile& p : NamedProfiles())
        fprintf(out, "  %-11s %s%s\n", p.name, p.make().name.c_str(),
                &p == &NamedProfiles().front() ? " (the default)" : "");
}

void Usage(FILE* out)
{
    fprintf(out,
            "usage: pcsim [--profile NAME] PROGRAM.EXE [args...]\n"
            "  runs the DOS program on a simulated PC in this terminal; type help at its prompt\n");
    PrintProfiles(out);
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

// 1,234,567 as DOS's MEM writes its figures.
std::string Grouped(uint32_t n)
{
    std::string s = std::to_string(n);
    for (int i = int(s.size()) - 3; i > 0; i -= 3)
        s.insert(size_t(i), ",");
    return s;
}

std::string Kb(uint32_t bytes) { return std::to_string((bytes + 512) / 1024) + "K"; }

// What DOS's MEM shows, read from the machine's memory control blocks: conventional memory
// is everything below the top that INT 12h reports, upper memory the blocks behind it except
// the ones DOS keeps over ROM, video memory and the EMS frame ("SC" blocks of DOS).
class MemoryReport {
public:
    MemoryReport(Pc& pc, const Profile& profile)
        : pc_(pc), chain_(pc.McbChain()), xmsBlocksAreDos_(profile.xms.dosBlocks)
    {
        uint32_t top = uint32_t(pc.PeekWord(0x40, 0x13)) * 64;  // paragraphs
        for (const McbInfo& m : chain_) {
            Where w = Classify(m, top);
            if (w == Excluded)
                continue;
            uint32_t paragraphs = uint32_t(m.size) + 1;
            if (w == Conventional && m.segment + paragraphs > top)
                paragraphs = top - m.segment;  // the link to upper memory: its header alone
            uint32_t bytes = paragraphs * 16;
            Use& u = w == Conventional ? low_ : high_;
            u.total += bytes;
            if (m.owner == 0) {
                u.free += bytes;
                u.largestFree = std::max(u.largestFree, uint32_t(m.size) * 16);
            } else if (m.owner != 8) {
                Program& p = Owner(m.owner);
                (w == Conventional ? p.low : p.high) += bytes;
            }
        }
        low_.total = top * 16;  // below the first block: vectors, BIOS data, DOS itself
        if (xmsBlocksAreDos_)
            return;
        for (const XmsBlock& b : XmsInUse())
            xms_.total += uint32_t(b.paragraphs) * 16;
        for (const UmbBlock& b : pc.XmsFreeUmbs()) {
            xms_.total += uint32_t(b.paragraphs) * 16;
            xms_.free += uint32_t(b.paragraphs) * 16;
            xms_.largestFree = std::max(xms_.largestFree, uint32_t(b.paragraphs) * 16);
        }
    }

    void Summary()
    {
        Line("");
        Line("Memory Type        Total   =    Used   +    Free");
        Line("----------------  -------     -------     -------");
        Row("Conventional", low_);
        if (high_.total)
            Row("Upper", high_);
        if (xms_.total)
            Row("Upper (XMS)", xms_);
        Line("----------------  -------     -------     -------");
        Use all{low_.total + high_.total + xms_.total, low_.free + high_.free + xms_.free, 0};
        Row("Total", all);
        Line("");
        Line("  Name        Conventional           Upper");
        Line("  --------  ----------------   ----------------");
        uint32_t programsLow = 0;
        for (const auto& [psp, p] : programs_)
            programsLow += p.low;
        Program dos{"DOS", low_.total - low_.free - programsLow, 0};
        Module(dos);
        for (const auto& [psp, p] : programs_)
            Module(p);
        for (const XmsBlock& b : XmsInUse()) {
            char name[16];
            snprintf(name, sizeof name, "XMS %04X", b.segment);
            Module(Program{name, 0, uint32_t(b.paragraphs) * 16});
        }
        Module(Program{"Free", low_.free, high_.free + xms_.free});
        Line("");
        char b[120];
        snprintf(b, sizeof b, "Largest executable program size   %7s (%s bytes)", Kb(low_.largestFree).c_str(),
                 Grouped(low_.largestFree).c_str());
        Line(b);
        uint32_t upper = std::max(high_.largestFree, xms_.largestFree);
        if (high_.total || xms_.total) {
            snprintf(b, sizeof b, "Largest free upper memory block   %7s (%s bytes)", Kb(upper).c_str(),
                     Grouped(upper).c_str());
            Line(b);
        }
    }

    // The chain block by block, as DOS keeps it.
    void Blocks()
    {
        Line("");
        Line("  MCB   Owner  Paragraphs     Bytes  Name      Type");
        Line("  ----  -----  ----------  --------  --------  ------------------");
        uint32_t top = uint32_t(pc_.PeekWord(0x40, 0x13)) * 64;
        for (const McbInfo& m : chain_) {
            std::string name, type;
            if (m.owner == 0) {
                type = "free";
            } else if (m.owner == 8) {
                name = m.name;
                type = m.segment + uint32_t(m.size) + 1 > top && m.segment < top ? "DOS, link to upper memory"
                       : Classify(m, top) == Excluded                           ? "DOS, not memory for programs"
                                                                                : "DOS";
            } else {
                name = Owner(m.owner).name;
                type = m.owner == m.segment + 1                    ? "program"
                       : pc_.PeekWord(m.owner, 0x2C) == m.segment + 1 ? "environment"
                                                                    : "data";
            }
            char b[120];
            snprintf(b, sizeof b, "  %04X %c %04X       %04X  %8s  %-8s  %s", m.segment, m.signature, m.owner,
                     m.size, Grouped(uint32_t(m.size) * 16).c_str(), name.c_str(), type.c_str());
            Line(b);
        }
        for (const XmsBlock& x : XmsInUse()) {
            char b[120];
            snprintf(b, sizeof b, "  %04X   (none)     %04X  %8s            XMS upper memory block, in use",
                     x.segment, x.paragraphs, Grouped(uint32_t(x.paragraphs) * 16).c_str());
            Line(b);
        }
    }

private:
    enum Where { Conventional, Upper, Excluded };
    struct Use {
        uint32_t total = 0, free = 0, largestFree = 0;
    };
    struct Program {
        std::string name;
        uint32_t low = 0, high = 0;
    };
    struct XmsBlock {
        uint16_t segment, paragraphs;
    };

    static Where Classify(const McbInfo& m, uint32_t top)
    {
        if (m.segment < top)
            return Conventional;
        return m.owner == 8 && m.name == "SC" ? Excluded : Upper;
    }

    // A program is named as DOS names it: by the name in the block of its PSP. A block whose
    // owner has gone is free (owner 0) and shows no name, whatever its bytes still say.
    Program& Owner(uint16_t psp)
    {
        auto it = programs_.find(psp);
        if (it != programs_.end())
            return it->second;
        std::string name;
        for (const McbInfo& m : chain_)
            if (m.segment + 1 == psp && m.owner == psp)
                name = m.name;
        if (name.empty()) {
            char b[8];
            snprintf(b, sizeof b, "%04X", psp);
            name = b;
        }
        return programs_[psp] = Program{name, 0, 0};
    }

    // The raw XMS upper memory blocks granted and not released, from the driver's calls
    // (DOSBox's XMS blocks are DOS blocks, in the chain already).
    std::vector<XmsBlock> XmsInUse() const
    {
        std::vector<XmsBlock> out;
        if (xmsBlocksAreDos_)
            return out;
        for (const XmsCall& c : pc_.XmsCalls()) {
            if (c.function == 0x10 && c.ax == 1)
                out.push_back(XmsBlock{c.bx, c.dxOut});
            if (c.function == 0x11 && c.ax == 1)
                out.erase(std::remove_if(out.begin(), out.end(), [&](const XmsBlock& b) { return b.segment == c.dxIn; }),
                          out.end());
        }
        return out;
    }

    void Row(const char* label, const Use& u)
    {
        char b[120];
        snprintf(b, sizeof b, "%-16s  %7s     %7s     %7s", label, Kb(u.total).c_str(),
                 (std::to_string((u.total + 512) / 1024 - (u.free + 512) / 1024) + "K").c_str(), Kb(u.free).c_str());
        Line(b);
    }

    void Module(const Program& p)
    {
        char b[120];
        snprintf(b, sizeof b, "  %-8s  %8s %7s   %8s %7s", p.name.c_str(), Grouped(p.low).c_str(),
                 ("(" + Kb(p.low) + ")").c_str(), Grouped(p.high).c_str(), ("(" + Kb(p.high) + ")").c_str());
        Line(b);
    }

    void Line(const std::string& s) { pc_.ConsoleWrite("\r\n" + s); }

    Pc& pc_;
    std::vector<McbInfo> chain_;
    std::map<uint16_t, Program> programs_;
    bool xmsBlocksAreDos_;
    Use low_, high_, xms_;
};

class Shell {
public:
    Shell(Pc& pc, const Profile& profile, std::string program)
        : pc_(pc), profile_(profile), session_(pc), program_(std::move(program))
    {
        size_t slash = program_.find_last_of('/');
        std::string base = Lower(slash == std::string::npos ? program_ : program_.substr(slash + 1));
        name_ = base.substr(0, base.find('.'));
        pc_.SetWaitHandler([this](Pc&) { return FeedWait(); });
    }

    int Main(const std::string& firstTail)
    {
        Run(program_, firstTail, false);
        while (!off_) {
            pc_.ConsoleWrite("\r\nC:\\>");
            session_.Render();
            std::string line;
            if (!ReadLine(line))
                break;
            std::string command = line, rest;
            size_t space = line.find_first_of(" \t/");
            if (space != std::string::npos) {
                command = line.substr(0, space);
                rest = line.substr(space);
                rest.erase(0, rest.find_first_not_of(" \t"));
            }
            std::string lower = Lower(command);
            if (lower.empty())
                continue;
            if (lower == "exit") {
                pc_.ConsoleWrite("\r\n");
                break;
            }
            if (lower == name_ || lower == name_ + ".exe" || lower == name_ + ".com") {
                Run(program_, rest, true);
            } else if (lower == "mem") {
                MemoryReport report(pc_, profile_);
                if (Lower(rest) == "/d")
                    report.Blocks();
                else
                    report.Summary();
                pc_.ConsoleWrite("\r\n");
            } else if (lower == "help" || lower == "?") {
                Help();
            } else if (FileExists(command)) {
                Run(command, rest, true);
            } else {
                pc_.ConsoleWrite("\r\nBad command or file name");
            }
        }
        session_.Finish();
        session_.Note("the simulated PC is switched off");
        return 0;
    }

private:
    void Help()
    {
        const char* text =
            "\r\nWhat this simulated PC takes at its prompt:"
            "\r\n  lunivar [arguments]  run LUNIVAR.EXE again, in this same PC"
            "\r\n  mem                  memory in use and free, and the programs in it"
            "\r\n  mem /d               the memory control blocks one by one"
            "\r\n  PATH.COM [args]      run another DOS program from the host's files"
            "\r\n  help                 this list"
            "\r\n  exit                 switch the PC off (also Ctrl-D, or the end of the input)"
            "\r\nKeys go to the PC as typed (Ctrl-C is Ctrl-Break, Ctrl-\\ leaves at once); a"
            "\r\nprogram waiting for a key takes the next one. Lines in [ ] say what the"
            "\r\nmonitor and the speaker do.\r\n";
        pc_.ConsoleWrite(text);
    }

    void Run(const std::string& path, const std::string& tail, bool fromPrompt)
    {
        if (fromPrompt)
            pc_.ConsoleWrite("\r\n");  // the Enter that ended the command line
        session_.Render();
        RunOptions o;
        o.program = path;
        // A status line belongs where it happened: the screen is shown up to that instruction.
        o.beforeInstruction = [this](uint64_t, std::optional<uint64_t>) {
            if (session_.StatusChanged())
                session_.Render();
        };
        pc_.Run(tail, o);
        session_.Render();
    }

    // A program waits for a key: real time passes until a tick is due or a key comes. When
    // the input has ended, the PC is switched off; the run stops there, no fault of its own.
    bool FeedWait()
    {
        session_.Render();
        Keys key;
        switch (input_.Next(key)) {
        case Input::End:
            off_ = true;
            session_.QuietFailures();
            return false;
        case Input::Tick: pc_.TickOnWait(); return true;
        case Input::Key: pc_.KeyOnWait(key); return true;
        }
        return false;
    }

    // Keys in the BIOS buffer, which holds one less than its slots.
    bool BufferHasRoom() const
    {
        uint16_t head = pc_.PeekWord(0x40, 0x1A), tail = pc_.PeekWord(0x40, 0x1C);
        uint16_t start = pc_.PeekWord(0x40, 0x80), end = pc_.PeekWord(0x40, 0x82);
        uint16_t next = uint16_t(tail + 2 >= end ? start : tail + 2);
        return next != head;
    }

    // The prompt reads the BIOS buffer, as COMMAND.COM does through INT 21h, while the timer
    // ticks and every key goes through the PC's interrupt chain first.
    bool ReadLine(std::string& line)
    {
        line.clear();
        for (;;) {
            uint16_t head = pc_.PeekWord(0x40, 0x1A), tail = pc_.PeekWord(0x40, 0x1C);
            while (head != tail) {
                uint16_t key = pc_.PeekWord(0x40, head);
                head = uint16_t(head + 2 >= pc_.PeekWord(0x40, 0x82) ? pc_.PeekWord(0x40, 0x80) : head + 2);
                pc_.PokeWord(0x40, 0x1A, head);
                char c = char(key & 0xFF);
                if (key == 0x0000) {
                    pc_.ConsoleWrite("^C");
                    line.clear();
                    return true;
                }
                if (c == '\r')
                    return true;
                if (c == '\b') {
                    if (!line.empty()) {
                        line.pop_back();
                        pc_.ConsoleWrite("\b \b");
                    }
                } else if (static_cast<unsigned char>(c) >= 0x20 && line.size() < 120) {
                    line += c;
                    pc_.ConsoleWrite(std::string(1, c));
                }
            }
            session_.Render();
            Keys key;
            switch (input_.Next(key)) {
            case Input::End: return !line.empty();
            case Input::Tick: pc_.Tick(); break;
            case Input::Key:
                if (key == CtrlD)
                    return false;
                if (!BufferHasRoom()) {
                    input_.Unget(key);
                    break;
                }
                pc_.Key(key);
                break;
            }
        }
    }

    Pc& pc_;
    const Profile& profile_;
    Session session_;
    Input input_;
    std::string program_;
    std::string name_;
    bool off_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    std::string profileName = NamedProfiles().front().name;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string a = argv[i];
        if (a == "--profile" && i + 1 < argc) {
            profileName = argv[++i];
        } else if (a.rfind("--profile=", 0) == 0) {
            profileName = a.substr(10);
        } else {
            bool help = a == "--help" || a == "-h";
            Usage(help ? stdout : stderr);
            return help ? 0 : 2;
        }
    }
    if (profileName == "help") {
        PrintProfiles(stdout);
        return 0;
    }
    std::optional<Profile> profile = ProfileNamed(profileName);
    if (!profile) {
        fprintf(stderr, "pcsim: there is no machine named \"%s\"\n", profileName.c_str());
        PrintProfiles(stderr);
        return 2;
    }
    if (i >= argc) {
        Usage(stderr);
        return 2;
    }
    std::string program = argv[i++];
    if (!FileExists(program)) {
        fprintf(stderr, "pcsim: cannot find %s\n", program.c_str());
        return 2;
    }
    std::string tail;
    for (; i < argc; ++i)
        tail += std::string(tail.empty() ? "" : " ") + argv[i];
    // Failures are shown in the session; the library's own report to stderr would double them.
    profile->instructionBudget = 50'000'000;
    MakeTerminalRaw();
    Pc pc(*profile);
    pc.ExpectFailures(true);
    printf("[the simulated PC: %s; help lists what it takes, exit switches it off]\n", profile->name.c_str());
    Shell shell(pc, *profile, program);
    int code = shell.Main(tail);
    RestoreTerminal();
    return code;
}
