// The BIOS of the simulated PC: the data area, text video, the keyboard buffer with the
// scan-code translation, and the small services.
#pragma once

#include "pcsim/pc.h"

#include <array>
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

    // The pointing device: INT 15h C2xxh, and the byte (or event) INT 74h hands over. Returns
    // true with the packet's words in BX (status), CX (X), DX (Y) when the driver is to be called.
    void PointingService(Regs& r);
    bool MouseByte(Regs& r);
    bool MouseEvent(Regs& r);
    bool ToDriver(Regs& r, const uint8_t* packet);
    // The LED update of INT 16h (lock bits against the LED bits at 0040h:0097h).
    void UpdateLeds();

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

    FarPtr mouseDriver;                   // set by C207h; also the ROM's far-call slot
    bool mouseEnabled = false;            // C200h BH=1
    uint8_t packetSize = 3;               // C205h
    std::vector<uint8_t> packet;          // the bytes of the packet being collected
    uint64_t driverCalls = 0;
    std::deque<std::array<uint8_t, 3>> mouseEvents;  // the emulator's, one per IRQ 12

private:
    Machine& m;
};

}  // namespace pcsim
