#pragma once
// The guard's eight-lane compares over two buffers (AVX2), inline so that a short call through
// the holder pays no calls; SampleGuard.cpp's out-of-line forms are these too.
#include "dsp/framework/SampleGuard.h"

#if OV_GUARD_WIDE
#include <immintrin.h>

namespace DSPLib::detail {

// Any |sample| above limit (NaN counts) in a or b; n > 0, a multiple of 8.
__attribute__((target("avx2"), always_inline)) inline bool overLimit8(const float* a, const float* b, int n, float limit) {
    const __m256 lim = _mm256_set1_ps(limit);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 out = _mm256_setzero_ps();
    for (int k = 0; k < n; k += 8) {
        const __m256 x = _mm256_and_ps(_mm256_loadu_ps(a + k), absMask);
        const __m256 y = _mm256_and_ps(_mm256_loadu_ps(b + k), absMask);
        out = _mm256_or_ps(out, _mm256_or_ps(_mm256_cmp_ps(x, lim, _CMP_NLE_US), _mm256_cmp_ps(y, lim, _CMP_NLE_US)));
    }
    return _mm256_movemask_ps(out) != 0;
}

// Any NaN or infinity in a or b; n > 0, a multiple of 8.
__attribute__((target("avx2"), always_inline)) inline bool nonFinite8(const float* a, const float* b, int n) {
    const __m256i expMask = _mm256_set1_epi32(0x7f800000);
    __m256i any = _mm256_setzero_si256();
    for (int k = 0; k < n; k += 8) {
        const __m256i x = _mm256_and_si256(_mm256_castps_si256(_mm256_loadu_ps(a + k)), expMask);
        const __m256i y = _mm256_and_si256(_mm256_castps_si256(_mm256_loadu_ps(b + k)), expMask);
        any = _mm256_or_si256(any, _mm256_or_si256(_mm256_cmpeq_epi32(x, expMask), _mm256_cmpeq_epi32(y, expMask)));
    }
    return !_mm256_testz_si256(any, any);
}

} // namespace DSPLib::detail
#endif
