#pragma once
// Two channels' per-sample recursions in the two low lanes of one register, for the amps' joint
// two-channel passes: each lane does the scalar form's arithmetic, so each channel keeps its bits.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/blocks/gain/Tonestack.h"

namespace ClassicLanes {
// Two channels' values in the low lanes of a register, and back.
inline __m128 two(const float* a, const float* b) { return _mm_unpacklo_ps(_mm_load_ss(a), _mm_load_ss(b)); }
inline void untwo(__m128 v, float* a, float* b) {
    _mm_store_ss(a, v);
    _mm_store_ss(b, _mm_shuffle_ps(v, v, 1));
}
// Each scalar set on its own zeroes the spare lanes, so the pair needs no further clearing.
inline __m128 lanes(float a, float b) { return _mm_unpacklo_ps(_mm_set_ss(a), _mm_set_ss(b)); }

// SplitRun's arithmetic in two lanes.
struct SplitLanes {
    __m128 b1, a1, b2, a2, y1, y2, g0, g1, g2;
    SplitLanes(const SplitRun& p, const SplitRun& q)
        : b1(lanes(p.b1, q.b1)), a1(lanes(p.a1, q.a1)), b2(lanes(p.b2, q.b2)), a2(lanes(p.a2, q.a2)),
          y1(lanes(p.y1, q.y1)), y2(lanes(p.y2, q.y2)), g0(lanes(p.g0, q.g0)), g1(lanes(p.g1, q.g1)),
          g2(lanes(p.g2, q.g2)) {}
    __m128 operator()(__m128 x) {
        y1 = _mm_sub_ps(_mm_mul_ps(b1, x), _mm_mul_ps(a1, y1));
        y2 = _mm_sub_ps(_mm_mul_ps(b2, x), _mm_mul_ps(a2, y2));
        const __m128 mid = _mm_sub_ps(y2, y1), top = _mm_sub_ps(x, y2);
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(y1, g0), _mm_mul_ps(mid, g1)), _mm_mul_ps(top, g2));
    }
    void keep(SplitRun& p, SplitRun& q) const {
        alignas(16) float s1[4], s2[4];
        _mm_store_ps(s1, y1);
        _mm_store_ps(s2, y2);
        p.y1 = s1[0], q.y1 = s1[1], p.y2 = s2[0], q.y2 = s2[1];
    }
};

// The DC block's recursion (DCBlockProcess's arithmetic) in two lanes.
struct DcLanes {
    __m128 R, dx, dy;
    DcLanes(float ra, float rb, const FiltOnePole::HpRun& p, const FiltOnePole::HpRun& q)
        : R(lanes(ra, rb)), dx(lanes(p.x, q.x)), dy(lanes(p.y, q.y)) {}
    __m128 operator()(__m128 xn) {
        dy = _mm_add_ps(_mm_sub_ps(xn, dx), _mm_mul_ps(R, dy));
        dx = xn;
        return dy;
    }
    void keep(FiltOnePole::HpRun& p, FiltOnePole::HpRun& q) const {
        alignas(16) float x[4], y[4];
        _mm_store_ps(x, dx);
        _mm_store_ps(y, dy);
        p.x = x[0], q.x = x[1], p.y = y[0], q.y = y[1];
    }
};

// FiltOnePole::HpRun (HPF_Process's arithmetic) in two lanes.
struct HpLanes {
    __m128 c, x, y;
    HpLanes(const FiltOnePole::HpRun& p, const FiltOnePole::HpRun& q)
        : c(lanes(p.c, q.c)), x(lanes(p.x, q.x)), y(lanes(p.y, q.y)) {}
    __m128 operator()(__m128 xn) {
        y = _mm_mul_ps(c, _mm_sub_ps(_mm_add_ps(y, xn), x));
        x = xn;
        return y;
    }
    void keep(FiltOnePole::HpRun& p, FiltOnePole::HpRun& q) const {
        alignas(16) float sx[4], sy[4];
        _mm_store_ps(sx, x);
        _mm_store_ps(sy, y);
        p.x = sx[0], q.x = sx[1], p.y = sy[0], q.y = sy[1];
    }
};

