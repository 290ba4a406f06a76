#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "platform/vdsp/Lanes.h"
#include "dsp/effects/reverb/ReverbUtil.h"

#include <algorithm>
#include <immintrin.h>

// A regenerating echo of one or two sides. Each step of a side: the ring takes
// flush((t + fb) * gain) at w, gives back its value delay steps old as y, out = y + t, and
// fb = flush(f2.tick(f1.tick(y))); w steps on. The two filters run with FiltBiquad::tick's
// arithmetic on memories kept here (the filters' own stay unused), the sides in the lanes of one
// register. A stretch of at most delay steps reads only what earlier stretches wrote, so its
// reads go first and its writes last, each in one pass.
namespace reverb {

struct EchoSide {
    double s1[2] = {}, s2[2] = {}; // memories of f1 and f2
    float fb = 0.f;
    int w = 0;
    void clear() { *this = EchoSide{}; }
};

struct EchoLoopArgs {
    float* ring[2];
    const float* t[2];
    float* out[2];
    float* scratch[2]; // n floats each
    const FiltBiquad* f1[2];
    const FiltBiquad* f2[2];
    EchoSide* side[2];
};

inline const bool kEchoAvx = lanes::hasAvx();

// One step of echoFilters' front. Phase 0: the first (f2 has no sample yet, no output);
// 1: both filters on a sample; 2: the last (f1 has none left); 3: as 1, the sides' samples given
// in the low lanes of `given` and the unflushed output left in `last`.
template <int Phase>
__attribute__((target("avx"), always_inline)) inline void echoStep(__m128 cb0, __m128 cb1, __m128 cb2, __m256d ca1,
                                                                   __m256d ca2, __m256d& m1, __m256d& m2, __m128& last,
                                                                   float* y0, float* y1, int sides, int t,
                                                                   __m128 given = _mm_setzero_ps()) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 tiny = _mm_set1_ps(1e-30f);
    const __m128 in = Phase == 3 ? given : Phase != 2 ? _mm_setr_ps(y0[t], y1[t], 0.f, 0.f) : _mm_setzero_ps();
    const __m128 x = _mm_movelh_ps(in, last);
    const __m128 y = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(cb0, x)), m1));
    const __m256d yd = _mm256_cvtps_pd(y);
    const __m256d n1 = _mm256_sub_pd(_mm256_add_pd(m2, _mm256_cvtps_pd(_mm_mul_ps(cb1, x))), _mm256_mul_pd(ca1, yd));
    const __m256d n2 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_mul_ps(cb2, x)), _mm256_mul_pd(ca2, yd));
    if constexpr (Phase == 0) {
        m1 = _mm256_blend_pd(m1, n1, 0x3);
        m2 = _mm256_blend_pd(m2, n2, 0x3);
    } else if constexpr (Phase == 2) {
        m1 = _mm256_blend_pd(m1, n1, 0xC);
        m2 = _mm256_blend_pd(m2, n2, 0xC);
    } else {
        m1 = n1;
        m2 = n2;
    }
    last = y;
    if constexpr (Phase == 1 || Phase == 2) {
        const __m128 o = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(y, absMask), tiny), y);
        y0[t - 1] = _mm_cvtss_f32(_mm_shuffle_ps(o, o, _MM_SHUFFLE(2, 2, 2, 2)));
        if (sides == 2) y1[t - 1] = _mm_cvtss_f32(_mm_shuffle_ps(o, o, _MM_SHUFFLE(3, 3, 3, 3)));
    }
}

// One biquad on both sides' samples in two lanes (BiquadLanes' float products and double
// recursion), stepped inside echoFilters so that its recursion overlaps theirs. In place.
struct PairShelf {
    __m128 b0, b1, b2;
    __m128d a1, a2, s1, s2;
};
__attribute__((target("avx"), always_inline)) inline void shelfStep(PairShelf& f, float* e0, float* e1, int t) {
    const __m128 x = _mm_setr_ps(e0[t], e1[t], 0.f, 0.f);
    const __m128d yd = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(f.b0, x)), f.s1);
    f.s1 = _mm_sub_pd(_mm_add_pd(f.s2, _mm_cvtps_pd(_mm_mul_ps(f.b1, x))), _mm_mul_pd(f.a1, yd));
    f.s2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(f.b2, x)), _mm_mul_pd(f.a2, yd));
    const __m128 y = _mm_cvtpd_ps(yd);
    e0[t] = _mm_cvtss_f32(y);
    e1[t] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
}

