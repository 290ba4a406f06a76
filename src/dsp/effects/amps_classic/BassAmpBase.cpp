#include "dsp/blocks/cabinet/zemaAmp2CabSim.h"
#include "dsp/blocks/filters/BiquadWaveStep.h"
#include "dsp/effects/amps_classic/BassAmps.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "platform/vdsp/Lanes.h"

#include <cstring>
#include <utility>
#include <immintrin.h>

void setBassPoly4(AudioNonLinearCurve& c, float preGain, float bias) {
    c.setPoly4Bias(preGain, 1.f, bias, -0.61768f, 0.83328f, 0.47988397f, -1.7458496f, -1.4632617f, 0.82414556f,
                   1.066263f);
}

void setBassRational(AudioNonLinearCurve& c, float preGain, float bias) {
    const ClassicAmpBase::RationalTail& t = ClassicAmpBase::kPushPullTail;
    c.setRationalBias(preGain, 1.f, bias, t.clipLo, t.clipHi, t.a0, t.a1, t.b0, t.b1, t.b2);
}

BassAmpBase::BassAmpBase(int numKnobs, const wchar_t* const* names, int namedCount)
    : ClassicAmpBase(numKnobs, names, namedCount) {
    allocatePushPull();
    m_preamp.setType(3);
    bankDesigned();
}

void BassAmpBase::kernel(const float* in, float* out, int n) {
    if (!m_ticked) {
        bassKernel(in, out, n);
        return;
    }
    for (int pos = 0; pos < n;) {
        if (m_tickPhase == 0) controlTick();
        const int m = n - pos < kTick - m_tickPhase ? n - pos : kTick - m_tickPhase;
        bassKernel(in + pos, out + pos, m);
        m_tickPhase = (m_tickPhase + m) % kTick;
        pos += m;
    }
}

// Both channels cut at the same ticks (their phases are equal), each piece one joint kernel.
bool BassAmpBase::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& b = static_cast<BassAmpBase&>(twin);
    if (!canPair(b, mine, theirs) || m_ticked != b.m_ticked || m_tickPhase != b.m_tickPhase) return false;
    const int n = mine.iSamples;
    if (m_ticked && n > 0 && n <= kTick - m_tickPhase) {
        // Within one control tick (every short block): one piece, as the loop below cuts it.
        static_assert(kTick <= DSPLib::kMaxBlockSize, "a piece within a tick is within one chunk");
        if (m_tickPhase == 0) {
            controlTick();
            b.controlTick();
        }
        bassKernelPair(b, mine.ppIn[0], mine.ppOut[0], theirs.ppIn[0], theirs.ppOut[0], n);
        m_tickPhase = b.m_tickPhase = (m_tickPhase + n) % kTick;
        return true;
    }
    ClassicLanes::twinChunks(mine, theirs, [&](const float* inA, float* outA, const float* inB, float* outB, int n) {
        if (!m_ticked) {
            bassKernelPair(b, inA, outA, inB, outB, n);
            return;
        }
        for (int pos = 0; pos < n;) {
            if (m_tickPhase == 0) {
                controlTick();
                b.controlTick();
            }
            const int m = n - pos < kTick - m_tickPhase ? n - pos : kTick - m_tickPhase;
            bassKernelPair(b, inA + pos, outA + pos, inB + pos, outB + pos, m);
            m_tickPhase = b.m_tickPhase = (m_tickPhase + m) % kTick;
            pos += m;
        }
    });
    return true;
}

void BassAmpBase::reset() {
    ClassicAmpBase::reset();
    for (auto& f : m_dc) f.clearState();
    m_bankInLanes = false;
    for (auto& f : m_bank) f.clearState();
    for (auto& f : m_post) f.clearState();
    m_tickPhase = 0;
    settleControls();
}

