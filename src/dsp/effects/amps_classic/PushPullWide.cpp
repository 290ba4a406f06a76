// Compiled with -ffp-contract=off: the AVX-512 target has FMA, and a fused multiply-add would not
// give the eight-lane curve's bits.
#include "dsp/effects/amps_classic/BassAmps.h"

#include <immintrin.h>

// GCC 12's AVX-512 headers leave pass-through operands undefined on purpose, which its
// uninitialised-value checks report once the intrinsics are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace {

#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx512bw")

// One value of the curve in every lane, read where it is used: sixteen curves' values would not
// fit the registers, and a broadcast operand costs no instruction of its own.
__attribute__((always_inline)) inline __m512 all(const float& v) { return _mm512_set1_ps(v); }

// The eight-lane rationalBias8's operations, term for term, on sixteen values. The clip is min
// then max: the same values as its two selects wherever clipLo <= clipHi (a NaN input comes out
// of both as it went in), with a shorter chain.
__attribute__((always_inline)) inline __m512 rational16(const AudioNonLinearCurve& c, __m512 x) {
    __m512 u = _mm512_mul_ps(x, all(c.preGain));
    u = _mm512_add_ps(u, all(c.bias));
    const __m512 lo = all(c.clipLo), hi = all(c.clipHi);
    u = _mm512_max_ps(lo, _mm512_min_ps(hi, u));
    const __m512 u2 = _mm512_mul_ps(u, u);
    __m512 num = _mm512_add_ps(_mm512_mul_ps(u, all(c.num1)), all(c.num0));
    __m512 den = _mm512_add_ps(_mm512_mul_ps(u, all(c.den1)), _mm512_set1_ps(1.f));
    den = _mm512_add_ps(_mm512_mul_ps(u2, all(c.den2)), den);
    num = _mm512_div_ps(num, den);
    return _mm512_mul_ps(num, all(c.postGain));
}

__attribute__((always_inline)) inline __m512 pushPull16(const AudioNonLinearCurve& p, const AudioNonLinearCurve& q,
                                                        __m512 v) {
    const __m512 neg = _mm512_xor_ps(v, _mm512_set1_ps(-0.f));
    return _mm512_sub_ps(rational16(p, v), rational16(q, neg));
}

// Loads and stores in halves: the up-sampler writes eight at a time, and a load spanning two
// stores waits for both to retire instead of taking their values forwarded.
__attribute__((always_inline)) inline __m512 load16(const float* x) {
    return _mm512_insertf32x8(_mm512_zextps256_ps512(_mm256_loadu_ps(x)), _mm256_loadu_ps(x + 8), 1);
}
__attribute__((always_inline)) inline void store16(float* x, __m512 v) {
    _mm256_storeu_ps(x, _mm512_castps512_ps256(v));
    _mm256_storeu_ps(x + 8, _mm512_extractf32x8_ps(v, 1));
}
// A last group of eight in the low half (zeros above: finite, and never stored).
__attribute__((always_inline)) inline __m512 load8(const float* x) {
    return _mm512_zextps256_ps512(_mm256_loadu_ps(x));
}
__attribute__((always_inline)) inline void store8(float* x, __m512 v) { _mm256_storeu_ps(x, _mm512_castps512_ps256(v)); }

inline bool ordered(const AudioNonLinearCurve& c) { return c.clipLo <= c.clipHi; }

// Both channels' groups on one pass, so their four curve chains (and divides) overlap.
__attribute__((always_inline)) inline void pair16(const AudioNonLinearCurve& pa, const AudioNonLinearCurve& qa, float* xa, const AudioNonLinearCurve& pb,
            const AudioNonLinearCurve& qb, float* xb, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 a = pushPull16(pa, qa, load16(xa + i));
        const __m512 b = pushPull16(pb, qb, load16(xb + i));
        store16(xa + i, a);
        store16(xb + i, b);
    }
    if (i + 8 <= n) {
        const __m512 a = pushPull16(pa, qa, load8(xa + i));
        const __m512 b = pushPull16(pb, qb, load8(xb + i));
        store8(xa + i, a);
        store8(xb + i, b);
    }
}

__attribute__((always_inline)) inline int one16(const AudioNonLinearCurve& p, const AudioNonLinearCurve& q, float* x, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) store16(x + i, pushPull16(p, q, load16(x + i)));
    if (i + 8 <= n) {
        store8(x + i, pushPull16(p, q, load8(x + i)));
        i += 8;
    }
    return i;
}

#pragma GCC pop_options

} // namespace

#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx512bw")

bool pushPullSixteenPair(const AudioNonLinearCurve& pa, const AudioNonLinearCurve& qa, float* xa,
                         const AudioNonLinearCurve& pb, const AudioNonLinearCurve& qb, float* xb, int n) {
    if (!(ordered(pa) && ordered(qa) && ordered(pb) && ordered(qb))) return false;
    pair16(pa, qa, xa, pb, qb, xb, n);
    return true;
}

int pushPullSixteen(const AudioNonLinearCurve& p, const AudioNonLinearCurve& q, float* x, int n) {
    return ordered(p) && ordered(q) ? one16(p, q, x, n) : -1;
}

#pragma GCC pop_options
