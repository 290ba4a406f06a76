#pragma once
#include <array>
#include "platform/vdsp/Lanes.h"
#include <cmath>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>
#include <immintrin.h>
#include <initializer_list>
#include <span>
#include <utility>

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/ampstage/KnobMap.h"
#include "dsp/blocks/ampstage/OversampledSection.h"
#include "dsp/blocks/ampstage/RationalClipper.h"
#include "dsp/blocks/ampstage/TransformerStage.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// The vintage and metal staged amps: a mono chain of preamp, tone stack, power amp and (in most
// models) output transformer, the nonlinear stages at twice the rate. What the models share lives
// here: the stage records, the oversampled stages, the knob-map helpers and the block frame.
namespace Vintage {

inline constexpr int kMaxBlock = 4096;
inline constexpr int kFactor = 2;

// Chains of two or more sections run four to a register where the machine has AVX (tests turn
// it off to check the two-lane form; never turn it on).
inline bool chainQuads = lanes::hasAvx();
// With AVX-512 the same four-lane wavefronts are compiled again to use its 32 registers (the
// longer chains' states and coefficients then stay in registers); the operations are the same,
// never fused.
inline const bool chainWide = lanes::hasAvx512();

inline constexpr const wchar_t* kIndexNames[] = {L"0", L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9", L"10", L"11"};

// dB to a linear factor, computed in double and stored as float.
inline float gain(double db) { return (float)std::pow(10.0, db / 20.0); }

// Piecewise-linear knob map over double tables; a knob exactly on a breakpoint takes the lower
// piece.
template <std::size_t N>
inline float map(float knob, const double (&xs)[N], const double (&ys)[N])
{
    return (float)KnobMap::at((double)knob, xs, ys, KnobMap::OnPoint::Lower);
}

enum class Kind { LS, HS, PK, LP, HP };
struct Design {
    Kind kind;
    float gain, freq, q;
};

// Designs at the current rate; FiltBiquad keeps every corner below half the rate.
inline void design(FiltBiquad& f, const Design& d)
{
    switch (d.kind) {
    case Kind::LS: f.setLS(d.gain, d.freq, d.q); break;
    case Kind::HS: f.setHS(d.gain, d.freq, d.q); break;
    case Kind::PK: f.setPK(d.gain, d.freq, d.q); break;
    case Kind::LP: f.setLP(d.gain, d.freq, d.q); break;
    case Kind::HP: f.setHP(d.gain, d.freq, d.q); break;
    }
}

// One design from a table of (gain, frequency, Q-or-slope) rows, one row per breakpoint.
template <std::size_t N>
inline Design row(Kind k, float knob, const double (&xs)[N], const double (&t)[N][3])
{
    double g[N], f[N], q[N];
    for (std::size_t i = 0; i < N; ++i) g[i] = t[i][0], f[i] = t[i][1], q[i] = t[i][2];
    return {k, map(knob, xs, g), map(knob, xs, f), map(knob, xs, q)};
}

// A hook that passes its value on (a chain with no stage before or after it).
struct Through {
    float operator()(float x) const { return x; }
};
// A gain as a chain's output hook: each value times g, as applyGain gives it.
struct GainBy {
    float g;
    float operator()(float y) const { return y * g; }
};

// A pre hook that also stores each value it passes on (for a signal a later stage reads too).
template <class Pre>
struct StoreTo {
    Pre pre;
    float* to;
    float operator()(float x)
    {
        const float y = pre(x);
        *to++ = y;
        return y;
    }
};

// Hook a, then hook b on what a gives.
template <class A, class B>
struct Then {
    A a;
    B b;
    float operator()(float x) { return b(a(x)); }
};

// Biquads run in series, in place, in the scalar form of FiltBiquad::process (double state,
// float products and outputs), with the arithmetic of each section unchanged, so any block
// length sounds the same. Longer chains run as a wavefront: at step t section k takes sample
// t - 2k, the output its lower neighbour made two steps before, so the sections of one step do
// not wait on each other; pairs of sections share one two-lane register. The designs are made
// by FiltBiquad; the chain copies each section's coefficients and keeps the states.
// With GainAt > 0 section GainAt takes what the section before made times setGain()'s g (the
// float product applyGain makes), so two chains with a gain between them run as one.
template <int N, int GainAt = 0>
struct Chain {
    static_assert(GainAt >= 0 && (GainAt == 0 || GainAt < N), "the gain goes before a section past the first");
    template <int, int>
    friend struct Chain;
    static constexpr int kSections = N;
    std::array<FiltBiquad, N> f;

    Chain()
    {
        for (int i = 0; i < N; ++i) pull(i);
    }
    void set(std::initializer_list<Design> ds)
    {
        int i = 0;
        for (const Design& d : ds)
            if (i < N) setOne(i++, d);
    }
    // set() from section first on, for chains that hold several groups of filters.
    void setFrom(int first, std::initializer_list<Design> ds)
    {
        int i = first;
        for (const Design& d : ds)
            if (i < N) setOne(i++, d);
    }
    void setOne(int i, const Design& d)
    {
        design(f[(std::size_t)i], d);
        pull(i);
    }
    void setGain(float g)
        requires(GainAt > 0)
    {
        m_gain = g;
    }
    // in may equal out.
    void process(const float* in, float* out, int n)
    {
        if constexpr (N == 0) {
            if (in != out)
                for (int i = 0; i < n; ++i) out[i] = in[i];
        } else {
            Same same;
            process(in, out, n, same);
        }
    }
    void process(float* x, int n) { process(x, x, n); }
    // The chain over pre(in[0]), pre(in[1]), ...: pre (a recursion of its own, such as a
    // one-pole's run) is called once per sample in order, on the wavefront's loop, so its
    // recursion overlaps the chain's.
    template <class Pre>
    void process(const float* in, float* out, int n, Pre& pre)
    {
        if constexpr (N == 0) {
            for (int i = 0; i < n; ++i) out[i] = postOf(pre, pre(in[i]));
        } else if constexpr (N == 1) {
            for (int i = 0; i < n; ++i) out[i] = postOf(pre, tick(0, pre(in[i])));
        } else if (chainQuads) {
            if (chainWide)
                runQuadsWide(in, out, n, pre, std::make_index_sequence<(N + 3) / 4>{});
            else
                runQuads(in, out, n, pre, std::make_index_sequence<(N + 3) / 4>{});
        } else {
            for (int i = 0; i < n; ++i) out[i] = pre(in[i]);
            run(out, out, n, std::make_index_sequence<(N + 1) / 2>{});
            afterAll(pre, out, n);
        }
    }
    // As above with post (another recursion of its own) on each output, in order: on the
    // wavefront's loop it overlaps the chain's last sections, whose outputs come one a step.
    template <class Pre, class Post>
    void process(const float* in, float* out, int n, Pre& pre, Post& post)
    {
        Around<Pre, Post> h{pre, post};
        process(in, out, n, h);
        pre = h.pre;
        post = h.post;
    }
    // Two chains of this shape, each over its own n samples (in may equal out), in one pass:
    // their recursions overlap and each gives the bits its own process() would.
    static void processPair(Chain& a, Chain& b, const float* inA, float* outA, const float* inB, float* outB, int n)
    {
        Same same;
        processPair(a, b, inA, outA, inB, outB, n, same);
    }
    // As above with a pair hook h (lanes 0 and 1 of a register hold a's and b's value): h.pairIn
    // on each pair of inputs and h.pairOut on each pair of outputs, in order (either may be left
    // out); on the wavefront's loop their recursions overlap the chains'.
    template <class H>
    static void processPair(Chain& a, Chain& b, const float* inA, float* outA, const float* inB, float* outB, int n,
                            H& h)
    {
        if constexpr (N >= 2) {
            if (chainQuads) {
                if (chainWide)
                    runQuadsPairWide(a, b, inA, outA, inB, outB, n, h, std::make_index_sequence<(N + 1) / 2>{});
                else
                    runQuadsPair(a, b, inA, outA, inB, outB, n, h, std::make_index_sequence<(N + 1) / 2>{});
                return;
            }
        }
        if constexpr (kPairIn<H>) {
            pairPassIn(h, inA, outA, inB, outB, n);
            inA = outA, inB = outB;
        }
        if constexpr (N == 1) {
            spanPair(a, b, 0, inA, inB, outA, outB, n);
        } else {
            a.process(inA, outA, n);
            b.process(inB, outB, n);
        }
        pairPassOut(h, outA, outB, n);
    }
    // One sample through a one-section chain, for loops that run it beside other stages.
    float step(float x)
        requires(N == 1)
    {
        return tick(0, x);
    }
    // step()'s recursion in locals, for loops that run several stages per sample (their
    // recursions then overlap without a round trip through memory); keep() stores it back.
    struct OneRun {
        float b0, b1, b2;
        double a1, a2, s1, s2;
        float operator()(float x)
        {
            const double y = static_cast<double>(b0 * x) + s1;
            s1 = s2 + static_cast<double>(b1 * x) - a1 * y;
            s2 = static_cast<double>(b2 * x) - a2 * y;
            return static_cast<float>(y);
        }
    };
    OneRun oneRun() const
        requires(N == 1)
    {
        return {m_b0[0], m_b1[0], m_b2[0], m_a1[0], m_a2[0], m_y1[0], m_y2[0]};
    }
    void keep(const OneRun& r)
        requires(N == 1)
    {
        m_y1[0] = r.s1;
        m_y2[0] = r.s2;
    }
    // The chain as another chain's pre hook, for two chains that read one signal: each input
    // through every section in turn (tick's arithmetic) into to, the input passed on as it is;
    // its recursions then overlap the other chain's.
    struct Beside {
        OneRun r[N > 0 ? N : 1];
        float* to;
        float operator()(float x)
        {
            *to++ = through(x, std::make_index_sequence<N>{});
            return x;
        }
        // Unrolled, so that the states stay in registers.
        template <std::size_t... K>
        float through(float y, std::index_sequence<K...>)
        {
            ((y = r[K](y)), ...);
            return y;
        }
    };
    Beside beside(float* to) const
        requires(GainAt == 0)
    {
        Beside b{};
        for (int k = 0; k < N; ++k) b.r[k] = {m_b0[k], m_b1[k], m_b2[k], m_a1[k], m_a2[k], m_y1[k], m_y2[k]};
        b.to = to;
        return b;
    }
    void keep(const Beside& b)
    {
        for (int k = 0; k < N; ++k) {
            m_y1[k] = b.r[k].s1;
            m_y2[k] = b.r[k].s2;
        }
    }
    void clear()
    {
        for (int k = 0; k < kQuadLanes; ++k) m_y1[k] = m_y2[k] = 0.0;
    }
    // Sections first .. first + count - 1 go on from the states of o's sections from on (for
    // filters that two chains hold, run by whichever is in use).
    template <int M, int H>
    void takeStates(int first, const Chain<M, H>& o, int from, int count)
    {
        for (int i = 0; i < count; ++i) {
            m_y1[first + i] = o.m_y1[from + i];
            m_y2[first + i] = o.m_y2[from + i];
        }
    }

private:
    struct Same {
        float operator()(float x) const { return x; }
    };
    // Both hooks of process(in, out, n, pre, post) as one: the wave calls it as pre and
    // postOf() as post.
    template <class Pre, class Post>
    struct Around {
        Pre pre;
        Post post;
        float operator()(float x) { return pre(x); }
        float out(float y) { return post(y); }
    };
    template <class H>
    static constexpr bool kHasPost = requires(H& h) { h.out(0.f); };
    template <class H>
    __attribute__((always_inline)) static inline float postOf(H& h, float y)
    {
        if constexpr (kHasPost<H>)
            return h.out(y);
        else
            return y;
    }
    // Only the pre hook (for the groups, whose outputs but the last group's are not the chain's).
    template <class H>
    __attribute__((always_inline)) static inline auto& preOf(H& h)
    {
        if constexpr (kHasPost<H>)
            return h.pre;
        else
            return h;
    }
    template <class H>
    static constexpr bool kPairIn = requires(H& h, __m128 v) { h.pairIn(v); };
    template <class H>
    static constexpr bool kPairOut = requires(H& h, __m128 v) { h.pairOut(v); };
    // A pair hook's input and output passes on their own (the groups and the fallbacks).
    template <class H>
    static void pairPassIn(H& h, const float* inA, float* outA, const float* inB, float* outB, int n)
    {
        if constexpr (kPairIn<H>)
            for (int i = 0; i < n; ++i) {
                const __m128 v = h.pairIn(_mm_unpacklo_ps(_mm_load_ss(inA + i), _mm_load_ss(inB + i)));
                _mm_store_ss(outA + i, v);
                _mm_store_ss(outB + i, _mm_shuffle_ps(v, v, 0x55));
            }
    }
    template <class H>
    static void pairPassOut(H& h, float* outA, float* outB, int n)
    {
        if constexpr (kPairOut<H>)
            for (int i = 0; i < n; ++i) {
                const __m128 v = h.pairOut(_mm_unpacklo_ps(_mm_load_ss(outA + i), _mm_load_ss(outB + i)));
                _mm_store_ss(outA + i, v);
                _mm_store_ss(outB + i, _mm_shuffle_ps(v, v, 0x55));
            }
    }
    template <class H>
    static void afterAll(H& h, float* out, int n)
    {
        if constexpr (kHasPost<H>)
            for (int i = 0; i < n; ++i) out[i] = h.out(out[i]);
    }
    // Sections padded to an even count; the spare one (all zero) is never read.
    static constexpr int kLanes = N > 0 ? 2 * ((N + 1) / 2) : 1;
    static constexpr int kSkew = 2 * (N - 1); // steps from the first section to the last

    void pull(int i)
    {
        const FiltBiquad& b = f[(std::size_t)i];
        m_b0[i] = b.getB0();
        m_b1[i] = b.getB1();
        m_b2[i] = b.getB2();
        m_a1[i] = b.getA1();
        m_a2[i] = b.getA2();
    }
    // One section of FiltBiquad::process, term for term.
    float tick(int k, float x)
    {
        const double y = static_cast<double>(m_b0[k] * x) + m_y1[k];
        m_y1[k] = m_y2[k] + static_cast<double>(m_b1[k] * x) - m_a1[k] * y;
        m_y2[k] = static_cast<double>(m_b2[k] * x) - m_a2[k] * y;
        return static_cast<float>(y);
    }
    // Steps t0 .. t1 - 1 where some sections have no sample (the first and last kSkew steps),
    // one section at a time and only those that have one. v[k][t & 1] holds what section k made
    // at step t (read two steps later by section k + 1).
    void edgeSteps(const float* in, float* out, int n, int t0, int t1, float (*v)[2])
    {
        for (int t = t0; t < t1; ++t) {
            const int kHi = t / 2 < N - 1 ? t / 2 : N - 1;
            const int kLo = t >= n ? (t - n) / 2 + 1 : 0;
            for (int k = kHi; k >= kLo; --k) {
                const int j = t - 2 * k;
                const float x = k == 0 ? in[j] : v[k - 1][t & 1];
                const float y = tick(k, GainAt > 0 && k == GainAt ? x * m_gain : x);
                v[k][t & 1] = y;
                if (k == N - 1) out[j] = y;
            }
        }
    }
    // Section k of two chains over count samples each (x may equal y), one chain in each lane
    // of a register: each lane does tick's arithmetic.
    static void spanPair(Chain& a, Chain& b, int k, const float* xa, const float* xb, float* ya, float* yb, int count)
    {
        const __m128 b0 = _mm_setr_ps(a.m_b0[k], b.m_b0[k], 0.f, 0.f), b1 = _mm_setr_ps(a.m_b1[k], b.m_b1[k], 0.f, 0.f),
                     b2 = _mm_setr_ps(a.m_b2[k], b.m_b2[k], 0.f, 0.f);
        const __m128d a1 = _mm_setr_pd(a.m_a1[k], b.m_a1[k]), a2 = _mm_setr_pd(a.m_a2[k], b.m_a2[k]);
        __m128d s1 = _mm_setr_pd(a.m_y1[k], b.m_y1[k]), s2 = _mm_setr_pd(a.m_y2[k], b.m_y2[k]);
        for (int i = 0; i < count; ++i) {
            const __m128 x = _mm_unpacklo_ps(_mm_set_ss(xa[i]), _mm_set_ss(xb[i]));
            const __m128d o = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0, x)), s1);
            s1 = _mm_sub_pd(_mm_add_pd(s2, _mm_cvtps_pd(_mm_mul_ps(b1, x))), _mm_mul_pd(a1, o));
            s2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(b2, x)), _mm_mul_pd(a2, o));
            const __m128 y = _mm_cvtpd_ps(o);
            ya[i] = _mm_cvtss_f32(y);
            yb[i] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, 0x55));
        }
        alignas(16) double t1[2], t2[2];
        _mm_store_pd(t1, s1);
        _mm_store_pd(t2, s2);
        a.m_y1[k] = t1[0], b.m_y1[k] = t1[1];
        a.m_y2[k] = t2[0], b.m_y2[k] = t2[1];
    }
    template <std::size_t... P>
    void run(const float* in, float* out, int n, std::index_sequence<P...>)
    {
        constexpr int kPairs = (int)sizeof...(P);
        float v[kLanes][2] = {};
        int t = kSkew;
        edgeSteps(in, out, n, 0, kSkew, v);
        if (t < n) {
            __m128 b0[kPairs], b1[kPairs], b2[kPairs], older[kPairs], newer[kPairs];
            __m128d a1[kPairs], a2[kPairs], y1[kPairs], y2[kPairs];
            ((b0[P] = _mm_setr_ps(m_b0[2 * P], m_b0[2 * P + 1], 0.f, 0.f),
              b1[P] = _mm_setr_ps(m_b1[2 * P], m_b1[2 * P + 1], 0.f, 0.f),
              b2[P] = _mm_setr_ps(m_b2[2 * P], m_b2[2 * P + 1], 0.f, 0.f),
              a1[P] = _mm_setr_pd(m_a1[2 * P], m_a1[2 * P + 1]), a2[P] = _mm_setr_pd(m_a2[2 * P], m_a2[2 * P + 1]),
              y1[P] = _mm_loadu_pd(m_y1 + 2 * P), y2[P] = _mm_loadu_pd(m_y2 + 2 * P),
              older[P] = _mm_setr_ps(v[2 * P][t & 1], v[2 * P + 1][t & 1], 0.f, 0.f),
              newer[P] = _mm_setr_ps(v[2 * P][(t - 1) & 1], v[2 * P + 1][(t - 1) & 1], 0.f, 0.f)),
             ...);
            for (; t < n; ++t) {
                // Lane pair p takes (section 2p - 1, section 2p) of two steps before.
                const __m128 first = _mm_set1_ps(in[t]);
                __m128 x[kPairs];
                ((x[P] = _mm_unpacklo_ps(P == 0 ? first : _mm_shuffle_ps(older[P == 0 ? 0 : P - 1], older[P == 0 ? 0 : P - 1], 0x55),
                                         older[P])),
                 ...);
                if constexpr (GainAt > 0) {
                    // Only the gained section's lane takes the product.
                    const __m128 m = _mm_castsi128_ps(_mm_setr_epi32(GainAt % 2 ? 0 : -1, GainAt % 2 ? -1 : 0, 0, 0));
                    __m128& xg = x[GainAt / 2];
                    xg = _mm_or_ps(_mm_and_ps(m, _mm_mul_ps(xg, _mm_set1_ps(m_gain))), _mm_andnot_ps(m, xg));
                }
                (
                    [&] {
                        const __m128d d0 = _mm_cvtps_pd(_mm_mul_ps(b0[P], x[P]));
                        const __m128d d1 = _mm_cvtps_pd(_mm_mul_ps(b1[P], x[P]));
                        const __m128d d2 = _mm_cvtps_pd(_mm_mul_ps(b2[P], x[P]));
                        const __m128d y = _mm_add_pd(d0, y1[P]);
                        y1[P] = _mm_sub_pd(_mm_add_pd(y2[P], d1), _mm_mul_pd(a1[P], y));
                        y2[P] = _mm_sub_pd(d2, _mm_mul_pd(a2[P], y));
                        older[P] = newer[P];
                        newer[P] = _mm_cvtpd_ps(y);
                    }(),
                    ...);
                constexpr int top = (N - 1) / 2;
                const __m128 o = (N - 1) % 2 ? _mm_shuffle_ps(newer[top], newer[top], 0x55) : newer[top];
                out[t - kSkew] = _mm_cvtss_f32(o);
            }
            alignas(16) float so[4], sn[4];
            ((_mm_storeu_pd(m_y1 + 2 * P, y1[P]), _mm_storeu_pd(m_y2 + 2 * P, y2[P]), _mm_store_ps(so, older[P]),
              _mm_store_ps(sn, newer[P]), v[2 * P][t & 1] = so[0], v[2 * P + 1][t & 1] = so[1],
              v[2 * P][(t - 1) & 1] = sn[0], v[2 * P + 1][(t - 1) & 1] = sn[1]),
             ...);
        }
        edgeSteps(in, out, n, t, n + kSkew, v);
    }

    // With AVX four sections share one register (four float products, four double states), on
    // the steps where every section has a sample.
    __attribute__((target("avx"), always_inline)) static inline void quadOne(__m128 b0, __m128 b1, __m128 b2, __m256d a1,
                                                                            __m256d a2, __m256d& y1, __m256d& y2,
                                                                            __m128 x, __m128& older, __m128& newer)
    {
        const __m256d d0 = _mm256_cvtps_pd(_mm_mul_ps(b0, x));
        const __m256d d1 = _mm256_cvtps_pd(_mm_mul_ps(b1, x));
        const __m256d d2 = _mm256_cvtps_pd(_mm_mul_ps(b2, x));
        const __m256d y = _mm256_add_pd(d0, y1);
        const __m256d n1 = _mm256_sub_pd(_mm256_add_pd(y2, d1), _mm256_mul_pd(a1, y));
        const __m256d n2 = _mm256_sub_pd(d2, _mm256_mul_pd(a2, y));
        y1 = n1;
        y2 = n2;
        older = newer;
        newer = _mm256_cvtpd_ps(y);
    }
    // One step t of the wavefront over the registers Q (lane sections from in[t] or from
    // nothing, when In is false; the last section's value to out[t - kSkew] when Out is true).
    // Single: four sections of one chain per register; otherwise two chains interleaved, lanes
    // a 2q, b 2q, a 2q + 1, b 2q + 1. Only registers lo .. hi - 1 run (the others hold no
    // section with a sample now or on the step before).
    template <bool Single, bool In, bool Out, class Pre, std::size_t... Q>
    __attribute__((target("avx"), always_inline)) static inline void
    waveStep(int t, const float* inA, const float* inB, float* outA, float* outB, Pre& pre, __m128 gv, const __m128* b0,
             const __m128* b1, const __m128* b2, const __m256d* a1, const __m256d* a2, __m256d* y1, __m256d* y2,
             __m128* older, __m128* newer, std::index_sequence<Q...>, int lo = 0, int hi = N)
    {
        __m128 x[sizeof...(Q)];
        if constexpr (Single) {
            const __m128 first = In ? _mm_set1_ps(pre(inA[t])) : _mm_setzero_ps();
            ((x[Q] = _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(older[Q]),
                                                      _mm_castps_si128(Q == 0 ? first : older[Q == 0 ? 0 : Q - 1]), 12))),
             ...);
            // Only the gained section's lane takes the product.
            if constexpr (GainAt > 0) {
                __m128& xg = x[GainAt / 4];
                xg = _mm_blend_ps(xg, _mm_mul_ps(xg, gv), 1 << (GainAt % 4));
            }
        } else {
            __m128 first = _mm_setzero_ps();
            if constexpr (In) {
                first = _mm_unpacklo_ps(_mm_load_ss(inA + t), _mm_load_ss(inB + t));
                if constexpr (kPairIn<Pre>) first = pre.pairIn(first);
            }
            ((x[Q] = Q == 0 ? _mm_movelh_ps(first, older[0])
                            : _mm_shuffle_ps(older[Q == 0 ? 0 : Q - 1], older[Q], _MM_SHUFFLE(1, 0, 3, 2))),
             ...);
            // Both chains' lanes of the gained section take their own chain's product.
            if constexpr (GainAt > 0) {
                __m128& xg = x[GainAt / 2];
                xg = _mm_blend_ps(xg, _mm_mul_ps(xg, gv), GainAt % 2 ? 12 : 3);
            }
        }
        ((((int)Q >= lo && (int)Q < hi) ? quadOne(b0[Q], b1[Q], b2[Q], a1[Q], a2[Q], y1[Q], y2[Q], x[Q], older[Q], newer[Q])
                                         : void()),
         ...);
        if constexpr (Out) {
            if constexpr (Single) {
                constexpr int top = (N - 1) / 4, lane = (N - 1) % 4;
                alignas(16) float o[4];
                _mm_store_ps(o, newer[top]);
                outA[t - kSkew] = postOf(pre, o[lane]);
            } else {
                constexpr int top = (N - 1) / 2;
                __m128 o = (N - 1) % 2 ? _mm_movehl_ps(newer[top], newer[top]) : newer[top];
                if constexpr (kPairOut<Pre>) o = pre.pairOut(o);
                _mm_store_ss(outA + t - kSkew, o);
                _mm_store_ss(outB + t - kSkew, _mm_movehdup_ps(o));
            }
        }
    }
    // The lanes of section k (sec[q] names each lane's section) take from's states.
    template <std::size_t... Q>
    __attribute__((target("avx"), always_inline)) static inline void take(int k, const __m256d* sec, const __m256d* from1,
                                                                          const __m256d* from2, __m256d* to1,
                                                                          __m256d* to2, std::index_sequence<Q...>)
    {
        const __m256d kk = _mm256_set1_pd((double)k);
        __m256d m[sizeof...(Q)];
        ((m[Q] = _mm256_cmp_pd(sec[Q], kk, _CMP_EQ_OQ),
          to1[Q] = _mm256_or_pd(_mm256_and_pd(m[Q], from1[Q]), _mm256_andnot_pd(m[Q], to1[Q])),
          to2[Q] = _mm256_or_pd(_mm256_and_pd(m[Q], from2[Q]), _mm256_andnot_pd(m[Q], to2[Q]))),
         ...);
    }
    // take() for a k known when compiling (the unrolled edges): one immediate blend on the one
    // register that holds section k (w sections to a register).
    __attribute__((target("avx"), always_inline)) static inline __m256d blendLanes(__m256d to, __m256d from, int sel)
    {
        switch (sel) {
        case 1: return _mm256_blend_pd(to, from, 1);
        case 2: return _mm256_blend_pd(to, from, 2);
        case 3: return _mm256_blend_pd(to, from, 3);
        case 4: return _mm256_blend_pd(to, from, 4);
        case 8: return _mm256_blend_pd(to, from, 8);
        case 12: return _mm256_blend_pd(to, from, 12);
        default: return to;
        }
    }
    template <int w>
    __attribute__((target("avx"), always_inline)) static inline void takeFixed(int k, const __m256d* from1,
                                                                               const __m256d* from2, __m256d* to1,
                                                                               __m256d* to2)
    {
        const int r = k / w, sel = w == 4 ? 1 << (k % 4) : (k % 2 ? 12 : 3);
        to1[r] = blendLanes(to1[r], from1[r], sel);
        to2[r] = blendLanes(to2[r], from2[r], sel);
    }
    // Before step t: section t / 2 takes its first sample (even t, 2 <= t <= kSkew), so its
    // lanes go back to the states kept from before the block; section (t - n) / 2 made its last
    // value on step t - 1 (t >= n, t - n even), so its states are kept.
    template <std::size_t... Q>
    __attribute__((target("avx"), always_inline)) static inline void edges(int t, int n, const __m256d* sec, __m256d* s1,
                                                                           __m256d* s2, __m256d* y1, __m256d* y2,
                                                                           std::index_sequence<Q...> q)
    {
        if (!(t & 1) && t >= 2 && t <= kSkew) take(t / 2, sec, s1, s2, y1, y2, q);
        if (t >= n && !((t - n) & 1)) take((t - n) / 2, sec, y1, y2, s1, s2, q);
    }
    // The whole wavefront, n + kSkew four-lane steps. On the edges (the first and last kSkew
    // steps) a section without a sample runs on what its neighbour has, and edges() puts its
    // states right; nothing it makes then is read (its upper neighbour has no sample two steps
    // later either). s1, s2 enter with the states and leave with those to keep.
    template <bool Single, class Pre, std::size_t... Q>
    __attribute__((target("avx"), always_inline)) static inline void
    wave(const float* inA, const float* inB, float* outA, float* outB, int n, Pre& pre, __m128 gv, const __m128* b0,
         const __m128* b1, const __m128* b2, const __m256d* a1, const __m256d* a2, __m256d* s1, __m256d* s2,
         const __m256d* sec, std::index_sequence<Q...> q)
    {
        __m256d y1[sizeof...(Q)], y2[sizeof...(Q)];
        __m128 older[sizeof...(Q)], newer[sizeof...(Q)];
        ((y1[Q] = s1[Q], y2[Q] = s2[Q], older[Q] = _mm_setzero_ps(), newer[Q] = _mm_setzero_ps()), ...);
        if (n >= kSkew) {
            // The edges unrolled: each take then works on lanes known when compiling, and
            // registers whose sections have no sample yet (filling) or no longer (draining)
            // are left out. Register r first runs on step 2 w r (w sections to a register) and
            // runs one step past its last sample so that the register above reads it in turn.
            constexpr int w = Single ? 4 : 2;
            const auto upTo = [](int t) { return t / (2 * w) + 1; };
#pragma GCC unroll 16
            for (int k = 1; k < N; ++k) {
                waveStep<Single, true, false>(2 * k - 2, inA, inB, outA, outB, pre, gv, b0, b1, b2, a1, a2, y1, y2,
                                              older, newer, q, 0, upTo(2 * k - 2));
                waveStep<Single, true, false>(2 * k - 1, inA, inB, outA, outB, pre, gv, b0, b1, b2, a1, a2, y1, y2,
                                              older, newer, q, 0, upTo(2 * k - 1));
                takeFixed<w>(k, s1, s2, y1, y2);
            }
            // Two steps a turn: the state's register rotation then needs no moves.
            int t = kSkew;
            for (; t + 1 < n; t += 2) {
                waveStep<Single, true, true>(t, inA, inB, outA, outB, pre, gv, b0, b1, b2, a1, a2, y1, y2, older, newer,
                                             q);
                waveStep<Single, true, true>(t + 1, inA, inB, outA, outB, pre, gv, b0, b1, b2, a1, a2, y1, y2, older,
                                             newer, q);
            }
            if (t < n)
                waveStep<Single, true, true>(t, inA, inB, outA, outB, pre, gv, b0, b1, b2, a1, a2, y1, y2, older, newer,
                                             q);
#pragma GCC unroll 16
            for (int k = 0; k < N - 1; ++k) {
                takeFixed<w>(k, y1, y2, s1, s2);
                // Register r's top section w r + w - 1 has its last sample on step n - 1 + 2 (w r + w - 1).
                waveStep<Single, false, true>(n + 2 * k, inA, inB, outA, outB, pre, gv, b0, b1, b2, a1, a2, y1, y2,
                                              older, newer, q, k / w, N);
                waveStep<Single, false, true>(n + 2 * k + 1, inA, inB, outA, outB, pre, gv, b0, b1, b2, a1, a2, y1, y2,
                                              older, newer, q, (k + 1) / w, N);
            }
            takeFixed<w>(N - 1, y1, y2, s1, s2);
            return;
        }
        int t = 0;
        for (; t < n; ++t) {
            edges(t, n, sec, s1, s2, y1, y2, q);
            waveStep<Single, true, false>(t, inA, inB, outA, outB, pre, gv, b0, b1, b2, a1, a2, y1, y2, older, newer,
                                          q);
        }
        for (; t < kSkew; ++t) {
            edges(t, n, sec, s1, s2, y1, y2, q);
            waveStep<Single, false, false>(t, inA, inB, outA, outB, pre, gv, b0, b1, b2, a1, a2, y1, y2, older, newer,
                                           q);
        }
        for (; t < n + kSkew; ++t) {
            edges(t, n, sec, s1, s2, y1, y2, q);
            waveStep<Single, false, true>(t, inA, inB, outA, outB, pre, gv, b0, b1, b2, a1, a2, y1, y2, older, newer,
                                          q);
        }
        edges(t, n, sec, s1, s2, y1, y2, q);
    }
    // wave() over a block of exactly kShort samples on a chain whose edges are longer (kShort <
    // kSkew): every step unrolled, so the fill's and the drain's takes, which overlap here, work
    // on lanes known when compiling, and one wavefront covers the whole chain instead of groups.
    static constexpr int kShort = 16;
    template <bool Single, int T, class Pre, std::size_t... Q>
    __attribute__((target("avx"), always_inline)) static inline void
    shortStep(const float* inA, const float* inB, float* outA, float* outB, Pre& pre, __m128 gv, const __m128* b0,
              const __m128* b1, const __m128* b2, const __m256d* a1, const __m256d* a2, __m256d* s1, __m256d* s2,
              __m256d* y1, __m256d* y2, __m128* older, __m128* newer, std::index_sequence<Q...> q)
    {
        constexpr int w = Single ? 4 : 2;
        if constexpr (T % 2 == 0 && T >= 2 && T <= kSkew) takeFixed<w>(T / 2, s1, s2, y1, y2);
        if constexpr (T >= kShort && (T - kShort) % 2 == 0) takeFixed<w>((T - kShort) / 2, y1, y2, s1, s2);
        // As wave()'s unrolled edges: register r from step 2 w r on, and on until the step after
        // its top section's last sample.
        constexpr int hi = T / (2 * w) + 1, lo = T >= kShort ? (T - kShort + 1) / 2 / w : 0;
        waveStep<Single, (T < kShort), (T >= kSkew)>(T, inA, inB, outA, outB, pre, gv, b0, b1, b2, a1, a2, y1, y2,
                          older, newer, q, lo, hi);
    }
    template <bool Single, class Pre, std::size_t... Q, std::size_t... T>
    __attribute__((target("avx"), always_inline)) static inline void
    waveShort(const float* inA, const float* inB, float* outA, float* outB, Pre& pre, __m128 gv, const __m128* b0,
              const __m128* b1, const __m128* b2, const __m256d* a1, const __m256d* a2, __m256d* s1, __m256d* s2,
              std::index_sequence<Q...> q, std::index_sequence<T...>)
    {
        constexpr int w = Single ? 4 : 2;
        __m256d y1[sizeof...(Q)], y2[sizeof...(Q)];
        __m128 older[sizeof...(Q)], newer[sizeof...(Q)];
        ((y1[Q] = s1[Q], y2[Q] = s2[Q], older[Q] = _mm_setzero_ps(), newer[Q] = _mm_setzero_ps()), ...);
        (shortStep<Single, (int)T>(inA, inB, outA, outB, pre, gv, b0, b1, b2, a1, a2, s1, s2, y1, y2, older, newer, q),
         ...);
        takeFixed<w>(N - 1, y1, y2, s1, s2);
    }
    template <class Pre, std::size_t... Q>
    __attribute__((target("avx"))) void runQuads(const float* in, float* out, int n, Pre& pre,
                                                 std::index_sequence<Q...> q)
    {
        quads(in, out, n, pre, q);
    }
    template <class Pre, std::size_t... Q>
    __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq"), optimize("fp-contract=off"))) void
    runQuadsWide(const float* in, float* out, int n, Pre& pre, std::index_sequence<Q...> q)
    {
        quads(in, out, n, pre, q);
    }
    template <class Pre, std::size_t... Q>
    __attribute__((target("avx"), always_inline)) inline void quads(const float* in, float* out, int n, Pre& pre,
                                                                    std::index_sequence<Q...> q)
    {
        Pre p = pre; // in registers over the loops
        constexpr bool kShortWave = kSkew > kShort;
        if (N > 4 && n < 2 * (N - 1) && !(kShortWave && n == kShort)) {
            const int g = groupFor<4>(n);
            if (g == 4) {
                groupsOne<4, 0>(in, out, n, preOf(p));
                afterAll(p, out, n);
                pre = p;
                return;
            }
            if constexpr (N > 8) {
                if (g == 8) {
                    groupsOne<8, 0>(in, out, n, preOf(p));
                    afterAll(p, out, n);
                    pre = p;
                    return;
                }
            }
        }
        constexpr int kQuads = (int)sizeof...(Q);
        __m128 b0[kQuads], b1[kQuads], b2[kQuads];
        __m256d a1[kQuads], a2[kQuads], s1[kQuads], s2[kQuads];
        ((b0[Q] = _mm_loadu_ps(m_b0 + 4 * Q), b1[Q] = _mm_loadu_ps(m_b1 + 4 * Q), b2[Q] = _mm_loadu_ps(m_b2 + 4 * Q),
          a1[Q] = _mm256_loadu_pd(m_a1 + 4 * Q), a2[Q] = _mm256_loadu_pd(m_a2 + 4 * Q),
          s1[Q] = _mm256_loadu_pd(m_y1 + 4 * Q), s2[Q] = _mm256_loadu_pd(m_y2 + 4 * Q)),
         ...);
        const __m128 gv = _mm_set1_ps(m_gain);
        if constexpr (kShortWave) {
            if (n == kShort) {
                waveShort<true>(in, nullptr, out, nullptr, p, gv, b0, b1, b2, a1, a2, s1, s2, q,
                                std::make_index_sequence<kShort + kSkew>{});
                ((_mm256_storeu_pd(m_y1 + 4 * Q, s1[Q]), _mm256_storeu_pd(m_y2 + 4 * Q, s2[Q])), ...);
                pre = p;
                return;
            }
        }
        const __m256d sec[kQuads] = {_mm256_setr_pd(4.0 * Q, 4.0 * Q + 1.0, 4.0 * Q + 2.0, 4.0 * Q + 3.0)...};
        wave<true>(in, nullptr, out, nullptr, n, p, gv, b0, b1, b2, a1, a2, s1, s2, sec, q);
        ((_mm256_storeu_pd(m_y1 + 4 * Q, s1[Q]), _mm256_storeu_pd(m_y2 + 4 * Q, s2[Q])), ...);
        pre = p;
    }

    // Two values of each chain as lanes p[0], q[0], p[1], q[1].
    __attribute__((target("avx"), always_inline)) static inline __m128 pairLanes(const float* p, const float* q)
    {
        const __m128 z = _mm_setzero_ps();
        return _mm_unpacklo_ps(_mm_loadl_pi(z, reinterpret_cast<const __m64*>(p)),
                               _mm_loadl_pi(z, reinterpret_cast<const __m64*>(q)));
    }
    __attribute__((target("avx"), always_inline)) static inline __m256d pairLanes(const double* p, const double* q)
    {
        const __m128d u = _mm_loadu_pd(p), v = _mm_loadu_pd(q);
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_unpacklo_pd(u, v)), _mm_unpackhi_pd(u, v), 1);
    }
    // Two chains on one wavefront, interleaved: register q holds sections 2q and 2q + 1 of both
    // (lanes a 2q, b 2q, a 2q + 1, b 2q + 1), so two chains of N sections fill (N + 1) / 2
    // registers. Short blocks and long chains run in groups (groupFor).
    template <class H, std::size_t... Q>
    __attribute__((target("avx"))) static void runQuadsPair(Chain& a, Chain& b, const float* inA, float* outA,
                                                            const float* inB, float* outB, int n, H& h,
                                                            std::index_sequence<Q...> q)
    {
        quadsPair<false>(a, b, inA, outA, inB, outB, n, h, q);
    }
    template <class H, std::size_t... Q>
    __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq"), optimize("fp-contract=off"))) static void
    runQuadsPairWide(Chain& a, Chain& b, const float* inA, float* outA, const float* inB, float* outB, int n, H& h,
                     std::index_sequence<Q...> q)
    {
        quadsPair<true>(a, b, inA, outA, inB, outB, n, h, q);
    }
    // Wide: the AVX-512 form, whose 32 registers hold the states of five pair registers, so a
    // pair of nine or ten sections runs a block of kShort as one wavefront instead of groups.
    template <bool Wide, class H, std::size_t... Q>
    __attribute__((target("avx"), always_inline)) static inline void quadsPair(Chain& a, Chain& b, const float* inA,
                                                                               float* outA, const float* inB,
                                                                               float* outB, int n, H& h,
                                                                               std::index_sequence<Q...> q)
    {
        constexpr bool kWideShort = Wide && N > 8 && N <= 10;
        const bool shortWave = kWideShort && n == kShort;
        if (!shortWave && (N > 8 || (N > 2 && n < 2 * (N - 1)))) {
            const int g = groupFor<2>(n);
            // The hook's passes on their own around the groups.
            if constexpr (kPairIn<H>) {
                pairPassIn(h, inA, outA, inB, outB, n);
                inA = outA, inB = outB;
            }
            if (g == 2) {
                groupsPair<2, 0>(a, b, inA, outA, inB, outB, n);
            } else if constexpr (N > 4) {
                if (g == 4) {
                    groupsPair<4, 0>(a, b, inA, outA, inB, outB, n);
                } else if constexpr (N > 6) {
                    groupsPair<6, 0>(a, b, inA, outA, inB, outB, n);
                }
            }
            pairPassOut(h, outA, outB, n);
            return;
        }
        constexpr int kQuads = (int)sizeof...(Q);
        __m128 b0[kQuads], b1[kQuads], b2[kQuads];
        __m256d a1[kQuads], a2[kQuads], s1[kQuads], s2[kQuads];
        ((b0[Q] = pairLanes(a.m_b0 + 2 * Q, b.m_b0 + 2 * Q), b1[Q] = pairLanes(a.m_b1 + 2 * Q, b.m_b1 + 2 * Q),
          b2[Q] = pairLanes(a.m_b2 + 2 * Q, b.m_b2 + 2 * Q), a1[Q] = pairLanes(a.m_a1 + 2 * Q, b.m_a1 + 2 * Q),
          a2[Q] = pairLanes(a.m_a2 + 2 * Q, b.m_a2 + 2 * Q), s1[Q] = pairLanes(a.m_y1 + 2 * Q, b.m_y1 + 2 * Q),
          s2[Q] = pairLanes(a.m_y2 + 2 * Q, b.m_y2 + 2 * Q)),
         ...);
        const __m256d sec[kQuads] = {_mm256_setr_pd(2.0 * Q, 2.0 * Q, 2.0 * Q + 1.0, 2.0 * Q + 1.0)...};
        H p = h; // in registers over the loops
        const __m128 gv = _mm_setr_ps(a.m_gain, b.m_gain, a.m_gain, b.m_gain);
        if constexpr (kWideShort && kSkew > kShort) {
            if (shortWave)
                waveShort<false>(inA, inB, outA, outB, p, gv, b0, b1, b2, a1, a2, s1, s2, q,
                                 std::make_index_sequence<kShort + kSkew>{});
            else
                wave<false>(inA, inB, outA, outB, n, p, gv, b0, b1, b2, a1, a2, s1, s2, sec, q);
        } else {
            wave<false>(inA, inB, outA, outB, n, p, gv, b0, b1, b2, a1, a2, s1, s2, sec, q);
        }
        h = p;
        alignas(32) double t1[4], t2[4];
        ((_mm256_store_pd(t1, s1[Q]), _mm256_store_pd(t2, s2[Q]), a.m_y1[2 * Q] = t1[0], b.m_y1[2 * Q] = t1[1],
          a.m_y1[2 * Q + 1] = t1[2], b.m_y1[2 * Q + 1] = t1[3], a.m_y2[2 * Q] = t2[0], b.m_y2[2 * Q] = t2[1],
          a.m_y2[2 * Q + 1] = t2[2], b.m_y2[2 * Q + 1] = t2[3]),
         ...);
    }

    // The sections of a block too short for one wavefront's unrolled edges (n < 2 (N - 1)) run
    // in groups, each a wavefront of its own: the widest group (a multiple of the W sections a
    // register holds) whose edges unroll on n samples, else W. Two chains keep to six sections a
    // group (three registers; more spill their states).
    template <int W>
    static int groupFor(int n)
    {
        constexpr int top = W == 2 && N > 8 ? 6 : N;
        const int fit = n / 2 + 1, g = fit / W * W;
        return fit >= top ? top : g < W ? W : g;
    }
    // Sections K0 .. K0 + G - 1 of two chains as a wavefront of their own, Chain<G>'s, with
    // runQuadsPair's lanes (a section past the last is the zero padding).
    template <int G, int K0, std::size_t... Q>
    __attribute__((target("avx"))) static void groupPair(Chain& a, Chain& b, const float* inA, float* outA,
                                                         const float* inB, float* outB, int n,
                                                         std::index_sequence<Q...> q)
    {
        constexpr int kQuads = (int)sizeof...(Q);
        __m128 b0[kQuads], b1[kQuads], b2[kQuads];
        __m256d a1[kQuads], a2[kQuads], s1[kQuads], s2[kQuads];
        ((b0[Q] = pairLanes(a.m_b0 + K0 + 2 * Q, b.m_b0 + K0 + 2 * Q),
          b1[Q] = pairLanes(a.m_b1 + K0 + 2 * Q, b.m_b1 + K0 + 2 * Q),
          b2[Q] = pairLanes(a.m_b2 + K0 + 2 * Q, b.m_b2 + K0 + 2 * Q),
          a1[Q] = pairLanes(a.m_a1 + K0 + 2 * Q, b.m_a1 + K0 + 2 * Q),
          a2[Q] = pairLanes(a.m_a2 + K0 + 2 * Q, b.m_a2 + K0 + 2 * Q),
          s1[Q] = pairLanes(a.m_y1 + K0 + 2 * Q, b.m_y1 + K0 + 2 * Q),
          s2[Q] = pairLanes(a.m_y2 + K0 + 2 * Q, b.m_y2 + K0 + 2 * Q)),
         ...);
        const __m256d sec[kQuads] = {_mm256_setr_pd(2.0 * Q, 2.0 * Q, 2.0 * Q + 1.0, 2.0 * Q + 1.0)...};
        Same same;
        // The gain inside this group goes on its lanes; one on its first section groupsPair
        // puts on the group's input.
        constexpr int kGainAt = GainAt > K0 && GainAt < K0 + G ? GainAt - K0 : 0;
        const __m128 gv = _mm_setr_ps(a.m_gain, b.m_gain, a.m_gain, b.m_gain);
        Chain<G, kGainAt>::template wave<false>(inA, inB, outA, outB, n, same, gv, b0, b1, b2, a1, a2, s1, s2, sec, q);
        alignas(32) double t1[4], t2[4];
        ((_mm256_store_pd(t1, s1[Q]), _mm256_store_pd(t2, s2[Q]), a.m_y1[K0 + 2 * Q] = t1[0],
          b.m_y1[K0 + 2 * Q] = t1[1], a.m_y1[K0 + 2 * Q + 1] = t1[2], b.m_y1[K0 + 2 * Q + 1] = t1[3],
          a.m_y2[K0 + 2 * Q] = t2[0], b.m_y2[K0 + 2 * Q] = t2[1], a.m_y2[K0 + 2 * Q + 1] = t2[2],
          b.m_y2[K0 + 2 * Q + 1] = t2[3]),
         ...);
    }
    // The groups of G from section K0 on, each in place on what the one before made.
    template <int G, int K0>
    static void groupsPair(Chain& a, Chain& b, const float* inA, float* outA, const float* inB, float* outB, int n)
    {
        constexpr int g = G < N - K0 ? G : N - K0;
        groupPair<g, K0>(a, b, inA, outA, inB, outB, n, std::make_index_sequence<(g + 1) / 2>{});
        if constexpr (K0 + G < N) {
            if constexpr (GainAt == K0 + G) {
                for (int i = 0; i < n; ++i) outA[i] *= a.m_gain;
                for (int i = 0; i < n; ++i) outB[i] *= b.m_gain;
            }
            groupsPair<G, K0 + G>(a, b, outA, outA, outB, outB, n);
        }
    }
    // runQuads' form for sections K0 .. K0 + G - 1 (K0 a multiple of four).
    template <int G, int K0, class Pre, std::size_t... Q>
    __attribute__((target("avx"))) void groupOne(const float* in, float* out, int n, Pre& pre,
                                                 std::index_sequence<Q...> q)
    {
        // The gain inside this group goes on its lane; one on the group's first section is the
        // group's pre hook (groupsOne).
        constexpr int kGainAt = GainAt > K0 && GainAt < K0 + G ? GainAt - K0 : 0;
        const __m128 gv = _mm_set1_ps(m_gain);
        constexpr int kQuads = (int)sizeof...(Q);
        __m128 b0[kQuads], b1[kQuads], b2[kQuads];
        __m256d a1[kQuads], a2[kQuads], s1[kQuads], s2[kQuads];
        ((b0[Q] = _mm_loadu_ps(m_b0 + K0 + 4 * Q), b1[Q] = _mm_loadu_ps(m_b1 + K0 + 4 * Q),
          b2[Q] = _mm_loadu_ps(m_b2 + K0 + 4 * Q), a1[Q] = _mm256_loadu_pd(m_a1 + K0 + 4 * Q),
          a2[Q] = _mm256_loadu_pd(m_a2 + K0 + 4 * Q), s1[Q] = _mm256_loadu_pd(m_y1 + K0 + 4 * Q),
          s2[Q] = _mm256_loadu_pd(m_y2 + K0 + 4 * Q)),
         ...);
        const __m256d sec[kQuads] = {_mm256_setr_pd(4.0 * Q, 4.0 * Q + 1.0, 4.0 * Q + 2.0, 4.0 * Q + 3.0)...};
        Pre p = pre; // in registers over the loops
        Chain<G, kGainAt>::template wave<true>(in, nullptr, out, nullptr, n, p, gv, b0, b1, b2, a1, a2, s1, s2, sec, q);
        ((_mm256_storeu_pd(m_y1 + K0 + 4 * Q, s1[Q]), _mm256_storeu_pd(m_y2 + K0 + 4 * Q, s2[Q])), ...);
        pre = p;
    }
    template <int G, int K0, class Pre>
    void groupsOne(const float* in, float* out, int n, Pre& pre)
    {
        constexpr int g = G < N - K0 ? G : N - K0;
        groupOne<g, K0>(in, out, n, pre, std::make_index_sequence<(g + 3) / 4>{});
        if constexpr (K0 + G < N) {
            if constexpr (GainAt == K0 + G) {
                GainBy g{m_gain};
                groupsOne<G, K0 + G>(out, out, n, g);
            } else {
                Same same;
                groupsOne<G, K0 + G>(out, out, n, same);
            }
        }
    }

    static constexpr int kQuadLanes = 4 * ((N + 3) / 4);
    float m_b0[kQuadLanes] = {}, m_b1[kQuadLanes] = {}, m_b2[kQuadLanes] = {};
    double m_a1[kQuadLanes] = {}, m_a2[kQuadLanes] = {};
    double m_y1[kQuadLanes] = {}, m_y2[kQuadLanes] = {};
    float m_gain = 1.f;
};