// echoLoop's two filters over m samples of both sides as a wavefront in one register: lanes 0-1
// run f1 of the two sides on sample t while lanes 2-3 run f2 on sample t - 1, so the filters
// overlap instead of f2 waiting on f1. Each lane does the operations of the plain step; the
// first and last steps on their own.
// With a shelf (two sides only), sample t - 1 of e0 and e1 goes through it at step t.
template <bool Shelf = false>
__attribute__((target("avx"))) inline void echoFilters(const __m128* b0, const __m128* b1, const __m128* b2,
                                                       const __m128d* a1, const __m128d* a2, __m128d* s1,
                                                       __m128d* s2, float* y0, float* y1, int sides, int m,
                                                       PairShelf* sh = nullptr, float* e0 = nullptr,
                                                       float* e1 = nullptr) {
    const __m128 cb0 = _mm_movelh_ps(b0[0], b0[1]), cb1 = _mm_movelh_ps(b1[0], b1[1]);
    const __m128 cb2 = _mm_movelh_ps(b2[0], b2[1]);
    const __m256d ca1 = _mm256_set_m128d(a1[1], a1[0]), ca2 = _mm256_set_m128d(a2[1], a2[0]);
    __m256d m1 = _mm256_set_m128d(s1[1], s1[0]), m2 = _mm256_set_m128d(s2[1], s2[0]);
    if (m <= 0) return;
    __m128 last = _mm_setzero_ps(); // f1's outputs of the last step in lanes 0-1
    echoStep<0>(cb0, cb1, cb2, ca1, ca2, m1, m2, last, y0, y1, sides, 0);
    if (sides == 2) {
        int t = 1;
        // Four steps at a time: their samples in two loads, their outputs (lanes 2-3, a sample
        // behind) flushed and stored in two stores; all four read before any is written.
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const __m128 tiny = _mm_set1_ps(1e-30f);
        for (; t + 4 <= m; t += 4) {
            const __m128 a = _mm_loadu_ps(y0 + t), b = _mm_loadu_ps(y1 + t);
            const __m128 lo = _mm_unpacklo_ps(a, b), hi = _mm_unpackhi_ps(a, b);
            echoStep<3>(cb0, cb1, cb2, ca1, ca2, m1, m2, last, y0, y1, 2, t, lo);
            if constexpr (Shelf) shelfStep(*sh, e0, e1, t - 1);
            const __m128 o0 = last;
            echoStep<3>(cb0, cb1, cb2, ca1, ca2, m1, m2, last, y0, y1, 2, t + 1, _mm_movehl_ps(lo, lo));
            if constexpr (Shelf) shelfStep(*sh, e0, e1, t);
            const __m128 p01 = _mm_shuffle_ps(o0, last, _MM_SHUFFLE(3, 2, 3, 2));
            echoStep<3>(cb0, cb1, cb2, ca1, ca2, m1, m2, last, y0, y1, 2, t + 2, hi);
            if constexpr (Shelf) shelfStep(*sh, e0, e1, t + 1);
            const __m128 o2 = last;
            echoStep<3>(cb0, cb1, cb2, ca1, ca2, m1, m2, last, y0, y1, 2, t + 3, _mm_movehl_ps(hi, hi));
            if constexpr (Shelf) shelfStep(*sh, e0, e1, t + 2);
            const __m128 p23 = _mm_shuffle_ps(o2, last, _MM_SHUFFLE(3, 2, 3, 2));
            const __m128 oa = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 ob = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
            _mm_storeu_ps(y0 + t - 1, _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(oa, absMask), tiny), oa));
            _mm_storeu_ps(y1 + t - 1, _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(ob, absMask), tiny), ob));
        }
        for (; t < m; ++t) {
            echoStep<1>(cb0, cb1, cb2, ca1, ca2, m1, m2, last, y0, y1, 2, t);
            if constexpr (Shelf) shelfStep(*sh, e0, e1, t - 1);
        }
    } else
        for (int t = 1; t < m; ++t) echoStep<1>(cb0, cb1, cb2, ca1, ca2, m1, m2, last, y0, y1, 1, t);
    echoStep<2>(cb0, cb1, cb2, ca1, ca2, m1, m2, last, y0, y1, sides, m);
    if constexpr (Shelf) shelfStep(*sh, e0, e1, m - 1);
    s1[0] = _mm256_castpd256_pd128(m1);
    s1[1] = _mm256_extractf128_pd(m1, 1);
    s2[0] = _mm256_castpd256_pd128(m2);
    s2[1] = _mm256_extractf128_pd(m2, 1);
}

