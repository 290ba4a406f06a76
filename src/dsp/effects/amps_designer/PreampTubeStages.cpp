#include "dsp/effects/amps_designer/PreampTubeStages.h"
#include "dsp/effects/amps_designer/PreampSectionSteps.h"
#include "dsp/effects/amps_designer/DesignerStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

#include "dsp/blocks/resample/OversampleFrame.h"
#include "dsp/blocks/filters/BiquadSection.h"
#include "dsp/framework/LibCommon.h"
#include "platform/vdsp/Lanes.h"

namespace {
using namespace PreampSteps;
bool validStage(int s) { return s >= 0 && s < PreampTubeStages::kStages; }
// A design frequency: positive and below 0.45 of the rate it runs at.
float designHz(float hz, float rate) {
    const float top = 0.45f * rate;
    return hz > 0.f ? std::min(hz, top) : 1.f;
}

// NonLinearRational::bend inlined for the wavefront above (a call there would spill the
// recursions' registers): the same float operations per sample, four lanes at a time.
struct Bend {
    float hk, lk, H, L, post;
    explicit Bend(const NonLinearRational::Run& k) : hk(k.hiKnee), lk(k.loKnee), H(k.H), L(k.L), post(k.post) {}
    void apply(float* x, int n) const {
        lanes::each(n, [&](int i, auto tag) {
            using T = decltype(tag);
            const T u = lanes::get<T>(x + i);
            const T thk = lanes::splat<T>(hk), tlk = lanes::splat<T>(lk);
            const T tH = lanes::splat<T>(H), tL = lanes::splat<T>(L);
            const T dh = u - thk, dl = u - tlk;
            const T up = thk + tH * dh / (dh + tH);
            const T down = tlk + tL * dl / (tL - dl);
            const T y = u > thk ? up : (u < tlk ? down : u);
            lanes::put(x + i, y * lanes::splat<T>(post));
        });
    }
};

// The plain section (curve, anti-alias, curve, anti-alias) as a pipeline over groups of eight
// raised-rate samples. Only the recursions stay serial: the two envelopes' updates and the two
// biquads' feedback terms. The products and sums around them (the drive, the bend, the
// feed-forward terms b0 x0 + b1 x1 + b2 x2) run in lanes, in the order of Run::drive, Bend and
// BiquadSection::step, so every sample gets the same bits. Iteration k runs the first envelope
// on group k, the first feedback on k - 2, the second envelope on k - 4 and the second feedback
// on k - 6: four independent recursions in one loop, and each lane pass a whole loop away from
// the recursion that feeds it (a wide read of values just stored one at a time waits for them).
constexpr int kGroup = 8;

// Eight-lane values pass between these helpers only inside the AVX caller (always inlined);
// the warning about their by-value ABI comes at the end of the unit, so it is off for the file.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float WaveV4 __attribute__((vector_size(16)));
typedef float WaveV8 __attribute__((vector_size(32)));

__attribute__((target("avx2,fma"))) inline WaveV8 fmaV(WaveV8 a, WaveV8 b, WaveV8 c)
{
    return (WaveV8)_mm256_fmadd_ps((__m256)a, (__m256)b, (__m256)c);
}

// F: the fused form (eight lanes only).
template <class V, bool F = false>
struct WaveOps {
    static constexpr int W = int(sizeof(V) / sizeof(float));
    __attribute__((always_inline)) static V ld(const float* p)
    {
        V x;
        std::memcpy(&x, p, sizeof x);
        return x;
    }
    __attribute__((always_inline)) static void st(float* p, V x) { std::memcpy(p, &x, sizeof x); }
    __attribute__((always_inline)) static V sp(float v) { return V{} + v; }
    __attribute__((always_inline)) static V absv(V x)
    {
        typedef int I __attribute__((vector_size(sizeof(V))));
        return (V)((I)x & (I{} + 0x7fffffff));
    }
    // A stage's constants in lanes, made once per call: the group steps take them from here
    // (a register or one memory operand) instead of broadcasting each again every group.
    struct Consts {
        V pre, bias, biasGain, hk, lk, H, L, post, b0, b1, b2;
    };
    __attribute__((always_inline)) static Consts consts(const NonLinearRational::Run& k, const BiquadSection& f)
    {
        return {sp(k.pre), sp(k.bias), sp(k.biasGain), sp(k.hiKnee), sp(k.loKnee), sp(k.H),
                sp(k.L),   sp(k.post), sp(f.b0),       sp(f.b1),     sp(f.b2)};
    }
    // v = x pre and |v| for a group.
    __attribute__((always_inline)) static void pre(const float* x, V pre, float* v, float* a)
    {
        for (int j = 0; j < kGroup; j += W) {
            const V t = ld(x + j) * pre;
            st(v + j, t);
            st(a + j, absv(t));
        }
    }
    // The rest of the drive, the bend and the output gain, written at h + 2 (h holds the next
    // biquad's two inputs before the group).
    __attribute__((always_inline)) static void bend(const Consts& c, const float* v, const float* e, float* h)
    {
        const V hk = c.hk, lk = c.lk, H = c.H, L = c.L;
        for (int j = 0; j < kGroup; j += W) {
            V u;
            if constexpr (F) u = fmaV(ld(e + j), c.biasGain, ld(v + j) + c.bias);
            else u = ld(v + j) + c.bias + ld(e + j) * c.biasGain;
            const V dh = u - hk, dl = u - lk;
            const V up = hk + H * dh / (dh + H);
            const V down = lk + L * dl / (L - dl);
            const V y = u > hk ? up : (u < lk ? down : u);
            st(h + 2 + j, y * c.post);
        }
    }
    // The feed-forward terms of the biquad over h, an iteration after bend wrote it (a read
    // straddling a store just made would wait for it).
    __attribute__((always_inline)) static void fir(const Consts& c, const float* h, float* t)
    {
        for (int j = 0; j < kGroup; j += W) {
            if constexpr (F)
                st(t + j, fmaV(c.b2, ld(h + j), fmaV(c.b1, ld(h + 1 + j), c.b0 * ld(h + 2 + j))));
            else
                st(t + j, c.b0 * ld(h + 2 + j) + c.b1 * ld(h + 1 + j) + c.b2 * ld(h + j));
        }
    }
};

// Every lane pass writes all its lanes before the next reads them, except after a short group:
// the serial runs write only its samples, so the envelopes and y0 start cleared (their stale
// lanes never reach the output). The rest is left as it is, clearing it all cost a rep stos.
struct WaveState {
    float v0[kGroup], a0[kGroup], e0[kGroup] = {};
    float h0[kGroup + 2], t0[2][kGroup], y0[kGroup] = {};
    float v1[2][kGroup], a1[2][kGroup], e1[kGroup] = {};
    float h1[kGroup + 2], t1[2][kGroup];
};

// A whole group (the pipeline's fill and drain run most of theirs) is unrolled. N sections'
// runs go step by step together: their recursions are independent, so they overlap.
template <bool F, int N>
__attribute__((always_inline)) inline void envelopeRuns(NonLinearRational::Run* const (&k)[N],
                                                        const float* const (&a)[N], float* const (&e)[N], int m)
{
    float env[N], att[N];
    for (int c = 0; c < N; ++c) {
        env[c] = k[c]->env;
        att[c] = k[c]->attack;
    }
    if (m == kGroup) {
#pragma GCC unroll 8
        for (int i = 0; i < kGroup; ++i)
#pragma GCC unroll 2
            for (int c = 0; c < N; ++c) e[c][i] = env[c] = envStep<F>(env[c], a[c][i], att[c]);
    } else {
        for (int i = 0; i < m; ++i)
#pragma GCC unroll 2
            for (int c = 0; c < N; ++c) e[c][i] = env[c] = envStep<F>(env[c], a[c][i], att[c]);
    }
    for (int c = 0; c < N; ++c) k[c]->env = env[c];
}

template <bool F, int N>
__attribute__((always_inline)) inline void feedbackRuns(BiquadSection* const (&f)[N], const float* const (&t)[N],
                                                        float* const (&y)[N], int m)
{
    float y1[N], y2[N], a1[N], a2[N];
    for (int c = 0; c < N; ++c) {
        y1[c] = f[c]->y1;
        y2[c] = f[c]->y2;
        a1[c] = f[c]->a1;
        a2[c] = f[c]->a2;
    }
    auto step = [&](int i) {
#pragma GCC unroll 2
        for (int c = 0; c < N; ++c) {
            const float o = feedbackStep<F>(t[c][i], a1[c], y1[c], a2[c], y2[c]);
            y2[c] = y1[c];
            y1[c] = o;
            y[c][i] = o;
        }
    };
    if (m == kGroup) {
#pragma GCC unroll 8
        for (int i = 0; i < kGroup; ++i) step(i);
    } else {
        for (int i = 0; i < m; ++i) step(i);
    }
    for (int c = 0; c < N; ++c) {
        f[c]->y1 = y1[c];
        f[c]->y2 = y2[c];
    }
}

template <bool F>
__attribute__((always_inline)) inline void envelopeRun(NonLinearRational::Run& k, const float* a, float* e, int m)
{
    envelopeRuns<F, 1>({&k}, {a}, {e}, m);
}

template <bool F>
__attribute__((always_inline)) inline void feedbackRun(BiquadSection& f, const float* t, float* y, int m)
{
    feedbackRuns<F, 1>({&f}, {t}, {y}, m);
}

// The biquad's input history after a group of m samples written at h + 2.
inline void shiftHistory(float* h, int m)
{
    const float x2 = h[m], x1 = h[m + 1];
    h[0] = x2;
    h[1] = x1;
}
// The owner's history, saved here: a caller's wide reload of the section's fields, stored one
// by one just before the return, would wait for all the pass's stores to drain.
inline void keepHistory(const BiquadSection& f, const float* h, float (&to)[4])
{
    to[0] = h[0];
    to[1] = h[1];
    to[2] = f.y2;
    to[3] = f.y1;
}

template <class V, bool F = false>
__attribute__((always_inline)) inline void waveBody(float* w, int n2, NonLinearRational::Run& k0,
                                                    NonLinearRational::Run& k1, BiquadSection& f0, BiquadSection& f1,
                                                    float (*hist)[4])
{
    using Ops = WaveOps<V, F>;
    const typename Ops::Consts c0 = Ops::consts(k0, f0), c1 = Ops::consts(k1, f1);
    WaveState s;
    s.h0[0] = f0.x2;
    s.h0[1] = f0.x1;
    s.h1[0] = f1.x2;
    s.h1[1] = f1.x1;
    const int groups = (n2 + kGroup - 1) / kGroup;
    auto count = [&](int g) { return std::min(kGroup, n2 - g * kGroup); };
    auto live = [&](int g) { return g >= 0 && g < groups; };
    for (int k = 0; k < groups + 6; ++k) {
        if (live(k - 2)) {
            Ops::fir(c0, s.h0, s.t0[k & 1]);
            shiftHistory(s.h0, count(k - 2));
        }
        if (live(k - 1)) Ops::bend(c0, s.v0, s.e0, s.h0);
        if (live(k - 6)) {
            Ops::fir(c1, s.h1, s.t1[k & 1]);
            shiftHistory(s.h1, count(k - 6));
        }
        if (live(k - 5)) Ops::bend(c1, s.v1[(k - 5) & 1], s.e1, s.h1);
        if (live(k - 3)) Ops::pre(s.y0, c1.pre, s.v1[(k - 3) & 1], s.a1[(k - 3) & 1]);
        if (live(k)) {
            // A short last group reads only its own samples.
            if (count(k) == kGroup) Ops::pre(w + k * kGroup, c0.pre, s.v0, s.a0);
            else {
                float x[kGroup] = {};
                std::memcpy(x, w + k * kGroup, sizeof(float) * size_t(count(k)));
                Ops::pre(x, c0.pre, s.v0, s.a0);
            }
        }
        const float* t0 = s.t0[k & 1];
        const float* a1 = s.a1[k & 1];
        const float* t1 = s.t1[k & 1];
        if (k >= 6 && live(k) && count(k) == kGroup) {
            float* out = w + (k - 6) * kGroup;
            float env0 = k0.env, env1 = k1.env;
            float p1 = f0.y1, p2 = f0.y2, q1 = f1.y1, q2 = f1.y2;
            const float att0 = k0.attack, att1 = k1.attack;
            const float fa1 = f0.a1, fa2 = f0.a2, ga1 = f1.a1, ga2 = f1.a2;
#pragma GCC unroll 8
            for (int i = 0; i < kGroup; ++i) {
                s.e0[i] = env0 = envStep<F>(env0, s.a0[i], att0);
                const float o0 = feedbackStep<F>(t0[i], fa1, p1, fa2, p2);
                p2 = p1;
                p1 = o0;
                s.y0[i] = o0;
                s.e1[i] = env1 = envStep<F>(env1, a1[i], att1);
                const float o1 = feedbackStep<F>(t1[i], ga1, q1, ga2, q2);
                q2 = q1;
                q1 = o1;
                out[i] = o1;
            }
            k0.env = env0;
            k1.env = env1;
            f0.y1 = p1;
            f0.y2 = p2;
            f1.y1 = q1;
            f1.y2 = q2;
        } else {
            if (live(k)) envelopeRun<F>(k0, s.a0, s.e0, count(k));
            if (live(k - 2)) feedbackRun<F>(f0, t0, s.y0, count(k - 2));
            if (live(k - 4)) envelopeRun<F>(k1, a1, s.e1, count(k - 4));
            if (live(k - 6)) feedbackRun<F>(f1, t1, w + (k - 6) * kGroup, count(k - 6));
        }
    }
    keepHistory(f0, s.h0, hist[0]);
    keepHistory(f1, s.h1, hist[1]);
}

// waveBody for two sections at once, a and b (the same block length): every step of each as
// waveBody takes it, with the two sections' serial loops over a whole group run as one loop.
struct WaveSide {
    float* w;
    NonLinearRational::Run& k0;
    NonLinearRational::Run& k1;
    BiquadSection& f0;
    BiquadSection& f1;
    float (*hist)[4]; // the owner's histories of f0 and f1
};

template <class V, bool F = false>
__attribute__((always_inline)) inline void waveBodyPair(int n2, WaveSide a, WaveSide b)
{
    using Ops = WaveOps<V, F>;
    const typename Ops::Consts cs[2][2] = {{Ops::consts(a.k0, a.f0), Ops::consts(a.k1, a.f1)},
                                           {Ops::consts(b.k0, b.f0), Ops::consts(b.k1, b.f1)}};
    WaveState sa, sb;
    WaveState* st[2] = {&sa, &sb};
    WaveSide* side[2] = {&a, &b};
    for (int c = 0; c < 2; ++c) {
        st[c]->h0[0] = side[c]->f0.x2;
        st[c]->h0[1] = side[c]->f0.x1;
        st[c]->h1[0] = side[c]->f1.x2;
        st[c]->h1[1] = side[c]->f1.x1;
    }
    const int groups = (n2 + kGroup - 1) / kGroup;
    auto count = [&](int g) { return std::min(kGroup, n2 - g * kGroup); };
    auto live = [&](int g) { return g >= 0 && g < groups; };
    for (int k = 0; k < groups + 6; ++k) {
#pragma GCC unroll 2
        for (int c = 0; c < 2; ++c) {
            WaveState& s = *st[c];
            WaveSide& d = *side[c];
            if (live(k - 2)) {
                Ops::fir(cs[c][0], s.h0, s.t0[k & 1]);
                shiftHistory(s.h0, count(k - 2));
            }
            if (live(k - 1)) Ops::bend(cs[c][0], s.v0, s.e0, s.h0);
            if (live(k - 6)) {
                Ops::fir(cs[c][1], s.h1, s.t1[k & 1]);
                shiftHistory(s.h1, count(k - 6));
            }
            if (live(k - 5)) Ops::bend(cs[c][1], s.v1[(k - 5) & 1], s.e1, s.h1);
            if (live(k - 3)) Ops::pre(s.y0, cs[c][1].pre, s.v1[(k - 3) & 1], s.a1[(k - 3) & 1]);
            if (live(k)) {
                if (count(k) == kGroup) Ops::pre(d.w + k * kGroup, cs[c][0].pre, s.v0, s.a0);
                else {
                    float x[kGroup] = {};
                    std::memcpy(x, d.w + k * kGroup, sizeof(float) * size_t(count(k)));
                    Ops::pre(x, cs[c][0].pre, s.v0, s.a0);
                }
            }
        }
        if (k >= 6 && live(k) && count(k) == kGroup) {
            const float* t0a = sa.t0[k & 1];
            const float* a1a = sa.a1[k & 1];
            const float* t1a = sa.t1[k & 1];
            const float* t0b = sb.t0[k & 1];
            const float* a1b = sb.a1[k & 1];
            const float* t1b = sb.t1[k & 1];
            float* outA = a.w + (k - 6) * kGroup;
            float* outB = b.w + (k - 6) * kGroup;
            float envA0 = a.k0.env, envA1 = a.k1.env, envB0 = b.k0.env, envB1 = b.k1.env;
            float pA1 = a.f0.y1, pA2 = a.f0.y2, qA1 = a.f1.y1, qA2 = a.f1.y2;
            float pB1 = b.f0.y1, pB2 = b.f0.y2, qB1 = b.f1.y1, qB2 = b.f1.y2;
            const float attA0 = a.k0.attack, attA1 = a.k1.attack, attB0 = b.k0.attack, attB1 = b.k1.attack;
            const float faA1 = a.f0.a1, faA2 = a.f0.a2, gaA1 = a.f1.a1, gaA2 = a.f1.a2;
            const float faB1 = b.f0.a1, faB2 = b.f0.a2, gaB1 = b.f1.a1, gaB2 = b.f1.a2;
#pragma GCC unroll 8
            for (int i = 0; i < kGroup; ++i) {
                sa.e0[i] = envA0 = envStep<F>(envA0, sa.a0[i], attA0);
                sb.e0[i] = envB0 = envStep<F>(envB0, sb.a0[i], attB0);
                const float oA0 = feedbackStep<F>(t0a[i], faA1, pA1, faA2, pA2);
                const float oB0 = feedbackStep<F>(t0b[i], faB1, pB1, faB2, pB2);
                pA2 = pA1;
                pA1 = oA0;
                pB2 = pB1;
                pB1 = oB0;
                sa.y0[i] = oA0;
                sb.y0[i] = oB0;
                sa.e1[i] = envA1 = envStep<F>(envA1, a1a[i], attA1);
                sb.e1[i] = envB1 = envStep<F>(envB1, a1b[i], attB1);
                const float oA1 = feedbackStep<F>(t1a[i], gaA1, qA1, gaA2, qA2);
                const float oB1 = feedbackStep<F>(t1b[i], gaB1, qB1, gaB2, qB2);
                qA2 = qA1;
                qA1 = oA1;
                qB2 = qB1;
                qB1 = oB1;
                outA[i] = oA1;
                outB[i] = oB1;
            }
            a.k0.env = envA0;
            a.k1.env = envA1;
            b.k0.env = envB0;
            b.k1.env = envB1;
            a.f0.y1 = pA1;
            a.f0.y2 = pA2;
            a.f1.y1 = qA1;
            a.f1.y2 = qA2;
            b.f0.y1 = pB1;
            b.f0.y2 = pB2;
            b.f1.y1 = qB1;
            b.f1.y2 = qB2;
        } else {
            // Both sections' runs of a stage as one (the same blocks, so the same stages live).
            const int j = k & 1;
            if (live(k)) envelopeRuns<F, 2>({&a.k0, &b.k0}, {sa.a0, sb.a0}, {sa.e0, sb.e0}, count(k));
            if (live(k - 2)) feedbackRuns<F, 2>({&a.f0, &b.f0}, {sa.t0[j], sb.t0[j]}, {sa.y0, sb.y0}, count(k - 2));
            if (live(k - 4)) envelopeRuns<F, 2>({&a.k1, &b.k1}, {sa.a1[j], sb.a1[j]}, {sa.e1, sb.e1}, count(k - 4));
            if (live(k - 6))
                feedbackRuns<F, 2>({&a.f1, &b.f1}, {sa.t1[j], sb.t1[j]},
                                   {a.w + (k - 6) * kGroup, b.w + (k - 6) * kGroup}, count(k - 6));
        }
    }
    for (int c = 0; c < 2; ++c) {
        keepHistory(side[c]->f0, st[c]->h0, side[c]->hist[0]);
        keepHistory(side[c]->f1, st[c]->h1, side[c]->hist[1]);
    }
}

__attribute__((target("avx2"))) void waveAvx(float* w, int n2, NonLinearRational::Run& k0, NonLinearRational::Run& k1,
                                            BiquadSection& f0, BiquadSection& f1, float (*hist)[4])
{
    waveBody<WaveV8>(w, n2, k0, k1, f0, f1, hist);
}

__attribute__((target("avx2"))) void wavePairAvx(int n2, WaveSide a, WaveSide b) { waveBodyPair<WaveV8>(n2, a, b); }

// The fused forms: every product summed into a term rounded once, and each biquad's older
// feedback term taken first. Flattened, so the fused helpers above are inlined.
__attribute__((target("avx2,fma"), flatten)) void waveAvxFused(float* w, int n2, NonLinearRational::Run& k0,
                                                             NonLinearRational::Run& k1, BiquadSection& f0,
                                                             BiquadSection& f1, float (*hist)[4])
{
    waveBody<WaveV8, true>(w, n2, k0, k1, f0, f1, hist);
}

__attribute__((target("avx2,fma"), flatten)) void wavePairAvxFused(int n2, WaveSide a, WaveSide b)
{
    waveBodyPair<WaveV8, true>(n2, a, b);
}

// The fused section sample by sample (the form the pipeline is checked against).
__attribute__((target("avx2,fma"), flatten)) void sectionFusedBySample(float* w, int n2, NonLinearRational::Run& k0,
                                                                     NonLinearRational::Run& k1, BiquadSection& f0,
                                                                     BiquadSection& f1)
{
    auto curve = [](NonLinearRational::Run& k, float x) {
        const float v = x * k.pre;
        k.env = envStep<true>(k.env, std::fabs(v), k.attack);
        const float u = fmaS(k.env, k.biasGain, v + k.bias);
        float y = u;
        if (u > k.hiKnee) {
            const float d = u - k.hiKnee;
            y = k.hiKnee + k.H * d / (d + k.H);
        } else if (u < k.loKnee) {
            const float d = u - k.loKnee;
            y = k.loKnee + k.L * d / (k.L - d);
        }
        return y * k.post;
    };
    auto biquad = [](BiquadSection& f, float x) {
        const float y = feedbackStep<true>(feedForwardStep<true>(f.b0, x, f.b1, f.x1, f.b2, f.x2), f.a1, f.y1, f.a2,
                                           f.y2);
        f.x2 = f.x1;
        f.x1 = x;
        f.y2 = f.y1;
        f.y1 = y;
        return y;
    };
    for (int i = 0; i < n2; ++i) w[i] = biquad(f1, curve(k1, biquad(f0, curve(k0, w[i]))));
}

void waveSse(float* w, int n2, NonLinearRational::Run& k0, NonLinearRational::Run& k1, BiquadSection& f0,
             BiquadSection& f1, float (*hist)[4])
{
    waveBody<WaveV4>(w, n2, k0, k1, f0, f1, hist);
}

// a.HPF_Process(xa, xa, n) and b.HPF_Process(xb, xb, n) in one loop.
void highPassPair(FiltOnePole& a, float* xa, FiltOnePole& b, float* xb, int n)
{
    FiltOnePole::HpRun ra = a.hpRun(), rb = b.hpRun();
    for (int i = 0; i < n; ++i) {
        xa[i] = ra(xa[i]);
        xb[i] = rb(xb[i]);
    }
    a.keep(ra);
    b.keep(rb);
}

} // namespace

