#pragma once
// The per-sample tails of the designer power stages, in lanes where the machine has SSE: each
// lane does the scalar form's one operation, so the bits are the scalar loops'.
#include <algorithm>
#include <bit>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "platform/vdsp/Lanes.h"

namespace Designer {

// Where the curves run their eight-lane form (as AudioNonLinearCurve picks it at load).
inline const bool wideCurves = lanes::hasAvx();

// a.vDSP_poly4BiasProcess(xa, xa, n) and b's on xb (apart). Where the eight-lane form takes the
// whole call, both in one loop: the same groups, each chain waiting less on its own.
inline void poly4Pair(const AudioNonLinearCurve& a, float* xa, const AudioNonLinearCurve& b, float* xb, int n) {
    if (wideCurves && n % 8 == 0) {
        AudioNonLinearCurve::poly4BiasEightsPair(a, xa, b, xb, n);
    } else {
        a.vDSP_poly4BiasProcess(xa, xa, n);
        b.vDSP_poly4BiasProcess(xb, xb, n);
    }
}

// b[i] = -a[i].
inline void negateInto(const float* a, float* b, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128 sign = _mm_set1_ps(-0.f);
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(b + i, _mm_xor_ps(_mm_loadu_ps(a + i), sign));
#endif
    for (; i < n; ++i) b[i] = -a[i];
}

// a[i] -= b[i].
inline void subtractFrom(float* a, const float* b, int n) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(a + i, _mm_sub_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
#endif
    for (; i < n; ++i) a[i] -= b[i];
}

// The power tubes: p on x less q on -x where pushPull (on silence where not), through
// scratch as three passes; where the eight-lane form takes the whole call, in one pass.
inline void pushPull(const AudioNonLinearCurve& p, const AudioNonLinearCurve& q, bool push, float* x, float* scratch,
                     int n) {
    if (wideCurves && n % 8 == 0) {
        AudioNonLinearCurve::rationalBiasPushPullEights(p, q, push, x, n);
        return;
    }
    if (push)
        negateInto(x, scratch, n);
    else
        std::fill(scratch, scratch + n, 0.f);
    p.vDSP_rationalBiasProcess(x, x, n);
    q.vDSP_rationalBiasProcess(scratch, scratch, n);
    subtractFrom(x, scratch, n);
}

// pushPull of two stages, in one loop where the eight-lane form takes the whole call.
inline void pushPullPair(const AudioNonLinearCurve& pa, const AudioNonLinearCurve& qa, bool pushA, float* xa,
                         float* scratchA, const AudioNonLinearCurve& pb, const AudioNonLinearCurve& qb, bool pushB,
                         float* xb, float* scratchB, int n) {
    if (wideCurves && n % 8 == 0) {
        AudioNonLinearCurve::rationalBiasPushPullEightsPair(pa, qa, pushA, xa, pb, qb, pushB, xb, n);
        return;
    }
    pushPull(pa, qa, pushA, xa, scratchA, n);
    pushPull(pb, qb, pushB, xb, scratchB, n);
}

// x[i] = float(x[i] * g), the product in double.
inline void scaleInDouble(float* x, int n, double g) {
    int i = 0;
#if defined(__SSE2__)
    const __m128d gg = _mm_set1_pd(g);
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(x + i);
        const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(v), gg));
        const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), gg));
        _mm_storeu_ps(x + i, _mm_movelh_ps(lo, hi));
    }
#endif
    for (; i < n; ++i) x[i] = float(x[i] * g);
}

// The output level gliding to G: each sample g = float(g + k (G - g)), then x[i] = float(x[i] g).
// A step that leaves g's bits as they were leaves them for good, so the rest of the block is
// one gain. Returns the last g.
inline double glideLevel(float* x, int n, double g, double G, double k) {
    int i = 0;
    for (; i < n; ++i) {
        const double next = double(float(g + k * (G - g)));
        if (std::bit_cast<uint64_t>(next) == std::bit_cast<uint64_t>(g)) break;
        g = next;
        x[i] = float(x[i] * g);
    }
    scaleInDouble(x + i, n - i, g);
    return g;
}

