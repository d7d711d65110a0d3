// The pcsim command-line program: runs a DOS program (LUNIVAR.EXE) on the simulated PC in the
// terminal, with real-time timer ticks, the terminal's keys as keystrokes, and a small shell.
#include "pcsim/pc.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace pcsim;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double TickSeconds = 65536.0 / 1193182.0;  // 18.2 ticks a second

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
// once; on a terminal the line with the cursor is redrawn in place as it changes.
class Session {
public:
    explicit Session(Pc& pc) : pc_(pc), tty_(isatty(STDOUT_FILENO)) {}

    void Render()
    {
        uint64_t scrolls = pc_.ScreenScrolls();
        if (emitted_ < scrolls) {
            std::vector<std::string> gone = pc_.ScrolledOff(emitted_);
            uint64_t kept = scrolls - gone.size();
            if (emitted_ < kept)
                emitted_ = kept;  // scrolled away faster than we looked; lost like on a real screen
            for (const std::string& line : gone)
                Emit(line);
            emitted_ = scrolls;
        }
        Status();
        int row = pc_.CursorRow();
        while (emitted_ < scrolls + uint64_t(row))
            Emit(Trimmed(int(emitted_++ - scrolls)));
        std::string now = Trimmed(row);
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
            Emit(Trimmed(int(emitted_++ - scrolls)));
        fflush(stdout);
    }

private:
    std::string Trimmed(int row) const
    {
        std::string s = pc_.ScreenLine(row);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }

    void Emit(const std::string& line)
    {
        redraw_ = true;
        if (tty_)
            printf("\r\033[K%s\r\n", line.c_str());
        else
            printf("%s\n", line.c_str());
    }

    void Note(const std::string& text)
    {
        redraw_ = true;
        if (tty_)
            printf("\r\033[K\033[7m[%s]\033[0m\r\n", text.c_str());
        else
            printf("[%s]\n", text.c_str());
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
            Note("pcsim: " + failures[failures_]);
        if (pc_.Bells() != bells_) {
            bells_ = pc_.Bells();
            if (tty_)
                fputc('\a', stdout);
        }
    }

    Pc& pc_;
    bool tty_;
    uint64_t emitted_ = 0;
    std::string current_;
    int drawnCol_ = -1;
    bool redraw_ = true;
    Dpms monitor_ = Dpms::On;
    size_t tones_ = 0;
    size_t failures_ = 0;
    int bells_ = 0;
};

// Real time and the terminal's bytes, turned into timer ticks and keystrokes.
class Input {
public:
    enum Kind { Tick, Keys, End };

    Input() : start_(Clock::now()) {}

    // Waits for the next tick or for typed keys; `keys` gets one scan-code group per key.
    Kind Next(std::vector<std::vector<uint8_t>>& keys)
    {
        keys.clear();
        for (;;) {
            double due = double(ticks_ + 1) * TickSeconds;
            double now = std::chrono::duration<double>(Clock::now() - start_).count();
            if (now >= due) {
                ++ticks_;
                if (now - due > 1.0)  // asleep or stopped: do not replay the lost time
                    ticks_ = uint64_t(now / TickSeconds);
                return Tick;
            }
            if (eof_)
                return End;
            pollfd p{STDIN_FILENO, POLLIN, 0};
            int ms = int((due - now) * 1000) + 1;
            if (poll(&p, 1, ms) <= 0)
                continue;
            char buf[64];
            ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                eof_ = true;
                continue;
            }
            Translate(std::string(buf, size_t(n)), keys);
            if (!keys.empty())
                return Keys;
        }
    }

    bool AtEnd() const { return eof_; }

private:
    static void Add(std::vector<std::vector<uint8_t>>& keys, std::vector<uint8_t> codes)
    {
        if (!codes.empty())
            keys.push_back(std::move(codes));
    }

    static std::vector<uint8_t> Grey(uint8_t scan) { return {0xE0, scan, 0xE0, uint8_t(scan | 0x80)}; }

    void Translate(const std::string& bytes, std::vector<std::vector<uint8_t>>& keys)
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
                case 'A': Add(keys, Grey(0x48)); break;
                case 'B': Add(keys, Grey(0x50)); break;
                case 'C': Add(keys, Grey(0x4D)); break;
                case 'D': Add(keys, Grey(0x4B)); break;
                case 'H': Add(keys, Grey(0x47)); break;
                case 'F': Add(keys, Grey(0x4F)); break;
                case 'P': Add(keys, {0x3B, 0xBB}); break;
                case 'Q': Add(keys, {0x3C, 0xBC}); break;
                case 'R': Add(keys, {0x3D, 0xBD}); break;
                case 'S': Add(keys, {0x3E, 0xBE}); break;
                default:
                    // ESC [ n ~ and the like: skip to the end of the sequence.
                    while (i + 1 < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~'))
                        ++i;
                    if (k == '3')
                        Add(keys, Grey(0x53));
                    break;
                }
                continue;
            }
            if (c == 0x03) {
                Add(keys, {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D});  // Ctrl-Break
                continue;
            }
            if (c == '\n' && lastWasReturn_) {
                lastWasReturn_ = false;
                continue;
            }
            lastWasReturn_ = c == '\r';
            Add(keys, KeyStrokes(char(c)));
        }
    }

    Clock::time_point start_;
    uint64_t ticks_ = 0;
    bool eof_ = false;
    bool lastWasReturn_ = false;
};

