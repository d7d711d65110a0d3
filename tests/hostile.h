// The hostile PC's checks, shared by the sampled forms in the test suite and by the full
// sweep, fuzz and soak programs: run kinds, the machine state a run may leave, and what must
// hold after every run whatever interrupted it.
#pragma once

#include "fixture.h"

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace hostile {

using namespace lunivar;
using pcsim::Dpms;
using pcsim::Event;
using pcsim::Injection;

// What interrupts the swept run: a tick or a key byte after instruction N, or Ctrl-Break just
// before the N-th DOS call with BREAK ON or OFF.
enum class Trigger { Tick, Key, BreakOn, BreakOff };

inline const char* Name(Trigger t)
{
    switch (t) {
    case Trigger::Tick: return "Tick";
    case Trigger::Key: return "Key";
    case Trigger::BreakOn: return "BreakOn";
    case Trigger::BreakOff: return "BreakOff";
    }
    return "?";
}

// A run kind: the machine, what is done to it first, and the command line swept.
struct Kind {
    std::string name;
    std::function<Profile()> profile;
    std::function<void(Pc&)> setup;
    std::string tail;
};

inline void InstallFirst(Pc& pc, const std::string& tail)
{
    RunResult r = pc.Run(tail);
    if (r.exitCode != 0)
        ADD_FAILURE() << "setting up with \"" << tail << "\": " << r.failure;
}

// A copy that has switched the display off: 1 second and 18 ticks.
inline void DarkCopy(Pc& pc, const std::string& tail)
{
    InstallFirst(pc, tail);
    pc.Tick(18);
    if (pc.Monitor() == Dpms::On)
        ADD_FAILURE() << "the copy did not switch the display off";
}

inline Profile RawXms() { return XmsRawPc({{0xD000, 0x40}}); }

inline std::vector<Kind> Kinds()
{
    auto none = [](Pc&) {};
    auto low = [](Pc& pc) { InstallFirst(pc, "t15"); };
    auto high = [](Pc& pc) { InstallFirst(pc, "t15 umb"); };
    return {
        {"InstallLow", PlainPc, none, "t15"},
        {"InstallDosUpper", DosUmbPc, none, "t15 umb"},
        {"InstallXmsDosBox", DosBoxPc, none, "t15 umb"},
        {"InstallXms2K", Profile::Emm386Raw, none, "t15 umb"},
        {"InstallXmsRaw", RawXms, none, "t15 umb"},
        {"SecondInstall", PlainPc, low, "t5"},
        {"SecondInstallHigh", DosUmbPc, high, "t5 umb"},
        {"Off", PlainPc, low, "off"},
        {"On", PlainPc, [](Pc& pc) { InstallFirst(pc, "t15"); InstallFirst(pc, "off"); }, "on"},
        {"OffDark", PlainPc, [](Pc& pc) { DarkCopy(pc, "t1s"); }, "off"},
        {"UnloadLow", PlainPc, low, "unload"},
        {"UnloadDosUpper", DosUmbPc, high, "unload"},
        {"UnloadXmsRaw", RawXms, high, "unload"},
        {"UnloadDark", DosUmbPc, [](Pc& pc) { DarkCopy(pc, "t1s umb"); }, "unload"},
        {"NowWithKey", PlainPc, [](Pc& pc) { pc.KeyOnWait({0x39, 0xB9}); }, "now"},
    };
}

// What the machine holds that a run may change.
struct State {
    FarPtr keyboard, timer;
    std::vector<Region> regions;
    std::map<uint16_t, uint16_t> xmsHeld;
    bool operator==(const State& o) const
    {
        return keyboard == o.keyboard && timer == o.timer && regions == o.regions && xmsHeld == o.xmsHeld;
    }
};

inline State Capture(const Pc& pc)
{
    return State{pc.Vector(0x09), pc.Vector(0x1C), Regions(pc.McbChain()), XmsHeld(pc.XmsCalls())};
}

// The block whose image the vectors lead to, when both lead to the handlers of one live copy:
// the image there is recognised as a control run would, and its block is allocated.
inline std::optional<uint16_t> LiveCopy(const Pc& pc, const State& s, const std::vector<uint8_t>& image)
{
    if (s.keyboard.segment != s.timer.segment || s.keyboard.offset != Image::KeyboardHandler ||
        s.timer.offset != Image::TimerHandler)
        return std::nullopt;
    uint16_t block = uint16_t(s.keyboard.segment - HeaderParagraphs);
    int differences = 0;
    std::vector<uint8_t> now = pc.Read(s.keyboard.segment, 0, image.size());
    for (size_t i = 0; i < image.size(); ++i)
        differences += now[i] != image[i];
    if (differences >= 22)
        return std::nullopt;
    if (s.xmsHeld.count(block))
        return block;
    for (const McbInfo& m : pc.McbChain())
        if (m.owner != 0 && uint32_t(m.segment) < block && block < uint32_t(m.segment) + 1 + m.size)
            return block;
    return std::nullopt;
}

// A clean run of the kind: the end state every interrupted run may reach besides the start.
struct Reference {
    State before, after;
    RunResult run;
    std::set<uint32_t> strays;
    std::set<uint16_t> foreign;
};

inline Reference Clean(const Kind& k, bool breakOn)
{
    Profile p = k.profile();
    p.breakOn = breakOn;
    Pc pc(p);
    k.setup(pc);
    Reference ref;
    ref.before = Capture(pc);
    ref.run = pc.Run(k.tail);
    ref.after = Capture(pc);
    for (const pcsim::StrayWrite& w : pc.StrayWrites())
        ref.strays.insert(w.address);
    for (const pcsim::ForeignBlockCall& f : pc.ForeignBlockCalls())
        ref.foreign.insert(f.segment);
    return ref;
}

inline bool DocumentedExit(int code)
{
    return code == 0 || code == 1 || code == 2 || code == 3 || code == 101 || code == 201 || code == 207 ||
           code == 215 || code == 255;
}

inline std::string Hex5(uint32_t a)
{
    char t[8];
    std::snprintf(t, sizeof t, "%05X", unsigned(a));
    return t;
}

// The invariants after a run that began in `before`; empty when all hold. `reference` is the
// end state of the same run undisturbed.
inline std::vector<std::string> Violations(Pc& pc, const RunResult& r, const State& before, const Reference& ref,
                                           const std::vector<uint8_t>& image)
{
    std::vector<std::string> v;
    if (!r.failure.empty())
        v.push_back("the run failed: " + r.failure);
    else if (r.terminationType != 1 && !DocumentedExit(r.exitCode))
        v.push_back("exit code " + std::to_string(r.exitCode));
    State after = Capture(pc);
    std::optional<uint16_t> copy = LiveCopy(pc, after, image);
    auto pair = [&](const State& s) { return after.keyboard == s.keyboard && after.timer == s.timer; };
    if (!pair(before) && !pair(ref.after) && !copy)
        v.push_back("vectors 09h " + Hex(after.keyboard.segment) + ":" + Hex(after.keyboard.offset) + " and 1Ch " +
                    Hex(after.timer.segment) + ":" + Hex(after.timer.offset) +
                    " lead neither to one live copy nor where they led before or after the undisturbed run");
    if (!(after.regions == before.regions) && !(after.regions == ref.after.regions))
        v.push_back("the memory control block chain is neither as before nor as the undisturbed run left it");
    for (const auto& held : after.xmsHeld)
        if (!before.xmsHeld.count(held.first) && !(copy && *copy == held.first))
            v.push_back("XMS block " + Hex(held.first) + " is held and no copy uses it");
    if ((pc.Port61() & 3) == 3)
        v.push_back("the speaker is on");
    for (const pcsim::StrayWrite& w : pc.StrayWrites())
        if (!ref.strays.count(w.address)) {
            v.push_back("stray write " + Hex5(w.address) + " by " + Hex(w.by.segment) + ":" + Hex(w.by.offset));
            break;
        }
    for (const pcsim::ForeignBlockCall& f : pc.ForeignBlockCalls())
        if (!ref.foreign.count(f.segment))
            v.push_back("DOS call " + Hex(f.function) + " on block " + Hex(f.segment) + " of another program");
    // The machine must live on: ticks and a key, and the display comes back with the key.
    size_t failures = pc.Failures().size();
    pc.Tick(3);
    pc.Key({0x1E, 0x9E});
    pc.Tick(2);
    if (pc.Failures().size() != failures)
        v.push_back("the next tick or key failed: " + pc.Failures().back());
    else if (pc.Monitor() != Dpms::On)
        v.push_back("the display stays off after a key");
    return v;
}

// One swept run: the kind's machine, its setup, and the trigger at `at`.
inline std::vector<std::string> SweepOne(const Kind& k, Trigger t, uint64_t at, const Reference& ref,
                                         const std::vector<uint8_t>& image)
{
    Profile p = k.profile();
    p.breakOn = t == Trigger::BreakOn;
    Pc pc(p);
    pc.ExpectFailures(true);
    k.setup(pc);
    State before = Capture(pc);
    RunOptions o;
    Injection i;
    switch (t) {
    case Trigger::Tick: i.event = Event::Tick; i.afterInstruction = at; break;
    case Trigger::Key: i.event = Event::Key; i.afterInstruction = at; i.scanCode = 0x1E; break;
    default: i.event = Event::CtrlBreak; i.atDosCall = at; break;
    }
    o.inject = {i};
    RunResult r = pc.Run(k.tail, o);
    return Violations(pc, r, before, ref, image);
}

// How many places a trigger has in the kind's run: boundaries, or DOS calls.
inline uint64_t Places(const Reference& ref, Trigger t)
{
    return t == Trigger::Tick || t == Trigger::Key ? ref.run.instructions : ref.run.dosCalls;
}

}  // namespace hostile
