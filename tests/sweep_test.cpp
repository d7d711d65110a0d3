// Sampled sweeps over the real LUNIVAR.EXE: for each run kind a tick, a key byte and a mouse event at spread
// instruction boundaries, and Ctrl-Break at every DOS call with BREAK ON and OFF. `make sweep`
// runs every boundary.
#include "kit/hostile.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace hostile;

struct Sweep {
    Kind kind;
    Trigger trigger;
};

std::vector<Sweep> Sweeps()
{
    std::vector<Sweep> out;
    for (const Kind& k : Kinds())
        for (Trigger t : Triggers)
            out.push_back(Sweep{k, t});
    return out;
}

void PrintTo(const Sweep& s, std::ostream* os) { *os << s.kind.name << " " << Name(s.trigger); }

class Sampled : public ::testing::TestWithParam<Sweep> {};

// Tick and key boundaries: this many, each at a seeded place in its stretch of the run.
constexpr uint64_t Samples = 48;

TEST_P(Sampled, EveryRunEndsInADocumentedOutcome)
{
    const Sweep& s = GetParam();
    Reference ref = Clean(s.kind, s.trigger == Trigger::BreakOn);
    ASSERT_TRUE(ref.run.failure.empty()) << ref.run.failure;
    std::vector<uint8_t> image = Template();
    uint64_t places = Places(ref, s.trigger);
    std::vector<uint64_t> at;
    if (s.trigger == Trigger::Tick || s.trigger == Trigger::Key || s.trigger == Trigger::Mouse) {
        std::mt19937_64 rng(std::hash<std::string>()(s.kind.name) + uint64_t(s.trigger));
        uint64_t stretch = std::max<uint64_t>(1, places / Samples);
        for (uint64_t from = 0; from < places; from += stretch)
            at.push_back(from + rng() % stretch);
    } else {
        for (uint64_t n = 0; n < places; ++n)
            at.push_back(n);
    }
    int reported = 0;
    for (uint64_t n : at) {
        std::vector<std::string> v = SweepOne(s.kind, s.trigger, n, ref, image);
        if (!v.empty() && reported++ < 5) {
            std::string all;
            for (const std::string& x : v)
                all += "\n    " + x;
            ADD_FAILURE() << Name(s.trigger) << " at " << n << " of " << places << ":" << all;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Sampled, ::testing::ValuesIn(Sweeps()), [](const auto& info) {
    return info.param.kind.name + "_" + Name(info.param.trigger);
});

}  // namespace