// The three knee forms share one clipper K(v): thresholds T+ and T-, knees A/C/B on each side.
// Records are given as the model tables list them: T+, T-, A+, C+, B+, A-, C-, B-.
inline RationalClipper knee(float tHi, float tLo, float aHi, float cHi, float bHi, float aLo, float cLo, float bLo)
{
    return RationalClipper::general(tHi, aHi, bHi, cHi, tLo, aLo, bLo, cLo);
}

// The envelope coefficient of both envelope forms: 1 ms at the raised rate.
inline float envCoef(float rate) { return (float)(1.0 - std::exp(-1.0 / (0.001 * kFactor * (double)rate))); }

// Eight float lanes for the curves where the machine has AVX (chainQuads): each lane does the
// four-lane forms' operations, so the bits are those of the narrower forms.
namespace wide {
typedef float V8 __attribute__((vector_size(32)));
__attribute__((target("avx"), always_inline)) inline V8 splat(float c) { return V8{c, c, c, c, c, c, c, c}; }
__attribute__((target("avx"), always_inline)) inline V8 load(const float* p)
{
    V8 x;
    std::memcpy(&x, p, sizeof x);
    return x;
}
__attribute__((target("avx"), always_inline)) inline void store(float* p, V8 x) { std::memcpy(p, &x, sizeof x); }
// RationalClipper's four-lane form.
__attribute__((target("avx"), always_inline)) inline V8 knee(const RationalClipper& K, V8 v)
{
    const auto hi = v > splat(K.kHi);
    const auto lo = v < splat(K.kLo);
    const V8 k = hi ? splat(K.kHi) : splat(K.kLo);
    const V8 d = v - k;
    const V8 a = hi ? splat(K.aHi) : splat(K.aLo);
    const V8 den = hi ? splat(K.bHi) * d + K.cHi : K.cLo - splat(K.bLo) * d;
    const V8 y = k + a * d / den;
    return (hi | lo) ? y : v;
}
} // namespace wide

