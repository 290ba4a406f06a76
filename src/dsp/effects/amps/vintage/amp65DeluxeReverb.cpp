// Blackface combo with volume, bass, treble, reverb and master: the tone stack runs first on the
// dry input, the built-in spring sits between the preamp and the power amp, and the output gain
// glides in with the polarity inverted.
#include <algorithm>
#include <cstring>

#include "dsp/effects/amps/vintage/PushPullShared.h"
#include "dsp/effects/reverb/ChirpFdnSprings.h"
#include "dsp/framework/EmbeddedFx.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Vintage;

enum { kVolume, kBass, kTreble, kReverb, kMaster, kKnobs };

// Applied in the order 0, 2, 1, 3, 4: the bass filters read the treble weights.
const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.35f, 0), DSPLib::knob(kIndexNames[1], 0.58f, 2),
    DSPLib::knob(kIndexNames[2], 0.4f, 1),  DSPLib::knob(kIndexNames[3], 0.3f, 3),
    DSPLib::knob(kIndexNames[4], 0.5f, 4),
};

// +13 dB with the polarity inverted.
constexpr float kOutputGain = -4.4668359f;

// Volume knob to the value the volume map reads.
constexpr double kVolKnob[] = {0, 0.1, 0.5, 0.75, 1};
constexpr double kVolValue[] = {0, 0.1, 0.38, 0.6, 1};
namespace volume {
constexpr double pts[] = {0, 0.01, 0.1, 0.25, 0.38, 0.5, 0.63, 0.75, 0.87, 1};
constexpr double hs[][3] = {{18.2, 5700, 2}, {18.2, 5700, 2}, {18.2, 5700, 2}, {15.7, 5100, 2}, {9.6, 3900, 2},
                            {4.15, 3500, 2}, {0, 4770, 1.9},  {-3.15, 4770, 1.9}, {-4.6, 9200, 2}, {-1.1, 16000, 2.4}};
constexpr double pk[][3] = {{0, 3600, 0.7}, {0, 3600, 0.7}, {0, 3600, 0.7}, {0, 3600, 0.7},     {0, 3600, 0.7},
                            {0, 3600, 0.7}, {0, 3600, 0.7}, {0, 3600, 0.7}, {0.35, 3800, 0.7}, {1.02, 6050, 0.49}};
constexpr double hDb[] = {-500, -40, -18.2, -13.5, -11, -4.6, 0, 3.5, 6.38, 7.25};
} // namespace volume

// The bass filters (low shelf, low shelf, peak, low shelf) at the bass breakpoints, for treble
// 0, 0.5 and 1.
constexpr double kP7[] = {0, 0.25, 0.38, 0.5, 0.63, 0.75, 1};
using BassTable = double[4][7][3];
constexpr BassTable kBassAt[3] = {
    {{{-0.1, 2200, 2.8}, {1, 2200, 2.8}, {0.5, 800, 3}, {0, 500, 2.2}, {-1.1, 500, 2.2}, {-1.35, 550, 2.2}, {-1.4, 620, 2.2}},
     {{-11, 340, 1.9}, {-8.6, 280, 2.3}, {-3.9, 185, 2.2}, {0, 138, 2.4}, {5.2, 138, 2.4}, {6.18, 132, 2.4}, {7, 124, 2.6}},
     {{0, 660, 0.8}, {0.3, 660, 0.8}, {0.2, 600, 0.7}, {0, 270, 1.6}, {0, 270, 1.6}, {0, 270, 1.6}, {0, 270, 1.6}},
     {{-1.1, 40, 2.7}, {-0.2, 30, 2.7}, {0, 30, 2.7}, {0, 30, 2.7}, {1, 30, 2.7}, {1.6, 30, 2.7}, {2.2, 30, 2.7}}},
    {{{2.1, 1020, 2.6}, {2.1, 960, 3.3}, {0.9, 730, 4}, {0, 545, 3.2}, {-2.3, 545, 3.2}, {-2.5, 538, 3.2}, {-2.8, 520, 3.2}},
     {{-12.2, 275, 3.2}, {-8.95, 250, 3}, {-3.4, 200, 3.2}, {0, 138, 1.8}, {7.4, 138, 1.8}, {8.4, 130, 1.8}, {10.25, 115, 1.8}},
     {{0.25, 550, 1.3}, {0.58, 530, 1.2}, {0.16, 480, 1.2}, {0, 350, 0.72}, {-0.25, 350, 0.72}, {-0.3, 350, 0.72}, {-0.45, 350, 0.72}},
     {{-0.8, 30, 2.7}, {-0.7, 30, 2.7}, {-0.6, 30, 2.7}, {0, 30, 2.7}, {0.1, 30, 2.7}, {0.4, 30, 2.7}, {0.4, 30, 2.7}}},
    {{{2.5, 580, 2.6}, {2.2, 580, 3.5}, {2.2, 460, 4}, {0, 340, 3.4}, {-1.75, 340, 3.4}, {-3, 335, 3.4}, {-5.2, 330, 3.4}},
     {{-9.8, 200, 4.2}, {-7.65, 185, 3.8}, {-4.7, 190, 3.2}, {0, 138, 2.5}, {5.65, 138, 2.5}, {7.8, 140, 2.5}, {11.1, 142, 2.5}},
     {{0.45, 355, 1.4}, {0.65, 350, 1.4}, {0.25, 290, 1.4}, {0, 270, 1.3}, {-1, 270, 1.3}, {-1.05, 270, 1.45}, {-1.1, 270, 1.6}},
     {{4.5, 30, 2.7}, {3, 30, 2.7}, {2, 30, 2.7}, {0, 30, 2.7}, {-0.4, 30, 2.7}, {-0.7, 30, 2.7}, {-0.8, 30, 2.7}}},
};
constexpr Kind kBassKinds[4] = {Kind::LS, Kind::LS, Kind::PK, Kind::LS};

