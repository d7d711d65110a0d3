// The simulated PC's screen in the terminal, for the shell of make run.
#pragma once

#include "pcsim/pc.h"

#include <cstdint>
#include <string>

namespace shell {

// What the terminal shows: the DOS screen as a scrolling session. Finished lines are printed
// once; on a terminal the line with the cursor is redrawn in place as it changes. A status
// line comes below everything the screen held when it happened: a line still being written
// is printed as it stands first, and again below the status line once it is finished.
class Session {
public:
    explicit Session(pcsim::Pc& pc);

    void Render();

    // Whether the monitor or the speaker did something not shown yet.
    bool StatusChanged() const { return pc_.Monitor() != monitor_ || pc_.Tones().size() != tones_; }

    // At the end the rest of the screen, down to its last written row, counts as finished.
    void Finish();

    void Note(const std::string& text);

    // A run stopped on purpose (the input ended during a key wait) is no failure to show.
    void QuietFailures() { quietFailures_ = true; }

private:
    std::string Trimmed(int row) const;
    void EmitFinished();
    void EmitRow(uint64_t row);
    void Emit(const std::string& line);
    void Status();

    pcsim::Pc& pc_;
    bool tty_;
    uint64_t emitted_ = 0;
    uint64_t flushedRow_ = ~0ull;
    std::string flushedText_;
    std::string current_;
    int drawnCol_ = -1;
    bool redraw_ = true;
    pcsim::Dpms monitor_ = pcsim::Dpms::On;
    size_t tones_ = 0;
    size_t failures_ = 0;
    int bells_ = 0;
    bool quietFailures_ = false;
};

}  // namespace shell