// Envelope-shifted clipper: u = gi x + k env(|gi x|), y = go K(u). A fixed offset is added to u
// in the models that have one.
struct ShiftedClipper {
    float gi = 1.f, go = 1.f;
    RationalClipper K;
    float a = 1.f, k = 0.f, offset = 0.f;
    float e = 0.f;

    void process(float* x, int n)
    {
        ShiftedClipper* const c[1] = {this};
        float* const y[1] = {x};
        run<1>(c, y, n);
    }
    // Two clippers, each in place on its own n samples: their envelopes on one loop.
    static void processPair(ShiftedClipper& a, ShiftedClipper& b, float* xa, float* xb, int n)
    {
        ShiftedClipper* const c[2] = {&a, &b};
        float* const y[2] = {xa, xb};
        run<2>(c, y, n);
    }
    void clear() { e = 0.f; }

private:
    // go K(u) in place eight at a time with AVX; returns how many values it took.
    __attribute__((target("avx"), noinline)) int wideCurve(float* y, int n) const { return curveBody(y, n); }
    __attribute__((target("avx"), always_inline)) inline int curveBody(float* y, int n) const
    {
        const wide::V8 go8 = wide::splat(go);
        int i = 0;
        for (; i + 8 <= n; i += 8) wide::store(y + i, go8 * wide::knee(K, wide::load(y + i)));
        return i;
    }
    // run<2>'s envelope loop with AVX over whole fours of samples (returns how many): the two
    // channels' recursions in lanes 0 and 1 of one register, the products and sums around them
    // four samples of a channel at a time, each value by the scalar loop's operations.
    __attribute__((target("avx"), noinline)) static int envelopePair(float* xa, float* xb, int n, float* env,
                                                                     const float* gi, const float* a, const float* k,
                                                                     const float* offset)
    {
        return envelopeBody(xa, xb, n, env, gi, a, k, offset);
    }
    // run<2> of a block of whole eights on one call: both envelopes, then both curves.
    __attribute__((target("avx"), noinline)) static void wholePair(ShiftedClipper& p, ShiftedClipper& q, float* xa,
                                                                   float* xb, int n)
    {
        float env[2] = {p.e, q.e};
        const float gi[2] = {p.gi, q.gi}, a[2] = {p.a, q.a}, k[2] = {p.k, q.k}, offset[2] = {p.offset, q.offset};
        envelopeBody(xa, xb, n, env, gi, a, k, offset);
        p.e = env[0];
        q.e = env[1];
        p.curveBody(xa, n);
        q.curveBody(xb, n);
    }
    __attribute__((target("avx"), always_inline)) static inline int envelopeBody(float* xa, float* xb, int n,
                                                                                 float* env, const float* gi,
                                                                                 const float* a, const float* k,
                                                                                 const float* offset)
    {
        const __m128 gA = _mm_set1_ps(gi[0]), gB = _mm_set1_ps(gi[1]), kA = _mm_set1_ps(k[0]), kB = _mm_set1_ps(k[1]);
        const __m128 oA = _mm_set1_ps(offset[0]), oB = _mm_set1_ps(offset[1]), sign = _mm_set1_ps(-0.f);
        const __m128 ca = _mm_setr_ps(a[0], a[1], 0.f, 0.f);
        __m128 e = _mm_setr_ps(env[0], env[1], 0.f, 0.f);
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            const __m128 vA = _mm_mul_ps(gA, _mm_loadu_ps(xa + i)), vB = _mm_mul_ps(gB, _mm_loadu_ps(xb + i));
            const __m128 uA = _mm_andnot_ps(sign, vA), uB = _mm_andnot_ps(sign, vB);
            const __m128 lo = _mm_unpacklo_ps(uA, uB), hi = _mm_unpackhi_ps(uA, uB);
            const __m128 u[4] = {lo, _mm_movehl_ps(lo, lo), hi, _mm_movehl_ps(hi, hi)};
            __m128 o[4];
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) {
                e = _mm_add_ps(e, _mm_mul_ps(ca, _mm_sub_ps(u[j], e)));
                o[j] = e;
            }
            const __m128 p = _mm_movelh_ps(o[0], o[1]), q = _mm_movelh_ps(o[2], o[3]);
            const __m128 eA = _mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 eB = _mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1));
            _mm_storeu_ps(xa + i, _mm_add_ps(_mm_add_ps(vA, _mm_mul_ps(kA, eA)), oA));
            _mm_storeu_ps(xb + i, _mm_add_ps(_mm_add_ps(vB, _mm_mul_ps(kB, eB)), oB));
        }
        env[0] = _mm_cvtss_f32(e);
        env[1] = _mm_cvtss_f32(_mm_shuffle_ps(e, e, 1));
        return i;
    }
    // The envelope leaves each curve argument in place, then the curve runs four values at a
    // time: the same operations per value as one pass.
    template <int C>
    static void run(ShiftedClipper* const* c, float* const* x, int n)
    {
        if constexpr (C == 2)
            if (chainQuads && n % 8 == 0) {
                wholePair(*c[0], *c[1], x[0], x[1], n);
                return;
            }
        float env[C], gi[C], a[C], k[C], offset[C];
        for (int j = 0; j < C; ++j) {
            env[j] = c[j]->e, gi[j] = c[j]->gi, a[j] = c[j]->a, k[j] = c[j]->k, offset[j] = c[j]->offset;
        }
        float* const xa = x[0];
        float* const xb = x[C - 1];
        int i = 0;
        if constexpr (C == 2)
            if (chainQuads) i = envelopePair(xa, xb, n, env, gi, a, k, offset);
        for (; i < n; ++i) {
            const float v = gi[0] * xa[i];
            env[0] = env[0] + a[0] * (std::fabs(v) - env[0]);
            xa[i] = v + k[0] * env[0] + offset[0];
            if constexpr (C == 2) {
                const float w = gi[1] * xb[i];
                env[1] = env[1] + a[1] * (std::fabs(w) - env[1]);
                xb[i] = w + k[1] * env[1] + offset[1];
            }
        }
        for (int j = 0; j < C; ++j) {
            ShiftedClipper& s = *c[j];
            s.e = env[j];
            float* y = x[j];
            const lanes::V4 go4 = lanes::splat<lanes::V4>(s.go);
            int i = chainQuads ? s.wideCurve(y, n) : 0;
            for (; i + 4 <= n; i += 4) lanes::store(y + i, go4 * s.K(lanes::load(y + i)));
            for (; i < n; ++i) y[i] = s.go * s.K(y[i]);
        }
    }
};