namespace {
typedef float PushPullV8 __attribute__((vector_size(32)));

__attribute__((target("avx"))) inline PushPullV8 all(const float& v) { return PushPullV8(_mm256_broadcast_ss(&v)); }

// A curve's values as rows of eight, broadcast once before a loop.
struct Rational8 {
    PushPullV8 preGain, bias, clipLo, clipHi, num0, num1, den1, den2, postGain;
};
__attribute__((target("avx"))) inline Rational8 rational8(const AudioNonLinearCurve& c) {
    return {all(c.preGain), all(c.bias), all(c.clipLo), all(c.clipHi), all(c.num0),
            all(c.num1),    all(c.den1), all(c.den2),   all(c.postGain)};
}
struct Poly8 {
    PushPullV8 preGain, bias, clipLo, clipHi, num0, num1, num2, num3, num4, postGain;
};
__attribute__((target("avx"))) inline Poly8 poly8(const AudioNonLinearCurve& c) {
    return {all(c.preGain), all(c.bias), all(c.clipLo), all(c.clipHi), all(c.num0),
            all(c.num1),    all(c.num2), all(c.num3),   all(c.num4),   all(c.postGain)};
}
// A curve term: a row as it is, a curve's own value broadcast where it is used.
__attribute__((target("avx"), always_inline)) inline PushPullV8 wide(const PushPullV8& v) { return v; }
__attribute__((target("avx"), always_inline)) inline PushPullV8 wide(const float& v) { return all(v); }

// The loops below take their curves' values in one of two ways. Long blocks hold them as rows
// in locals; they do not all fit the registers, and the spills are paid once a call. Short
// blocks (In) read each value from the curve where it is used (a load per group, no spill);
// the curve's address is hidden from the compiler on each group, which would otherwise hoist
// a pointer per value and spill those instead. Four curves' rows spill more than two.
constexpr int kCurvesInPlaceUpTo = 16, kFourCurvesInPlaceUpTo = 24;
template <bool In, class Rows>
__attribute__((target("avx"), always_inline)) inline const auto& curve(const Rows& rows,
                                                                     const AudioNonLinearCurve* c) {
    if constexpr (In) return *c;
    else return rows;
}

// AudioNonLinearCurve::vDSP_rationalBiasProcess's wide form, term for term, on eight values.
// C: a Rational8 or the curve.
template <class C>
__attribute__((target("avx"), always_inline)) inline PushPullV8 rationalBias8(const C& c, PushPullV8 x) {
    PushPullV8 u = x * wide(c.preGain);
    u = u + wide(c.bias);
    const PushPullV8 lo = wide(c.clipLo), hi = wide(c.clipHi);
    u = u < lo ? lo : (u > hi ? hi : u);
    const PushPullV8 u2 = u * u;
    PushPullV8 num = u * wide(c.num1) + wide(c.num0);
    PushPullV8 den = u * wide(c.den1) + PushPullV8{1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f};
    den = u2 * wide(c.den2) + den;
    num = num / den;
    return num * wide(c.postGain);
}

// pushPullBase eight at a time in one pass (both curves, no scratch); returns the count done.
template <bool In>
__attribute__((target("avx"), always_inline)) inline int pushPullGroups(const AudioNonLinearCurve& p,
                                                                      const AudioNonLinearCurve& q, float* x, int n) {
    const Rational8 cp = In ? Rational8{} : rational8(p), cq = In ? Rational8{} : rational8(q);
    const AudioNonLinearCurve *sp = &p, *sq = &q;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        if constexpr (In) asm("" : "+r"(sp), "+r"(sq));
        PushPullV8 v;
        std::memcpy(&v, x + i, sizeof v);
        const PushPullV8 y = rationalBias8(curve<In>(cp, sp), v) - rationalBias8(curve<In>(cq, sq), -v);
        std::memcpy(x + i, &y, sizeof y);
    }
    return i;
}

__attribute__((target("avx"))) int pushPullWide(const AudioNonLinearCurve& p, const AudioNonLinearCurve& q, float* x,
                                                int n) {
    return n <= kCurvesInPlaceUpTo ? pushPullGroups<true>(p, q, x, n) : pushPullGroups<false>(p, q, x, n);
}

// Two channels' whole groups in one call.
template <bool In>
__attribute__((target("avx"))) void pushPullWidePair(const AudioNonLinearCurve& pa, const AudioNonLinearCurve& qa,
                                                     float* xa, const AudioNonLinearCurve& pb,
                                                     const AudioNonLinearCurve& qb, float* xb, int n) {
    pushPullGroups<In>(pa, qa, xa, n);
    pushPullGroups<In>(pb, qb, xb, n);
}

// AudioNonLinearCurve::vDSP_poly4BiasProcess's wide form, term for term, on eight values. C: a
// Poly8 or the curve.
template <class C>
__attribute__((target("avx"), always_inline)) inline PushPullV8 poly4Bias8(const C& c, PushPullV8 x) {
    PushPullV8 u = x * wide(c.preGain);
    u = u + wide(c.bias);
    const PushPullV8 lo = wide(c.clipLo), hi = wide(c.clipHi);
    u = u < lo ? lo : (u > hi ? hi : u);
    const PushPullV8 u2 = u * u;
    const PushPullV8 u3 = u2 * u;
    const PushPullV8 u4 = u2 * u2;
    PushPullV8 acc = u * wide(c.num1) + wide(c.num0);
    acc = u2 * wide(c.num2) + acc;
    acc = u3 * wide(c.num3) + acc;
    acc = u4 * wide(c.num4) + acc;
    return acc * wide(c.postGain);
}

// Both channels' groups of eight on one pass, so the curves' chains overlap. n a multiple of 8.
template <bool In>
__attribute__((target("avx"))) void poly4WidePair(const AudioNonLinearCurve& p, float* a, const AudioNonLinearCurve& q,
                                                  float* b, int n) {
    const Poly8 cp = In ? Poly8{} : poly8(p), cq = In ? Poly8{} : poly8(q);
    const AudioNonLinearCurve *sp = &p, *sq = &q;
    for (int i = 0; i < n; i += 8) {
        if constexpr (In) asm("" : "+r"(sp), "+r"(sq));
        PushPullV8 u, v;
        std::memcpy(&u, a + i, sizeof u);
        std::memcpy(&v, b + i, sizeof v);
        u = poly4Bias8(curve<In>(cp, sp), u);
        v = poly4Bias8(curve<In>(cq, sq), v);
        std::memcpy(a + i, &u, sizeof u);
        std::memcpy(b + i, &v, sizeof v);
    }
}

