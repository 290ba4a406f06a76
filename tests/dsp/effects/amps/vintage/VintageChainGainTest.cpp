#include <gtest/gtest.h>

#include <vector>

#include "VintageChainSupport.h"

using namespace vintagetest;

TEST(VintageChain, GainInsideTheChainKeepsTheBits)
{
    // Block lengths for each form: groups of four or eight (the gain inside a group or on
    // its first section), one wavefront, the short unrolled one, the scalar edges.
    const auto run = [](const std::vector<int>& pattern) {
        for (bool inPlace : {false, true}) {
            expectGainInsideMatches<2, 1>(pattern, inPlace);
            expectGainInsideMatches<4, 3>(pattern, inPlace);
            expectGainInsideMatches<6, 3>(pattern, inPlace);
            expectGainInsideMatches<8, 4>(pattern, inPlace);
        }
    };
    forEachFormRateAndPattern({{1}, {3, 1, 7}, {7}, {12, 14}, {16}, {16, 3}, {19}, {128}, {5, 600, 2}}, run);
}