PreampTubeStages::PreampTubeStages() {
    m_work.resizeTo(DSPLib::kMaxBlockSize * 4);
    for (int s = 0; s < kStages; ++s) {
        m_curve[s].setCurveInfo(0.5f, 0.4f, -0.5f, -0.4f, 1.f);
        m_curve[s].setFixedBias(0.f);
        m_curve[s].setDynamicBiasGain(0.f);
    }
    // Fused sums in both anti-alias filters (one rounding per tap, as close to the exact filter
    // as the plain sums); the plain form stays where the machine lacks AVX2 and FMA.
    m_aaUp.setFused(true);
    m_aaDown.setFused(true);
    onSampleRateChanged();
    resetStagePostFilters();
}

void PreampTubeStages::setSampleRate(float hz) {
    if (!(hz > 0.f) || !std::isfinite(hz)) return;
    m_rate = hz;
    onSampleRateChanged();
}

float PreampTubeStages::overHz(float hz) const { return designHz(hz, m_rate * float(m_factor)) / float(m_factor); }

void PreampTubeStages::designOnePoles() {
    m_preDCFilter.setHPF(designHz(m_preDC, m_rate));
    m_postDCFilter.setHPF(designHz(m_postDC, m_rate));
    for (int s = 0; s < kStages; ++s) {
        m_hp[s].setHPF(overHz(m_hpHz[s]));
        m_lp[s].setLPF(overHz(m_lpHz[s]));
    }
}