// FiltOnePole::process (LPF_Process's arithmetic) in two lanes.
struct LpLanes {
    __m128 b, a, y;
    LpLanes(const FiltOnePole& p, const FiltOnePole& q)
        : b(lanes(p.getB0(), q.getB0())), a(lanes(p.getA1(), q.getA1())), y(lanes(p.getState(), q.getState())) {}
    __m128 operator()(__m128 xn) {
        y = _mm_sub_ps(_mm_mul_ps(b, xn), _mm_mul_ps(a, y));
        return y;
    }
    void keep(FiltOnePole& p, FiltOnePole& q) const {
        p.setSmoothState(_mm_cvtss_f32(y));
        q.setSmoothState(_mm_cvtss_f32(_mm_shuffle_ps(y, y, 1)));
    }
};

// A loop of two-lane stages f over two channels: lane 0 from inA to outA, lane 1 from inB to outB.
// Two samples of each channel are loaded and stored at a time; the stages' upper lanes have zero
// coefficients, so what the spare lanes carry never reaches lanes 0 and 1.
template <class F> inline void pairLoop(const float* inA, float* outA, const float* inB, float* outB, int n, F&& f) {
    const auto two2 = [](const float* p) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    };
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128 x = _mm_unpacklo_ps(two2(inA + i), two2(inB + i)); // a0 b0 a1 b1
        const __m128 y0 = f(x);
        const __m128 y1 = f(_mm_movehl_ps(x, x));
        const __m128 y = _mm_unpacklo_ps(y0, y1); // a0 a1 b0 b1
        _mm_storel_epi64(reinterpret_cast<__m128i*>(outA + i), _mm_castps_si128(y));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(outB + i), _mm_castps_si128(_mm_movehl_ps(y, y)));
    }
    for (; i < n; ++i) untwo(f(two(inA + i, inB + i)), outA + i, outB + i);
}

// A stage with a SplitRun (gain knob, presence, tone stack) of two amps in two lanes; keep()
// hands the memories back to the stages.
template <class S> struct SplitPair {
    S &a, &b;
    SplitRun ra, rb;
    SplitLanes lanes;
    SplitPair(S& sa, S& sb) : a(sa), b(sb), ra(sa.run()), rb(sb.run()), lanes(ra, rb) {}
    __m128 operator()(__m128 x) { return lanes(x); }
    void keep() {
        lanes.keep(ra, rb);
        a.keep(ra);
        b.keep(rb);
    }
};

// Two amps' DC blocks in two lanes; keep() as above.
struct DcPair {
    FiltOnePole &a, &b;
    FiltOnePole::HpRun pa, pb;
    DcLanes lanes;
    DcPair(FiltOnePole& fa, FiltOnePole& fb)
        : a(fa), b(fb), pa(fa.hpRun()), pb(fb.hpRun()), lanes(fa.getDcR(), fb.getDcR(), pa, pb) {}
    __m128 operator()(__m128 x) { return lanes(x); }
    void keep() {
        lanes.keep(pa, pb);
        a.keep(pa);
        b.keep(pb);
    }
};

// Two amps' high-passes (HPF_Process) in two lanes; keep() as above.
struct HpPair {
    FiltOnePole &a, &b;
    FiltOnePole::HpRun pa, pb;
    HpLanes lanes;
    HpPair(FiltOnePole& fa, FiltOnePole& fb) : a(fa), b(fb), pa(fa.hpRun()), pb(fb.hpRun()), lanes(pa, pb) {}
    __m128 operator()(__m128 x) { return lanes(x); }
    void keep() {
        lanes.keep(pa, pb);
        a.keep(pa);
        b.keep(pb);
    }
};

// Two amps' low-passes (LPF_Process) in two lanes; keep() as above.
struct LpPair {
    FiltOnePole &a, &b;
    LpLanes lanes;
    LpPair(FiltOnePole& fa, FiltOnePole& fb) : a(fa), b(fb), lanes(fa, fb) {}
    __m128 operator()(__m128 x) { return lanes(x); }
    void keep() { lanes.keep(a, b); }
};

// One SplitRun stage of two amps over a block, from inA / inB to outA / outB.
template <class S>
inline void splitPair(S& a, S& b, const float* inA, float* outA, const float* inB, float* outB, int n) {
    SplitPair<S> s(a, b);
    pairLoop(inA, outA, inB, outB, n, s);
    s.keep();
}

