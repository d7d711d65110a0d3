// A long life for an installed copy: ticks, random key bytes (make and break codes, E0h
// prefixes, the hotkey), PS/2 mouse packets to a driver, programs that change a lock state
// (the BIOS's LED update leaves its FAh reply in port 60h), foreign mode changes, and OFF/ON
// runs, second installations with new settings and `now` runs in between. A model of the copy, written from its documented
// behaviour, predicts its fields after every event; the machine must agree with it byte for
// byte, and the display, the speaker, the ends of interrupt and the memory guard with what the
// model says happened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soak {

// What one soak went through, and the faults it found.
struct Figures {
    uint64_t ticks = 0, keyBytes = 0, swallowed = 0, hotkeys = 0, tones = 0, runs = 0, settings = 0,
             switchOffs = 0, switchOns = 0, bypassed = 0, bypassWakes = 0, modeSetWakes = 0, mousePackets = 0,
             mouseWakes = 0, replies = 0;
    std::vector<std::string> violations;
};

// Soaks a copy installed low or in DOS upper memory for `ticks` ticks of events drawn from
// `seed`.
Figures Soak(uint64_t ticks, uint32_t seed, bool high);

}  // namespace soak