// The treble filters over the treble knob: high shelf, low shelf, low shelf, high shelf, peak.
constexpr double kTrebleAt[5][7][3] = {
    {{-10.5, 1050, 2.8}, {-8.7, 960, 3}, {-5, 820, 3.4}, {0, 600, 4.2}, {4.52, 490, 4.2}, {6.2, 450, 4.8}, {7.1, 450, 4.2}},
    {{-0.1, 27.5, 2.6}, {-0.1, 27.5, 2.6}, {-0.15, 27.5, 2.6}, {0, 27.5, 3.2}, {0.2, 27.5, 3.2}, {2.3, 27.5, 3.2}, {4.3, 28.2, 3.9}},
    {{0.7, 480, 4.2}, {0.54, 480, 4.2}, {0.51, 480, 4.2}, {0, 480, 4.2}, {-0.7, 480, 4.2}, {-1.31, 430, 4}, {-1.55, 380, 4.2}},
    {{-1, 3800, 1.7}, {-0.6, 3500, 1.7}, {-0.22, 3500, 1.7}, {0, 2600, 1.7}, {0.3, 2600, 1.7}, {0.78, 2600, 1.7}, {0.9, 4000, 1.7}},
    {{1.9, 480, 0.68}, {1.55, 450, 0.68}, {0.76, 410, 0.85}, {0, 295, 0.9}, {-0.72, 295, 0.9}, {-0.61, 300, 0.85}, {-0.6, 250, 0.75}},
};
constexpr Kind kTrebleKinds[5] = {Kind::HS, Kind::LS, Kind::LS, Kind::HS, Kind::PK};

// Master knob to m, and the power stage's drive over m'.
constexpr double kMasterKnob[] = {0, 0.1, 0.5, 1};
constexpr double kMasterValue[] = {0, 0.25, 0.5, 1};
constexpr double kPowerDb[] = {-100, -32.5, -5, 3, 6, 9};

// The output level over the top half of the master.
double outputCurve(double e)
{
    return ((-0.221074510317038 * e + 0.941062816522106) * e - 1.83435992861297) * e * e + 2.11527060954362 * e;
}

// The reverb amount's curve.
double reverbCurve(double u) { return ((0.1445363 * u + 0.16335705) * u + 0.31467932) * u * u + 0.37623838 * u; }

// Two one-section runs, one in each lane of a register; each lane does OneRun's arithmetic.
struct TwoRuns {
    __m128 b0, b1, b2;
    __m128d a1, a2, s1, s2;

