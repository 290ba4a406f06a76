#pragma once
// An 8x8 float transpose in AVX registers, for kernels that run eight lines or oscillators
// across time and then need the values per tick. Only moves bits: no arithmetic.
#include <immintrin.h>

namespace vdsp {

// c[t] lane i = r[i] lane t. c may equal r (every row is read before any is written).
__attribute__((target("avx"), always_inline)) inline void transpose8(const __m256* r, __m256* c)
{
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    c[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    c[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    c[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    c[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    c[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    c[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    c[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    c[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Eight rows to four-by-four blocks: in each 128-bit lane, c[j] holds element j of rows 0..3.
__attribute__((target("avx"), always_inline)) inline void transposeLanes4(const __m256* r, __m256* c)
{
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    c[0] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    c[1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    c[2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    c[3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// Rows r[0..7] (aligned, in memory) to columns c[0..7], as transpose8. The rows' halves are
// loaded into place, so no cross-lane permute is left: where 256-bit ops run as two halves those
// cost several times an in-lane shuffle. Unrolled: as a loop the halves can end up in a stack
// array, stored and read back for every transpose.
__attribute__((target("avx"), always_inline)) inline void transposeRows8(const float (*r)[8], __m256* c)
{
    __m256 lo[4], hi[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        lo[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(r[k])), _mm_load_ps(r[k + 4]), 1);
        hi[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(r[k] + 4)), _mm_load_ps(r[k + 4] + 4), 1);
    }
    transposeLanes4(lo, c);
    transposeLanes4(hi, c + 4);
}

} // namespace vdsp
