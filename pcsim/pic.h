// The two interrupt controllers of the simulated PC: an 8259A master and the slave on its IRQ 2.
#pragma once

#include <cstdint>

namespace pcsim {

struct Pic {
    bool Masked(int line) const;
    int Blocking(int line) const;        // the line in service that holds this one off, or -1
    bool Deliverable(int line) const { return !Masked(line) && Blocking(line) < 0; }
    void Accept(int line);               // the CPU takes the request: the line is in service
    void EndService(int line);           // what a handler that never acknowledges leaves behind
    uint8_t In(uint16_t port) const;
    void Out(uint16_t port, uint8_t value);
    // The order in which the controllers hand over requests: 0, 1, 8-15 (through 2), 3-7.
    static int Priority(int line);

    uint8_t mask = 0xB8;
    uint8_t inService = 0;
    int eois = 0;                        // non-specific EOIs written to port 20h
    uint8_t slaveMask = 0xEF;            // only IRQ 12 (the PS/2 mouse) unmasked
    uint8_t slaveInService = 0;
    int slaveEois = 0;
};

}  // namespace pcsim
