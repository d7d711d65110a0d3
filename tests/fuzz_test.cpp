// A fixed-seed share of the fuzz run in every test run; `make fuzz` runs many more.
#include "fuzz.h"

#include <gtest/gtest.h>

namespace {

constexpr int Cases = 750;

class FixedSeed : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FixedSeed, RandomTailsEndInDocumentedOutcomes)
{
    std::mt19937 rng(GetParam());
    std::vector<uint8_t> image = install::Template();
    int reported = 0;
    for (int i = 0; i < Cases; ++i)
        for (const std::string& v : fuzz::FuzzOne(fuzz::RandomTail(rng), image))
            if (reported++ < 10)
                ADD_FAILURE() << "case " << i << ": " << v;
}

INSTANTIATE_TEST_SUITE_P(Seeds, FixedSeed, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
