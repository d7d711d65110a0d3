// A long life for an installed copy: ticks, random key bytes (make and break codes, E0h
// prefixes, the hotkey), and OFF/ON runs, second installations and `now` runs in between,
// with the copy's promises checked at every step.
#pragma once

#include "hostile.h"

#include <deque>

namespace soak {

using namespace hostile;

// Runs one simulated machine with an installed copy through a long random sequence and gathers
// whatever breaks a promise. Each round may send key bytes, then gives exactly one tick and
// compares the machine before and after it, and now and then adds a foreground run. The expected
// state lives in a few locals that ticks and runs both update: the saved registers, the dark and
// hotkey flags and the stray-write count. A failed installation ends it at once with one
// violation, otherwise the rounds stop at the requested ticks or after the first round with a
// violation.
struct Figures {
    uint64_t ticks = 0, keyBytes = 0, runs = 0, switchOffs = 0, switchOns = 0;
    std::vector<std::string> violations;
};

struct Registers {
    uint8_t overflow, retraceStart, retraceEnd, mode, attribute;
    bool operator==(const Registers& o) const
    {
        return overflow == o.overflow && retraceStart == o.retraceStart && retraceEnd == o.retraceEnd &&
               mode == o.mode && attribute == o.attribute;
    }
};

inline Registers Read(const Pc& pc)
{
    // Only bit 5 of the attribute address counts, the one that lets the palette drive the display;
    // the index bits below it may differ without failing a comparison.
    return Registers{pc.Crtc(0x07), pc.Crtc(0x10), pc.Crtc(0x11), pc.Crtc(0x17), uint8_t(pc.AttributeAddress() & 0x20)};
}

// Ctrl + left Shift is the hotkey of the soak's copy.
inline const char* InstallTail(bool high) { return high ? "t3s kcl umb" : "t3s kcl"; }

inline Figures Soak(uint64_t ticks, uint32_t seed, bool high)
{
    Figures f;
    // The same seed draws the same sequence, so a violation can be reproduced.
    std::mt19937 rng(seed);
    auto chance = [&](unsigned in) { return rng() % in == 0; };
    Pc pc(high ? DosUmbPc() : PlainPc());
    pc.ExpectFailures(true);
    std::deque<std::string> recent;  // what came before a fault, for its message
    auto note = [&](const std::string& what) {
        recent.push_back(std::to_string(f.ticks) + " " + what);
        if (recent.size() > 12)
            recent.pop_front();
    };
    auto fail = [&](const std::string& what) {
        std::string before;
        for (const std::string& r : recent)
            before += " | " + r;
        if (f.violations.size() < 20)
            f.violations.push_back("tick " + std::to_string(f.ticks) + ": " + what + "; before:" + before);
    };
    RunResult installed = pc.Run(InstallTail(high), Redirected());
    if (installed.exitCode != 0) {
        fail("the installation failed: " + installed.failure);
        return f;
    }
    uint16_t image = pc.Vector(0x09).segment;
    uint16_t timeout = pc.PeekWord(image, Image::TimeoutTicks);
    uint8_t speaker = pc.Port61() & 3;
    Registers saved = Read(pc);
    bool hotkey = false;
    bool dark = false;
    size_t strays = pc.StrayWrites().size();  // the run's own writes; handlers must add none
    // Each break code is its make code plus 80h (1Eh, 9Eh), but they are drawn independently, so a
    // release may come without its press and a modifier may stay down for many ticks.
    const uint8_t bytes[] = {0x1E, 0x9E, 0x39, 0xB9, 0x1D, 0x9D, 0x2A, 0xAA, 0x36, 0xB6, 0x38, 0xB8};
    const uint8_t extended[] = {0x48, 0xC8, 0x50, 0xD0, 0x1D, 0x9D, 0x38, 0xB8};
    auto key = [&](uint8_t b) {
        int eois = pc.EndOfInterrupts();
        pc.Key({b});
        ++f.keyBytes;
        note("key " + Hex(b) + " idle " + std::to_string(pc.PeekWord(image, Image::IdleTicks)));
        if (pc.EndOfInterrupts() != eois + 1)
            fail("a key byte " + Hex(b) + " got " + std::to_string(pc.EndOfInterrupts() - eois) + " ends of interrupt");
        uint8_t flags = pc.PeekByte(0x40, 0x17);
        // Bit 2 is Ctrl and bit 1 left Shift. The flag latches because both keys may be up again
        // before the tick that acts on them.
        hotkey |= (flags & 0x04) && (flags & 0x02);
    };
    while (f.ticks < ticks && f.violations.empty()) {
        // About one tick in 40 brings a key, and a quarter of those are two bytes: 10000 ticks
        // give roughly 250 keys and 310 bytes.
        if (chance(40)) {
            if (chance(4)) {
                key(0xE0);
                key(extended[rng() % sizeof extended]);
            } else {
                key(bytes[rng() % sizeof bytes]);
            }
        }
        bool wasOn = pc.Monitor() == Dpms::On;
        Registers before = Read(pc);
        int eois = pc.EndOfInterrupts();
        pc.Tick();
        ++f.ticks;
        if (pc.EndOfInterrupts() != eois + 1)
            fail("a tick got " + std::to_string(pc.EndOfInterrupts() - eois) + " ends of interrupt");
        bool on = pc.Monitor() == Dpms::On;
        uint16_t idle = pc.PeekWord(image, Image::IdleTicks);
        uint8_t active = pc.PeekByte(image, Image::Active);
        if (wasOn && !on) {
            ++f.switchOffs;
            dark = true;
            // Taken from before the tick, since the switch-off itself changes these registers.
            saved = before;
            // A timeout of 0 counts as 1, so without the hotkey the display may go off only when
            // the count equals that limit exactly.
            if (idle != std::max<uint16_t>(timeout, 1) && !hotkey)
                fail("the display went off with the idle count at " + std::to_string(idle));
        } else if (!wasOn && on) {
            ++f.switchOns;
            dark = false;
            if (!(Read(pc) == saved))
                fail("the switch-on did not write back the registers saved at the switch-off");
        } else if (on && active == 1 && idle > std::max<uint16_t>(timeout, 1)) {
            fail("the idle count passed the timeout with the display on");
        }
        if (wasOn && !on)
            hotkey = false;  // the hotkey switches off at a tick after its press, held or released
        // One above the limit is tolerated here: with a timeout of 100, a count of 101 passes and
        // 102 fails, though an active copy with the display on already fails at 101.
        if (active > 1 || pc.PeekByte(image, Image::KeyActivity) > 1 || idle > std::max<uint16_t>(timeout, 1) + 1)
            fail("a field of the copy is out of its range");
        if (pc.StrayWrites().size() != strays)
            fail("stray write at " + Hex5(pc.StrayWrites().back().address));
        bool sounding = !pc.Tones().empty() && pc.Tones().back().sounding;
        // A sounding tone owns these two bits, so they are compared only once the last tone has
        // ended.
        if (!sounding && (pc.Port61() & 3) != speaker)
            fail("the speaker bits did not come back");
        if (!pc.Failures().empty())
            fail(pc.Failures().back());
        if (chance(3000)) {
            // A foreground run between two ticks.
            static const char* const runs[] = {"off", "on", "t3s kcl", "now"};
            std::string tail = runs[rng() % 4];
            if (tail == "t3s kcl" && high)
                tail += " umb";
            if (tail == "now") {
                if (dark)
                    continue;
                // A copy in its warning phase withholds the first press from the wait.
                for (size_t i = pc.PendingWaitEvents(); i < 3; ++i)
                    pc.KeyOnWait({0x39, 0xB9});
            }
            RunResult r = pc.Run(tail, Redirected());
            ++f.runs;
            note("run " + tail + " idle " + std::to_string(pc.PeekWord(image, Image::IdleTicks)));
            if (r.exitCode != 0 || !r.failure.empty())
                fail("\"" + tail + "\" ended with " + std::to_string(r.exitCode) + " " + r.failure);
            // The existing copy must take over a second installation, since every field is read
            // through the segment noted at the start.
            if (!(pc.Vector(0x09).segment == image && pc.Vector(0x1C).segment == image))
                fail("\"" + tail + "\" moved the vectors away from the copy");
            // This wake happens between ticks, where the next round would already find the display
            // on and miss it, so it is counted and checked here.
            if (dark && pc.Monitor() == Dpms::On) {
                // OFF and a second installation wake a dark copy.
                dark = false;
                ++f.switchOns;
                if (!(Read(pc) == saved))
                    fail("\"" + tail + "\" woke the display with other registers than saved");
            }
            if (tail == "off")
                pc.Run("on", Redirected());
            // Foreground runs may add stray writes of their own; the new baseline keeps them from
            // being blamed on the handlers.
            strays = pc.StrayWrites().size();
        }
    }
    return f;
}

}  // namespace soak