    TwoRuns(const Chain<1>::OneRun& p, const Chain<1>::OneRun& q)
        : b0(_mm_setr_ps(p.b0, q.b0, 0.f, 0.f)), b1(_mm_setr_ps(p.b1, q.b1, 0.f, 0.f)),
          b2(_mm_setr_ps(p.b2, q.b2, 0.f, 0.f)), a1(_mm_setr_pd(p.a1, q.a1)), a2(_mm_setr_pd(p.a2, q.a2)),
          s1(_mm_setr_pd(p.s1, q.s1)), s2(_mm_setr_pd(p.s2, q.s2))
    {
    }
    // One sample of each in place: xp through the first lane, xq through the second.
    void step(float* xp, float* xq)
    {
        const __m128 x = _mm_unpacklo_ps(_mm_set_ss(*xp), _mm_set_ss(*xq));
        const __m128d y = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0, x)), s1);
        s1 = _mm_sub_pd(_mm_add_pd(s2, _mm_cvtps_pd(_mm_mul_ps(b1, x))), _mm_mul_pd(a1, y));
        s2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(b2, x)), _mm_mul_pd(a2, y));
        const __m128 o = _mm_cvtpd_ps(y);
        *xp = _mm_cvtss_f32(o);
        *xq = _mm_cvtss_f32(_mm_shuffle_ps(o, o, 0x55));
    }
    void keep(Chain<1>::OneRun& p, Chain<1>::OneRun& q) const
    {
        p.s1 = _mm_cvtsd_f64(s1);
        q.s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(s1, s1));
        p.s2 = _mm_cvtsd_f64(s2);
        q.s2 = _mm_cvtsd_f64(_mm_unpackhi_pd(s2, s2));
    }
};

// Four one-section runs in the four lanes of one register (float products, double states), four
// samples of each at a time; each lane does OneRun's arithmetic.
struct FourRuns {
    alignas(16) float b0[4], b1[4], b2[4];
    alignas(32) double a1[4], a2[4], s1[4], s2[4];

