// Chains of more than eight sections: a file of their own, as each one is slow to compile.
#include <gtest/gtest.h>

#include <vector>

#include "VintageChainSupport.h"

using namespace vintagetest;

TEST(VintageChain, LongWavefrontsMatchTheFiltersInSeriesBitForBit)
{
    // WavefrontMatchesTheFiltersInSeriesBitForBit for chains of more than eight sections.
    const auto run = [](const std::vector<int>& pattern) {
        expectChainMatchesSeries<9>(pattern);
        expectChainMatchesSeries<10>(pattern);
        expectChainMatchesSeries<12>(pattern);
        expectChainMatchesSeries<15>(pattern);
        expectChainMatchesSeries<16>(pattern);
    };
    forEachFormRateAndPattern({{1}, {3, 1, 7}, {12, 14}, {16}, {16, 3}, {19}, {128}, {5, 600, 2}, {4096}}, run);
}
