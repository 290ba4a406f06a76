// Pairs of eight to ten sections with hooks, apart: they are slow to compile.
#include <gtest/gtest.h>

#include <vector>

#include "VintageChainSupport.h"

using namespace vintagetest;

TEST(VintageChain, LongChainPairsWithHooksKeepTheBits)
{
    // PairHooksKeepTheBits for pairs of eight to ten sections.
    // One section, the short pair wave, one wavefront, groups of 2, 4, 6 (long chains, short
    // blocks), the unrolled and the scalar edges; nine and ten sections on blocks of 16 as one
    // wavefront in the AVX-512 form.
    const auto run = [](const std::vector<int>& pattern) {
        for (bool inPlace : {false, true}) {
            expectPairHooksMatch<8, true>(pattern, inPlace);
            expectPairHooksMatch<8, false>(pattern, inPlace);
            expectPairHooksMatch<9, false>(pattern, inPlace);
            expectPairHooksMatch<10, true>(pattern, inPlace);
        }
    };
    forEachFormRateAndPattern({{1}, {3, 1, 7}, {7}, {12, 14}, {16}, {16, 3}, {19}, {128}, {5, 600, 2}}, run);
}
