#pragma once
// Two channels' per-sample recursions in the two low lanes of one register, for the amps' joint
// two-channel passes: each lane does the scalar form's arithmetic, so each channel keeps its bits.
#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "dsp/blocks/filters/DirectFormLanes.h"
#include "dsp/blocks/filters/FiltBiquad.h"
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

// A SplitPack stage of two channels, p in lane 0 and q in lane 1, each lane the scalar
// arithmetic. The two low-passes share one register (lanes 0, 1 the first, lanes 2, 3 the
// second), so the packs load with an unpack per register and the memories store back with one
// shuffle.
struct SplitLanes {
    SplitPack &p, &q;
    __m128 b, a, g01, g2, y;
    SplitLanes(SplitPack& sp, SplitPack& sq) : p(sp), q(sq) {
        const __m128 cp = _mm_load_ps(p.c), cq = _mm_load_ps(q.c);
        const __m128 gp = _mm_load_ps(p.c + 4), gq = _mm_load_ps(q.c + 4);
        b = _mm_unpacklo_ps(cp, cq);   // b1 b1' b2 b2'
        a = _mm_unpackhi_ps(cp, cq);   // a1 a1' a2 a2'
        g01 = _mm_unpacklo_ps(gp, gq); // g0 g0' g1 g1'
        g2 = _mm_unpackhi_ps(gp, gq);  // g2 g2' 0 0
        const auto two2 = [](const float* v) {
            return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)));
        };
        y = _mm_unpacklo_ps(two2(p.y), two2(q.y)); // y1 y1' y2 y2'
    }
    // x in lanes 0 and 1; the result there.
    __m128 operator()(__m128 x) {
        y = _mm_sub_ps(_mm_mul_ps(b, _mm_movelh_ps(x, x)), _mm_mul_ps(a, y));
        const __m128 y2 = _mm_movehl_ps(y, y);
        const __m128 mid = _mm_sub_ps(y2, y), top = _mm_sub_ps(x, y2);
        const __m128 lowMid = _mm_mul_ps(_mm_movelh_ps(y, mid), g01); // y1 g0, mid g1
        return _mm_add_ps(_mm_add_ps(lowMid, _mm_movehl_ps(lowMid, lowMid)), _mm_mul_ps(top, g2));
    }
    void keep() const {
        const __m128 v = _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 1, 2, 0)); // y1 y2 y1' y2'
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p.y), _mm_castps_si128(v));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q.y), _mm_castps_si128(_mm_movehl_ps(v, v)));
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

// A band-split stage (gain knob, presence, tone stack) of two amps in two lanes; keep() hands
// the memories back to the stages.
template <class S> struct SplitPair {
    SplitLanes lanes;
    SplitPair(S& sa, S& sb) : lanes(sa.pack(), sb.pack()) {}
    __m128 operator()(__m128 x) { return lanes(x); }
    void keep() { lanes.keep(); }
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

// The joint loops below in VEX form where the processor has it: the same operations, so the
// same bits, but three-operand, so the loops' many live registers need no copies. body() is
// inlined whole into either form. Tests turn vexLanes off to check the other form.
extern bool vexLanes; // set at load from the processor (ClassicAmpBase.cpp)
template <class B> __attribute__((target("avx"), flatten)) void vexForm(const B& body) { body(); }
// Never inlined, so that a body already in VEX form keeps the other form as a cold call.
template <class B> __attribute__((noinline, flatten)) void plainForm(const B& body) { body(); }
template <class B> inline void eitherForm(const B& body) {
    if (vexLanes) vexForm(body);
    else plainForm(body);
}

// The joint stages below, for a body already in one form (a joint kernel run by kernelChunks):
// the same code without a form check or a call of its own.
namespace within {
// One band-split stage of two amps over a block, from inA / inB to outA / outB.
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

// One band-split stage of two amps over a block, in place.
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
        DcPair dc(dA, dB);
        pairLoop(outA, outA, outB, outB, n, dc);
        dc.keep();
    } else if (tone) {
        pA.process(outA, outA, unsigned(n));
        tA.process(outA, outA, unsigned(n));
        pB.process(outB, outB, unsigned(n));
        tB.process(outB, outB, unsigned(n));
    }
}
} // namespace within

