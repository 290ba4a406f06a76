// Hooks on both ends of the chain (the longest chains have a file of their own).
#include <gtest/gtest.h>

#include <vector>

#include "VintageChainSupport.h"

using namespace vintagetest;

TEST(VintageChain, HooksOnBothEndsKeepTheBits)
{
    const auto run = [](const std::vector<int>& pattern) {
        for (bool inPlace : {false, true}) {
            expectHooksOnBothEndsMatch<1>(pattern, inPlace);
            expectHooksOnBothEndsMatch<2>(pattern, inPlace);
            expectHooksOnBothEndsMatch<3>(pattern, inPlace);
            expectHooksOnBothEndsMatch<6>(pattern, inPlace);
            expectHooksOnBothEndsMatch<10>(pattern, inPlace);
        }
    };
    forEachFormRateAndPattern({{1}, {3, 1, 7}, {16}, {16, 3}, {19}, {128}, {5, 600, 2}}, run);
}
