// The BIOS of the simulated PC: the data area, text video, the keyboard buffer with the
// scan-code translation, and the small services.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace pcsim {

struct Machine;
struct Regs;

struct Bios {
    explicit Bios(Machine& machine) : m(machine) {}

    void Setup();
    void VideoService(Regs& r);          // INT 10h
    void KeyboardService(Regs& r);       // INT 16h
    void MiscService(uint8_t vector, Regs& r);  // INT 11h-15h, 17h, 1Ah
    bool KeyboardByte(uint8_t code);     // INT 09h's translation; true: Ctrl-Break

    // The keyboard buffer.
    bool BufferPut(uint16_t key);
    bool BufferPeek(uint16_t& key, bool extended);
    bool BufferGet(uint16_t& key, bool extended);
    void BufferClear();
    uint16_t TypedKey(char c) const;
    // A read of the empty buffer: the next queued event, or a failure once nothing can come.
    bool KeyWait(Regs& r, bool blocking, const char* what);

    // Text video.
    void Teletype(uint8_t c);
    void PutCell(int row, int col, uint8_t ch, std::optional<uint8_t> attr);
    void ScrollWindow(bool up, int lines, uint8_t attr, int top, int left, int bottom, int right);
    void SetCursorPos(int row, int col);
    int CursorRow() const;
    int CursorCol() const;
    int Columns() const;
    int Rows() const;
    void SetVideoMode(uint8_t mode, bool clear);

    int bells = 0;
    uint64_t scrolls = 0;
    std::deque<std::string> scrolledOff;  // the last 1000 lines scrolled off the top
    std::vector<uint8_t> keyBytes;        // what the BIOS's INT 09h and INT 74h were given
    std::vector<uint8_t> auxBytes;

private:
    Machine& m;
};

}  // namespace pcsim