void PreampTubeStages::onSampleRateChanged() {
    DSPLib::RateScope scope(m_rate);
    OversampleFrame::setFactor(m_aaUp, m_aaDown, m_factor);
    designOnePoles();
    const float a = float(1.0 - std::exp(-1.0 / (double(m_factor) * double(m_rate) * 0.001)));
    for (int s = 0; s < kStages; ++s) {
        m_attack[s] = a;
        m_curve[s].setDynamicBiasAttack(a);
        for (Band& b : m_band[s]) designBand(b);
    }
    m_aaHz = overHz(22000.f);
    for (FiltBiquad& f : m_antiAlias) f.setLP(0.f, m_aaHz, 0.7f);
}

void PreampTubeStages::setUpSampleFactor(int n) {
    m_factor = n >= 4 ? 4 : (n >= 2 ? 2 : 1);
    DSPLib::RateScope scope(m_rate);
    OversampleFrame::setFactor(m_aaUp, m_aaDown, m_factor);
}

void PreampTubeStages::setPreDC(float hz) {
    if (!std::isfinite(hz)) return;
    m_preDC = hz;
    DSPLib::RateScope scope(m_rate);
    m_preDCFilter.setHPF(designHz(hz, m_rate));
}

void PreampTubeStages::setPostDC(float hz) {
    if (!std::isfinite(hz)) return;
    m_postDC = hz;
    DSPLib::RateScope scope(m_rate);
    m_postDCFilter.setHPF(designHz(hz, m_rate));
}