// Asymmetric clipper: separate gains for the two halves around K(v); no envelope.
struct AsymClipper {
    float gi = 1.f, go = 1.f, gPos = 1.f, gNeg = 1.f;
    RationalClipper K;

    void process(float* x, int n)
    {
        int i = 0;
        if (chainQuads && n >= 8) i = processWide(x, n);
        // Four at a time: the same operations per value (the gain products are the same floats).
        const lanes::V4 gp = lanes::splat<lanes::V4>(go * gPos), gn = lanes::splat<lanes::V4>(go * gNeg);
        const lanes::V4 g4 = lanes::splat<lanes::V4>(gi), zero = lanes::splat<lanes::V4>(0.f);
        for (; i + 4 <= n; i += 4) {
            const lanes::V4 v = g4 * lanes::load(x + i);
            lanes::store(x + i, (v >= zero ? gp : gn) * K(v));
        }
        for (; i < n; ++i) x[i] = one(x[i]);
    }
    float one(float x) const
    {
        const float v = gi * x;
        return (v >= 0.f ? go * gPos : go * gNeg) * K(v);
    }
    void clear() {}
    // process() of eight values in place, for AVX loops that run it beside other stages.
    __attribute__((target("avx"), always_inline)) inline void wide8(float* x) const
    {
        const wide::V8 gp = wide::splat(go * gPos), gn = wide::splat(go * gNeg), g8 = wide::splat(gi);
        const wide::V8 v = g8 * wide::load(x);
        wide::store(x, (v >= wide::splat(0.f) ? gp : gn) * wide::knee(K, v));
    }

private:
    // Eight at a time with AVX; returns how many values it took (a multiple of eight).
    __attribute__((target("avx"), noinline)) int processWide(float* x, int n) const
    {
        const wide::V8 gp = wide::splat(go * gPos), gn = wide::splat(go * gNeg), g8 = wide::splat(gi);
        const wide::V8 zero = wide::splat(0.f);
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            const wide::V8 v = g8 * wide::load(x + i);
            wide::store(x + i, (v >= zero ? gp : gn) * wide::knee(K, v));
        }
        return i;
    }
};

