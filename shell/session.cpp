// The simulated PC's screen as a scrolling session in the terminal, with the monitor's and the
// speaker's doings as status lines where they happened.
#include "shell/session.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

namespace shell {

using namespace pcsim;

namespace {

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

}  // namespace

Session::Session(Pc& pc) : pc_(pc), tty_(isatty(STDOUT_FILENO)) {}

void Session::Render()
{
    // Finished rows go first, then status lines below them, then the cursor's line, which both of
    // them clear on a terminal.
    EmitFinished();
    Status();
    std::string now = Trimmed(pc_.CursorRow());
    if (tty_ && (now != current_ || pc_.CursorCol() != drawnCol_ || redraw_)) {
        // The trimmed text can end before the cursor, so the column is reached by moving right
        // from the margin. A count of 0 would still move one column, hence the test below.
        printf("\r\033[K%s\r", now.c_str());
        if (pc_.CursorCol() > 0)
            printf("\033[%dC", pc_.CursorCol());
        drawnCol_ = pc_.CursorCol();
        redraw_ = false;
    }
    current_ = now;
    fflush(stdout);
}

void Session::Finish()
{
    Render();
    uint64_t scrolls = pc_.ScreenScrolls();
    int last = pc_.CursorRow();
    for (int r = 24; r > last; --r)
        if (!Trimmed(r).empty()) {
            last = r;
            break;
        }
    // Rows are numbered from the session's start: with 100 scrolls and last at 7 this prints
    // through row 107. emitted_ is then past the cursor's row, so a Note after Finish does not
    // repeat that row.
    while (emitted_ <= scrolls + uint64_t(last))
        EmitRow(emitted_++);
    fflush(stdout);
}

void Session::Note(const std::string& text)
{
    uint64_t row = pc_.ScreenScrolls() + uint64_t(pc_.CursorRow());
    std::string partial = Trimmed(pc_.CursorRow());
    // A second status line over the same unfinished text does not print that text again.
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

std::string Session::Trimmed(int row) const
{
    std::string s = pc_.ScreenLine(row);
    // In a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole row is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

void Session::EmitFinished()
{
    uint64_t scrolls = pc_.ScreenScrolls();
    if (emitted_ < scrolls) {
        std::vector<std::string> gone = pc_.ScrolledOff(emitted_);
        // The number of the first row returned: with 500 scrolls and 200 rows it is 300, so rows
        // 250 to 299 are skipped if emitted_ was 250.
        uint64_t kept = scrolls - gone.size();
        if (emitted_ < kept)
            emitted_ = kept;  // scrolled away faster than we looked; lost like on a real screen
        for (const std::string& line : gone) {
            if (!(emitted_ == flushedRow_ && line == flushedText_))
                Emit(line);
            ++emitted_;
        }
    }
    // Stops above the cursor's own row, which may still change.
    while (emitted_ < scrolls + uint64_t(pc_.CursorRow()))
        EmitRow(emitted_++);
}

// A row of the screen (counted from the session's start) that is finished; one already
// printed as it stands, because a status line came, is printed again only if it grew.
void Session::EmitRow(uint64_t row)
{
    // The row must not be below ScreenScrolls(), or the unsigned difference wraps.
    std::string line = Trimmed(int(row - pc_.ScreenScrolls()));
    if (!(row == flushedRow_ && line == flushedText_))
        Emit(line);
}

void Session::Emit(const std::string& line)
{
    redraw_ = true;
    if (tty_)
        printf("\r\033[K%s\r\n", line.c_str());
    else
        printf("%s\n", line.c_str());
}

void Session::Status()
{
    Dpms now = pc_.Monitor();
    // StatusChanged compares monitor_ and tones_, so bringing them up to date here ends the
    // renders it asks for during a run.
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
    // Failures are counted even while they are kept quiet.
    for (; failures_ < failures.size(); ++failures_)
        if (!quietFailures_)
            Note("pcsim: " + failures[failures_]);
    // Several bells since the last call ring once.
    if (pc_.Bells() != bells_) {
        bells_ = pc_.Bells();
        if (tty_)
            fputc('\a', stdout);
    }
}

}  // namespace shell