void PreampTubeStages::setStageCurveInfo(int stage, float upperLimit, float upperKnee, float lowerLimit, float lowerKnee,
                                         float polarity) {
    if (!validStage(stage)) return;
    // Both spans stay positive, so the bends never divide by zero or turn round.
    if (!(upperLimit > upperKnee)) upperKnee = upperLimit - 0.001f;
    if (!(std::fabs(lowerLimit) > std::fabs(lowerKnee))) lowerKnee = std::copysign(std::fabs(lowerLimit) - 0.001f, lowerKnee);
    m_curve[stage].setCurveInfo(upperLimit, upperKnee, lowerLimit, lowerKnee, polarity);
}

void PreampTubeStages::setStagePreGain(int stage, float v) {
    if (validStage(stage)) m_curve[stage].setPreGain(v);
}
void PreampTubeStages::setStagePreGainConst(int stage, float v) {
    if (validStage(stage)) m_curve[stage].setPreGainConst(v);
}
void PreampTubeStages::setStagePostGain(int stage, float v) {
    if (validStage(stage)) m_curve[stage].setPostGain(v);
}
void PreampTubeStages::setStagePostGainConst(int stage, float v) {
    if (validStage(stage)) m_curve[stage].setPostGainConst(v);
}
void PreampTubeStages::setStageFixedBias(int stage, float v) {
    if (validStage(stage)) m_curve[stage].setFixedBias(v);
}
void PreampTubeStages::setStageDynamicBiasGain(int stage, float v) {
    if (validStage(stage)) m_curve[stage].setDynamicBiasGain(v);
}
void PreampTubeStages::setStageDynamicBiasAttack(int stage, float v) {
    if (!validStage(stage)) return;
    m_attack[stage] = std::clamp(v, 0.f, 1.f);
    m_curve[stage].setDynamicBiasAttack(m_attack[stage]);
}

