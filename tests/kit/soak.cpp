// A long life for an installed copy: ticks, random key bytes (make and break codes, E0h
// prefixes, the hotkey), foreign mode changes, and OFF/ON runs, second installations with new
// settings and `now` runs in between. A model of the copy, written from its documented
// behaviour, predicts its fields after every event; the machine must agree with it byte for
// byte, and the display, the speaker, the ends of interrupt and the memory guard with what the
// model says happened.
#include "kit/soak.h"

#include "kit/hostile.h"
#include "kit/programs.h"
#include "kit/sync.h"

#include <cstdio>
#include <deque>
#include <random>

namespace soak {

using namespace hostile;

namespace {

// The copy as its documentation describes it: the fields 0000h-000Dh, what it saved at its
// switch-off, and the speaker bits it found when its tone started.
struct Model {
    uint16_t hotkeyMask = 0x00FF, timeoutTicks = 0;
    uint8_t noBeep = 0, active = 1;
    uint16_t idleTicks = 0;
    uint8_t keyActivity = 0;
    uint16_t displayOffMark = 0;
    uint8_t warningPhase = 0, savedSpeakerPort = 0, hotkeyHold = 0;
    uint8_t lastKeyByte = 0;   // the last byte that passed its keyboard handler, or that a tick read
    Sync saved;
    uint8_t speakerBefore = 0;