    explicit FourRuns(const Chain<1>::OneRun* const (&r)[4])
    {
        for (int j = 0; j < 4; ++j) {
            b0[j] = r[j]->b0, b1[j] = r[j]->b1, b2[j] = r[j]->b2;
            a1[j] = r[j]->a1, a2[j] = r[j]->a2, s1[j] = r[j]->s1, s2[j] = r[j]->s2;
        }
    }
    void keep(Chain<1>::OneRun* const (&r)[4]) const
    {
        for (int j = 0; j < 4; ++j) r[j]->s1 = s1[j], r[j]->s2 = s2[j];
    }
    // The same straight from and back to the shelves' chains.
    explicit FourRuns(const Chain<1>* const (&c)[4])
    {
        for (int j = 0; j < 4; ++j) {
            const Chain<1>::OneRun r = c[j]->oneRun();
            b0[j] = r.b0, b1[j] = r.b1, b2[j] = r.b2;
            a1[j] = r.a1, a2[j] = r.a2, s1[j] = r.s1, s2[j] = r.s2;
        }
    }
    void keep(Chain<1>* const (&c)[4]) const
    {
        for (int j = 0; j < 4; ++j) {
            Chain<1>::OneRun r{};
            r.s1 = s1[j], r.s2 = s2[j];
            c[j]->keep(r);
        }
    }
    __attribute__((target("avx"), always_inline)) static inline __m128 step(__m128 c0, __m128 c1, __m128 c2, __m256d d1,
                                                                            __m256d d2, __m256d& t1, __m256d& t2, __m128 v)
    {
        const __m256d y = _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(c0, v)), t1);
        t1 = _mm256_sub_pd(_mm256_add_pd(t2, _mm256_cvtps_pd(_mm_mul_ps(c1, v))), _mm256_mul_pd(d1, y));
        t2 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_mul_ps(c2, v)), _mm256_mul_pd(d2, y));
        return _mm256_cvtpd_ps(y);
    }
    // Lane j in place on x[j][0 .. n), n a multiple of four.
    __attribute__((target("avx"), noinline)) void run(float* const (&x)[4], int n) { body(x, n); }
    // Lanes j and j + 1 alone on xa[0 .. n) and xb[0 .. n) (n a multiple of four), the other two
    // left as they are; the loads and stores four samples at a time.
    __attribute__((target("avx"), noinline)) void runTwo(int j, float* xa, float* xb, int n)
    {
        const __m128 c0 = _mm_setr_ps(b0[j], b0[j + 1], 0.f, 0.f), c1 = _mm_setr_ps(b1[j], b1[j + 1], 0.f, 0.f),
                     c2 = _mm_setr_ps(b2[j], b2[j + 1], 0.f, 0.f);
        const __m128d d1 = _mm_loadu_pd(a1 + j), d2 = _mm_loadu_pd(a2 + j);
        __m128d t1 = _mm_loadu_pd(s1 + j), t2 = _mm_loadu_pd(s2 + j);
        for (int i = 0; i < n; i += 4) {
            const __m128 A = _mm_loadu_ps(xa + i), B = _mm_loadu_ps(xb + i);
            const __m128 lo = _mm_unpacklo_ps(A, B), hi = _mm_unpackhi_ps(A, B);
            const __m128 v[4] = {lo, _mm_movehl_ps(lo, lo), hi, _mm_movehl_ps(hi, hi)};
            __m128 o[4];
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                const __m128d y = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(c0, v[k])), t1);
                t1 = _mm_sub_pd(_mm_add_pd(t2, _mm_cvtps_pd(_mm_mul_ps(c1, v[k]))), _mm_mul_pd(d1, y));
                t2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(c2, v[k])), _mm_mul_pd(d2, y));
                o[k] = _mm_cvtpd_ps(y);
            }
            const __m128 p = _mm_movelh_ps(o[0], o[1]), q = _mm_movelh_ps(o[2], o[3]);
            _mm_storeu_ps(xa + i, _mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(xb + i, _mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1)));
        }
        _mm_storeu_pd(s1 + j, t1);
        _mm_storeu_pd(s2 + j, t2);
    }
    // The clippers ca on ya[0 .. 8) and cb on yb[0 .. 8), then run(x, 8), on one call.
    __attribute__((target("avx"), noinline)) void clipAndRun(const AsymClipper& ca, float* ya, const AsymClipper& cb,
                                                             float* yb, float* const (&x)[4])
    {
        ca.wide8(ya);
        cb.wide8(yb);
        body(x, 8);
    }
    __attribute__((target("avx"), always_inline)) inline void body(float* const (&x)[4], int n)
    {
        const __m128 c0 = _mm_load_ps(b0), c1 = _mm_load_ps(b1), c2 = _mm_load_ps(b2);
        const __m256d d1 = _mm256_load_pd(a1), d2 = _mm256_load_pd(a2);
        __m256d t1 = _mm256_load_pd(s1), t2 = _mm256_load_pd(s2);
        float *x0 = x[0], *x1 = x[1], *x2 = x[2], *x3 = x[3];
        for (int i = 0; i < n; i += 4) {
            __m128 v0 = _mm_loadu_ps(x0 + i), v1 = _mm_loadu_ps(x1 + i), v2 = _mm_loadu_ps(x2 + i),
                   v3 = _mm_loadu_ps(x3 + i);
            _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
            v0 = step(c0, c1, c2, d1, d2, t1, t2, v0);
            v1 = step(c0, c1, c2, d1, d2, t1, t2, v1);
            v2 = step(c0, c1, c2, d1, d2, t1, t2, v2);
            v3 = step(c0, c1, c2, d1, d2, t1, t2, v3);
            _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
            _mm_storeu_ps(x0 + i, v0);
            _mm_storeu_ps(x1 + i, v1);
            _mm_storeu_ps(x2 + i, v2);
            _mm_storeu_ps(x3 + i, v3);
        }
        _mm256_store_pd(s1, t1);
        _mm256_store_pd(s2, t2);
    }
};

// The asymmetric preamp with a low shelf on each side of its clipper, all at the raised rate,
// over groups of eight samples: step k runs the first shelf on group k and the second on group
// k - 2, so their recursions overlap, and the clipper (four values at a time) on group k - 1
// between them. The same operations per sample as shelf, clipper, shelf over the whole piece.
struct ShelvedAsym {
    AsymClipper clip;
    Chain<1> before, after;