// Push-pull pair: both halves share the envelope-driven offset b = k min(L, env), y = go (K(b + v)
// - K(b - v)). A 10 Hz high-pass (at the raised rate) follows inside the oversampled section.
struct PushPullClipper {
    float gi = 1.f, go = 1.f;
    RationalClipper K;
    float a = 1.f, k = 0.f, L = 1.f;
    float e = 0.f;
    FiltOnePole hp;

    // Designed at the base rate with half the corner: 10 Hz at the raised rate.
    void setRate() { hp.setHPF(10.f / (float)kFactor); }
    void process(float* x, int n)
    {
        PushPullClipper* const c[1] = {this};
        float* const y[1] = {x};
        run<1>(c, y, n);
    }
    // Two clippers, each in place on its own n samples, in one loop: their recursions overlap
    // and each is left as its own process() would leave it.
    static void processPair(PushPullClipper& a, PushPullClipper& b, float* xa, float* xb, int n)
    {
        PushPullClipper* const c[2] = {&a, &b};
        float* const y[2] = {xa, xb};
        run<2>(c, y, n);
    }

private:
    // go (K(b + v) - K(b - v)) of eight values with AVX, the four-lane form's operations.
    __attribute__((target("avx"), always_inline)) static inline void curves8(const RationalClipper& K, float go,
                                                                             const float* v, const float* b, float* y)
    {
        const wide::V8 vv = wide::load(v), bb = wide::load(b);
        wide::store(y, wide::splat(go) * (wide::knee(K, bb + vv) - wide::knee(K, bb - vv)));
    }
    __attribute__((target("avx"), noinline)) static void wideCurves(const RationalClipper& K, float go, const float* v,
                                                                    const float* b, float* y)
    {
        curves8(K, go, v, b, y);
    }
    // One channel's envelope and high-pass, the scalar form's operations: products, magnitudes
    // and offsets four samples at a time, the recursions sample by sample; with the curves of
    // the group between them on the same call.
    struct OneLane {
        float gi, a, k, L, env, c, hx, hy;

