#pragma once
#include <immintrin.h>

namespace pv {

// Samples j[k] and j[k] + 1 of p for eight indices j, j0 and j7 its first and last. Where the
// indices rise by at most seven and the nine samples from j0 lie in p[0..avail) (a hop resampled
// up), permutations of two plain loads, not gathers: the same values either way.
__attribute__((target("avx2"), always_inline)) inline void neighbours8(const float* p, int avail, __m256i j, int j0,
                                                                       int j7, __m256& a, __m256& b)
{
    if (j0 >= 0 && j0 + 9 <= avail && j7 >= j0 && j7 - j0 <= 7) {
        const __m256i d = _mm256_sub_epi32(j, _mm256_set1_epi32(j0));
        a = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p + j0), d);
        b = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p + j0 + 1), d);
    } else {
        a = _mm256_i32gather_ps(p, j, 4);
        b = _mm256_i32gather_ps(p + 1, j, 4);
    }
}

} // namespace pv
