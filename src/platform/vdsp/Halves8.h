#pragma once
// Eight-float lane moves made of 128-bit halves and in-half shuffles. On cores that split 256-bit
// operations in two, a full-width permute (vpermps, vpermd, vperm2f128) is three or more
// micro-ops at one per several cycles, and the spectral passes that reorder bins were bound by
// them; loads and stores of halves and in-half shuffles cost one micro-op per half. Only moves
// bits, but for loadInterleavedScaled's products (each lane's own).
#include <immintrin.h>

namespace vdsp {
namespace halves8 {

#define OV_HALVES8 __attribute__((target("avx"), always_inline)) inline

// lo[0..3] in the low half, hi[0..3] in the high half.
OV_HALVES8 __m256 load(const float* lo, const float* hi)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}

// p[7], p[6] .. p[0].
OV_HALVES8 __m256 loadReversed(const float* p)
{
    return _mm256_permute_ps(load(p + 4, p), _MM_SHUFFLE(0, 1, 2, 3));
}

// p[i] = v[7 - i].
OV_HALVES8 void storeReversed(float* p, __m256 v)
{
    const __m256 t = _mm256_permute_ps(v, _MM_SHUFFLE(0, 1, 2, 3));
    _mm_storeu_ps(p, _mm256_extractf128_ps(t, 1));
    _mm_storeu_ps(p + 4, _mm256_castps256_ps128(t));
}

// even = a[0], a[2] .. a[14], odd = a[1], a[3] .. a[15] of the sixteen floats a[0..15] given
// by their quarters: lo = a[0..3] | a[8..11], hi = a[4..7] | a[12..15].
OV_HALVES8 void evenOdd(__m256 lo, __m256 hi, __m256& even, __m256& odd)
{
    even = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    odd = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}

// The same of p[0..15].
OV_HALVES8 void loadEvenOdd(const float* p, __m256& even, __m256& odd)
{
    evenOdd(load(p, p + 8), load(p + 4, p + 12), even, odd);
}

// even = p[14], p[12] .. p[0], odd = p[15], p[13] .. p[1].
OV_HALVES8 void loadEvenOddReversed(const float* p, __m256& even, __m256& odd)
{
    const __m256 lo = load(p + 8, p), hi = load(p + 12, p + 4);
    even = _mm256_shuffle_ps(hi, lo, _MM_SHUFFLE(0, 2, 0, 2));
    odd = _mm256_shuffle_ps(hi, lo, _MM_SHUFFLE(1, 3, 1, 3));
}

// a = r[0] s, i[0] s, r[1] s, i[1] s .. r[3] s, i[3] s and b = the same of r[4..7], i[4..7]: the
// products and the moves in 128-bit halves.
OV_HALVES8 void loadInterleavedScaled(const float* r, const float* i, float s, __m256& a, __m256& b)
{
    const __m128 sc = _mm_set1_ps(s);
    const __m128 r0 = _mm_mul_ps(_mm_loadu_ps(r), sc), r1 = _mm_mul_ps(_mm_loadu_ps(r + 4), sc);
    const __m128 m0 = _mm_mul_ps(_mm_loadu_ps(i), sc), m1 = _mm_mul_ps(_mm_loadu_ps(i + 4), sc);
    a = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_unpacklo_ps(r0, m0)), _mm_unpackhi_ps(r0, m0), 1);
    b = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_unpacklo_ps(r1, m1)), _mm_unpackhi_ps(r1, m1), 1);
}

// p[2k] = r[k], p[2k + 1] = i[k], k < 8.
OV_HALVES8 void storeInterleaved(float* p, __m256 r, __m256 i)
{
    const __m256 lo = _mm256_unpacklo_ps(r, i), hi = _mm256_unpackhi_ps(r, i);
    _mm_storeu_ps(p, _mm256_castps256_ps128(lo));
    _mm_storeu_ps(p + 4, _mm256_castps256_ps128(hi));
    _mm_storeu_ps(p + 8, _mm256_extractf128_ps(lo, 1));
    _mm_storeu_ps(p + 12, _mm256_extractf128_ps(hi, 1));
}

// p[2k] = r[7 - k], p[2k + 1] = i[7 - k], k < 8.
OV_HALVES8 void storeInterleavedReversed(float* p, __m256 r, __m256 i)
{
    // Pairs k, k + 1 of each half swapped: lo holds pairs 1, 0 | 5, 4, hi pairs 3, 2 | 7, 6.
    const __m256 lo = _mm256_permute_ps(_mm256_unpacklo_ps(r, i), _MM_SHUFFLE(1, 0, 3, 2));
    const __m256 hi = _mm256_permute_ps(_mm256_unpackhi_ps(r, i), _MM_SHUFFLE(1, 0, 3, 2));
    _mm_storeu_ps(p, _mm256_extractf128_ps(hi, 1));
    _mm_storeu_ps(p + 4, _mm256_extractf128_ps(lo, 1));
    _mm_storeu_ps(p + 8, _mm256_castps256_ps128(hi));
    _mm_storeu_ps(p + 12, _mm256_castps256_ps128(lo));
}

#undef OV_HALVES8

} // namespace halves8
} // namespace vdsp