// The first curves, the DC blocks and the second curves on one pass of groups of eight: each
// group's samples go through the DC blocks in two lanes (DcLanes' step, one sample at a time)
// between the curves, so the DC recursion overlaps the next group's curves. With Blend, each DC
// output is then blended with the dry signals (blendDriven's s out - (1 - s) dry in double) and
// goes through the second DC blocks. n a multiple of 8.
template <bool Blend, bool In>
__attribute__((target("avx"))) void poly4DcWidePair(const AudioNonLinearCurve& p1, const AudioNonLinearCurve& q1,
                                                    FiltOnePole& dcA, FiltOnePole& dcB, const BassDcBlend* mid,
                                                    const AudioNonLinearCurve& p2, const AudioNonLinearCurve& q2,
                                                    float* a, float* b, int n) {
    const Poly8 c1p = In ? Poly8{} : poly8(p1), c1q = In ? Poly8{} : poly8(q1);
    const Poly8 c2p = In ? Poly8{} : poly8(p2), c2q = In ? Poly8{} : poly8(q2);
    const AudioNonLinearCurve *s1p = &p1, *s1q = &q1, *s2p = &p2, *s2q = &q2;
    ClassicLanes::DcPair dc(dcA, dcB);
    // The blend's stages are only read with Blend (mid not null).
    ClassicLanes::DcPair dc2(Blend ? *mid->dcA : dcA, Blend ? *mid->dcB : dcB);
    const __m128d vs = Blend ? _mm_setr_pd(mid->sA, mid->sB) : _mm_setzero_pd();
    const __m128d vr = Blend ? _mm_setr_pd(1.0 - mid->sA, 1.0 - mid->sB) : _mm_setzero_pd();
    for (int i = 0; i < n; i += 8) {
        if constexpr (In) asm("" : "+r"(s1p), "+r"(s1q), "+r"(s2p), "+r"(s2q));
        PushPullV8 u, v;
        std::memcpy(&u, a + i, sizeof u);
        std::memcpy(&v, b + i, sizeof v);
        const __m256 pu = __m256(poly4Bias8(curve<In>(c1p, s1p), u)), pv = __m256(poly4Bias8(curve<In>(c1q, s1q), v));
        const __m256 lo = _mm256_unpacklo_ps(pu, pv); // a0 b0 a1 b1 | a4 b4 a5 b5
        const __m256 hi = _mm256_unpackhi_ps(pu, pv); // a2 b2 a3 b3 | a6 b6 a7 b7
        const __m128 s01 = _mm256_castps256_ps128(lo), s45 = _mm256_extractf128_ps(lo, 1);
        const __m128 s23 = _mm256_castps256_ps128(hi), s67 = _mm256_extractf128_ps(hi, 1);
        // Sample k of the group; the result's lanes 0 and 1 are a's and b's.
        const auto mids = [&](__m128 x, int k) __attribute__((always_inline)) {
            const __m128 d = dc(x);
            if constexpr (Blend) {
                const __m128d o = _mm_cvtps_pd(d);
                const __m128d w = _mm_cvtps_pd(ClassicLanes::two(mid->dryA + i + k, mid->dryB + i + k));
                return dc2(_mm_cvtpd_ps(_mm_sub_pd(_mm_mul_pd(vs, o), _mm_mul_pd(vr, w))));
            } else {
                return d;
            }
        };
        const __m128 d0 = mids(s01, 0), d1 = mids(_mm_movehl_ps(s01, s01), 1);
        const __m128 d2 = mids(s23, 2), d3 = mids(_mm_movehl_ps(s23, s23), 3);
        const __m128 d4 = mids(s45, 4), d5 = mids(_mm_movehl_ps(s45, s45), 5);
        const __m128 d6 = mids(s67, 6), d7 = mids(_mm_movehl_ps(s67, s67), 7);
        const __m256 l = _mm256_set_m128(_mm_movelh_ps(d4, d5), _mm_movelh_ps(d0, d1));
        const __m256 h = _mm256_set_m128(_mm_movelh_ps(d6, d7), _mm_movelh_ps(d2, d3));
        u = poly4Bias8(curve<In>(c2p, s2p), PushPullV8(_mm256_shuffle_ps(l, h, _MM_SHUFFLE(2, 0, 2, 0))));
        v = poly4Bias8(curve<In>(c2q, s2q), PushPullV8(_mm256_shuffle_ps(l, h, _MM_SHUFFLE(3, 1, 3, 1))));
        std::memcpy(a + i, &u, sizeof u);
        std::memcpy(b + i, &v, sizeof v);
    }
    dc.keep();
    if constexpr (Blend) dc2.keep();
}

const bool g_pushPullWide = lanes::hasAvx(); // as the curves' own wide form
// Sixteen lanes take no constants of their own a call (broadcast operands) and half the steps.
const bool g_pushPullSixteen = lanes::hasAvx512();
} // namespace

bool poly4DcPair(const AudioNonLinearCurve& p1, const AudioNonLinearCurve& q1, FiltOnePole& dcA, FiltOnePole& dcB,
                 const BassDcBlend* mid, const AudioNonLinearCurve& p2, const AudioNonLinearCurve& q2, float* outA,
                 float* outB, int n) {
    if (!g_pushPullWide || n % 8 != 0) return false;
    const bool in = n <= kFourCurvesInPlaceUpTo;
    if (mid && in) poly4DcWidePair<true, true>(p1, q1, dcA, dcB, mid, p2, q2, outA, outB, n);
    else if (mid) poly4DcWidePair<true, false>(p1, q1, dcA, dcB, mid, p2, q2, outA, outB, n);
    else if (in) poly4DcWidePair<false, true>(p1, q1, dcA, dcB, mid, p2, q2, outA, outB, n);
    else poly4DcWidePair<false, false>(p1, q1, dcA, dcB, mid, p2, q2, outA, outB, n);
    return true;
}

void poly4BiasPair(const AudioNonLinearCurve& p, float* outA, const AudioNonLinearCurve& q, float* outB, int n) {
    if (g_pushPullWide && n % 8 == 0) {
        if (n <= kCurvesInPlaceUpTo) poly4WidePair<true>(p, outA, q, outB, n);
        else poly4WidePair<false>(p, outA, q, outB, n);
        return;
    }
    p.vDSP_poly4BiasProcess(outA, outA, n);
    q.vDSP_poly4BiasProcess(outB, outB, n);
}

