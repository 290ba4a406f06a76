// Built with -ffp-contract=off: every multiply-add here is an explicit one, as in the eight-lane
// forms, and no product may fuse into a sum.
#include "platform/vdsp/FirConvolverWide.h"

#include <cstddef>
#include <immintrin.h>

// GCC 12 warns inside its own valignd intrinsic (the undefined pass-through operand).
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace firwide {
namespace {

constexpr size_t kStride = 40; // FirConvolver's steady layout

struct Sums {
    __m512 c0, c1, c2, c3;
};

// The call's inputs n (read before anything is written, so in may equal out) into the line and
// the frame; the sums carried from the earlier calls.
__attribute__((target("avx512f"), always_inline)) inline Sums begin(const SteadyView& v, __m512 in)
{
    _mm512_storeu_ps(v.x, in);
    _mm512_storeu_ps(v.frame, in);
    return {_mm512_setzero_ps(), _mm512_loadu_ps(v.s1 + 2 * v.q), _mm512_loadu_ps(v.s2 + v.q), _mm512_loadu_ps(v.s3)};
}

// One step, the taps u and the window x: lanes 0-7 and 8-15 of each sum take the eight-lane
// form's a and b chains.
__attribute__((target("avx512f"), always_inline)) inline void stepFrom(const float* u, __m512 x, Sums& s)
{
    s.c0 = _mm512_fmadd_ps(x, _mm512_set1_ps(u[0]), s.c0);
    s.c1 = _mm512_fmadd_ps(x, _mm512_set1_ps(u[1]), s.c1);
    s.c2 = _mm512_fmadd_ps(x, _mm512_set1_ps(u[8]), s.c2);
    s.c3 = _mm512_fmadd_ps(x, _mm512_set1_ps(u[24]), s.c3);
}

__attribute__((target("avx512f"), always_inline)) inline void step(const float* u, const float* src, Sums& s)
{
    stepFrom(u, _mm512_loadu_ps(src), s);
}

__attribute__((target("avx512f"), always_inline)) inline void end(const SteadyView& v, const Sums& s)
{
    _mm512_storeu_ps(v.s1 + 3 * v.q, s.c0);
    _mm512_storeu_ps(v.s2 + 2 * v.q, s.c1);
    _mm512_storeu_ps(v.s3 + v.q, s.c2);
    _mm512_storeu_ps(v.out, _mm512_add_ps(s.c3, _mm512_loadu_ps(v.tail)));
}

// Step k's window when it reaches into this call's inputs: the last 16 steps' windows are the
// 16 inputs before the call (h) and the call's own (n) shifted, from registers rather than loaded
// across the stores just made.
template <int J>
__attribute__((target("avx512f"), always_inline)) inline __m512 window(__m512 h, __m512 n)
{
    if constexpr (J == 15) return n;
    else return _mm512_castsi512_ps(_mm512_alignr_epi32(_mm512_castps_si512(n), _mm512_castps_si512(h), J + 1));
}

template <int J>
__attribute__((target("avx512f"), always_inline)) inline void lastSteps(const float* t, __m512 h, __m512 n, Sums& s)
{
    stepFrom(t + J * kStride, window<J>(h, n), s);
    if constexpr (J < 15) lastSteps<J + 1>(t, h, n, s);
}

template <int J>
__attribute__((target("avx512f"), always_inline)) inline void lastStepsTwo(const float* tA, __m512 hA, __m512 nA,
                                                                           Sums& a, const float* tB, __m512 hB,
                                                                           __m512 nB, Sums& b)
{
    stepFrom(tA + J * kStride, window<J>(hA, nA), a);
    stepFrom(tB + J * kStride, window<J>(hB, nB), b);
    if constexpr (J < 15) lastStepsTwo<J + 1>(tA, hA, nA, a, tB, hB, nB, b);
}

} // namespace

__attribute__((target("avx512f"))) void steadyOne(const SteadyView& v)
{
    const __m512 n = _mm512_loadu_ps(v.in), h = _mm512_loadu_ps(v.x - 16);
    Sums s = begin(v, n);
    const float* src = v.x + 1 - v.q;
    const float* t = v.taps;
    // q is a power of two of at least 16: the steps before the last 16 read the history alone,
    // four a turn.
    const float* const stop = t + (v.q - 16) * kStride;
    for (; t != stop; t += 4 * kStride, src += 4) {
        step(t, src, s);
        step(t + kStride, src + 1, s);
        step(t + 2 * kStride, src + 2, s);
        step(t + 3 * kStride, src + 3, s);
    }
    lastSteps<0>(t, h, n, s);
    end(v, s);
}

__attribute__((target("avx512f"))) void steadyTwo(const SteadyView& a, const SteadyView& b)
{
    if (a.q != b.q) {
        steadyOne(a);
        steadyOne(b);
        return;
    }
    const __m512 nA = _mm512_loadu_ps(a.in), hA = _mm512_loadu_ps(a.x - 16);
    const __m512 nB = _mm512_loadu_ps(b.in), hB = _mm512_loadu_ps(b.x - 16);
    Sums sa = begin(a, nA), sb = begin(b, nB);
    const float* srcA = a.x + 1 - a.q;
    const float* srcB = b.x + 1 - b.q;
    const float* tA = a.taps;
    const float* tB = b.taps;
    const float* const stop = tA + (a.q - 16) * kStride;
    // Two independent sets of chains a step: eight sums in flight.
    for (; tA != stop; tA += 2 * kStride, tB += 2 * kStride, srcA += 2, srcB += 2) {
        step(tA, srcA, sa);
        step(tB, srcB, sb);
        step(tA + kStride, srcA + 1, sa);
        step(tB + kStride, srcB + 1, sb);
    }
    lastStepsTwo<0>(tA, hA, nA, sa, tB, hB, nB, sb);
    end(a, sa);
    end(b, sb);
}

} // namespace firwide
