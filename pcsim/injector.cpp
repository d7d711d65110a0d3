// The hostile side of a run on the simulated PC: injections at instruction counts and at DOS
// calls, and the seeded storm of ticks and keys.
#include "pcsim/injector.h"

#include "pcsim/machine.h"

#include <algorithm>

namespace pcsim {

// Resets what the previous run left and schedules this one; counts in the options are relative to
// `firstInstruction`, which becomes `runStart`.
void Injector::Start(const RunOptions& options, uint64_t firstInstruction)
{
    runStart = firstInstruction;
    byInstruction.clear();
    byDosCall.clear();
    for (const Injection& i : options.inject)
        (i.atDosCall ? byDosCall : byInstruction).push_back(i);
    // Stable, so injections due at the same count are raised in the order the options list them.
    std::stable_sort(byInstruction.begin(), byInstruction.end(),
                     [](const Injection& a, const Injection& b) { return a.afterInstruction < b.afterInstruction; });
    storm = options.storm;
    stormRng.seed(storm.seed);
    stormKey = 0;
    auto next = [&](uint64_t every, uint64_t jitter) -> uint64_t {
        if (!every)
            return ~0ull;
        // Gives every - jitter to every + jitter: 100 with jitter 10 yields 90 to 110. Capping the
        // subtraction at every - 1 keeps the gap at least 1: 5 with jitter 10 yields 1 to 21.
        return every + (jitter ? stormRng() % (2 * jitter + 1) : 0) - std::min(jitter, every - 1);
    };
    nextStormTick = next(storm.tickEvery, storm.tickJitter);
    // Without keys the time stays at ~0, so RaiseDue never takes a remainder by zero.
    nextStormKey = storm.keys.empty() ? ~0ull : next(storm.keyEvery, storm.keyJitter);
    injected = 0;
    observer = options.beforeInstruction;
    active = !byInstruction.empty() || !byDosCall.empty() || nextStormTick != ~0ull || nextStormKey != ~0ull;
}

void Injector::Stop()
{
    // `injected` is left alone, so the count can still be read until the next Start.
    active = false;
    observer = nullptr;
    byInstruction.clear();
    byDosCall.clear();
    nextStormTick = nextStormKey = ~0ull;
}

void Injector::BeforeInstruction(uint64_t executed, std::optional<uint64_t> dosCall)
{
    if (observer)
        observer(executed - runStart, dosCall);
}

void Injector::AtDosCall(uint64_t count)
{
    if (!active)
        return;
    for (auto it = byDosCall.begin(); it != byDosCall.end();) {
        // `atDosCall` counts from 0 and `count` from 1: index 0 matches the first call.
        if (*it->atDosCall + 1 == count) {
            m.Raise(it->event, it->scanCode);
            it = byDosCall.erase(it);
        } else {
            ++it;
        }
    }
}

void Injector::RaiseDue(uint64_t executed)
{
    uint64_t done = executed - runStart;
    while (!byInstruction.empty() && byInstruction.front().afterInstruction <= done) {
        m.Raise(byInstruction.front().event, byInstruction.front().scanCode);
        byInstruction.erase(byInstruction.begin());
    }
    // Counts from `done`, not from the missed due time, so a late check raises one event instead
    // of a burst.
    auto again = [&](uint64_t every, uint64_t jitter) {
        uint64_t j = jitter ? stormRng() % (2 * jitter + 1) : 0;
        return done + every + j - std::min(jitter, every - 1);
    };
    if (done >= nextStormTick) {
        m.Raise(Event::Tick, 0);
        nextStormTick = again(storm.tickEvery, storm.tickJitter);
    }
    if (done >= nextStormKey) {
        // The scan codes repeat in order: with three keys, the fourth press is the first key
        // again.
        m.Raise(Event::Key, storm.keys[stormKey++ % storm.keys.size()]);
        nextStormKey = again(storm.keyEvery, storm.keyJitter);
    }
}

}  // namespace pcsim