Profile ProfileNamed(const std::string& name, bool& ok)
{
    ok = true;
    if (name == "default" || name.empty())
        return Profile();
    if (name == "dos622")
        return Profile::Dos622();
    if (name == "xmsonly")
        return Profile::XmsOnly();
    if (name == "dos401")
        return Profile::Dos401();
    if (name == "dos211")
        return Profile::Dos211();
    if (name == "dos1")
        return Profile::Dos1();
    if (name == "dosbox")
        return Profile::DosBoxLike();
    if (name == "windows31")
        return Profile::Windows31();
    if (name == "himem")
        return Profile::HimemOnly();
    if (name == "jemm386")
        return Profile::Jemm386NoUmb();
    if (name == "jemm386umb")
        return Profile::Jemm386Umb();
    ok = false;
    return Profile();
}

void Usage()
{
    fprintf(stderr,
            "usage: pcsim [--profile NAME] PROGRAM.EXE [args...]\n"
            "  profiles: default (MS-DOS 6.22, no XMS), dos622 (HIMEM+EMM386, DOS=UMB), xmsonly,\n"
            "            dos401, dos211, dos1, dosbox, windows31, himem (HIMEM alone),\n"
            "            jemm386 (FreeDOS, JEMM386 without DOS=UMB), jemm386umb (with DOS=UMB)\n"
            "  at the C:\\> prompt: lunivar [args], any .COM/.EXE path, mem, exit (or Ctrl-D)\n"
            "  keys go to the PC; Ctrl-C is Ctrl-Break; Ctrl-\\ quits at once\n");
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

class Shell {
public:
    Shell(Pc& pc, std::string program) : pc_(pc), session_(pc), program_(std::move(program))
    {
        size_t slash = program_.find_last_of('/');
        std::string base = Lower(slash == std::string::npos ? program_ : program_.substr(slash + 1));
        name_ = base.substr(0, base.find('.'));
        pc_.SetWaitHandler([this](Pc&) { return FeedWait(); });
    }

    int Main(const std::string& firstTail)
    {
        Run(program_, firstTail, false);
        for (;;) {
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
            if (lower == "exit")
                break;
            if (lower == name_ || lower == name_ + ".exe" || lower == name_ + ".com") {
                Run(program_, rest, true);
            } else if (lower == "mem") {
                Mem();
            } else if (FileExists(command)) {
                Run(command, rest, true);
            } else {
                pc_.ConsoleWrite("\r\nBad command or file name");
            }
        }
        pc_.ConsoleWrite("\r\n");
        session_.Finish();
        return 0;
    }

private:
    void Run(const std::string& path, const std::string& tail, bool fromPrompt)
    {
        if (fromPrompt)
            pc_.ConsoleWrite("\r\n");  // the Enter that ended the command line
        session_.Render();
        RunOptions o;
        o.program = path;
        RunResult r = pc_.Run(tail, o);
        session_.Render();
    }

    // A program waits for a key: real time passes until a tick is due or a key comes.
    bool FeedWait()
    {
        session_.Render();
        std::vector<std::vector<uint8_t>> keys;
        Input::Kind k = input_.Next(keys);
        if (k == Input::End)
            return false;
        if (k == Input::Tick) {
            pc_.TickOnWait();
            return true;
        }
        for (auto& key : keys)
            pc_.KeyOnWait(key);
        return true;
    }

    // The prompt reads the BIOS buffer, as COMMAND.COM does through INT 21h, while the timer
    // ticks and every key goes through the PC's interrupt chain first.
    bool ReadLine(std::string& line)
    {
        line.clear();
        for (;;) {
            session_.Render();
            std::vector<std::vector<uint8_t>> keys;
            Input::Kind k = input_.Next(keys);
            if (k == Input::End)
                return !line.empty();
            if (k == Input::Tick) {
                pc_.Tick();
                continue;
            }
            for (auto& key : keys) {
                if (key == std::vector<uint8_t>{0x1D, 0x20, 0xA0, 0x9D})  // Ctrl-D
                    return false;
                pc_.Key(key);
            }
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
                if (c == '\r') {
                    return true;
                }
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
        }
    }

    void Mem()
    {
        pc_.ConsoleWrite("\r\n  MCB   owner  paragraphs  name");
        for (const McbInfo& m : pc_.McbChain()) {
            char b[80];
            snprintf(b, sizeof b, "\r\n  %04X %c %04X   %04X        %s", m.segment, m.signature, m.owner, m.size,
                     m.name.c_str());
            pc_.ConsoleWrite(b);
        }
        pc_.ConsoleWrite("\r\n");
    }

    Pc& pc_;
    Session session_;
    Input input_;
    std::string program_;
    std::string name_;
};

}  // namespace

int main(int argc, char** argv)
{
    std::string profileName;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string a = argv[i];
        if (a == "--profile" && i + 1 < argc) {
            profileName = argv[++i];
        } else if (a.rfind("--profile=", 0) == 0) {
            profileName = a.substr(10);
        } else {
            Usage();
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    if (i >= argc) {
        Usage();
        return 2;
    }
    bool ok;
    Profile profile = ProfileNamed(profileName, ok);
    if (!ok) {
        fprintf(stderr, "pcsim: unknown profile %s\n", profileName.c_str());
        Usage();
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
    profile.instructionBudget = 50'000'000;
    MakeTerminalRaw();
    Pc pc(profile);
    pc.ExpectFailures(true);
    fprintf(stdout, "pcsim: %s\n", profile.name.c_str());
    Shell shell(pc, program);
    int code = shell.Main(tail);
    RestoreTerminal();
    return code;
}