void pushPullRational(const AudioNonLinearCurve& p, const AudioNonLinearCurve& q, float* out, float* a, float* b,
                      int n) {
    // Whole groups of eight in one pass; the rest as the curves' own calls.
    int done = g_pushPullSixteen ? pushPullSixteen(p, q, out, n) : -1;
    if (done < 0) done = g_pushPullWide ? pushPullWide(p, q, out, n) : 0;
    if (done == n) return;
    out += done;
    n -= done;
    // Four at a time: a sign flip and a difference give the same bits in any width.
    const __m128 sign = _mm_set1_ps(-0.f);
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(b + i, _mm_xor_ps(_mm_loadu_ps(out + i), sign));
    for (; i < n; ++i) b[i] = -out[i];
    p.vDSP_rationalBiasProcess(out, a, n);
    q.vDSP_rationalBiasProcess(b, b, n);
    for (i = 0; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_sub_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    for (; i < n; ++i) out[i] = a[i] - b[i];
}

void pushPullRationalPair(const AudioNonLinearCurve& pa, const AudioNonLinearCurve& qa, float* outA,
                          const AudioNonLinearCurve& pb, const AudioNonLinearCurve& qb, float* outB, float* a, float* b,
                          int n) {
    // Whole groups only: one call for both channels, each channel as pushPullRational's wide pass.
    if (g_pushPullWide && n % 8 == 0) {
        if (!g_pushPullSixteen || !pushPullSixteenPair(pa, qa, outA, pb, qb, outB, n))
            n <= kCurvesInPlaceUpTo ? pushPullWidePair<true>(pa, qa, outA, pb, qb, outB, n)
                                    : pushPullWidePair<false>(pa, qa, outA, pb, qb, outB, n);
        return;
    }
    pushPullRational(pa, qa, outA, a, b, n);
    pushPullRational(pb, qb, outB, a, b, n);
}

void BassAmpBase::pushPullBasePair(BassAmpBase& o, float* outA, float* outB, int n) {
    pushPullRationalPair(m_tube1, m_tube2, outA, o.m_tube1, o.m_tube2, outB, m_scratch.data, m_negated.data, n);
}

void BassAmpBase::pushPullBase(float* out, int n) {
    pushPullRational(m_tube1, m_tube2, out, m_scratch.data, m_negated.data, n);
}

void BassAmpBase::cabinetBank(float* out, int n) {
    bankToFilters();
    // One pass through the bank (each filter's own arithmetic), so the recursions overlap.
    processBiquadCascade8(m_bankLanes, m_bankRefs, out, out, n);
}

namespace {
#pragma GCC push_options
#pragma GCC target("avx2")
template <int K, class F>
inline __attribute__((always_inline)) void unrolled(F&& f) {
    [&]<int... I>(std::integer_sequence<int, I...>) __attribute__((always_inline)) {
        (f(std::integral_constant<int, I>{}), ...);
    }(std::make_integer_sequence<int, K>{});
}

// processBiquadCascadePair8's AVX2 wavefront (two cascades of eight sections, each in two
// registers of four lanes), step for step and term for term, with the memories read from and
// written to lane form (BankState) instead of the sections: short blocks skip the gather and
// scatter across sixteen filters. With Dc each sample first takes the two channels' DC blocks
// da and db (DcLanes' step in lanes 0 and 1), then with K > 0 the sections pa[j] and pb[j]
// (vDSP_processPair's two-lane step), sample by sample as the wave reads them, so those
// recursions run under the wave's steps. n >= 8.
template <bool Dc, int K>
__attribute__((noinline)) void bankWavePair(const BiquadLanes8* const* coefs, BassAmpBase::BankState* const* state,
                                            float* const* io, int n, FiltOnePole* da, FiltOnePole* db,
                                            FiltBiquad* const* pa, FiltBiquad* const* pb) {
    constexpr int C = 2;
    using biquadwave8::Lanes;
    Lanes L[C];
    float* out[C];
    BassAmpBase::BankState* st[C];
    FiltOnePole::HpRun ra{}, rb{};
    if constexpr (Dc) ra = da->hpRun(), rb = db->hpRun();
    ClassicLanes::DcLanes d(Dc ? da->getDcR() : 0.f, Dc ? db->getDcR() : 0.f, ra, rb);
    using ClassicLanes::lanes;
    BiquadLanes4 sec[K > 0 ? K : 1];
    unrolled<K>([&](auto j) __attribute__((always_inline)) {
        const float *ca = pa[j]->vecRow(), *cb = pb[j]->vecRow();
        const float *ha = pa[j]->vecState(), *hb = pb[j]->vecState();
        BiquadLanes4& f = sec[j];
        f.b0 = lanes(ca[0], cb[0]), f.b1 = lanes(ca[1], cb[1]), f.b2 = lanes(ca[2], cb[2]);
        f.a1 = lanes(ca[3], cb[3]), f.a2 = lanes(ca[4], cb[4]);
        f.x2 = lanes(ha[0], hb[0]), f.x1 = lanes(ha[1], hb[1]), f.y2 = lanes(ha[2], hb[2]), f.y1 = lanes(ha[3], hb[3]);
    });
    constexpr bool Front = Dc || K > 0;
    // Both channels' sample s through the front stages, a's in lane 0 and b's in lane 1.
    const auto sample = [&](int s) __attribute__((always_inline)) {
        __m128 x = _mm_unpacklo_ps(_mm_load_ss(io[0] + s), _mm_load_ss(io[1] + s));
        if constexpr (Dc) x = d(x);
        unrolled<K>([&](auto j) __attribute__((always_inline)) { x = sec[j](x); });
        return x;
    };
    // Cascade c's next input in lane 3 (the lane the step takes).
    const auto nextOf = [](auto c, __m128 v) __attribute__((always_inline)) {
        return c == 0 ? _mm_shuffle_ps(v, v, 0x00) : _mm_shuffle_ps(v, v, 0x55);
    };
    const __m128 first = Front ? sample(0) : _mm_setzero_ps();
    unrolled<C>([&](auto c) __attribute__((always_inline)) {
        out[c] = io[c];
        st[c] = state[c];
        Lanes& l = L[c];
        unrolled<2>([&](auto g) __attribute__((always_inline)) {
            l.y1[g] = _mm256_load_pd(st[c]->y1[g]);
            l.y2[g] = _mm256_load_pd(st[c]->y2[g]);
        });
        // Lanes 1 to 3 zero, as the wave starts.
        if constexpr (Front) l.x[0] = _mm_insert_ps(first, first, c == 0 ? 0x0E : 0x4E);
        else l.x[0] = _mm_set_ss(out[c][0]);
        l.x[1] = _mm_setzero_ps();
    });
    const auto step = [&](auto c, __m128 next, auto use) __attribute__((always_inline)) {
        return biquadwave8::step<decltype(use)::value>(L[c], *coefs[c], next);
    };
    using biquadwave8::emit;
    using Both = std::integral_constant<int, 15>;
    // Filling: after step j, section j + 1 gets its starting memories back (from the lane form,
    // which is written only after the last step).
    unrolled<7>([&](auto j) __attribute__((always_inline)) {
        constexpr int k = j + 1, g = k / 4, bit = 1 << (k % 4);
        const __m128 v = Front ? sample(k) : _mm_setzero_ps();
        unrolled<C>([&](auto c) __attribute__((always_inline)) {
            constexpr int use = j < 2 ? 1 : j < 4 ? 3 : j < 6 ? 7 : 15;
            step(c, Front ? nextOf(c, v) : _mm_broadcast_ss(out[c] + k), std::integral_constant<int, use>{});
            if constexpr (k != 4) {
                L[c].y1[g] = _mm256_blend_pd(L[c].y1[g], _mm256_load_pd(st[c]->y1[g]), bit);
                L[c].y2[g] = _mm256_blend_pd(L[c].y2[g], _mm256_load_pd(st[c]->y2[g]), bit);
            }
        });
    });
    // In place: sample i + 1 is read before the output of sample i - 7 is written.
    for (int i = 7; i < n - 1; ++i) {
        const __m128 v = Front ? sample(i + 1) : _mm_setzero_ps();
        unrolled<C>([&](auto c) __attribute__((always_inline)) {
            const __m128 next = Front ? nextOf(c, v) : _mm_broadcast_ss(out[c] + i + 1);
            emit(out[c] + i - 7, step(c, next, Both{}));
        });
    }
    // Draining: section k's memories are final after step n - 1 + k.
    unrolled<8>([&](auto k) __attribute__((always_inline)) {
        constexpr int g = k / 4, lane = k % 4;
        unrolled<C>([&](auto c) __attribute__((always_inline)) {
            constexpr int use = k < 2 ? 15 : k < 4 ? 14 : k < 6 ? 12 : 8;
            emit(out[c] + n - 8 + k, step(c, _mm_setzero_ps(), std::integral_constant<int, use>{}));
            const auto put = [&](double* d, __m256d v) __attribute__((always_inline)) {
                const __m128d h = lane < 2 ? _mm256_castpd256_pd128(v) : _mm256_extractf128_pd(v, 1);
                if constexpr (lane % 2) _mm_storeh_pd(d + lane, h);
                else _mm_store_sd(d + lane, h);
            };
            put(st[c]->y1[g], L[c].y1[g]);
            put(st[c]->y2[g], L[c].y2[g]);
        });
    });
    if constexpr (Dc) {
        d.keep(ra, rb);
        da->keep(ra);
        db->keep(rb);
    }
    unrolled<K>([&](auto j) __attribute__((always_inline)) {
        alignas(16) float t[4][4];
        _mm_store_ps(t[0], sec[j].x2);
        _mm_store_ps(t[1], sec[j].x1);
        _mm_store_ps(t[2], sec[j].y2);
        _mm_store_ps(t[3], sec[j].y1);
        float *ha = pa[j]->vecState(), *hb = pb[j]->vecState();
        for (int r = 0; r < 4; ++r) ha[r] = t[r][0], hb[r] = t[r][1];
    });
}
#pragma GCC pop_options

const bool g_bankWave = lanes::hasAvx2() && !lanes::hasAvx512();
} // namespace

void BassAmpBase::bankToLanes() {
    if (m_bankInLanes) return;
    for (int g = 0; g < 2; ++g)
        for (int k = 0; k < 4; ++k) {
            const FiltBiquad::Run r = m_bank[4 * g + k].run();
            m_bankState.y1[g][k] = r.y1;
            m_bankState.y2[g][k] = r.y2;
        }
    m_bankInLanes = true;
}

void BassAmpBase::bankToFilters() {
    if (!m_bankInLanes) return;
    for (int g = 0; g < 2; ++g)
        for (int k = 0; k < 4; ++k) {
            FiltBiquad::Run r = m_bank[4 * g + k].run();
            r.y1 = m_bankState.y1[g][k];
            r.y2 = m_bankState.y2[g][k];
            m_bank[4 * g + k].keep(r);
        }
    m_bankInLanes = false;
}

void BassAmpBase::cabinetBankPair(BassAmpBase& b, float* outA, float* outB, int n) {
    if (g_bankWave && n >= 8) {
        bankToLanes();
        b.bankToLanes();
        const BiquadLanes8* c[2] = {&m_bankLanes, &b.m_bankLanes};
        BankState* s[2] = {&m_bankState, &b.m_bankState};
        float* io[2] = {outA, outB};
        bankWavePair<false, 0>(c, s, io, n, nullptr, nullptr, nullptr, nullptr);
        return;
    }
    bankToFilters();
    b.bankToFilters();
    processBiquadCascadePair8(m_bankLanes, m_bankRefs, b.m_bankLanes, b.m_bankRefs, outA, outA, outB, outB, n);
}

bool BassAmpBase::frontCabAndGainPair(BassAmpBase& b, int dc, FiltBiquad* const* pa, FiltBiquad* const* pb,
                                      int count, float* outA, float* outB, int n) {
    // Longer fronts cost the wave more steps than their own pass costs.
    if (!g_bankWave || n < 8 || count < 0 || count > 1) return false;
    bankToLanes();
    b.bankToLanes();
    const BiquadLanes8* c[2] = {&m_bankLanes, &b.m_bankLanes};
    BankState* s[2] = {&m_bankState, &b.m_bankState};
    float* io[2] = {outA, outB};
    if (count == 0) bankWavePair<true, 0>(c, s, io, n, &m_dc[dc], &b.m_dc[dc], pa, pb);
    else bankWavePair<true, 1>(c, s, io, n, &m_dc[dc], &b.m_dc[dc], pa, pb);
    applyOutputGain(outA, n);
    b.applyOutputGain(outB, n);
    return true;
}

void BassAmpBase::dcCabAndGainPair(BassAmpBase& b, int dc, float* outA, float* outB, int n) {
    if (frontCabAndGainPair(b, dc, nullptr, nullptr, 0, outA, outB, n)) return;
    ClassicLanes::dcPair(m_dc[dc], b.m_dc[dc], outA, outA, outB, outB, n);
    cabAndGainPair(b, outA, outB, n);
}

void BassAmpBase::bankDesigned() {
    // The designs leave the memories as they are; they go back to the sections with them.
    bankToFilters();
    const FiltBiquad* const bank[] = {&m_bank[0], &m_bank[1], &m_bank[2], &m_bank[3],
                                      &m_bank[4], &m_bank[5], &m_bank[6], &m_bank[7]};
    gatherBiquadLanes8(bank, m_bankLanes);
}

void BassAmpBase::chainPair(FiltBiquad* const* a, int na, FiltBiquad* const* b, int nb, float* outA, float* outB,
                            int n) {
    if (na == nb && na == 1) {
        FiltBiquad::vDSP_processPair(*a[0], *b[0], outA, outA, outB, outB, n);
    } else if (na == nb) {
        if (na > 0) FiltBiquad::vDSP_processCascadePair(a, b, na, outA, outA, outB, outB, n);
    } else {
        FiltBiquad::vDSP_processCascade(a, na, outA, outA, n);
        FiltBiquad::vDSP_processCascade(b, nb, outB, outB, n);
    }
}

namespace {
// PowerSupply's pair knee on two samples of each channel (a0 b0 a1 b1 in, out): the envelope's
// two steps and the gain, each lane with PowerSupply's own operations.
struct PairKnee {
    __m128 release, attack, pre, t, k, s, e;
    static __attribute__((target("avx"), always_inline)) __m128 two(float a, float b) {
        return _mm_unpacklo_ps(_mm_set_ss(a), _mm_set_ss(b));
    }
    static __attribute__((target("avx"), always_inline)) __m128 four(float a, float b) {
        return _mm_movelh_ps(two(a, b), two(a, b));
    }
    // The masks are all ones or all zeros a lane: one blend picks what and/andnot/or would.
    static __attribute__((target("avx"), always_inline)) __m128 select(__m128 m, __m128 y, __m128 no) {
        return _mm_blendv_ps(no, y, m);
    }
    __attribute__((target("avx"), always_inline)) PairKnee(const PowerSupply& sa, const PowerSupply& sb, float preA,
                                                          float preB)
        : release(two(sa.getReleaseCoeff(), sb.getReleaseCoeff())),
          attack(two(sa.getAttackCoeff(), sb.getAttackCoeff())), pre(four(preA, preB)),
          t(four(sa.kneeThreshold(), sb.kneeThreshold())), k(four(sa.kneeK(), sb.kneeK())),
          s(four(sa.kneeS(), sb.kneeS())), e(two(sa.getEnvelope(), sb.getEnvelope())) {}
    __attribute__((target("avx"), always_inline)) __m128 envStep(__m128 x) {
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        e = _mm_sub_ps(e, _mm_mul_ps(release, e));
        const __m128 ax = _mm_and_ps(x, absMask);
        e = select(_mm_cmpgt_ps(ax, e), _mm_add_ps(e, _mm_mul_ps(_mm_sub_ps(ax, e), attack)), e);
        return e;
    }
    __attribute__((target("avx"), always_inline)) __m128 operator()(__m128 in) {
        const __m128 x = _mm_mul_ps(pre, in);
        const __m128 e0 = envStep(x);
        const __m128 ei = _mm_movelh_ps(e0, envStep(_mm_movehl_ps(x, x)));
        const __m128 on = _mm_and_ps(_mm_cmpge_ps(ei, t), _mm_cmpgt_ps(ei, _mm_setzero_ps()));
        const __m128 g = select(on, _mm_mul_ps(_mm_add_ps(_mm_div_ps(t, ei), k), s), _mm_set1_ps(1.f));
        return _mm_mul_ps(g, x);
    }
    __attribute__((target("avx"))) void keep(PowerSupply& sa, PowerSupply& sb) const {
        alignas(16) float env[4];
        _mm_store_ps(env, e);
        sa.setEnvelope(env[0]);
        sb.setEnvelope(env[1]);
    }
};

// The DC blocks ahead of the knee (dcPair's two-lane step on each sample of a pass), or nothing.
// The loops take a copy, so that its memories stay in registers.
template <bool On> struct DcFront {
    ClassicLanes::DcLanes lanes;
    __attribute__((target("avx"), always_inline)) __m128 operator()(__m128 x) { // a0 b0 a1 b1
        if (!On) return x;
        const __m128 d0 = lanes(x);
        return _mm_movelh_ps(d0, lanes(_mm_movehl_ps(x, x)));
    }
};

using Section = BiquadLanes4;

// PowerSupply's pair knee (two samples of each channel a pass, a in lanes 0 and 2, b in 1 and
// 3) and then K biquads per channel in vDSP_processPair's two-lane form, each on the knee's
// output of the same samples: per lane the operations of each stage alone, so the same bits.
// n even.
template <int K, bool Dc>
__attribute__((target("avx"), noinline)) void supplyPostLoop(DcFront<Dc>& front, PowerSupply& sa, PowerSupply& sb,
                                                             float preA, float preB, FiltBiquad* const* fa,
                                                             FiltBiquad* const* fb, float* outA, float* outB, int n) {
    PairKnee knee(sa, sb, preA, preB);
    DcFront<Dc> dc = front;
    // Lanes 2 and 3 repeat lanes 0 and 1 (not zeros: the compiler's zeroing move is one valgrind
    // cannot run); they never reach lanes 0 and 1 and are dropped.
    const auto split = [](const float* p, const float* q, __m128& r0, __m128& r1, __m128& r2, __m128& r3) {
        const __m128 u = _mm_loadu_ps(p), v = _mm_loadu_ps(q);
        const __m128 lo = _mm_unpacklo_ps(u, v), hi = _mm_unpackhi_ps(u, v);
        r0 = _mm_movelh_ps(lo, lo), r1 = _mm_movehl_ps(lo, lo);
        r2 = _mm_movelh_ps(hi, hi), r3 = _mm_movehl_ps(hi, hi);
    };
    Section sec[K > 0 ? K : 1];
    for (int j = 0; j < K; ++j) {
        split(fa[j]->vecRow(), fb[j]->vecRow(), sec[j].b0, sec[j].b1, sec[j].b2, sec[j].a1);
        sec[j].a2 = _mm_setr_ps(fa[j]->vecRow()[4], fb[j]->vecRow()[4], fa[j]->vecRow()[4], fb[j]->vecRow()[4]);
        split(fa[j]->vecState(), fb[j]->vecState(), sec[j].x2, sec[j].x1, sec[j].y2, sec[j].y1);
    }
    const auto two2 = [](const float* p) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    };
    for (int i = 0; i < n; i += 2) {
        const __m128 y = knee(dc(_mm_unpacklo_ps(two2(outA + i), two2(outB + i)))); // a0 b0 a1 b1
        __m128 u = y, v = _mm_movehl_ps(y, y); // samples 0 and 1 in lanes 0 and 1
        for (int j = 0; j < K; ++j) u = sec[j](u);
        for (int j = 0; j < K; ++j) v = sec[j](v);
        const __m128 r = _mm_unpacklo_ps(u, v); // a0 a1 b0 b1
        _mm_storel_pi(reinterpret_cast<__m64*>(outA + i), r);
        _mm_storeh_pi(reinterpret_cast<__m64*>(outB + i), r);
    }
    knee.keep(sa, sb);
    front = dc;
    for (int j = 0; j < K; ++j) {
        const __m128 xs = _mm_unpacklo_ps(sec[j].x2, sec[j].x1), ys = _mm_unpacklo_ps(sec[j].y2, sec[j].y1);
        _mm_storeu_ps(fa[j]->vecState(), _mm_movelh_ps(xs, ys));
        _mm_storeu_ps(fb[j]->vecState(), _mm_movehl_ps(ys, xs));
    }
}
// supplyPostLoop<2> with both sections in one register, section 0 of a and b in lanes 0 and 1,
// section 1 in lanes 2 and 3, one sample behind (its input is section 0's last output): one
// filter step a sample for all four. Section 1's state is put back after the first step and
// section 0's after the last, which run on what the lanes hold. Per lane each section's
// operations, so the same bits. n even.
template <bool Dc>
__attribute__((target("avx"), noinline)) void supplyPostSkewed(DcFront<Dc>& front, PowerSupply& sa, PowerSupply& sb,
                                                               float preA, float preB, FiltBiquad* const* fa,
                                                               FiltBiquad* const* fb, float* outA, float* outB,
                                                               int n) {
    PairKnee knee(sa, sb, preA, preB);
    DcFront<Dc> dc = front;
    const __m128 zero = _mm_setzero_ps();
    __m128 b0 = _mm_loadu_ps(fa[0]->vecRow()), b1 = _mm_loadu_ps(fb[0]->vecRow());
    __m128 b2 = _mm_loadu_ps(fa[1]->vecRow()), a1 = _mm_loadu_ps(fb[1]->vecRow());
    _MM_TRANSPOSE4_PS(b0, b1, b2, a1);
    const __m128 a2 = _mm_setr_ps(fa[0]->vecRow()[4], fb[0]->vecRow()[4], fa[1]->vecRow()[4], fb[1]->vecRow()[4]);
    Section f{b0, b1, b2, a1, a2, _mm_loadu_ps(fa[0]->vecState()), _mm_loadu_ps(fb[0]->vecState()),
              _mm_loadu_ps(fa[1]->vecState()), _mm_loadu_ps(fb[1]->vecState())};
    __m128 &x2 = f.x2, &x1 = f.x1, &y2 = f.y2, &y1 = f.y1;
    _MM_TRANSPOSE4_PS(x2, x1, y2, y1);
    const __m128 h2 = x2, h1 = x1, g2 = y2, g1 = y1; // the states the block starts from
    __m128 y = zero;
    // One step of all four filters: lanes 0 and 1 take v's lanes 0 and 1, lanes 2 and 3 the
    // last step's lanes 0 and 1.
    const auto step = [&](__m128 v) __attribute__((always_inline)) { y = f(_mm_movelh_ps(v, y)); };
    // Section 1's output (lanes 2 and 3) to sample j.
    const auto emit = [&](int j) __attribute__((always_inline)) {
        const __m128 h = _mm_movehl_ps(y, y);
        _mm_store_ss(outA + j, h);
        _mm_store_ss(outB + j, _mm_shuffle_ps(h, h, 1));
    };
    const auto two2 = [](const float* p) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    };
    constexpr int upper = 0xC; // lanes 2 and 3
    for (int i = 0; i < n; i += 2) {
        const __m128 q = knee(dc(_mm_unpacklo_ps(two2(outA + i), two2(outB + i))));
        step(q);
        if (i == 0) {
            x2 = _mm_blend_ps(x2, h2, upper);
            x1 = _mm_blend_ps(x1, h1, upper);
            y2 = _mm_blend_ps(y2, g2, upper);
            y1 = _mm_blend_ps(y1, g1, upper);
        } else {
            emit(i - 1);
        }
        step(_mm_movehl_ps(q, q));
        emit(i);
    }
    const __m128 f2 = x2, f1 = x1, e2 = y2, e1 = y1; // section 0's state after its last sample
    step(zero);
    emit(n - 1);
    x2 = _mm_blend_ps(x2, f2, 3);
    x1 = _mm_blend_ps(x1, f1, 3);
    y2 = _mm_blend_ps(y2, e2, 3);
    y1 = _mm_blend_ps(y1, e1, 3);
    _MM_TRANSPOSE4_PS(x2, x1, y2, y1);
    _mm_storeu_ps(fa[0]->vecState(), x2);
    _mm_storeu_ps(fb[0]->vecState(), x1);
    _mm_storeu_ps(fa[1]->vecState(), y2);
    _mm_storeu_ps(fb[1]->vecState(), y1);
    knee.keep(sa, sb);
    front = dc;
}
} // namespace

