// The terminal's bytes as keystrokes of the simulated PC, and its timer ticks in real time.
#include "shell/input.h"

#include "pcsim/pc.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace shell {

// Ctrl down, D down, D up, Ctrl up. ReadLine compares a whole keystroke with this, so the codes
// and their order have to match what Translate queues.
const Keys CtrlD = {0x1D, 0x20, 0xA0, 0x9D};

namespace {

constexpr double TickSeconds = 65536.0 / 1193182.0;  // 18.2 ticks a second

termios savedTerminal;
bool rawTerminal = false;

// The signal's default action skips the atexit handlers, so the terminal is restored here. Raising
// the signal again lets the process still end by it.
void OnSignal(int sig)
{
    RestoreTerminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

// Press and release, each behind the E0h prefix: 48h gives E0 48 E0 C8.
Keys Grey(uint8_t scan) { return {0xE0, scan, 0xE0, uint8_t(scan | 0x80)}; }

}  // namespace

void RestoreTerminal()
{
    if (rawTerminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        rawTerminal = false;
    }
}

void MakeTerminalRaw()
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
        return;
    termios raw = savedTerminal;
    // Without ISIG, Ctrl-C and Ctrl-backslash arrive as bytes for Translate; without ICRNL, Enter
    // stays a CR.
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

Input::Input() : start_(Clock::now()) {}

Input::Kind Input::Next(Keys& key)
{
    // A due tick goes before waiting keys, so a long paste cannot hold up the clock. The end of
    // the input comes after them, so what was typed before it is still delivered.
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
        // The added millisecond rounds the wait up: with 0.4 ms left, a timeout of 0 would spin
        // until the tick is due.
        if (poll(&p, 1, int((due - now) * 1000) + 1) > 0)
            ReadMore();
    }
}

bool Input::TickDue()
{
    double due = double(ticks_ + 1) * TickSeconds;
    double now = std::chrono::duration<double>(Clock::now() - start_).count();
    if (now < due)
        return false;
    ++ticks_;
    // With no ticks yet and now at 10 s, ticks_ becomes 182 and one tick is returned; a smaller
    // lag is caught up one tick a call.
    if (now - due > 1.0)  // asleep or stopped: do not replay the lost time
        ticks_ = uint64_t(now / TickSeconds);
    return true;
}

void Input::ReadMore()
{
    char buf[256];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0)
        eof_ = true;
    else
        Translate(std::string(buf, size_t(n)));
}

void Input::Add(Keys codes)
{
    if (!codes.empty())
        pending_.push_back(std::move(codes));
}

void Input::Translate(const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1C) {  // Ctrl-backslash: leave at once, whatever the PC is doing
            RestoreTerminal();
            printf("\n");
            exit(1);
        }
        // Needs two more bytes from the same read; a lone ESC goes on to KeyStrokes.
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
                // ESC [ 3 ~ is Delete; i stands on the tilde by now, and the for loop steps past
                // it.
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
        // CR LF counts as one Enter. The flag is a member, so this holds when a read ends between
        // the two.
        if (c == '\n' && lastWasReturn_) {
            lastWasReturn_ = false;
            continue;
        }
        lastWasReturn_ = c == '\r';
        Add(pcsim::KeyStrokes(char(c)));
    }
}

}  // namespace shell
