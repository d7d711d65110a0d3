// The command loop of make run's shell: the prompt's line read from the BIOS buffer as the PC
// runs, its commands, and the programs run in the same PC.
#include "shell/shell.h"

#include "shell/memory_report.h"

#include <sys/stat.h>

#include <cctype>

namespace shell {

using namespace pcsim;

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Shell::Shell(Pc& pc, const Profile& profile, std::string program)
    : pc_(pc), profile_(profile), session_(pc), program_(std::move(program))
{
    size_t slash = program_.find_last_of('/');
    std::string base = Lower(slash == std::string::npos ? program_ : program_.substr(slash + 1));
    name_ = base.substr(0, base.find('.'));
    pc_.SetWaitHandler([this](Pc&) { return FeedWait(); });
}

int Shell::Main()
{
    while (!off_) {
        // COMMAND.COM's line end comes before every prompt but one on an empty screen.
        bool empty = pc_.ScreenScrolls() == 0 && pc_.CursorRow() == 0 && pc_.CursorCol() == 0;
        pc_.ConsoleWrite(empty ? "C:\\>" : "\r\nC:\\>");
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

void Shell::Help()
{
    const char* text =
        "\r\nWhat this simulated PC takes at its prompt:"
        "\r\n  lunivar [arguments]  run LUNIVAR.EXE in this PC (without arguments: its help)"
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

void Shell::Run(const std::string& path, const std::string& tail, bool fromPrompt)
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
bool Shell::FeedWait()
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
bool Shell::BufferHasRoom() const
{
    uint16_t head = pc_.PeekWord(0x40, 0x1A), tail = pc_.PeekWord(0x40, 0x1C);
    uint16_t start = pc_.PeekWord(0x40, 0x80), end = pc_.PeekWord(0x40, 0x82);
    uint16_t next = uint16_t(tail + 2 >= end ? start : tail + 2);
    return next != head;
}

// The prompt reads the BIOS buffer, as COMMAND.COM does through INT 21h, while the timer
// ticks and every key goes through the PC's interrupt chain first.
bool Shell::ReadLine(std::string& line)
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

}  // namespace shell
