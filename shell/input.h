// What the user does at the terminal, for the shell of make run: the terminal's bytes as the
// PC's keystrokes, and real time as its timer ticks.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace shell {

using Keys = std::vector<uint8_t>;  // the scan codes of one keystroke
extern const Keys CtrlD;

// Keys need every byte at once, Ctrl-C included: it becomes Ctrl-Break for DOS. Nothing
// happens when the input is no terminal. The terminal is set back at the exit and on SIGTERM
// or SIGHUP.
void MakeTerminalRaw();
void RestoreTerminal();

// Real time and the terminal's bytes, turned into timer ticks and keystrokes. What was typed
// or pasted waits here, in order, until the PC takes it: the BIOS buffer holds 15 keys, so a
// pasted line goes in as a typist would type it, a key whenever there is room.
class Input {
public:
    enum Kind { Tick, Key, End };

    Input();

    // The next tick when it is due, else the next key typed; waits for one of them.
    Kind Next(Keys& key);

    // Puts a key taken by Next back, to be the next again.
    void Unget(const Keys& key) { pending_.push_front(key); }

private:
    using Clock = std::chrono::steady_clock;

    bool TickDue();
    void ReadMore();
    void Add(Keys codes);
    void Translate(const std::string& bytes);

    Clock::time_point start_;
    uint64_t ticks_ = 0;
    bool eof_ = false;
    bool lastWasReturn_ = false;
    std::deque<Keys> pending_;
};

}  // namespace shell