        template <class Lane>
        explicit OneLane(const Lane& p) : gi(p.gi), a(p.a), k(p.k), L(p.L), env(p.env), c(p.h.c), hx(p.h.x), hy(p.h.y)
        {
        }
        template <class Lane>
        void keep(Lane& p) const
        {
            p.env = env, p.h.x = hx, p.h.y = hy;
        }
        // The envelope over x into v (the curve arguments) and b (the offsets), len samples.
        // Four samples of the envelope: x into v and b.
        struct EnvRun {
            __m128 g, kk, sign, ca, cl, e;
            __attribute__((target("avx"), always_inline)) inline void four(const float* x, float* v, float* b)
            {
                const __m128 V = _mm_mul_ps(g, _mm_loadu_ps(x));
                _mm_storeu_ps(v, V);
                const __m128 U = _mm_andnot_ps(sign, V);
                const __m128 u[4] = {U, _mm_movehdup_ps(U), _mm_movehl_ps(U, U), _mm_shuffle_ps(U, U, 3)};
                __m128 o[4];
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j) {
                    e = _mm_min_ss(_mm_add_ss(e, _mm_mul_ss(ca, _mm_sub_ss(u[j], e))), cl);
                    o[j] = e;
                }
                const __m128 E = _mm_movelh_ps(_mm_unpacklo_ps(o[0], o[1]), _mm_unpacklo_ps(o[2], o[3]));
                _mm_storeu_ps(b, _mm_mul_ps(kk, E));
            }
        };
        // Four samples of the high-pass, in place on q.
        struct HpRun {
            __m128 cc, px, py;
            __attribute__((target("avx"), always_inline)) inline void four(float* q)
            {
                const __m128 Q = _mm_loadu_ps(q);
                const __m128 u[4] = {Q, _mm_movehdup_ps(Q), _mm_movehl_ps(Q, Q), _mm_shuffle_ps(Q, Q, 3)};
                __m128 o[4];
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j) {
                    py = _mm_mul_ss(cc, _mm_sub_ss(_mm_add_ss(py, u[j]), px));
                    px = u[j];
                    o[j] = py;
                }
                _mm_storeu_ps(q, _mm_movelh_ps(_mm_unpacklo_ps(o[0], o[1]), _mm_unpacklo_ps(o[2], o[3])));
            }
        };
        __attribute__((target("avx"), always_inline)) inline EnvRun envRun() const
        {
            return {_mm_set1_ps(gi), _mm_set1_ps(k), _mm_set1_ps(-0.f), _mm_set_ss(a), _mm_set_ss(L), _mm_set_ss(env)};
        }
        __attribute__((target("avx"), always_inline)) inline HpRun hpRun() const
        {
            return {_mm_set_ss(c), _mm_set_ss(hx), _mm_set_ss(hy)};
        }
        // The envelope over x into v (the curve arguments) and b (the offsets), len samples.
        __attribute__((target("avx"), always_inline)) inline void envelope(const float* x, float* v, float* b, int len)
        {
            EnvRun en = envRun();
            for (int i = 0; i < len; i += 4) en.four(x + i, v + i, b + i);
            env = _mm_cvtss_f32(en.e);
        }
        // The high-pass in place on q, len samples.
        __attribute__((target("avx"), always_inline)) inline void highPass(float* q, int len)
        {
            HpRun h = hpRun();
            for (int i = 0; i < len; i += 4) h.four(q + i);
            hx = _mm_cvtss_f32(h.px), hy = _mm_cvtss_f32(h.py);
        }
        // One step over groups of eight: the curves of cv, cb into cy, the envelope of x into v
        // and b, the high-pass on q.
        __attribute__((target("avx"), noinline)) void step(const RationalClipper& K, float go, const float* cv,
                                                           const float* cb, float* cy, const float* x, float* v,
                                                           float* b, float* q)
        {
            curves8(K, go, cv, cb, cy);
            envelope(x, v, b, 8);
            highPass(q, 8);
        }
        __attribute__((target("avx"), noinline)) void envelopeOnly(const float* x, float* v, float* b, int len)
        {
            envelope(x, v, b, len);
        }
        __attribute__((target("avx"), noinline)) void highPassOnly(float* q, int len) { highPass(q, len); }
        // A whole piece of groups >= 2 groups of eight in place on y on one call (short blocks
        // pay no call per group): envelopeOnly of the first two, the curves of the first, step
        // for each later group, the curves of the last and highPassOnly of the last two, in
        // that order.
        __attribute__((target("avx"), noinline)) void piece(const RationalClipper& K, float go, float* y, float* v,
                                                            float* b, int groups)
        {
            constexpr int G = 8;
            // As TwoLanes::piece: the recursions in registers, the curves between their runs.
            EnvRun en = envRun();
            HpRun h = hpRun();
            for (int i = 0; i < 2 * G; i += 4) en.four(y + i, v + i, b + i);
            curves8(K, go, v, b, y);
            for (int s = 2; s < groups; ++s) {
                const int c = (s - 1) * G, e = s * G, q = (s - 2) * G;
                en.four(y + e, v + e, b + e);
                curves8(K, go, v + c, b + c, y + c);
                h.four(y + q);
                en.four(y + e + 4, v + e + 4, b + e + 4);
                h.four(y + q + 4);
            }
            const int last = (groups - 1) * G;
            curves8(K, go, v + last, b + last, y + last);
            for (int i = 0; i < 2 * G; i += 4) h.four(y + (groups - 2) * G + i);
            env = _mm_cvtss_f32(en.e);
            hx = _mm_cvtss_f32(h.px), hy = _mm_cvtss_f32(h.py);
        }
    };
    // Both channels' envelopes and high-passes in the two lanes of a register (each lane the
    // scalar form's operations), over whole groups of eight.
    struct TwoLanes {
        alignas(16) float gi[4], a[4], k[4], L[4], env[4], c[4], hx[4], hy[4];

        template <class Lane>
        TwoLanes(const Lane& p, const Lane& q)
            : gi{p.gi, q.gi}, a{p.a, q.a}, k{p.k, q.k}, L{p.L, q.L}, env{p.env, q.env}, c{p.h.c, q.h.c},
              hx{p.h.x, q.h.x}, hy{p.h.y, q.h.y}
        {
        }
        template <class Lane>
        void keep(Lane& p, Lane& q) const
        {
            p.env = env[0], q.env = env[1];
            p.h.x = hx[0], q.h.x = hx[1];
            p.h.y = hy[0], q.h.y = hy[1];
        }
        // Four samples of each channel's envelope: xa, xb into va, vb (the curve arguments) and
        // ba, bb (the offsets). The products and offsets go four at a time; the recursion takes
        // the two channels' values of one sample in lanes 0 and 1.
        struct EnvLanes {
            __m128 gA, gB, kA, kB, ca, cl, sign, e;
            __attribute__((target("avx"), always_inline)) inline __m128 next(__m128 u)
            {
                e = _mm_min_ps(_mm_add_ps(e, _mm_mul_ps(ca, _mm_sub_ps(u, e))), cl);
                return e;
            }
            __attribute__((target("avx"), always_inline)) inline void four(const float* xa, const float* xb, float* va,
                                                                           float* vb, float* ba, float* bb)
            {
                const __m128 vA = _mm_mul_ps(gA, _mm_loadu_ps(xa)), vB = _mm_mul_ps(gB, _mm_loadu_ps(xb));
                _mm_storeu_ps(va, vA);
                _mm_storeu_ps(vb, vB);
                const __m128 uA = _mm_andnot_ps(sign, vA), uB = _mm_andnot_ps(sign, vB);
                const __m128 lo = _mm_unpacklo_ps(uA, uB), hi = _mm_unpackhi_ps(uA, uB);
                const __m128 e0 = next(lo), e1 = next(_mm_movehl_ps(lo, lo)), e2 = next(hi),
                             e3 = next(_mm_movehl_ps(hi, hi));
                const __m128 p = _mm_movelh_ps(e0, e1), q = _mm_movelh_ps(e2, e3);
                _mm_storeu_ps(ba, _mm_mul_ps(kA, _mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0))));
                _mm_storeu_ps(bb, _mm_mul_ps(kB, _mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1))));
            }
        };
        // Four samples of each channel's high-pass, in place on qa, qb.
        struct HpLanes {
            __m128 cc, px, py;
            __attribute__((target("avx"), always_inline)) inline __m128 next(__m128 xn)
            {
                py = _mm_mul_ps(cc, _mm_sub_ps(_mm_add_ps(py, xn), px));
                px = xn;
                return py;
            }
            __attribute__((target("avx"), always_inline)) inline void four(float* qa, float* qb)
            {
                const __m128 A = _mm_loadu_ps(qa), B = _mm_loadu_ps(qb);
                const __m128 lo = _mm_unpacklo_ps(A, B), hi = _mm_unpackhi_ps(A, B);
                const __m128 y0 = next(lo), y1 = next(_mm_movehl_ps(lo, lo)), y2 = next(hi),
                             y3 = next(_mm_movehl_ps(hi, hi));
                const __m128 p = _mm_movelh_ps(y0, y1), q = _mm_movelh_ps(y2, y3);
                _mm_storeu_ps(qa, _mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0)));
                _mm_storeu_ps(qb, _mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1)));
            }
        };
        __attribute__((target("avx"), always_inline)) inline EnvLanes envRun() const
        {
            return {_mm_set1_ps(gi[0]), _mm_set1_ps(gi[1]), _mm_set1_ps(k[0]), _mm_set1_ps(k[1]),
                    _mm_load_ps(a),     _mm_load_ps(L),     _mm_set1_ps(-0.f), _mm_load_ps(env)};
        }
        __attribute__((target("avx"), always_inline)) inline HpLanes hpRun() const
        {
            return {_mm_load_ps(c), _mm_load_ps(hx), _mm_load_ps(hy)};
        }
        // The envelope over xa, xb into va, vb and ba, bb, and the high-pass in place on qa, qb;
        // eight samples each.
        __attribute__((target("avx"), noinline)) void group(const float* xa, const float* xb, float* va, float* vb,
                                                            float* ba, float* bb, float* qa, float* qb)
        {
            groupBody(xa, xb, va, vb, ba, bb, qa, qb);
        }
        // Both channels' curves of cv, cb into cy, then group(), on one call.
        __attribute__((target("avx"), noinline)) void step(const RationalClipper& KA, float goA, const RationalClipper& KB,
                                                           float goB, const float* cva, const float* cba, float* cya,
                                                           const float* cvb, const float* cbb, float* cyb,
                                                           const float* xa, const float* xb, float* va, float* vb,
                                                           float* ba, float* bb, float* qa, float* qb)
        {
            curves8(KA, goA, cva, cba, cya);
            curves8(KB, goB, cvb, cbb, cyb);
            groupBody(xa, xb, va, vb, ba, bb, qa, qb);
        }
        __attribute__((target("avx"), always_inline)) inline void groupBody(const float* xa, const float* xb, float* va,
                                                                            float* vb, float* ba, float* bb, float* qa,
                                                                            float* qb)
        {
            EnvLanes en = envRun();
            HpLanes h = hpRun();
            for (int i = 0; i < 8; i += 4) {
                en.four(xa + i, xb + i, va + i, vb + i, ba + i, bb + i);
                h.four(qa + i, qb + i);
            }
            _mm_store_ps(env, en.e);
            _mm_store_ps(hx, h.px);
            _mm_store_ps(hy, h.py);
        }
        // group()'s envelope alone (Env) or its high-pass alone, over len samples each (a
        // multiple of four).
        template <bool Env>
        __attribute__((target("avx"), noinline)) void edge(const float* xa, const float* xb, float* va, float* vb,
                                                           float* ba, float* bb, float* qa, float* qb, int len)
        {
            if constexpr (Env) {
                EnvLanes en = envRun();
                for (int i = 0; i < len; i += 4) en.four(xa + i, xb + i, va + i, vb + i, ba + i, bb + i);
                _mm_store_ps(env, en.e);
            } else {
                HpLanes h = hpRun();
                for (int i = 0; i < len; i += 4) h.four(qa + i, qb + i);
                _mm_store_ps(hx, h.px);
                _mm_store_ps(hy, h.py);
            }
        }
        // OneLane::piece for both channels: edge<true> of the first two groups, each channel's
        // curves of the first, step for each later group, the curves of the last and
        // edge<false> of the last two, in that order.
        __attribute__((target("avx"), noinline)) void piece(const RationalClipper& KA, float goA,
                                                            const RationalClipper& KB, float goB, float* ya,
                                                            float* yb, float* va, float* vb, float* ba, float* bb,
                                                            int groups)
        {
            constexpr int G = 8;
            // Both recursions stay in registers over the whole piece, and each channel's curves
            // sit between the four-sample runs of a step, so the curves' work fills the
            // recursions' latency instead of queueing ahead of them.
            EnvLanes en = envRun();
            HpLanes h = hpRun();
            for (int i = 0; i < 2 * G; i += 4) en.four(ya + i, yb + i, va + i, vb + i, ba + i, bb + i);
            curves8(KA, goA, va, ba, ya);
            curves8(KB, goB, vb, bb, yb);
            for (int s = 2; s < groups; ++s) {
                const int c = (s - 1) * G, e = s * G, q = (s - 2) * G;
                en.four(ya + e, yb + e, va + e, vb + e, ba + e, bb + e);
                curves8(KA, goA, va + c, ba + c, ya + c);
                h.four(ya + q, yb + q);
                en.four(ya + e + 4, yb + e + 4, va + e + 4, vb + e + 4, ba + e + 4, bb + e + 4);
                curves8(KB, goB, vb + c, bb + c, yb + c);
                h.four(ya + q + 4, yb + q + 4);
            }
            const int last = (groups - 1) * G;
            curves8(KA, goA, va + last, ba + last, ya + last);
            curves8(KB, goB, vb + last, bb + last, yb + last);
            for (int i = 0; i < 2 * G; i += 4) h.four(ya + (groups - 2) * G + i, yb + (groups - 2) * G + i);
            _mm_store_ps(env, en.e);
            _mm_store_ps(hx, h.px);
            _mm_store_ps(hy, h.py);
        }
    };
    // Over groups of eight: step s runs the envelope on group s and the high-pass on group
    // s - 2, so the two recursions overlap, and the curves (four values at a time) on group
    // s - 1 between them. The same operations per value as envelope, curves and high-pass
    // each over the whole block; C clippers side by side, each on its own samples.
    template <int C>
    static void run(PushPullClipper* const* pp, float* const* x, int n)
    {
        // Pieces of at most kShortGroups groups run on one call (piece()).
        constexpr int kPiece = 256, G = 8, kShortGroups = 32;
        if (chainQuads && n % G == 0 && n >= 2 * G && n <= kShortGroups * G) {
            // The usual host block, one piece: straight from the clippers, as the loop below.
            struct Short {
                float gi, a, k, L, env;
                FiltOnePole::HpRun h;
            };
            const auto from = [&](int c) {
                const PushPullClipper& p = *pp[c];
                return Short{p.gi, p.a, p.k, p.L, p.e, p.hp.hpRun()};
            };
            const auto back = [&](int c, const Short& l) {
                pp[c]->e = l.env;
                pp[c]->hp.keep(l.h);
            };
            alignas(16) float vs[C][kPiece], bs[C][kPiece];
            Short lA = from(0);
            if constexpr (C == 1) {
                OneLane one(lA);
                one.piece(pp[0]->K, pp[0]->go, x[0], vs[0], bs[0], n / G);
                one.keep(lA);
            } else {
                Short lB = from(1);
                TwoLanes two(lA, lB);
                two.piece(pp[0]->K, pp[0]->go, pp[1]->K, pp[1]->go, x[0], x[1], vs[0], vs[1], bs[0], bs[1], n / G);
                two.keep(lA, lB);
                back(1, lB);
            }
            back(0, lA);
            return;
        }
        // Each channel's settings and recursions in locals of their own (the stores to x could
        // otherwise alias them, and the states stay in registers).
        struct Lane {
            float gi, a, k, L, go;
            RationalClipper K;
            float env;
            FiltOnePole::HpRun h;
            float* x;
        };
        const auto lane = [&](int c) {
            const PushPullClipper& p = *pp[c];
            return Lane{p.gi, p.a, p.k, p.L, p.go, p.K, p.e, p.hp.hpRun(), x[c]};
        };
        Lane lA = lane(0), lB = lane(C - 1);
        alignas(16) float vs[C][kPiece], bs[C][kPiece];
        const auto each = [&](auto&& f) {
            f(lA, 0);
            if constexpr (C == 2) f(lB, 1);
        };
        for (int pos = 0; pos < n; pos += kPiece) {
            const int m = n - pos < kPiece ? n - pos : kPiece;
            const int groups = (m + G - 1) / G;
            const auto count = [&](int g) { return m - g * G < G ? m - g * G : G; };
            const auto envelope = [&](Lane& l, int c, int i) {
                const float v = l.gi * l.x[pos + i];
                // fmin(L, next) without the library call (the same value, NaN included).
                const float next = l.env + l.a * (std::fabs(v) - l.env);
                l.env = next < l.L ? next : l.L;
                vs[c][i] = v;
                bs[c][i] = l.k * l.env;
            };
            const auto curves = [&](Lane& l, int c, int from, int cnt) {
                const RationalClipper& K = l.K;
                float* y = l.x + pos;
                if (cnt == G && chainQuads) {
                    wideCurves(K, l.go, vs[c] + from, bs[c] + from, y + from);
                    return;
                }
                const lanes::V4 go4 = lanes::splat<lanes::V4>(l.go);
                int i = from;
                for (; i + 4 <= from + cnt; i += 4) {
                    const lanes::V4 v = lanes::load(vs[c] + i), b = lanes::load(bs[c] + i);
                    lanes::store(y + i, go4 * (K(b + v) - K(b - v)));
                }
                for (; i < from + cnt; ++i) y[i] = l.go * (K(bs[c][i] + vs[c][i]) - K(bs[c][i] - vs[c][i]));
            };
            const int whole = m % G ? groups - 1 : groups;
            if (C == 1 && chainQuads && m % G == 0 && groups >= 2) {
                // As the pair's path below, one channel.
                OneLane one(lA);
                float* y = lA.x + pos;
                if (groups <= kShortGroups) {
                    one.piece(lA.K, lA.go, y, vs[0], bs[0], groups);
                    one.keep(lA);
                    continue;
                }
                one.envelopeOnly(y, vs[0], bs[0], 2 * G);
                curves(lA, 0, 0, G);
                for (int s = 2; s < groups; ++s)
                    one.step(lA.K, lA.go, vs[0] + (s - 1) * G, bs[0] + (s - 1) * G, y + (s - 1) * G, y + s * G,
                             vs[0] + s * G, bs[0] + s * G, y + (s - 2) * G);
                curves(lA, 0, (groups - 1) * G, G);
                one.highPassOnly(y + (groups - 2) * G, 2 * G);
                one.keep(lA);
                continue;
            }
            if (C == 2 && chainQuads && m % G == 0 && groups >= 2) {
                // Every step in two lanes, the first two (envelope only) and the last two
                // (high-pass only) as single passes.
                TwoLanes two(lA, lB);
                if (groups <= kShortGroups) {
                    two.piece(lA.K, lA.go, lB.K, lB.go, lA.x + pos, lB.x + pos, vs[0], vs[C - 1], bs[0], bs[C - 1],
                              groups);
                    two.keep(lA, lB);
                    continue;
                }
                two.edge<true>(lA.x + pos, lB.x + pos, vs[0], vs[C - 1], bs[0], bs[C - 1], nullptr, nullptr, 2 * G);
                each([&](Lane& l, int c) { curves(l, c, 0, G); });
                for (int s = 2; s < groups; ++s) {
                    const int c = (s - 1) * G;
                    two.step(lA.K, lA.go, lB.K, lB.go, vs[0] + c, bs[0] + c, lA.x + pos + c, vs[C - 1] + c,
                             bs[C - 1] + c, lB.x + pos + c, lA.x + pos + s * G, lB.x + pos + s * G, vs[0] + s * G,
                             vs[C - 1] + s * G, bs[0] + s * G, bs[C - 1] + s * G, lA.x + pos + (s - 2) * G,
                             lB.x + pos + (s - 2) * G);
                }
                each([&](Lane& l, int c) { curves(l, c, (groups - 1) * G, G); });
                two.edge<false>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lA.x + pos + (groups - 2) * G,
                                lB.x + pos + (groups - 2) * G, 2 * G);
                two.keep(lA, lB);
                continue;
            }
            for (int s = 0; s < groups + 2; ++s) {
                if (C == 2 && chainQuads && s == 2 && whole > 2) {
                    TwoLanes two(lA, lB);
                    for (; s < whole; ++s) {
                        each([&](Lane& l, int c) { curves(l, c, (s - 1) * G, G); });
                        two.group(lA.x + pos + s * G, lB.x + pos + s * G, vs[0] + s * G, vs[C - 1] + s * G,
                                  bs[0] + s * G, bs[C - 1] + s * G, lA.x + pos + (s - 2) * G, lB.x + pos + (s - 2) * G);
                    }
                    two.keep(lA, lB);
                    --s;
                    continue;
                }
                if (s >= 1 && s <= groups) each([&](Lane& l, int c) { curves(l, c, (s - 1) * G, count(s - 1)); });
                if (s >= 2 && s < groups && count(s) == G) {
                    float* qA = lA.x + pos + (s - 2) * G;
                    float* qB = lB.x + pos + (s - 2) * G;
                    for (int i = 0; i < G; ++i) {
                        envelope(lA, 0, s * G + i);
                        qA[i] = lA.h(qA[i]);
                        if constexpr (C == 2) {
                            envelope(lB, 1, s * G + i);
                            qB[i] = lB.h(qB[i]);
                        }
                    }
                    continue;
                }
                each([&](Lane& l, int c) {
                    if (s < groups)
                        for (int i = 0, k = count(s); i < k; ++i) envelope(l, c, s * G + i);
                    if (s >= 2) {
                        float* q = l.x + pos + (s - 2) * G;
                        for (int i = 0, k = count(s - 2); i < k; ++i) q[i] = l.h(q[i]);
                    }
                });
            }
        }
        each([&](Lane& l, int c) {
            pp[c]->e = l.env;
            pp[c]->hp.keep(l.h);
        });
    }