// Both sides' two filters, two lanes a register: coefficients and the sides' states.
inline void echoLanes(const FiltBiquad* const (&f)[2][2], EchoSide* const (&st)[2], __m128 (&b0)[2], __m128 (&b1)[2],
                      __m128 (&b2)[2], __m128d (&a1)[2], __m128d (&a2)[2], __m128d (&s1)[2], __m128d (&s2)[2]) {
    auto pairF = [](float x0, float x1) { return _mm_setr_ps(x0, x1, 0.f, 0.f); };
    for (int k = 0; k < 2; ++k) {
        b0[k] = pairF(f[k][0]->getB0(), f[k][1]->getB0());
        b1[k] = pairF(f[k][0]->getB1(), f[k][1]->getB1());
        b2[k] = pairF(f[k][0]->getB2(), f[k][1]->getB2());
        a1[k] = _mm_setr_pd(double(f[k][0]->getA1()), double(f[k][1]->getA1()));
        a2[k] = _mm_setr_pd(double(f[k][0]->getA2()), double(f[k][1]->getA2()));
        s1[k] = _mm_setr_pd(st[0]->s1[k], st[1]->s1[k]);
        s2[k] = _mm_setr_pd(st[0]->s2[k], st[1]->s2[k]);
    }
}

inline void echoKeep(EchoSide* const (&st)[2], const __m128d (&s1)[2], const __m128d (&s2)[2]) {
    for (int k = 0; k < 2; ++k) {
        alignas(16) double v[2];
        _mm_store_pd(v, s1[k]);
        st[0]->s1[k] = v[0];
        st[1]->s1[k] = v[1];
        _mm_store_pd(v, s2[k]);
        st[0]->s2[k] = v[0];
        st[1]->s2[k] = v[1];
    }
}

// Writes the ring from w on: step j feeds back the filtered value g of step j - 1 (the kept one
// at j = 0).
inline void echoFeed(float* ring, int len, int w, const float* t, const float* g, int m, float gain, EchoSide& st) {
    ring[w] = flush((t[0] + st.fb) * gain);
    if (++w >= len) w = 0;
    const V4 gv = {gain, gain, gain, gain};
    for (int j = 1; j < m;) {
        const int run = std::min(m - j, len - w);
        const int end = j + run;
        for (; j + 4 <= end; j += 4, w += 4) store4(ring + w, flush4((load4(t + j) + load4(g + j - 1)) * gv));
        for (; j < end; ++j, ++w) ring[w] = flush((t[j] + g[j - 1]) * gain);
        if (w >= len) w = 0;
    }
    st.w = w;
    st.fb = g[m - 1];
}

inline void echoLoop(const EchoLoopArgs& a, int sides, int len, int delay, float gain, int n) {
    const int B = sides == 2 ? 1 : 0;
    EchoSide spare; // lane 1 of a single side
    EchoSide* st[2] = {a.side[0], sides == 2 ? a.side[1] : &spare};
    if (sides == 1) spare = *a.side[0];
    auto pairF = [](float x0, float x1) { return _mm_setr_ps(x0, x1, 0.f, 0.f); };
    const FiltBiquad* const f[2][2] = {{a.f1[0], a.f1[B]}, {a.f2[0], a.f2[B]}};
    __m128 b0[2], b1[2], b2[2];
    __m128d a1[2], a2[2], s1[2], s2[2];
    echoLanes(f, st, b0, b1, b2, a1, a2, s1, s2);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 tiny = _mm_set1_ps(1e-30f);
    const int step = std::max(1, std::min(delay, len - 1));
    // Long calls leave the rings to the hardware's stream prefetch.
    const bool shortCall = n <= kAheadMost;
    for (int p = 0; p < n;) {
        const int m = std::min(n - p, step);
        for (int s = 0; s < sides; ++s) {
            int r = st[s]->w - delay;
            if (r < 0) r += len;
            const float* ring = a.ring[s];
            const float* t = a.t[s] + p;
            float* y = a.scratch[s] + p;
            float* out = a.out[s] + p;
            if (shortCall) ringAhead(ring, len, r);
            for (int j = 0; j < m;) {
                // A stretch without a wrap, four at a time.
                const int run = std::min(m - j, len - r);
                const int end = j + run;
                for (; j + 4 <= end; j += 4, r += 4) {
                    const V4 v = load4(ring + r);
                    store4(y + j, v);
                    store4(out + j, v + load4(t + j));
                }
                for (; j < end; ++j, ++r) {
                    y[j] = ring[r];
                    out[j] = y[j] + t[j];
                }
                if (r >= len) r = 0;
            }
        }
        float* y0 = a.scratch[0] + p;
        float* y1 = a.scratch[B] + p;
        if (kEchoAvx)
            echoFilters(b0, b1, b2, a1, a2, s1, s2, y0, y1, sides, m);
        else
            for (int j = 0; j < m; ++j) {
                __m128 x = pairF(y0[j], y1[j]);
                for (int k = 0; k < 2; ++k) {
                    const __m128 y = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0[k], x)), s1[k]));
                    const __m128d yd = _mm_cvtps_pd(y);
                    s1[k] = _mm_sub_pd(_mm_add_pd(s2[k], _mm_cvtps_pd(_mm_mul_ps(b1[k], x))), _mm_mul_pd(a1[k], yd));
                    s2[k] = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(b2[k], x)), _mm_mul_pd(a2[k], yd));
                    x = y;
                }
                alignas(16) float o[4];
                _mm_store_ps(o, _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(x, absMask), tiny), x));
                y0[j] = o[0];
                if (sides == 2) y1[j] = o[1];
            }
        for (int s = 0; s < sides; ++s) {
            float* ring = a.ring[s];
            const float* t = a.t[s] + p;
            const float* g = a.scratch[s] + p;
            int w = st[s]->w;
            if (shortCall) ringAhead(ring, len, w);
            echoFeed(ring, len, w, t, g, m, gain, *st[s]);
        }
        p += m;
    }
    echoKeep(st, s1, s2);
}