    void process(float* x, int n)
    {
        ShelvedAsym* const s[1] = {this};
        float* const y[1] = {x};
        run<1>(s, y, n);
    }
    // Two of them, each in place on its own n samples, in one loop (their four recursions
    // overlap); each ends as its own process() would leave it.
    static void processPair(ShelvedAsym& a, ShelvedAsym& b, float* xa, float* xb, int n)
    {
        ShelvedAsym* const s[2] = {&a, &b};
        float* const y[2] = {xa, xb};
        run<2>(s, y, n);
    }
    void clear()
    {
        before.clear();
        after.clear();
    }

private:
    template <int C>
    static void run(ShelvedAsym* const* s, float* const* x, int n)
    {
        constexpr int G = 8;
        const int groups = (n + G - 1) / G;
        const auto count = [&](int g) { return std::min(G, n - g * G); };
        if (C == 2 && chainQuads && n % G == 0 && groups >= 2) {
            // The first two steps (no after shelf yet) run the before shelves alone, the last
            // two (no before shelf left) the after shelves; the steps between all four in one
            // register.
            Chain<1>* const c[4] = {&s[0]->before, &s[C - 1]->before, &s[0]->after, &s[C - 1]->after};
            const Chain<1>* const from[4] = {c[0], c[1], c[2], c[3]};
            FourRuns four(from);
            float* const xa = x[0];
            float* const xb = x[C - 1];
            four.runTwo(0, xa, xb, 2 * G);
            s[0]->clip.process(xa, G);
            s[C - 1]->clip.process(xb, G);
            for (int k = 2; k < groups; ++k) {
                float* const y[4] = {xa + k * G, xb + k * G, xa + (k - 2) * G, xb + (k - 2) * G};
                four.clipAndRun(s[0]->clip, xa + (k - 1) * G, s[C - 1]->clip, xb + (k - 1) * G, y);
            }
            s[0]->clip.process(xa + (groups - 1) * G, G);
            s[C - 1]->clip.process(xb + (groups - 1) * G, G);
            four.runTwo(2, xa + (groups - 2) * G, xb + (groups - 2) * G, 2 * G);
            four.keep(c);
            return;
        }
        // Each channel's shelves in locals of their own, so the recursions stay in registers.
        struct Lane {
            Chain<1>::OneRun before, after;
            float* x;
        };
        Lane lA{s[0]->before.oneRun(), s[0]->after.oneRun(), x[0]};
        Lane lB{s[C - 1]->before.oneRun(), s[C - 1]->after.oneRun(), x[C - 1]};
        const auto each = [&](auto&& f) {
            f(lA, 0);
            if constexpr (C == 2) f(lB, 1);
        };
        for (int k = 0; k < groups + 2; ++k) {
            // The whole groups k >= 2 of two channels: all four shelves in one register.
            const int whole = n % G ? groups - 1 : groups;
            if (C == 2 && chainQuads && k == 2 && whole > 2) {
                Chain<1>::OneRun* const r[4] = {&lA.before, &lB.before, &lA.after, &lB.after};
                FourRuns four(r);
                for (; k < whole; ++k) {
                    each([&](Lane&, int c) { s[c]->clip.process(x[c] + (k - 1) * G, G); });
                    float* const y[4] = {lA.x + k * G, lB.x + k * G, lA.x + (k - 2) * G, lB.x + (k - 2) * G};
                    four.run(y, G);
                }
                four.keep(r);
                --k;
                continue;
            }
            if (k >= 1 && k <= groups)
                each([&](Lane&, int c) { s[c]->clip.process(x[c] + (k - 1) * G, count(k - 1)); });
            if (k >= 2 && k < groups && count(k) == G) {
                float* aA = lA.x + k * G;
                float* bA = lA.x + (k - 2) * G;
                float* aB = lB.x + k * G;
                float* bB = lB.x + (k - 2) * G;
                if constexpr (C == 2) {
                    // The two channels' shelves in the two lanes of one register each.
                    TwoRuns before(lA.before, lB.before), after(lA.after, lB.after);
                    for (int i = 0; i < G; ++i) {
                        before.step(aA + i, aB + i);
                        after.step(bA + i, bB + i);
                    }
                    before.keep(lA.before, lB.before);
                    after.keep(lA.after, lB.after);
                } else {
                    for (int i = 0; i < G; ++i) {
                        aA[i] = lA.before(aA[i]);
                        bA[i] = lA.after(bA[i]);
                    }
                }
                continue;
            }
            each([&](Lane& l, int) {
                float* a = l.x + k * G;
                float* b = l.x + (k - 2) * G;
                if (k < groups)
                    for (int i = 0, m = count(k); i < m; ++i) a[i] = l.before(a[i]);
                if (k >= 2)
                    for (int i = 0, m = count(k - 2); i < m; ++i) b[i] = l.after(b[i]);
            });
        }
        each([&](Lane& l, int c) {
            s[c]->before.keep(l.before);
            s[c]->after.keep(l.after);
        });
    }
};

Design blend(Kind k, const Design& a, const Design& b, double w)
{
    const auto mix = [w](float p, float q) { return (float)((1.0 - w) * (double)p + w * (double)q); };
    return {k, mix(a.gain, b.gain), mix(a.freq, b.freq), mix(a.q, b.q)};
}

} // namespace