// Presence then tone stack of two amps on one loop, in place.
inline void presenceTonePair(GainKnob& pA, GainKnob& pB, Tonestack& tA, Tonestack& tB, float* outA, float* outB,
                             int n) {
    SplitPair<GainKnob> presence(pA, pB);
    SplitPair<Tonestack> stack(tA, tB);
    pairLoop(outA, outA, outB, outB, n, [&](__m128 x) { return stack(presence(x)); });
    presence.keep();
    stack.keep();
}

// One SplitRun stage of two amps over a block, in place.
template <class S> inline void splitPair(S& a, S& b, float* outA, float* outB, int n) {
    SplitPair<S> s(a, b);
    pairLoop(outA, outA, outB, outB, n, s);
    s.keep();
}

// Two amps' DC blocks over a block.
inline void dcPair(FiltOnePole& a, FiltOnePole& b, const float* inA, float* outA, const float* inB, float* outB,
                   int n) {
    DcPair dc(a, b);
    pairLoop(inA, outA, inB, outB, n, dc);
    dc.keep();
}

// The gain knob then the tone stack, either one alone when the other's section is off.
inline void gainTonePair(GainKnob& gA, GainKnob& gB, Tonestack& tA, Tonestack& tB, bool gain, bool tone,
                         const float* inA, float* outA, const float* inB, float* outB, int n) {
    if (gain && tone) {
        SplitPair<GainKnob> g(gA, gB);
        SplitPair<Tonestack> t(tA, tB);
        pairLoop(inA, outA, inB, outB, n, [&](__m128 x) { return t(g(x)); });
        g.keep();
        t.keep();
    } else if (gain) {
        SplitPair<GainKnob> g(gA, gB);
        pairLoop(inA, outA, inB, outB, n, g);
        g.keep();
    } else if (tone) {
        SplitPair<Tonestack> t(tA, tB);
        pairLoop(inA, outA, inB, outB, n, t);
        t.keep();
    }
}

// The base-rate DC block ending the preamp (when pre), then presence and tone stack (when
// tone); the tone section alone runs each amp's block calls.
inline void dcPresenceTonePair(FiltOnePole& dA, FiltOnePole& dB, GainKnob& pA, GainKnob& pB, Tonestack& tA,
                               Tonestack& tB, bool pre, bool tone, float* outA, float* outB, int n) {
    if (pre && tone) {
        // The knobs' glide steps are calls: take them before any lane is live.
        SplitPair<GainKnob> presence(pA, pB);
        DcPair dc(dA, dB);
        SplitPair<Tonestack> stack(tA, tB);
        pairLoop(outA, outA, outB, outB, n, [&](__m128 x) { return stack(presence(dc(x))); });
        dc.keep();
        presence.keep();
        stack.keep();
    } else if (pre) {
        dcPair(dA, dB, outA, outA, outB, outB, n);
    } else if (tone) {
        pA.process(outA, outA, unsigned(n));
        tA.process(outA, outA, unsigned(n));
        pB.process(outB, outB, unsigned(n));
        tB.process(outB, outB, unsigned(n));
    }
}

// The za2 kernels work in place: copy each input to its output and point the input there.
inline void inPlace(const float*& inA, float* outA, const float*& inB, float* outB, int n) {
    if (inA != outA) std::memmove(outA, inA, sizeof(float) * size_t(n));
    if (inB != outB) std::memmove(outB, inB, sizeof(float) * size_t(n));
    inA = outA;
    inB = outB;
}

// A joint pass over two channels' blocks, cut into kernel-sized chunks.
template <class P, class F> inline void twinChunks(const P& mine, const P& theirs, F&& pair) {
    const int n = mine.iSamples;
    for (int pos = 0; pos < n; pos += DSPLib::kMaxBlockSize) {
        const int m = n - pos < DSPLib::kMaxBlockSize ? n - pos : DSPLib::kMaxBlockSize;
        pair(mine.ppIn[0] + pos, mine.ppOut[0] + pos, theirs.ppIn[0] + pos, theirs.ppOut[0] + pos, m);
    }
}

// twinChunks with the amps' joint kernel pair(a, b, inA, outA, inB, outB, m) on each chunk.
template <class K, class A, class P> inline void kernelChunks(K pair, A& a, A& b, const P& mine, const P& theirs) {
    twinChunks(mine, theirs, [&](const float* inA, float* outA, const float* inB, float* outB, int m) {
        pair(a, b, inA, outA, inB, outB, m);
    });
}
} // namespace ClassicLanes

