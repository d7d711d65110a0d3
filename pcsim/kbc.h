// The keyboard controller of the simulated PC: an 8042's output buffer behind port 60h, its
// status at port 64h, and the bytes of the keyboard and the PS/2 mouse queued behind it.
#pragma once

#include "pcsim/pc.h"

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <vector>

namespace pcsim {

struct Machine;

struct QueuedByte {
    uint8_t value = 0;
    bool aux = false;
};

struct Kbc {
    explicit Kbc(Machine& machine) : m(machine) {}

    uint8_t Status() const;
    void Load(uint8_t value, bool aux);  // into the output buffer now, as its IRQ is taken
    uint8_t ReadData();
    bool EnterNext();                    // the next queued byte into the empty buffer; true: an IRQ raised
    // The BIOS sends these bytes to the keyboard and reads each FAh reply by polling with
    // interrupts off: the reply stays in port 60h, no IRQ 1. False, and nothing sent, while a
    // byte waits in the buffer for its interrupt.
    bool PolledCommand(std::initializer_list<uint8_t> bytes);
    std::vector<uint8_t> commands;       // every byte so sent

    std::deque<QueuedByte> queue;
    uint8_t out = 0;
    bool full = false;                   // port 64h bit 0
    bool aux = false;                    // port 64h bit 5
    uint64_t readyAt = 0;                // the next byte enters no earlier
    std::vector<ControllerRead> reads;

private:
    Machine& m;
};

}  // namespace pcsim