class amp65DeluxeReverb : public VintageAmp {
public:
    amp65DeluxeReverb() : VintageAmp(kTable, 1, kOutputGain)
    {
        m_spring.powerOn(true);
        m_spring.setParameter(0, 0.f);
        onSampleRateChanged();
        applyDefaults();
        completePowerSwitch(m_spring);
    }

    std::wstring getParameterText(int index) override
    {
        return index >= 0 && index < kKnobs ? VintageAmp::getParameterText(index) : std::wstring(L"ERROR");
    }
    std::wstring getParameterText(int index, float value) override
    {
        return index >= 0 && index < kKnobs ? VintageAmp::getParameterText(index, value) : std::wstring(L"ERROR");
    }

protected:
    void onSampleRateChanged() override
    {
        const float rate = LibCommon::sampleRate;
        m_hpIn.setHPF(5.f);
        m_hpOut.setHPF(10.f);
        m_pre.setRate();
        m_power.setRate();
        setupAsymPre(m_pre.form.clip);
        setupUsPower(m_power.form, rate);
        setupTransformer(m_transformer, rate);
        // The fixed voicing; FiltBiquad keeps the 20.1 kHz shelf below 0.45 fs at every rate.
        {
            // The fixed voicing in sections 2 to 7.
            const Design voicing[6] = {{Kind::PK, 4.f, 100.f, 0.9f},
                                       {Kind::LS, -29.f, 26.f, 3.7f},
                                       {Kind::HS, -7.7f, 225.f, 2.8f},
                                       {Kind::HS, 18.7f, 1200.f, 2.65f},
                                       {Kind::PK, -0.4f, 425.f, 1.7f},
                                       {Kind::HS, -30.f, 20100.f, 2.1f}};
            for (int k = 0; k < 6; ++k) m_front.setOne(2 + k, voicing[k]);
        }
        m_spring.fxOnSampleRateChanged();
        // A -15 dB low shelf at its 120 Hz corner and a flat peak.
        m_spring.setParameter(1, 0.f);
        m_spring.setParameter(2, 0.5f);
    }

    void onParameter(int index, float v) override
    {
        switch (index) {
        case kVolume: {
            const float x = map(v, kVolKnob, kVolValue);
            m_front.setOne(0, row(Kind::HS, x, volume::pts, volume::hs));
            m_front.setOne(1, row(Kind::PK, x, volume::pts, volume::pk));
            m_pre.form.clip.gi = gain((double)map(x, volume::pts, volume::hDb) + 8.0);
            // The low shelves are designed at 40 Hz and run at twice the rate (80 Hz there).
            const double u = (double)v > 0.5 ? 2.0 * ((double)v - 0.5) : 0.0;
            m_pre.form.before.setOne(0, {Kind::LS, (float)(-12.0 * u), 40.f, 4.f});
            m_pre.form.after.setOne(0, {Kind::LS, (float)(3.0 * u), 40.f, 4.f});
            setReverbAmount();
            break;
        }
        case kBass: setBass(); break;
        case kTreble: {
            const double t = v;
            m_trebleHigh = t > 0.5 ? 2.0 * (t - 0.5) : 0.0;
            m_trebleLow = t < 0.5 ? 2.0 * (0.5 - t) : 0.0;
            for (int k = 0; k < 5; ++k) m_treble.setOne(k, row(kTrebleKinds[k], v, kP7, kTrebleAt[k]));
            setBass();
            break;
        }
        case kReverb: setReverbAmount(); break;
        case kMaster: {
            const double m = map(v, kMasterKnob, kMasterValue);
            double mp, target;
            if (m <= 0.5) {
                mp = 1.5 * m;
                target = 1.0270399;
            } else {
                const double c = 2.0 * (m - 0.5);
                mp = 0.75 + 0.25 * c;
                target = 1.15 * outputCurve(0.77 + 0.23 * c);
            }
            setUsMaster(m_master, (float)mp);
            m_power.form.gi = gain(map((float)mp, usMaster::pts, kPowerDb));
            m_gainTarget = (float)target;
            break;
        }
        default: break;
        }
    }

    void kernel(const float* in, float* w, int n) override
    {
        front(in, w, n);
        // The spring is skipped at 0.01 or below and keeps its state for when it runs again.
        if (springRuns())
            splitAtSwitch(m_spring, n, [&](int pos, int len) {
                float* io[1] = {w + pos};
                m_spring.process(io, io, len);
            });
        back(w, n);
    }