namespace {
template <bool Dc>
bool supplyPost(DcFront<Dc>& dc, PowerSupply& a, PowerSupply& b, float preA, float preB, FiltBiquad* const* pa,
                FiltBiquad* const* pb, int count, float* outA, float* outB, int n) {
    switch (count) {
    case 0: supplyPostLoop<0>(dc, a, b, preA, preB, pa, pb, outA, outB, n); return true;
    case 1: supplyPostLoop<1>(dc, a, b, preA, preB, pa, pb, outA, outB, n); return true;
    case 2: supplyPostSkewed(dc, a, b, preA, preB, pa, pb, outA, outB, n); return true;
    default: return false;
    }
}
} // namespace

bool BassAmpBase::supplyPostPair(FiltOnePole* dcA, FiltOnePole* dcB, PowerSupply& a, PowerSupply& b,
                                 FiltBiquad* const* pa, FiltBiquad* const* pb, int count, float* outA, float* outB,
                                 int n, float preA, float preB) {
    if (!a.hardKneeOn() || !b.hardKneeOn() || !PowerSupply::vexPair || (n & 1) || n <= 0) return false;
    if (count < 0 || count > 2) return false;
    if (!dcA) {
        DcFront<false> none{ClassicLanes::DcLanes(0.f, 0.f, {}, {})};
        return supplyPost(none, a, b, preA, preB, pa, pb, count, outA, outB, n);
    }
    ClassicLanes::DcPair dc(*dcA, *dcB);
    DcFront<true> front{dc.lanes};
    supplyPost(front, a, b, preA, preB, pa, pb, count, outA, outB, n);
    dc.lanes = front.lanes;
    dc.keep();
    return true;
}

void BassAmpBase::dcSupplyPostCabPair(BassAmpBase& b, int dc, float* outA, float* outB, int n) {
    if (!supplyPostPair(&m_dc[dc], &b.m_dc[dc], m_supply, b.m_supply, m_postRefs, b.m_postRefs, 2, outA, outB, n)) {
        ClassicLanes::dcPair(m_dc[dc], b.m_dc[dc], outA, outA, outB, outB, n);
        PowerSupply::processHardKneePair(m_supply, b.m_supply, outA, outB, unsigned(n));
        FiltBiquad::vDSP_processCascadePair(m_postRefs, b.m_postRefs, 2, outA, outA, outB, outB, n);
    }
    cabAndGainPair(b, outA, outB, n);
}

void BassAmpBase::designSharedBank(unsigned index) {
    zemaAmp2CabSim::designIIRCab(index, m_bank);
    bankDesigned();
}