public:
    void clear()
    {
        e = 0.f;
        hp.clearState();
    }
};

// A nonlinear form run inside its own oversampled section (up-sampler, two anti-alias FIRs,
// down-sampler), factor 2 at every rate.
template <class Form>
struct Stage {
    Form form;
    OversampledSection os;

    void setRate() { os.setFactor(kFactor); }
    void process(const float* in, float* out, int n)
    {
        os.process(in, out, n, [this](float* x, int m) { form.process(x, m); });
    }
    // Two stages, each over its own n samples as its process() would run them, the two forms
    // in one pass (Form::processPair).
    static void processPair(Stage& a, Stage& b, const float* inA, float* outA, const float* inB, float* outB, int n)
    {
        a.os.processTwin(b.os, inA, outA, inB, outB, n,
                         [&](float* xa, float* xb, int m) { Form::processPair(a.form, b.form, xa, xb, m); });
    }
    void clear()
    {
        form.clear();
        os.clear();
    }
};

// The output transformer: 3.0 x diff^2 limited to 0.4, diff d samples back (3 up to 48 kHz, 6
// above); its history is kept across blocks of any length.
inline void setupTransformer(TransformerStage& t, float rate)
{
    t.setShape(3.f, 0.4f);
    t.setDelayForRate(rate);
}