    // Both channels' springs on one pass (their dispersion cascades are bound by latency); the
    // rest of each amp runs as alone. Only while both springs run steadily.
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override
    {
        auto& b = static_cast<amp65DeluxeReverb&>(twin);
        const int n = mine.iSamples;
        if (n != theirs.iSamples || !springRuns() || !b.springRuns() || !m_spring.steadyOn() ||
            !b.m_spring.steadyOn() || m_spring.samplesToSwitch() >= 0 || b.m_spring.samplesToSwitch() >= 0)
            return false;
        const float* inA = mine.ppIn[0];
        const float* inB = theirs.ppIn[0];
        float* outA = mine.ppOut[0];
        float* outB = theirs.ppOut[0];
        for (int pos = 0; pos < n; pos += Vintage::kMaxBlock) {
            const int m = std::min(n - pos, Vintage::kMaxBlock);
            float* wa = m_work.data;
            float* wb = b.m_work.data;
            Chain<8>::processPair(m_front, b.m_front, inA + pos, wa, inB + pos, wb, m);
            Chain<4>::processPair(m_bass, b.m_bass, wa, wa, wb, wb, m);
            if (chainQuads) {
                // The input high-passes as the treble pair's output hook.
                AtOut<HpPairIn<false>> h{HpPairIn<false>(m_hpIn, b.m_hpIn)};
                Chain<5>::processPair(m_treble, b.m_treble, wa, wa, wb, wb, m, h);
                h.h.keep(m_hpIn, b.m_hpIn);
            } else {
                Chain<5>::processPair(m_treble, b.m_treble, wa, wa, wb, wb, m);
                hpPair(m_hpIn, b.m_hpIn, wa, wb, m);
            }
            preampPair(b, wa, wb, m);
            ChirpFdnSpring::processPair(m_spring, b.m_spring, wa, wa, wb, wb, m);
            Chain<3>::processPair(m_master, b.m_master, wa, wa, wb, wb, m);
            powerPair(b, wa, wb, m);
            levelOut(wa, outA + pos, m);
            b.levelOut(wb, outB + pos, m);
        }
        return true;
    }
    void clearState() override
    {
        m_hpIn.clearState();
        m_hpOut.clearState();
        m_front.clear();
        m_bass.clear();
        m_treble.clear();
        m_master.clear();
        m_pre.clear();
        m_power.clear();
        m_transformer.clear();
        m_spring.reset();
        // The output level is a control glide: only a new amp fades in from 0.
    }

private:
    bool springRuns() const { return (double)param(kReverb) > 0.01; }

    // Tone stack and preamp on the dry input, into w.
    void front(const float* in, float* w, int n)
    {
        m_front.process(in, w, n);
        m_bass.process(w, n);
        // The input high-pass on the treble sections' loop.
        Through through;
        FiltOnePole::HpRun hp = m_hpIn.hpRun();
        m_treble.process(w, w, n, through, hp);
        m_hpIn.keep(hp);
        preamp(w, n);
    }
    void preamp(float* w, int n)
    {
        m_pre.process(w, w, n);
        m_hpOut.HPF_Process(w, w, n);
    }