    std::vector<uint8_t> Fields() const
    {
        return {uint8_t(hotkeyMask), uint8_t(hotkeyMask >> 8), uint8_t(timeoutTicks), uint8_t(timeoutTicks >> 8),
                noBeep, active, uint8_t(idleTicks), uint8_t(idleTicks >> 8), keyActivity,
                uint8_t(displayOffMark), uint8_t(displayOffMark >> 8), warningPhase, savedSpeakerPort, hotkeyHold};
    }
    void Restart()
    {
        displayOffMark = 0;
        warningPhase = 0;
        idleTicks = 0;
        keyActivity = 0;
    }
};

// What one tick does, by the model. `sync` and `port61` are the machine before the tick.
struct TickEvents {
    bool toneEnds = false, toneStarts = false, switchOff = false, switchOn = false, bypassed = false;
};

// `latch` is what port 60h holds: the last byte the keyboard controller passed on, to the copy's
// handler or to one that never chains to it.
TickEvents Tick(Model& m, const Sync& sync, uint8_t port61, uint8_t latch)
{
    TickEvents e;
    if (m.savedSpeakerPort) {
        e.toneEnds = true;
        m.savedSpeakerPort = 0;
    }
    if (m.hotkeyHold)   // only an active copy looks at the hold, so it runs out either way
        --m.hotkeyHold;
    if (!m.active)
        return e;
    // A byte that went to another handler is activity, as a key is, but nothing was withheld;
    // the keyboard controller's own replies (FAh-FFh) are no key.
    if (latch != m.lastKeyByte && latch < 0xFA) {
        m.lastKeyByte = latch;
        e.bypassed = true;
        e.switchOn = m.displayOffMark != 0;
        m.Restart();
        return e;
    }
    m.lastKeyByte = latch;
    if (m.displayOffMark) {
        if (m.keyActivity) {
            e.switchOn = true;
            m.Restart();
        }
        return e;
    }
    if (m.keyActivity) {
        m.Restart();
        return e;
    }
    uint32_t idle = uint32_t(m.idleTicks) + 1;
    m.idleTicks = uint16_t(idle);
    if (idle >= m.timeoutTicks) {
        e.switchOff = true;
        m.saved = sync;
        m.displayOffMark = 1;   // any value but 0 marks the display as off
        m.keyActivity = 0;
        return e;
    }
    uint32_t slot = idle + 182;
    if (slot <= m.timeoutTicks || (slot & 0x1F))
        return e;
    ++m.warningPhase;   // no Windows on these machines: the guard lets every slot through
    if (m.noBeep != 1) {
        e.toneStarts = true;
        m.savedSpeakerPort = uint8_t(port61 | 0xFC);
        m.speakerBefore = port61 & 0x03;
    }
    return e;
}

// What one key byte does, by the model. `flags` is the BIOS keyboard flag word before the byte.
enum class KeyEvent { Passed, Swallowed, Hotkey };

KeyEvent Key(Model& m, uint8_t byte, uint16_t flags)
{
    m.lastKeyByte = byte;   // every byte that reaches the handler, counted or not
    if (m.hotkeyHold || !m.active)
        return KeyEvent::Passed;
    // After a warning slot a key press is withheld, so the key that ends the warning types
    // nothing; with NOBEEP there was no warning to hear, so only the key that wakes the display.
    if (m.warningPhase && byte < 0x80 && (m.noBeep != 1 || m.displayOffMark))
        return KeyEvent::Swallowed;
    ++m.keyActivity;
    if ((flags & m.hotkeyMask) != m.hotkeyMask)
        return KeyEvent::Passed;
    m.hotkeyHold = 5;
    m.keyActivity = 0;
    m.idleTicks = m.timeoutTicks;
    return KeyEvent::Hotkey;
}

// A control run's effect on the copy: OFF, a second installation and NOW wake a dark copy (its
// saved registers back, the count fresh); OFF and NOW also end a tone, OFF deactivates, and NOW
// lets the copy run again with a fresh count.
bool WakeByRun(Model& m)
{
    if (!m.displayOffMark)
        return false;
    m.Restart();
    return true;
}

// Mode sets of foreground programs while the display is on: the copy must save what it finds at
// its switch-off, not what it found at its installation. One has 07h 00h (the mark's edge case)
// and one an unprotected 11h.
const Sync Modes[] = {Mode3Sync, Mode12Sync, {0x1F, 0x9C, 0x0E}, {0x00, 0x9C, 0x8E}, {0xBD, 0x5E, 0x83}};

// A second installation's command line and the settings it gives the copy.
struct Settings {
    std::string tail;
    uint16_t ticks, mask;
    uint8_t noBeep;
};

Settings RandomSettings(std::mt19937& rng, bool high)
{
    Settings s;
    unsigned seconds = rng() % 8 == 0 ? 0 : rng() % 4 == 0 ? 1 + rng() % 3 : 4 + rng() % 17;
    s.tail = "t" + std::to_string(seconds) + "s";
    s.ticks = uint16_t((seconds * 182 + 5) / 10);
    static const char* const keys[] = {"", " kcl", " klr", " kl", " kc"};
    static const uint16_t masks[] = {0x00FF, 0x0102, 0x0003, 0x0002, 0x0100};
    unsigned k = rng() % 5;
    s.tail += keys[k];
    s.mask = masks[k];
    s.noBeep = rng() % 4 == 0;
    if (s.noBeep)
        s.tail += " nobeep";
    if (high)
        s.tail += " umb";
    return s;
}

// Key bytes as a keyboard sends them: letters, the modifiers of the hotkeys, E0h-prefixed keys,
// and the hotkey Ctrl + left Shift with a repeat. Pause, Break, SysReq and Ctrl-Alt-Del are left
// out: the BIOS would stop or reset the machine.
std::vector<uint8_t> RandomKeys(std::mt19937& rng)
{
    static const uint8_t plain[] = {0x1E, 0x30, 0x2E, 0x39, 0x1C, 0x10, 0x3A, 0x02};
    static const uint8_t modifiers[] = {0x1D, 0x2A, 0x36, 0x38};
    static const uint8_t extended[] = {0x48, 0x50, 0x4B, 0x4D, 0x1D, 0x38, 0x2A, 0x52};
    switch (rng() % 10) {
    case 0: case 1: case 2: {
        uint8_t k = plain[rng() % sizeof plain];
        return rng() % 2 ? std::vector<uint8_t>{k, uint8_t(k | 0x80)} : std::vector<uint8_t>{k};
    }
    case 3:
        return {uint8_t(plain[rng() % sizeof plain] | 0x80)};
    case 4: case 5:
        return {uint8_t(modifiers[rng() % sizeof modifiers] | (rng() % 2 ? 0x80 : 0))};
    case 6: case 7: {
        uint8_t k = extended[rng() % sizeof extended];
        return {0xE0, uint8_t(k | (rng() % 2 ? 0x80 : 0))};
    }
    default:   // the hotkey of the copy's first settings: its repeat or a release matches
        return {0x1D, 0x2A, 0x2A, uint8_t(rng() % 2 ? 0xAA : 0x9D)};
    }
}

const char* InstallTail(bool high) { return high ? "t3s kcl umb" : "t3s kcl"; }

}  // namespace

Figures Soak(uint64_t ticks, uint32_t seed, bool high)
{
    Figures f;
    std::mt19937 rng(seed * 2654435761u + (high ? 1 : 0));
    auto chance = [&](unsigned in) { return rng() % in == 0; };
    Pc pc(high ? DosUmbPc() : PlainPc());
    pc.ExpectFailures(true);
    std::deque<std::string> recent;   // what came before a fault, for its message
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
    RunOptions driverRun = Redirected();
    driverRun.program = TestProgram("MOUSEDRV.COM");
    if (!pc.Run("", driverRun).stayedResident) {
        fail("the mouse driver did not install");
        return f;
    }
    RunResult installed = pc.Run(InstallTail(high), Redirected());
    const uint16_t image = pc.Vector(0x09).segment;
    if (installed.exitCode != 0 || pc.Vector(0x09).offset != Image::KeyboardHandler ||
        (image >= 0xA000) != high) {
        fail("the installation failed: " + installed.failure);
        return f;
    }
    Model m;
    m.hotkeyMask = 0x0102;
    m.timeoutTicks = 55;
    m.lastKeyByte = pc.PeekByte(image, Image::LastKeyByte);   // the installer's look at port 60h
    uint8_t latch = m.lastKeyByte;
    const FarPtr keyboard = pc.Vector(0x09), timer = pc.Vector(0x1C), mouse = pc.Vector(0x74);

    // Port accesses of the copy's own code since the trace was cleared.
    auto copyAccesses = [&]() {
        std::vector<pcsim::PortAccess> out;
        for (const pcsim::PortAccess& a : pc.PortTrace())
            if (a.by.segment == image)
                out.push_back(a);
        return out;
    };
    auto eoiBy = [&](bool copy) {
        int n = 0;
        for (const pcsim::PortAccess& a : pc.PortTrace())
            if (a.write && a.port == 0x20 && a.value == 0x20 && (a.by.segment == image) == copy)
                ++n;
        return n;
    };
    auto compare = [&](const char* after) {
        std::vector<uint8_t> now = pc.Read(image, 0, Image::FieldsEnd);
        uint8_t last = pc.PeekByte(image, Image::LastKeyByte);
        if (last != m.lastKeyByte) {
            fail(std::string("after ") + after + " the last key byte is " + Hex(last) + ", expected " +
                 Hex(m.lastKeyByte));
            return false;
        }
        if (now == m.Fields())
            return true;
        std::string text = std::string("after ") + after + " the fields are";
        char t[8];
        for (uint8_t b : now)
            std::snprintf(t, sizeof t, " %02X", b), text += t;
        text += ", expected";
        for (uint8_t b : m.Fields())
            std::snprintf(t, sizeof t, " %02X", b), text += t;
        fail(text);
        return false;
    };
    // The fields' ranges, whatever the model says.
    auto ranges = [&]() {
        uint8_t active = pc.PeekByte(image, Image::Active);
        uint16_t idle = pc.PeekWord(image, Image::IdleTicks);
        uint16_t mark = pc.PeekWord(image, Image::DisplayOffMark);
        uint8_t speaker = pc.PeekByte(image, Image::SavedSpeakerPort);
        uint16_t timeout = pc.PeekWord(image, Image::TimeoutTicks);
        if (active > 1 || idle > uint32_t(timeout) + 1 || mark > 0xFF ||
            pc.PeekByte(image, Image::WarningPhase) > 6 || (speaker && speaker < 0xFC) ||
            pc.PeekByte(image, Image::HotkeyHold) > 5)
            fail("a field of the copy is out of its range");
    };
    // One key byte through the keyboard controller, compared with the model; false on a fault.
    auto deliver = [&](uint8_t b) {
        uint16_t flags = pc.PeekWord(0x40, 0x17);
        KeyEvent k = Key(m, b, flags);
        bool swallow = k == KeyEvent::Swallowed;
        pc.ClearPortTrace();
        pc.Key({b});
        latch = b;
        ++f.keyBytes;
        note("key " + Hex(b));
        f.swallowed += swallow;
        f.hotkeys += k == KeyEvent::Hotkey;
        bool biosRead = false;
        for (const pcsim::PortAccess& a : pc.PortTrace())
            biosRead |= !a.write && a.port == 0x60 && a.by.segment == 0xF000;
        // One end of interrupt for every byte: the copy's for a swallowed one, the BIOS's for
        // one passed on.
        if (swallow && (eoiBy(true) != 1 || eoiBy(false) != 0 || biosRead))
            fail("key byte " + Hex(b) + " must be swallowed with the copy's end of interrupt");
        if (!swallow && (eoiBy(true) != 0 || eoiBy(false) != 1 || !biosRead))
            fail("key byte " + Hex(b) + " must pass to the BIOS, with no end of interrupt of the copy's");
        return compare(("key byte " + Hex(b)).c_str());
    };
    // The user lets go of every key before typing at a prompt: both Ctrl, both Alt and both Shift
    // keys released, as the keyboard sends the releases. Twice where needed: the random bytes
    // may end with an E0h prefix whose make code the copy swallowed, and the BIOS then takes the
    // next byte as prefixed.
    auto letGo = [&]() {
        for (int round = 0; round < 2 && (round == 0 || (pc.PeekWord(0x40, 0x17) & 0x030F)); ++round)
            for (uint8_t b : {0x9D, 0xE0, 0x9D, 0xB8, 0xE0, 0xB8, 0xAA, 0xB6})
                deliver(b);
        if (pc.PeekWord(0x40, 0x17) & 0x030F)
            fail("the modifiers are still held after their releases: " + Hex(pc.PeekWord(0x40, 0x17)));
    };

    // A game's keyboard handler above the copy: it takes each byte and never chains, so neither
    // the copy nor the BIOS sees it; only the byte left in port 60h tells the copy's tick.
    const uint16_t gameSegment = 0x9E00;
    auto bypass = [&](const std::vector<uint8_t>& bytes) {
        pc.Write(gameSegment, 0, {0x50, 0xE4, 0x60, 0xB0, 0x20, 0xE6, 0x20, 0x58, 0xCF});
        pc.SetVector(0x09, {gameSegment, 0});
        for (uint8_t b : bytes) {
            pc.Key({b});
            latch = b;
            ++f.bypassed;
            note("bypassing key " + Hex(b));
        }
        pc.SetVector(0x09, keyboard);
        compare("bytes that bypassed the copy");
    };

    bool moved = false;   // a mouse packet since the last tick
    // A packet from the PS/2 mouse: the BIOS's INT 74h reads its three bytes and calls the
    // driver; the copy's hook counts each IRQ 12, touching no port, and the latch keeps the last
    // byte (the vertical movement).
    auto movePointer = [&]() {
        int dx = int(rng() % 21) - 10, dy = chance(3) ? int(rng() % 21) - 10 : 0;
        uint8_t buttons = chance(4) ? uint8_t(rng() % 8) : 0;
        std::vector<uint8_t> bytes = pcsim::MouseBytes(dx, dy, buttons);
        uint64_t calls = pc.DriverCalls();
        int slave = pc.SlaveEndOfInterrupts();
        pc.ClearPortTrace();
        pc.MousePacket(dx, dy, buttons);
        m.keyActivity = uint8_t(m.keyActivity + 3);
        latch = bytes[2];
        moved = true;
        ++f.mousePackets;
        note("mouse " + Hex(bytes[0]) + " " + Hex(bytes[1]) + " " + Hex(bytes[2]));
        if (!copyAccesses().empty())
            fail("the copy touched a port at a mouse byte");
        if (eoiBy(true) != 0 || eoiBy(false) != 3 || pc.SlaveEndOfInterrupts() - slave != 3)
            fail("a mouse packet did not get the BIOS's three ends of interrupt to both controllers alone");
        if (pc.DriverCalls() != calls + 1)
            fail("the mouse driver did not get the packet");
        compare("a mouse packet");
    };
    // A program that flips Num Lock and back, each time calling INT 16h: the BIOS's LED updates
    // leave FAh in port 60h, read by polling, with no key at all.
    RunOptions lockRun = Redirected();
    lockRun.program = TestProgram("NUMLOCK.COM");
    auto reply = [&]() {
        size_t commands = pc.KeyboardCommands().size();
        RunResult r = pc.Run("2", lockRun);
        ++f.replies;
        note("lock change by a program");
        if (r.exitCode != 0 || pc.KeyboardCommands().size() != commands + 4)
            fail("the lock change by a program did not run as expected: " + r.failure);
        latch = 0xFA;
        compare("a lock change by a program");
    };

    bool dark = false;   // the copy holds the display off
    uint64_t quietUntil = 0;
    while (f.ticks < ticks && f.violations.empty()) {
        // Mouse packets and lock changes only in the first 300,000 ticks: with them for longer,
        // Unicorn 2 crashed inside its code cache (tb_set_jmp_target, page_collection_lock)
        // between 800,000 and 1,000,000 ticks on some seeds, a fault of the emulator.
        const bool mouseTicks = f.ticks < 300000;
        // Typing comes in bursts; between them the copy counts towards its timeout.
        if (f.ticks >= quietUntil && chance(3)) {
            if (chance(4)) {
                bypass(RandomKeys(rng));
            } else {
                for (uint8_t b : RandomKeys(rng))
                    if (!deliver(b))
                        break;
            }
            pc.PokeWord(0x40, 0x1A, pc.PeekWord(0x40, 0x1C));   // the foreground reads what was typed
            if (chance(20))
                quietUntil = f.ticks + rng() % (uint32_t(m.timeoutTicks) + 60);
        }
        // The mouse is used in bursts too, and now and then a program changes a lock state.
        if (mouseTicks && f.ticks >= quietUntil && chance(6))
            for (unsigned n = 1 + rng() % 3; n; --n)
                movePointer();
        if (mouseTicks && chance(dark ? 20 : 300))
            reply();
        // A mode set while the display is held off brings the picture back with the new mode's
        // timings; the copy's wake must then leave them as they are.
        if (chance(dark ? 40 : 500))
            SetSync(pc, Modes[rng() % (sizeof Modes / sizeof Modes[0])]);

        Sync sync = ReadSync(pc);
        uint8_t port61 = pc.Port61();
        size_t tones = pc.Tones().size();
        TickEvents e = Tick(m, sync, port61, latch);
        bool wasActive = m.active != 0;
        pc.ClearPortTrace();
        pc.Tick();
        ++f.ticks;
        if (e.switchOff || e.switchOn || e.toneStarts)
            note(e.switchOff ? "switch-off" : e.switchOn ? "switch-on" : "tone");
        f.bypassWakes += e.bypassed && e.switchOn;
        f.mouseWakes += moved && e.switchOn;
        moved = false;
        if (!pc.Failures().empty()) {
            fail(pc.Failures().back());
            break;
        }
        compare("a tick");
        ranges();
        if (eoiBy(true) != 0 || eoiBy(false) != 1)
            fail("a tick got " + std::to_string(eoiBy(true)) + " ends of interrupt from the copy and " +
                 std::to_string(eoiBy(false)) + " from the BIOS");
        // At a quiet tick an active copy only looks at the keyboard controller: the status, and
        // the latch when no byte waits in it.
        if (!e.toneEnds && !e.toneStarts && !e.switchOff && !e.switchOn) {
            std::vector<pcsim::PortAccess> a = copyAccesses();
            bool looked = wasActive ? a.size() == 2 && !a[0].write && a[0].port == 0x64 && !a[1].write &&
                                          a[1].port == 0x60
                                    : a.empty();
            if (!looked)
                fail("the copy touched a port at a quiet tick other than reading 64h and 60h");
        }
        if (e.switchOff) {
            ++f.switchOffs;
            dark = true;
            Sync off = ReadSync(pc);
            if (pc.Monitor() != Dpms::Suspend || off.retraceStart != 0xFF ||
                off.overflow != (sync.overflow | 0x84) || off.retraceEnd != (sync.retraceEnd & 0xF0))
                fail("the switch-off left " + Text(off) + " from " + Text(sync));
        } else if (e.switchOn) {
            ++f.switchOns;
            dark = false;
            const Sync& expected = sync.retraceStart == 0xFF ? m.saved : sync;
            f.modeSetWakes += sync.retraceStart != 0xFF;
            if (!(ReadSync(pc) == expected) || pc.Monitor() != Dpms::On)
                fail("the switch-on left " + Text(ReadSync(pc)) + " from " + Text(sync) + ", saved " + Text(m.saved));
        } else if (!(ReadSync(pc) == sync)) {
            fail("the CRTC changed at a tick without a switch: " + Text(ReadSync(pc)));
        }
        if (e.toneStarts) {
            ++f.tones;
            if (pc.Tones().size() != tones + 1 || pc.Tones().back().divisor != 0x0505 || (pc.Port61() & 3) != 3)
                fail("no tone started at a warning slot");
        } else if (pc.Tones().size() != tones) {
            fail("a tone started where the model has none");
        }
        if (e.toneEnds && (pc.Port61() & 3) != m.speakerBefore)
            fail("the speaker bits did not come back at the tone's end");
        if (!e.toneEnds && !e.toneStarts && pc.Port61() != port61)
            fail("port 61h changed at a tick without a tone");
        for (const pcsim::StrayWrite& w : pc.StrayWrites())
            if (w.by.segment == image) {
                fail("the copy wrote at " + Hex5(w.address));
                break;
            }

        if (!chance(400))
            continue;
        // A foreground run between two ticks.
        pc.PokeWord(0x40, 0x1A, pc.PeekWord(0x40, 0x1C));
        Sync before = ReadSync(pc);
        uint8_t port61Before = pc.Port61();
        std::string tail, line;
        bool wakes = false, endsTone = false;
        switch (rng() % 4) {
        case 0:
            tail = "off";
            if (m.active) {
                wakes = WakeByRun(m);
                endsTone = m.savedSpeakerPort != 0;
                m.savedSpeakerPort = 0;
                m.active = 0;
                line = "memory resident copy de-activated";
            } else {
                line = "Mode not changed, program is already inactive";
            }
            break;
        case 1:
            tail = "on";
            line = m.active ? "Mode not changed, program is already active" : "memory resident copy activated";
            m.active = 1;
            break;
        case 2: {
            Settings s = RandomSettings(rng, high);
            tail = s.tail;
            wakes = WakeByRun(m);
            m.hotkeyMask = s.mask;
            m.timeoutTicks = s.ticks;
            m.noBeep = s.noBeep;
            m.active = 1;
            m.Restart();
            line = "settings of the memory resident copy changed";
            ++f.settings;
            break;
        }
        default:
            tail = "now";   // holds the copy inactive for its wait only, woken and quiet first
            letGo();
            if (m.active) {
                wakes = WakeByRun(m);
                endsTone = m.savedSpeakerPort != 0;
                m.savedSpeakerPort = 0;
                m.Restart();   // let run again as its wake by the key would leave it
            }
            pc.KeyOnWait({0x39, 0xB9});
            m.lastKeyByte = latch = 0xB9;   // through the copy's handler, which notes every byte
            break;
        }
        RunResult r = pc.Run(tail, Redirected());
        ++f.runs;
        note("run " + tail);
        std::string shown = "\"" + tail + "\"";
        if (r.exitCode != 0 || !r.failure.empty())
            fail(shown + " ended with " + std::to_string(r.exitCode) + " " + r.failure);
        if (!line.empty() && r.output.find("Program found in memory segment " + Hex(uint16_t(image - 5)) + "\r\n") ==
                                 std::string::npos)
            fail(shown + " did not find the copy: " + r.output);
        if (!line.empty() && r.output.find(line + "\r\n") == std::string::npos)
            fail(shown + " did not say \"" + line + "\": " + r.output);
        if (!(pc.Vector(0x09) == keyboard) || !(pc.Vector(0x1C) == timer) || !(pc.Vector(0x74) == mouse))
            fail(shown + " moved the vectors away from the copy");
        compare(shown.c_str());
        if (wakes) {
            dark = false;
            ++f.switchOns;
            const Sync& expected = before.retraceStart == 0xFF ? m.saved : before;
            if (!(ReadSync(pc) == expected) || pc.Monitor() != Dpms::On)
                fail(shown + " woke the display with " + Text(ReadSync(pc)) + " from " + Text(before) +
                     ", saved " + Text(m.saved));
        } else if (!(ReadSync(pc) == before)) {
            fail(shown + " left the CRTC at " + Text(ReadSync(pc)));
        }
        if (endsTone && (pc.Port61() & 3) != m.speakerBefore)
            fail(shown + " did not give the speaker bits back");
        if (!endsTone && pc.Port61() != port61Before)
            fail(shown + " changed port 61h");
        // The run writes the copy's fields and nothing else outside its own memory.
        for (const pcsim::StrayWrite& w : pc.StrayWrites())
            if (w.address < uint32_t(image) * 16 || w.address >= uint32_t(image) * 16 + Image::FieldsEnd) {
                fail(shown + " wrote at " + Hex5(w.address));
                break;
            }
    }
    return f;
}

}  // namespace soak