// Where a block of two sides is one stretch (n <= echoStretch), echoLoop in two calls around
// whatever makes the sides' t: echoFront reads both rings into the scratch and runs the filters
// there, with the shelf on e0 and e1 beside them; echoBack gives out = ring read + t and writes
// the rings. Together the same steps as echoLoop (out takes nothing the filters make).
inline int echoStretch(int len, int delay) { return std::max(1, std::min(delay, len - 1)); }

inline void echoFront(const EchoLoopArgs& a, int len, int delay, int n, PairShelf& sh, float* e0, float* e1) {
    EchoSide* st[2] = {a.side[0], a.side[1]};
    const FiltBiquad* const f[2][2] = {{a.f1[0], a.f1[1]}, {a.f2[0], a.f2[1]}};
    __m128 b0[2], b1[2], b2[2];
    __m128d a1[2], a2[2], s1[2], s2[2];
    echoLanes(f, st, b0, b1, b2, a1, a2, s1, s2);
    const bool shortCall = n <= kAheadMost;
    for (int s = 0; s < 2; ++s) {
        int r = st[s]->w - delay;
        if (r < 0) r += len;
        const float* ring = a.ring[s];
        float* y = a.scratch[s];
        if (shortCall) ringAhead(ring, len, r);
        for (int j = 0; j < n;) {
            const int run = std::min(n - j, len - r);
            const int end = j + run;
            for (; j + 4 <= end; j += 4, r += 4) store4(y + j, load4(ring + r));
            for (; j < end; ++j, ++r) y[j] = ring[r];
            if (r >= len) r = 0;
        }
    }
    echoFilters<true>(b0, b1, b2, a1, a2, s1, s2, a.scratch[0], a.scratch[1], 2, n, &sh, e0, e1);
    echoKeep(st, s1, s2);
}

inline void echoBack(const EchoLoopArgs& a, int len, int delay, float gain, int n) {
    const bool shortCall = n <= kAheadMost;
    for (int s = 0; s < 2; ++s) {
        EchoSide* st = a.side[s];
        float* ring = a.ring[s];
        const float* t = a.t[s];
        float* out = a.out[s];
        int r = st->w - delay;
        if (r < 0) r += len;
        for (int j = 0; j < n;) {
            const int run = std::min(n - j, len - r);
            const int end = j + run;
            for (; j + 4 <= end; j += 4, r += 4) store4(out + j, load4(ring + r) + load4(t + j));
            for (; j < end; ++j, ++r) out[j] = ring[r] + t[j];
            if (r >= len) r = 0;
        }
        const float* g = a.scratch[s];
        int w = st->w;
        if (shortCall) ringAhead(ring, len, w);
        echoFeed(ring, len, w, t, g, n, gain, *st);
    }
}

} // namespace reverb