    // preamp() of this amp on wa and of b on wb, their recursions in one loop.
    void preampPair(amp65DeluxeReverb& b, float* wa, float* wb, int n)
    {
        m_pre.os.processTwin(b.m_pre.os, wa, wa, wb, wb, n, [&](float* xa, float* xb, int m) {
            ShelvedAsym::processPair(m_pre.form, b.m_pre.form, xa, xb, m);
        });
        hpPair(m_hpOut, b.m_hpOut, wa, wb, n);
    }
    // Both high-passes in the two lanes of one register, each lane HPF_Process's arithmetic.
    static void hpPair(FiltOnePole& fa, FiltOnePole& fb, float* xa, float* xb, int n)
    {
        if (chainQuads) {
            Vintage::hpPairWide(fa, fb, xa, xa, xb, xb, n);
            return;
        }
        FiltOnePole::HpRun ha = fa.hpRun(), hb = fb.hpRun();
        const __m128 c = _mm_setr_ps(ha.c, hb.c, 0.f, 0.f);
        __m128 x = _mm_setr_ps(ha.x, hb.x, 0.f, 0.f), y = _mm_setr_ps(ha.y, hb.y, 0.f, 0.f);
        for (int i = 0; i < n; ++i) {
            const __m128 xn = _mm_unpacklo_ps(_mm_load_ss(xa + i), _mm_load_ss(xb + i));
            y = _mm_mul_ps(c, _mm_sub_ps(_mm_add_ps(y, xn), x));
            x = xn;
            _mm_store_ss(xa + i, y);
            _mm_store_ss(xb + i, _mm_shuffle_ps(y, y, 1));
        }
        alignas(16) float sx[4], sy[4];
        _mm_store_ps(sx, x);
        _mm_store_ps(sy, y);
        ha.x = sx[0], hb.x = sx[1], ha.y = sy[0], hb.y = sy[1];
        fa.keep(ha);
        fb.keep(hb);
    }
    // The master's sections, then power().
    void back(float* w, int n)
    {
        m_master.process(w, n);
        power(w, n);
    }
    // After the master's sections: power amp, transformer, the gliding output level.
    void power(float* w, int n)
    {
        m_power.process(w, w, n);
        m_transformer.process(w, w, n);
        level(w, n);
    }
    // power() of this amp on wa and of b on wb, but for the output levels (levelOut).
    void powerPair(amp65DeluxeReverb& b, float* wa, float* wb, int n)
    {
        m_power.os.processTwin(b.m_power.os, wa, wa, wb, wb, n, [&](float* xa, float* xb, int m) {
            PushPullClipper::processPair(m_power.form, b.m_power.form, xa, xb, m);
        });
        TransformerStage::processTwin(m_transformer, wa, wa, b.m_transformer, wb, wb, n);
    }
    void level(float* w, int n)
    {
        float g = m_gain;
        const auto next = [this](float v) { return (float)((double)v + 0.01 * ((double)m_gainTarget - (double)v)); };
        // A level the glide maps onto itself (bit for bit) stays there: the block is one product.
        const float held = next(g);
        if (std::memcmp(&held, &g, sizeof g) == 0) {
            applyGain(w, w, n, g);
        } else {
            for (int i = 0; i < n; ++i) {
                g = next(g);
                w[i] *= g;
            }
        }
        m_gain = g;
    }

    // level() and then the output gain as the base's block loop applies it, on one pass from w
    // into o: each sample the same two products.
    void levelOut(const float* w, float* o, int n)
    {
        float g = m_gain;
        const float out = m_outGain;
        const auto next = [this](float v) { return (float)((double)v + 0.01 * ((double)m_gainTarget - (double)v)); };
        const float held = next(g);
        if (std::memcmp(&held, &g, sizeof g) == 0) {
            const lanes::V4 g4 = lanes::splat<lanes::V4>(g), o4 = lanes::splat<lanes::V4>(out);
            int i = 0;
            for (; i + 4 <= n; i += 4) lanes::store(o + i, lanes::load(w + i) * g4 * o4);
            for (; i < n; ++i) o[i] = w[i] * g * out;
        } else {
            for (int i = 0; i < n; ++i) {
                g = next(g);
                o[i] = w[i] * g * out;
            }
        }
        m_gain = g;
        afterGain(o, n);
    }

    // The bass filters at the bass knob, blended towards the treble-0 or treble-1 table.
    void setBass()
    {
        const float b = param(kBass);
        const int other = m_trebleHigh > 0.0 ? 2 : 0;
        const double w = m_trebleHigh > 0.0 ? m_trebleHigh : m_trebleLow;
        for (int k = 0; k < 4; ++k)
            m_bass.setOne(k, blend(kBassKinds[k], row(kBassKinds[k], b, kP7, kBassAt[1][k]),
                                   row(kBassKinds[k], b, kP7, kBassAt[other][k]), w));
    }

    // The volume above its middle takes some of the reverb away.
    void setReverbAmount()
    {
        const double x = param(kReverb), vol = param(kVolume);
        const double xr = vol > 0.5 ? x - 0.8 * (vol - 0.5) * x : x;
        m_spring.setParameter(0, (float)(0.5 * reverbCurve(xr)));
    }

    FiltOnePole m_hpIn, m_hpOut;
    // The volume's shelf and peak (sections 0 and 1), then the fixed voicing: one wavefront.
    Chain<8> m_front;
    Chain<4> m_bass;
    Chain<5> m_treble;
    Chain<3> m_master;
    double m_trebleLow = 0.0, m_trebleHigh = 0.0;
    Stage<ShelvedAsym> m_pre;
    Stage<PushPullClipper> m_power;
    TransformerStage m_transformer;
    Fx65SpringReverb m_spring;
    float m_gain = 0.f, m_gainTarget = 0.f;
};

OV_REGISTER_FX(amp65DeluxeReverb);