// The same stages each in the form the processor takes.
template <class S>
inline void splitPair(S& a, S& b, const float* inA, float* outA, const float* inB, float* outB, int n) {
    eitherForm([&] { within::splitPair(a, b, inA, outA, inB, outB, n); });
}
inline void presenceTonePair(GainKnob& pA, GainKnob& pB, Tonestack& tA, Tonestack& tB, float* outA, float* outB,
                             int n) {
    eitherForm([&] { within::presenceTonePair(pA, pB, tA, tB, outA, outB, n); });
}
template <class S> inline void splitPair(S& a, S& b, float* outA, float* outB, int n) {
    eitherForm([&] { within::splitPair(a, b, outA, outB, n); });
}
inline void dcPair(FiltOnePole& a, FiltOnePole& b, const float* inA, float* outA, const float* inB, float* outB,
                   int n) {
    eitherForm([&] { within::dcPair(a, b, inA, outA, inB, outB, n); });
}
inline void gainTonePair(GainKnob& gA, GainKnob& gB, Tonestack& tA, Tonestack& tB, bool gain, bool tone,
                         const float* inA, float* outA, const float* inB, float* outB, int n) {
    eitherForm([&] { within::gainTonePair(gA, gB, tA, tB, gain, tone, inA, outA, inB, outB, n); });
}
inline void dcPresenceTonePair(FiltOnePole& dA, FiltOnePole& dB, GainKnob& pA, GainKnob& pB, Tonestack& tA,
                               Tonestack& tB, bool pre, bool tone, float* outA, float* outB, int n) {
    eitherForm([&] { within::dcPresenceTonePair(dA, dB, pA, pB, tA, tB, pre, tone, outA, outB, n); });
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

// kernelChunks for blocks of more than one chunk.
template <auto Pair, class A, class P>
__attribute__((noinline)) void kernelLoop(A& a, A& b, const P& mine, const P& theirs) {
    twinChunks(mine, theirs, [&](const float* inA, float* outA, const float* inB, float* outB, int m) {
        Pair(a, b, inA, outA, inB, outB, m);
    });
}
// twinChunks with the amps' joint kernel Pair(a, b, inA, outA, inB, outB, m) on each chunk; a
// block of one chunk runs the whole kernel in one form: its stages inline into one body, so a
// short block does not pay a call, its argument set-up and a form check per stage. Pair is
// defined inline (a function the library exports stays a call) and takes its joint stages from
// within.
template <auto Pair, class A, class P> inline void kernelChunks(A& a, A& b, const P& mine, const P& theirs) {
    if (mine.iSamples <= 0) return;
    if (mine.iSamples > DSPLib::kMaxBlockSize) {
        kernelLoop<Pair>(a, b, mine, theirs);
        return;
    }
    eitherForm([&] { Pair(a, b, mine.ppIn[0], mine.ppOut[0], theirs.ppIn[0], theirs.ppOut[0], mine.iSamples); });
}
} // namespace ClassicLanes

// vDSP_processPair's two-lane step of filters a and b (lane 0 a, lane 1 b; the upper lanes have
// zero coefficients), for joint loops; keep() stores the vector path's memories back.
struct BiquadVecLanes : DirectFormLanes<4> {
    FiltBiquad &fa, &fb;
    BiquadVecLanes(FiltBiquad& a, FiltBiquad& b) : fa(a), fb(b) {
        using ClassicLanes::lanes;
        const float *ca = a.vecRow(), *cb = b.vecRow();
        const float *ha = a.vecState(), *hb = b.vecState();
        b0 = lanes(ca[0], cb[0]), b1 = lanes(ca[1], cb[1]), b2 = lanes(ca[2], cb[2]);
        a1 = lanes(ca[3], cb[3]), a2 = lanes(ca[4], cb[4]);
        x2 = lanes(ha[0], hb[0]), x1 = lanes(ha[1], hb[1]), y2 = lanes(ha[2], hb[2]), y1 = lanes(ha[3], hb[3]);
    }
    void keep() const {
        alignas(16) float s[4][4];
        _mm_store_ps(s[0], x2);
        _mm_store_ps(s[1], x1);
        _mm_store_ps(s[2], y2);
        _mm_store_ps(s[3], y1);
        float *ha = fa.vecState(), *hb = fb.vecState();
        for (int k = 0; k < 4; ++k) ha[k] = s[k][0], hb[k] = s[k][1];
    }
};
