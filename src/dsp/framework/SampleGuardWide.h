#pragma once
// The guard's eight-lane compares over two buffers (AVX2), inline so that a short call through
// the holder pays no calls; SampleGuard.cpp's out-of-line forms are these too.
#include "dsp/framework/SampleGuard.h"

#if OV_GUARD_WIDE
#include <cfloat>
#include <cstddef>
#include <immintrin.h>

namespace DSPLib::detail {

// The largest |sample| of a and b (n > 0, a multiple of 8), found as the largest of their bits
// taken as integers: the order of the numbers, with every NaN above the infinity, so that no
// NaN is lost. One compare at the end then answers for every sample.
__attribute__((target("avx2"), always_inline)) inline __m256i absTop8(const float* a, const float* b, ptrdiff_t k, __m256 absMask) {
    const __m256i x = _mm256_castps_si256(_mm256_and_ps(_mm256_loadu_ps(a + k), absMask));
    const __m256i y = _mm256_castps_si256(_mm256_and_ps(_mm256_loadu_ps(b + k), absMask));
    return _mm256_max_epi32(x, y);
}
__attribute__((target("avx2"), always_inline)) inline __m256 absMax8(const float* a, const float* b, int n) {
    __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    // In a register: GCC would otherwise take it from memory in each and, loading the samples apart.
    __asm__("" : "+x"(absMask));
    // Two rows a step, their maximum first: one dependent max a step, half the loop steps.
    // A 64-bit index: GCC widens an int one at every step.
    const ptrdiff_t m = n;
    __m256i top = absTop8(a, b, 0, absMask);
    ptrdiff_t k = 8;
    for (; k + 8 < m; k += 16) top = _mm256_max_epi32(top, _mm256_max_epi32(absTop8(a, b, k, absMask), absTop8(a, b, k + 8, absMask)));
    if (k < m) top = _mm256_max_epi32(top, absTop8(a, b, k, absMask));
    return _mm256_castsi256_ps(top);
}

// Any |sample| above limit (NaN counts) in a or b; n > 0, a multiple of 8.
__attribute__((target("avx2"), always_inline)) inline bool overLimit8(const float* a, const float* b, int n, float limit) {
    return _mm256_movemask_ps(_mm256_cmp_ps(absMax8(a, b, n), _mm256_set1_ps(limit), _CMP_NLE_US)) != 0;
}

// Any NaN or infinity in a or b; n > 0, a multiple of 8.
__attribute__((target("avx2"), always_inline)) inline bool nonFinite8(const float* a, const float* b, int n) {
    return _mm256_movemask_ps(_mm256_cmp_ps(absMax8(a, b, n), _mm256_set1_ps(FLT_MAX), _CMP_NLE_US)) != 0;
}

} // namespace DSPLib::detail
#endif
