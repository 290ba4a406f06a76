// Chains of more than eight sections with a gain inside, apart: they are slow to compile.
#include <gtest/gtest.h>

#include <vector>

#include "VintageChainSupport.h"

using namespace vintagetest;

TEST(VintageChain, LongChainsWithAGainInsideKeepTheBits)
{
    // GainInsideTheChainKeepsTheBits for chains of more than eight sections.
    // Block lengths for each form: groups of four or eight (the gain inside a group or on
    // its first section), one wavefront, the short unrolled one, the scalar edges.
    const auto run = [](const std::vector<int>& pattern) {
        for (bool inPlace : {false, true}) {
            expectGainInsideMatches<9, 8>(pattern, inPlace);
            expectGainInsideMatches<10, 8>(pattern, inPlace);
            expectGainInsideMatches<11, 3>(pattern, inPlace);
            expectGainInsideMatches<14, 8>(pattern, inPlace);
            expectGainInsideMatches<16, 9>(pattern, inPlace);
        }
    };
    forEachFormRateAndPattern({{1}, {3, 1, 7}, {7}, {12, 14}, {16}, {16, 3}, {19}, {128}, {5, 600, 2}}, run);
}
