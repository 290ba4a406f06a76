// Chains of 15 and 16 sections with hooks on both ends, apart: they are slow to compile.
#include <gtest/gtest.h>

#include <vector>

#include "VintageChainSupport.h"

using namespace vintagetest;

TEST(VintageChain, LongChainsWithHooksOnBothEndsKeepTheBits)
{
    const auto run = [](const std::vector<int>& pattern) {
        for (bool inPlace : {false, true}) {
            expectHooksOnBothEndsMatch<15>(pattern, inPlace);
            expectHooksOnBothEndsMatch<16>(pattern, inPlace);
        }
    };
    forEachFormRateAndPattern({{1}, {3, 1, 7}, {16}, {16, 3}, {19}, {128}, {5, 600, 2}}, run);
}