void PreampTubeStages::setStagePostHPF(int stage, float hz, bool on) {
    if (!validStage(stage) || !std::isfinite(hz)) return;
    m_hpHz[stage] = hz;
    DSPLib::RateScope scope(m_rate);
    m_hp[stage].setHPF(overHz(hz));
    m_hpOn[stage] = on;
    updatePlain();
}

void PreampTubeStages::setStagePostLPF(int stage, float hz, bool on) {
    if (!validStage(stage) || !std::isfinite(hz)) return;
    m_lpHz[stage] = hz;
    DSPLib::RateScope scope(m_rate);
    m_lp[stage].setLPF(overHz(hz));
    m_lpOn[stage] = on;
    updatePlain();
}

void PreampTubeStages::designBand(Band& b) {
    const float f = overHz(b.freq);
    const float q = std::max(b.q, 0.05f);
    switch (b.type) {
    case Peak: b.filter.setPK(b.gain, f, q); break;
    case LowShelf: b.filter.setLS(b.gain, f, q); break;
    case HighShelf: b.filter.setHS(b.gain, f, q); break;
    case LowPass: b.filter.setLP(b.gain, f, q); break;
    case HighPass: b.filter.setHP(b.gain, f, q); break;
    default: break;
    }
    Designer::keepStable(b.filter);
}

