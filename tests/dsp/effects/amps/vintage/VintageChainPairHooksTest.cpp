#include <gtest/gtest.h>

#include <vector>

#include "VintageChainSupport.h"

using namespace vintagetest;

TEST(VintageChain, PairHooksKeepTheBits)
{
    // One section, the short pair wave, one wavefront, groups of 2, 4, 6 (long chains, short
    // blocks), the unrolled and the scalar edges; nine and ten sections on blocks of 16 as one
    // wavefront in the AVX-512 form.
    const auto run = [](const std::vector<int>& pattern) {
        for (bool inPlace : {false, true}) {
            expectPairHooksMatch<1, true>(pattern, inPlace);
            expectPairHooksMatch<2, true>(pattern, inPlace);
            expectPairHooksMatch<2, false>(pattern, inPlace);
            expectPairHooksMatch<3, true>(pattern, inPlace);
            expectPairHooksMatch<6, true>(pattern, inPlace);
        }
    };
    forEachFormRateAndPattern({{1}, {3, 1, 7}, {7}, {12, 14}, {16}, {16, 3}, {19}, {128}, {5, 600, 2}}, run);
}
