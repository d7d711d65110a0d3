// A fixed-seed share of the fuzz run in every test run, in shards that run side by side;
// `make fuzz` runs many more.
#include "kit/fuzz.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t FixedSeed = 20261222;
constexpr int Shards = 8;
constexpr uint64_t CasesPerShard = 400;

class FuzzShard : public ::testing::TestWithParam<int> {};

TEST_P(FuzzShard, RandomTailsDoWhatTheyMust)
{
    uint64_t first = uint64_t(GetParam()) * CasesPerShard;
    for (uint64_t n = first; n < first + CasesPerShard; ++n) {
        fuzz::Case c = fuzz::CaseOf(FixedSeed, n);
        std::vector<std::string> faults = fuzz::RunCase(c);
        EXPECT_TRUE(faults.empty()) << fuzz::Report(c, faults);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, FuzzShard, ::testing::Range(0, Shards));

}  // namespace