void PreampTubeStages::setStagePostEQ4(int stage, int band, float gainDb, float hz, float q, int type, bool on) {
    if (!validStage(stage) || band < 0 || band >= kBands) return;
    Band& b = m_band[stage][band];
    const bool valid = type >= Peak && type <= HighPass && std::isfinite(gainDb) && std::isfinite(hz) && std::isfinite(q);
    // A band switched on or given another type starts from silence: its memory is of another
    // filter, and a low one given it rings out far above anything it makes of the input.
    if ((on && !b.on) || (valid && type != b.type)) b.filter.clearState();
    b.on = on;
    updatePlain();
    if (!valid) return;
    b.gain = gainDb;
    b.freq = hz;
    b.q = q;
    b.type = type;
    DSPLib::RateScope scope(m_rate);
    designBand(b);
}

void PreampTubeStages::resetStagePostFilters() {
    for (int s = 0; s < kStages; ++s) {
        setStagePostHPF(s, 10.f, false);
        setStagePostLPF(s, 10000.f, false);
        for (int b = 0; b < kBands; ++b) setStagePostEQ4(s, b, 0.f, 100.f, 0.7f, Peak, false);
    }
}

void PreampTubeStages::reset() {
    for (NonLinearRational& c : m_curve) c.reset();
    // The signal memories too, so that a reset section always starts alike.
    m_aaUp.clearHistory();
    m_aaDown.clearHistory();
    m_preDCFilter.clearState();
    m_postDCFilter.clearState();
    for (int s = 0; s < kStages; ++s) {
        m_hp[s].clearState();
        m_lp[s].clearState();
        m_antiAlias[s].clearState();
        for (float& h : m_aaHistory[s]) h = 0.f;
        for (Band& b : m_band[s]) b.filter.clearState();
    }
}