// a.DCBlockProcess(xa, ya, n) and b.DCBlockProcess(xb, yb, n) in one pass: the two sides'
// recursions in the two low lanes of one register, so that each step serves both. Each lane
// does the scalar form's subtraction, product and sum. Each buffer may be its own output.
inline void dcBlockPair(FiltOnePole& a, const float* xa, float* ya, FiltOnePole& b, const float* xb, float* yb, int n) {
    FiltOnePole::DcRun ra = a.dcRun(), rb = b.dcRun();
    int i = 0;
#if defined(__SSE2__)
    if (n >= 4) {
        const __m128 r = _mm_setr_ps(ra.r, rb.r, 0.f, 0.f);
        __m128 y = _mm_setr_ps(ra.y, rb.y, 0.f, 0.f);
        __m128 pa = _mm_set1_ps(ra.x), pb = _mm_set1_ps(rb.x);
        for (; i + 4 <= n; i += 4) {
            const __m128 va = _mm_loadu_ps(xa + i), vb = _mm_loadu_ps(xb + i);
            // [p3 p3 v0 v0] -> [p3 v0 v1 v2]: each sample's predecessor.
            const __m128 ta = _mm_shuffle_ps(pa, va, _MM_SHUFFLE(0, 0, 3, 3));
            const __m128 tb = _mm_shuffle_ps(pb, vb, _MM_SHUFFLE(0, 0, 3, 3));
            const __m128 da = _mm_sub_ps(va, _mm_shuffle_ps(ta, va, _MM_SHUFFLE(2, 1, 2, 0)));
            const __m128 db = _mm_sub_ps(vb, _mm_shuffle_ps(tb, vb, _MM_SHUFFLE(2, 1, 2, 0)));
            const __m128 lo = _mm_unpacklo_ps(da, db), hi = _mm_unpackhi_ps(da, db); // [a0 b0 a1 b1], [a2 b2 a3 b3]
            const __m128 y0 = _mm_add_ps(lo, _mm_mul_ps(r, y));
            const __m128 y1 = _mm_add_ps(_mm_movehl_ps(lo, lo), _mm_mul_ps(r, y0));
            const __m128 y2 = _mm_add_ps(hi, _mm_mul_ps(r, y1));
            y = _mm_add_ps(_mm_movehl_ps(hi, hi), _mm_mul_ps(r, y2));
            const __m128 o01 = _mm_movelh_ps(y0, y1), o23 = _mm_movelh_ps(y2, y); // [a b a b]
            _mm_storeu_ps(ya + i, _mm_shuffle_ps(o01, o23, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(yb + i, _mm_shuffle_ps(o01, o23, _MM_SHUFFLE(3, 1, 3, 1)));
            pa = va;
            pb = vb;
        }
        ra.x = _mm_cvtss_f32(_mm_shuffle_ps(pa, pa, 3));
        rb.x = _mm_cvtss_f32(_mm_shuffle_ps(pb, pb, 3));
        ra.y = _mm_cvtss_f32(y);
        rb.y = _mm_cvtss_f32(_mm_shuffle_ps(y, y, 1));
    }
#endif
    for (; i < n; ++i) {
        const float va = xa[i], vb = xb[i];
        ya[i] = ra(va);
        yb[i] = rb(vb);
    }
    a.keep(ra);
    b.keep(rb);
}

// a.HPF_Process(xa, ya, n) and b.HPF_Process(xb, yb, n) in one loop: the two recursions, each
// bound by its own latency, overlap. Each buffer may be its own output.
inline void highPassPair(FiltOnePole& a, const float* xa, float* ya, FiltOnePole& b, const float* xb, float* yb, int n) {
    FiltOnePole::HpRun ra = a.hpRun(), rb = b.hpRun();
    for (int i = 0; i < n; ++i) {
        const float va = xa[i], vb = xb[i];
        ya[i] = ra(va);
        yb[i] = rb(vb);
    }
    a.keep(ra);
    b.keep(rb);
}

} // namespace Designer