// A gain and the high-pass pair on one pass: each high-pass takes x ga (In) and gives y gb (Out)
// while its state keeps the unscaled y; lanes 0 and 1 of one register hold the two channels,
// four samples of each loaded and stored at a time.
template <bool In, bool Out>
__attribute__((target("avx"), noinline)) inline void hpGainPair(FiltOnePole& fa, FiltOnePole& fb, const float* inA,
                                                                float* outA, const float* inB, float* outB, int n,
                                                                float gA, float gB)
{
    FiltOnePole::HpRun ha = fa.hpRun(), hb = fb.hpRun();
    const __m128 c = _mm_setr_ps(ha.c, hb.c, 0.f, 0.f);
    const __m128 g = _mm_setr_ps(gA, gB, 0.f, 0.f);
    const __m128 g4A = _mm_set1_ps(gA), g4B = _mm_set1_ps(gB);
    __m128 x = _mm_setr_ps(ha.x, hb.x, 0.f, 0.f), y = _mm_setr_ps(ha.y, hb.y, 0.f, 0.f);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 A = _mm_loadu_ps(inA + i), B = _mm_loadu_ps(inB + i);
        if constexpr (In) A = _mm_mul_ps(A, g4A), B = _mm_mul_ps(B, g4B);
        const __m128 lo = _mm_unpacklo_ps(A, B), hi = _mm_unpackhi_ps(A, B);
        const __m128 xn[4] = {lo, _mm_movehl_ps(lo, lo), hi, _mm_movehl_ps(hi, hi)};
        __m128 o[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            y = _mm_mul_ps(c, _mm_sub_ps(_mm_add_ps(y, xn[j]), x));
            x = xn[j];
            o[j] = y;
        }
        const __m128 p = _mm_movelh_ps(o[0], o[1]), q = _mm_movelh_ps(o[2], o[3]);
        __m128 P = _mm_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0)), Q = _mm_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1));
        if constexpr (Out) P = _mm_mul_ps(P, g4A), Q = _mm_mul_ps(Q, g4B);
        _mm_storeu_ps(outA + i, P);
        _mm_storeu_ps(outB + i, Q);
    }
    for (; i < n; ++i) {
        __m128 xn = _mm_unpacklo_ps(_mm_load_ss(inA + i), _mm_load_ss(inB + i));
        if constexpr (In) xn = _mm_mul_ps(xn, g);
        y = _mm_mul_ps(c, _mm_sub_ps(_mm_add_ps(y, xn), x));
        x = xn;
        const __m128 o = Out ? _mm_mul_ps(y, g) : y;
        _mm_store_ss(outA + i, o);
        _mm_store_ss(outB + i, _mm_shuffle_ps(o, o, 1));
    }
    ha.x = _mm_cvtss_f32(x), hb.x = _mm_cvtss_f32(_mm_shuffle_ps(x, x, 1));
    ha.y = _mm_cvtss_f32(y), hb.y = _mm_cvtss_f32(_mm_shuffle_ps(y, y, 1));
    fa.keep(ha);
    fb.keep(hb);
}

// hpGainPair<false, Out> as a chain pair's input hook (Chain::processPair): lanes 0 and 1 the
// two high-passes, each output times its g when Out; the spare lanes stay zero.
template <bool Out>
struct HpPairIn {
    __m128 c, g, x, y;
    HpPairIn(const FiltOnePole& fa, const FiltOnePole& fb, float gA = 1.f, float gB = 1.f)
    {
        const FiltOnePole::HpRun ha = fa.hpRun(), hb = fb.hpRun();
        c = _mm_setr_ps(ha.c, hb.c, 0.f, 0.f);
        g = _mm_setr_ps(gA, gB, 0.f, 0.f);
        x = _mm_setr_ps(ha.x, hb.x, 0.f, 0.f);
        y = _mm_setr_ps(ha.y, hb.y, 0.f, 0.f);
    }
    __m128 pairIn(__m128 xn)
    {
        y = _mm_mul_ps(c, _mm_sub_ps(_mm_add_ps(y, xn), x));
        x = xn;
        return Out ? _mm_mul_ps(y, g) : y;
    }
    void keep(FiltOnePole& fa, FiltOnePole& fb) const
    {
        alignas(16) float sx[4], sy[4];
        _mm_store_ps(sx, x);
        _mm_store_ps(sy, y);
        FiltOnePole::HpRun ha = fa.hpRun(), hb = fb.hpRun();
        ha.x = sx[0], hb.x = sx[1];
        ha.y = sy[0], hb.y = sy[1];
        fa.keep(ha);
        fb.keep(hb);
    }
};

// A pair input hook run on a chain pair's outputs instead.
template <class H>
struct AtOut {
    H h;
    __m128 pairOut(__m128 v) { return h.pairIn(v); }
};

// Two one-pole high-passes, each over its own samples (in may equal out), on one loop:
// HPF_Process's arithmetic in each, their recursions overlapping in lanes 0 and 1 of one register.
inline void hpPairWide(FiltOnePole& fa, FiltOnePole& fb, const float* inA, float* outA, const float* inB, float* outB,
                       int n)
{
    hpGainPair<false, false>(fa, fb, inA, outA, inB, outB, n, 1.f, 1.f);
}

inline void hpPair(FiltOnePole& fa, FiltOnePole& fb, const float* inA, float* outA, const float* inB, float* outB,
                   int n)
{
    if (chainQuads) {
        hpPairWide(fa, fb, inA, outA, inB, outB, n);
        return;
    }
    FiltOnePole::HpRun ha = fa.hpRun(), hb = fb.hpRun();
    for (int i = 0; i < n; ++i) {
        const float xa = inA[i], xb = inB[i];
        outA[i] = ha(xa);
        outB[i] = hb(xb);
    }
    fa.keep(ha);
    fb.keep(hb);
}

// out = x g, four at a time (the gain in a local: the stores could otherwise alias it).
inline void applyGain(const float* x, float* out, int n, float g)
{
    const lanes::V4 g4 = lanes::splat<lanes::V4>(g);
    int i = 0;
    for (; i + 4 <= n; i += 4) lanes::store(out + i, lanes::load(x + i) * g4);
    for (; i < n; ++i) out[i] = x[i] * g;
}

// out = a ga + b gb (out may be a or b), four at a time: each value the same two products and
// their sum, in that order.
inline void mixGains(const float* a, const float* b, float* out, int n, float ga, float gb)
{
    const lanes::V4 ga4 = lanes::splat<lanes::V4>(ga), gb4 = lanes::splat<lanes::V4>(gb);
    int i = 0;
    for (; i + 4 <= n; i += 4) lanes::store(out + i, lanes::load(a + i) * ga4 + lanes::load(b + i) * gb4);
    for (; i < n; ++i) out[i] = a[i] * ga + b[i] * gb;
}

// The mix of two parallel branches: (1 - w) a + w b, in double.
inline void mixBranches(const float* a, const float* b, float* out, int n, float w)
{
    const double wa = 1.0 - (double)w, wb = (double)w;
    // Two at a time in double lanes: the same operations per sample.
    const __m128d wa2 = _mm_set1_pd(wa), wb2 = _mm_set1_pd(wb);
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d x = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i))));
        const __m128d y = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + i))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i),
                         _mm_castps_si128(_mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(wa2, x), _mm_mul_pd(wb2, y)))));
    }
    for (; i < n; ++i) out[i] = (float)(wa * a[i] + wb * b[i]);
}

// The squared-cosine tremolo of the combos: rate and depth glide by 1 % per sample towards
// their targets, h = depth cos^2(2 pi c rate / fs) swings at twice the rate, the counter c wraps
// once c rate reaches fs; y = x (m h + (1 - m) comp).
struct CosTremolo {
    float rate = 0.f, depth = 0.5f;
    int counter = 0;
    float targetRate = 0.f, targetDepth = 0.f, mix = 0.6f, comp = 1.f;

    void process(float* x, int n, float fs)
    {
        const double w = 2.0 * M_PI / (double)fs;
        const bool still = stillDepth();
        if (still && held() && rate >= 0.f && (double)(counter + n) * (double)rate < (double)fs) {
            stillBlock(x, n, w);
            return;
        }
        for (int i = 0; i < n; ++i) {
            rate = glide(rate, targetRate);
            depth = glide(depth, targetDepth);
            const float s = x[i];
            if (still && std::isfinite(s)) {
                // s mix h lies far below half a unit of the last place of the other term (or
                // rounds to a zero of its sign): the sum is that term, without the cosine.
                x[i] = (1.f - mix) * s * comp;
            } else {
                const double c = std::cos(w * (double)counter * (double)rate);
                const float h = (float)(c * c) * depth;
                x[i] = s * mix * h + (1.f - mix) * s * comp;
            }
            ++counter;
            if ((double)counter * (double)rate >= (double)fs) counter = 0;
        }
    }
    static float glide(float v, float target) { return (float)((double)v + 0.01 * ((double)target - (double)v)); }
    // Both glides on values they map onto themselves (bit for bit): they stay there.
    bool held() const
    {
        const float r = glide(rate, targetRate), d = glide(depth, targetDepth);
        return std::memcmp(&r, &rate, sizeof r) == 0 && std::memcmp(&d, &depth, sizeof d) == 0;
    }
    // process() on a still depth with the glides held and a counter that cannot wrap in the
    // block (c rate only grows with c): the dry term four at a time, the counter advanced once.
    void stillBlock(float* x, int n, double w)
    {
        bool finite = true;
        for (int i = 0; i < n; ++i) finite = std::isfinite(x[i]) && finite;
        const float dry = 1.f - mix;
        if (finite) {
            const lanes::V4 dry4 = lanes::splat<lanes::V4>(dry), comp4 = lanes::splat<lanes::V4>(comp);
            int i = 0;
            for (; i + 4 <= n; i += 4) lanes::store(x + i, dry4 * lanes::load(x + i) * comp4);
            for (; i < n; ++i) x[i] = dry * x[i] * comp;
        } else {
            for (int i = 0; i < n; ++i) {
                const float s = x[i];
                if (std::isfinite(s)) {
                    x[i] = dry * s * comp;
                } else {
                    const double c = std::cos(w * (double)(counter + i) * (double)rate);
                    const float h = (float)(c * c) * depth;
                    x[i] = s * mix * h + dry * s * comp;
                }
            }
        }
        counter += n;
    }
    // The depth and its target at most 2^-40 (the glide stays between them) and the dry term at
    // least 2^30 times the wet one's bound: the wet term cannot move the output.
    bool stillDepth() const
    {
        constexpr float kTiny = 0x1p-40f;
        const double dry = (double)(1.f - mix) * (double)comp;
        return depth >= 0.f && depth <= kTiny && targetDepth >= 0.f && targetDepth <= kTiny && mix >= 0.f &&
               mix <= 1.f && (double)mix * (double)kTiny <= 0x1p-31 * dry;
    }
    // Back to rest with the glides on their targets.
    void clear()
    {
        rate = targetRate;
        depth = targetDepth;
        counter = 0;
    }
};

} // namespace Vintage

// Base of every vintage staged amp: the parameter frame (knobs clamped, NaN refused, texts and
// value lists from the table), the block loop in pieces of at most 4096 samples into a work
// buffer sized at construction, the output gain, and the second output of the models that take
// all channels (the second input is never read). reset() clears every signal memory, so that a
// power cycle sounds like a fresh amp.
class VintageAmp : public ParamFx {
public:
    void process(const ProcessParam& p) override;
    void process(float** in, float** out, int n) override;
    void capability(FxCapability& cap) override { cap.mode = m_mode; }
    void reset() override { clearState(); }

protected:
    VintageAmp(std::span<const DSPLib::ParamSpec> table, int mode, float outGain);

    // One piece of at most 4096 samples from in into the work buffer w (in is never written).
    virtual void kernel(const float* in, float* w, int n) = 0;
    virtual void clearState() = 0;
    // After the output gain, in place on the first output (an embedded effect of the model).
    // The default does nothing and says so, so that run() stops calling it (and writes both
    // outputs from the one product) once a block has shown the model keeps it.
    virtual void afterGain(float*, int) { m_plainAfterGain = true; }
    bool m_plainAfterGain = false;

    float m_outGain;
    AutoBuffer m_work, m_scratchA, m_scratchB;

    // Two instances' joint pass in pieces of at most 4096 samples: pairKernel(from, w, m) runs
    // both chains from from[k] into w[k] (each instance's work buffer); each output is then its
    // work times its own output gain, as process() of each alone does.
    template <class Amp, class PairKernel>
    static void runPairPieces(Amp& a, Amp& b, const float* inA, float* outA, const float* inB, float* outB, int n,
                              PairKernel&& pairKernel)
    {
        Amp* const amp[2] = {&a, &b};
        float* const w[2] = {a.m_work.data, b.m_work.data};
        for (int pos = 0; pos < n; pos += Vintage::kMaxBlock) {
            const int m = n - pos < Vintage::kMaxBlock ? n - pos : Vintage::kMaxBlock;
            const float* const from[2] = {inA + pos, inB + pos};
            pairKernel(amp, from, w, m);
            float* const to[2] = {outA + pos, outB + pos};
            for (int k = 0; k < 2; ++k) Vintage::applyGain(w[k], to[k], m, amp[k]->m_outGain);
        }
    }

private:
    void run(float** in, float** out, int n, int channels);
    int m_mode;
};