void PreampTubeStages::process(const float* in, float* out, int n) {
    for (int pos = 0; pos < n; pos += DSPLib::kMaxBlockSize)
        processChunk(in + pos, out + pos, std::min(n - pos, DSPLib::kMaxBlockSize));
}

void PreampTubeStages::processChunk(const float* in, float* out, int n) {
    raise(in, out, n);
    section(n * m_factor);
    lower(out, n);
}

void PreampTubeStages::raise(const float* in, float* out, int n) {
    m_preDCFilter.HPF_Process(in, out, n);
    OversampleFrame::up(m_aaUp, m_work.data, m_factor, out, n);
}

void PreampTubeStages::lower(float* out, int n) {
    OversampleFrame::down(m_aaDown, m_work.data, m_factor, out, n);
    m_postDCFilter.HPF_Process(out, out, n);
}

void PreampTubeStages::updatePlain() {
    bool plain = true;
    for (int s = 0; s < kStages; ++s) {
        plain = plain && !m_lpOn[s] && !m_hpOn[s];
        for (const Band& b : m_band[s]) plain = plain && !b.on;
    }
    m_plain = plain;
}

void PreampTubeStages::processPair(PreampTubeStages& a, float* xa, PreampTubeStages& b, float* xb, int n) {
    for (int pos = 0; pos < n; pos += DSPLib::kMaxBlockSize) {
        const int m = std::min(n - pos, DSPLib::kMaxBlockSize);
        float* ya = xa + pos;
        float* yb = xb + pos;
        highPassPair(a.m_preDCFilter, ya, b.m_preDCFilter, yb, m);
        if (a.m_factor == b.m_factor) {
            OversampleFrame::upTwin(a.m_aaUp, a.m_work.data, ya, b.m_aaUp, b.m_work.data, yb, a.m_factor, m);
        } else {
            OversampleFrame::up(a.m_aaUp, a.m_work.data, a.m_factor, ya, m);
            OversampleFrame::up(b.m_aaUp, b.m_work.data, b.m_factor, yb, m);
        }
        const int n2 = m * a.m_factor;
        if (wideLanes && a.m_factor == b.m_factor && a.m_wavefront && b.m_wavefront && a.plainSection() &&
            b.plainSection()) {
            NonLinearRational::Run ka0 = a.m_curve[0].run(), ka1 = a.m_curve[1].run();
            NonLinearRational::Run kb0 = b.m_curve[0].run(), kb1 = b.m_curve[1].run();
            BiquadSection fa0(a.m_antiAlias[0], a.m_aaHistory[0]), fa1(a.m_antiAlias[1], a.m_aaHistory[1]);
            BiquadSection fb0(b.m_antiAlias[0], b.m_aaHistory[0]), fb1(b.m_antiAlias[1], b.m_aaHistory[1]);
            const WaveSide sa{a.m_work.data, ka0, ka1, fa0, fa1, a.m_aaHistory};
            const WaveSide sb{b.m_work.data, kb0, kb1, fb0, fb1, b.m_aaHistory};
            if (fusedLanes) wavePairAvxFused(n2, sa, sb);
            else wavePairAvx(n2, sa, sb);
            a.m_curve[0].keep(ka0);
            a.m_curve[1].keep(ka1);
            b.m_curve[0].keep(kb0);
            b.m_curve[1].keep(kb1);
        } else {
            a.section(n2);
            b.section(m * b.m_factor);
        }
        if (a.m_factor == b.m_factor) {
            OversampleFrame::downTwin(a.m_aaDown, a.m_work.data, ya, b.m_aaDown, b.m_work.data, yb, a.m_factor, m);
        } else {
            OversampleFrame::down(a.m_aaDown, a.m_work.data, a.m_factor, ya, m);
            OversampleFrame::down(b.m_aaDown, b.m_work.data, b.m_factor, yb, m);
        }
        highPassPair(a.m_postDCFilter, ya, b.m_postDCFilter, yb, m);
    }
}

