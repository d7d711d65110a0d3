// The hostile PC's checks, shared by the sampled forms in the test suite and by the full
// sweep, fuzz and soak programs: run kinds, the machine state a run may leave, and what must
// hold after every run whatever interrupted it.
#pragma once

#include "kit/copies.h"
#include "kit/machines.h"
#include "kit/memory.h"
#include "kit/texts.h"
#include "pcsim/pc.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace hostile {

using namespace lunivar;
using pcsim::Dpms;
using pcsim::FarPtr;
using pcsim::McbInfo;
using pcsim::Pc;
using pcsim::RunOptions;
using pcsim::RunResult;
using pcsim::Event;
using pcsim::Injection;

// What interrupts the swept run: a tick, a key byte or a mouse event (a packet's first byte, or
// on the emulator's mouse one event) after instruction N, or Ctrl-Break just before the N-th DOS
// call with BREAK ON or OFF.
enum class Trigger { Tick, Key, Mouse, BreakOn, BreakOff };

inline constexpr Trigger Triggers[] = {Trigger::Tick, Trigger::Key, Trigger::Mouse, Trigger::BreakOn,
                                       Trigger::BreakOff};

const char* Name(Trigger t);

// A run kind: the machine, what is done to it first, and the command line swept; `options`,
// where given, runs another program than LUNIVAR.EXE, the timer and what arrives meanwhile.
struct Kind {
    std::string name;
    std::function<Profile()> profile;
    std::function<void(Pc&)> setup;
    std::string tail;
    std::function<RunOptions()> options = nullptr;
};

RunOptions OptionsOf(const Kind& k);

const std::vector<Kind>& Kinds();
const Kind& KindNamed(const std::string& name);

// What the machine holds that a run may change.
struct State {
    FarPtr keyboard, timer, mouse;
    std::vector<Region> regions;
    std::map<uint16_t, uint16_t> xmsHeld;
    bool operator==(const State& o) const
    {
        return keyboard == o.keyboard && timer == o.timer && mouse == o.mouse && regions == o.regions &&
               xmsHeld == o.xmsHeld;
    }
};

State Capture(const Pc& pc);

// The block whose image the vectors lead to, when both lead to the handlers of one live copy:
// the image there is recognised as a control run would, and its block is allocated.
std::optional<uint16_t> LiveCopy(const Pc& pc, const State& s, const std::vector<uint8_t>& image);

// The kind's machine as the swept run finds it: BREAK ON or OFF, the kind's setup done, and
// the state it was in just before the run.
struct Prepared {
    Pc pc;
    State before;
    Prepared(const Kind& k, bool breakOn, bool expectFailures = true);
};

// A clean run of the kind: the end state every interrupted run may reach besides the start.
struct Reference {
    State before, after;
    RunResult run;
    std::set<uint32_t> strays;
    std::set<uint16_t> foreign;
    bool darkBefore = false;   // the setup left the display dark
};

Reference Clean(const Kind& k, bool breakOn);

// The invariants after a run that began in `before`; empty when all hold. `reference` is the
// end state of the same run undisturbed.
std::vector<std::string> Violations(Pc& pc, const RunResult& r, const State& before, const Reference& ref,
                                    const std::vector<uint8_t>& image);

// The trigger as an injection into the run at place `at`.
Injection InjectionAt(Trigger t, uint64_t at);

// The trigger raised in a machine whose run stands at its place.
void Raise(Pc& pc, Trigger t);

// One swept run: the kind's machine, its setup, and the trigger at `at`.
std::vector<std::string> SweepOne(const Kind& k, Trigger t, uint64_t at, const Reference& ref,
                                  const std::vector<uint8_t>& image);

// How many places a trigger has in the kind's run: boundaries, or DOS calls.
uint64_t Places(const Reference& ref, Trigger t);

// The index of the run's first DOS call with this AX (under `mask`).
size_t FirstCall(const RunResult& r, uint16_t ax, uint16_t mask = 0xFFFF);

// BREAK ON, the kind's setup, and Ctrl-Break just before DOS call n of the run.
struct Broken : Prepared {
    RunResult run;
    Broken(const Kind& k, uint64_t n);
};

// The machine takes ticks, keys and a mouse packet afterwards without a failure.
::testing::AssertionResult Lives(Pc& pc);

}  // namespace hostile