void PreampTubeStages::section(int n2) {
    static_assert(kStages == 2, "the fused pass below runs two stages");
    float* w = m_work.data;
    const bool plain = plainSection();
    if (plain && m_wavefront) {
        NonLinearRational::Run k0 = m_curve[0].run(), k1 = m_curve[1].run();
        BiquadSection aa0(m_antiAlias[0], m_aaHistory[0]), aa1(m_antiAlias[1], m_aaHistory[1]);
        if (wideLanes && fusedLanes) waveAvxFused(w, n2, k0, k1, aa0, aa1, m_aaHistory);
        else if (wideLanes) waveAvx(w, n2, k0, k1, aa0, aa1, m_aaHistory);
        else waveSse(w, n2, k0, k1, aa0, aa1, m_aaHistory);
        m_curve[0].keep(k0);
        m_curve[1].keep(k1);
    } else if (plain && wideLanes && fusedLanes) {
        NonLinearRational::Run k0 = m_curve[0].run(), k1 = m_curve[1].run();
        BiquadSection aa0(m_antiAlias[0], m_aaHistory[0]), aa1(m_antiAlias[1], m_aaHistory[1]);
        sectionFusedBySample(w, n2, k0, k1, aa0, aa1);
        m_curve[0].keep(k0);
        m_curve[1].keep(k1);
        aa0.save(m_aaHistory[0]);
        aa1.save(m_aaHistory[1]);
    } else if (plain) {
        // Curve, anti-alias, curve, anti-alias as a wavefront over groups of samples: the first
        // envelope on group g, the first anti-alias filter and the second envelope on g - 1 and
        // the second anti-alias filter on g - 2, so the four recursions overlap in one loop. The
        // bends run four lanes at a time between them. The same arithmetic per sample.
        NonLinearRational::Run k0 = m_curve[0].run(), k1 = m_curve[1].run();
        BiquadSection aa0(m_antiAlias[0], m_aaHistory[0]), aa1(m_antiAlias[1], m_aaHistory[1]);
        const Bend b0(k0), b1(k1);
        constexpr int G = 8;
        const int groups = (n2 + G - 1) / G;
        for (int g = 0; g < groups + 2; ++g) {
            if (g < groups) {
                float* p = w + g * G;
                const int m = std::min(G, n2 - g * G);
                for (int i = 0; i < m; ++i) p[i] = k0.drive(p[i]);
                b0.apply(p, m);
            }
            if (g >= 1 && g <= groups) {
                float* p = w + (g - 1) * G;
                const int m = std::min(G, n2 - (g - 1) * G);
                for (int i = 0; i < m; ++i) p[i] = k1.drive(aa0.step(p[i]));
                b1.apply(p, m);
            }
            if (g >= 2) {
                float* p = w + (g - 2) * G;
                const int m = std::min(G, n2 - (g - 2) * G);
                for (int i = 0; i < m; ++i) p[i] = aa1.step(p[i]);
            }
        }
        m_curve[0].keep(k0);
        m_curve[1].keep(k1);
        aa0.save(m_aaHistory[0]);
        aa1.save(m_aaHistory[1]);
    } else {
        for (int s = 0; s < kStages; ++s) {
            m_curve[s].process(w, w, n2);
            if (m_lpOn[s]) m_lp[s].process(w, w, n2);
            if (m_hpOn[s]) m_hp[s].HPF_Process(w, w, n2);
            FiltBiquad* chain[kBands];
            int count = 0;
            for (Band& b : m_band[s])
                if (b.on) chain[count++] = &b.filter;
            FiltBiquad::vDSP_processCascade(chain, count, w, w, n2);
            BiquadSection aa(m_antiAlias[s], m_aaHistory[s]);
            for (int i = 0; i < n2; ++i) w[i] = aa.step(w[i]);
            aa.save(m_aaHistory[s]);
        }
    }
}
