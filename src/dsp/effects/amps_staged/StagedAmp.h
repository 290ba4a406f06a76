#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include <emmintrin.h>
#include <immintrin.h>

#include "dsp/blocks/dynamics/DynamicsLaw.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/ampstage/KnobMap.h"
#include "dsp/blocks/curves/NonLinearPushPull.h"
#include "dsp/blocks/curves/NonLinearRational.h"
#include "dsp/blocks/ampstage/OversampledSection.h"
#include "dsp/blocks/ampstage/RationalClipper.h"
#include "dsp/blocks/ampstage/TransformerStage.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

class zemaOnePostComp;

// The staged amp models: a mono chain of fixed stages whose knobs become filter settings and
// gains through piecewise-linear maps. What the models share lives here: the parameter frame,
// the block loop and the stage parts the chains are built from.
namespace Staged {

inline constexpr int kMaxBlock = 4096;

// Parameter names are the index as text.
inline constexpr const wchar_t* kIndexNames[] = {L"0", L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9"};

// dB to a factor, in double and rounded to float.
inline float gain(double db) { return DynLaw::dbToGain(db); }

// A knob map value: the maps are tabulated in double and the result is stored as float.
template <std::size_t N>
inline float map(float knob, const double (&xs)[N], const double (&ys)[N], KnobMap::OnPoint rule = KnobMap::OnPoint::Lower)
{
    return (float)KnobMap::at((double)knob, xs, ys, rule);
}

// One biquad design: kind, gain dB, frequency Hz, Q or shelf slope.
enum class Kind { LS, HS, PK, LP, HP };
struct Design {
    Kind kind;
    float gain, freq, q;
};

inline void design(FiltBiquad& f, const Design& d, int divide = 1)
{
    const float fr = d.freq / (float)divide;
    switch (d.kind) {
    case Kind::LS: f.setLS(d.gain, fr, d.q); break;
    case Kind::HS: f.setHS(d.gain, fr, d.q); break;
    case Kind::PK: f.setPK(d.gain, fr, d.q); break;
    case Kind::LP: f.setLP(d.gain, fr, d.q); break;
    case Kind::HP: f.setHP(d.gain, fr, d.q); break;
    }
}

// Map rows written as the tables list them: one (gain, frequency, Q) triple per breakpoint, or
// (gain, frequency) pairs with a fixed third value.
template <std::size_t N>
inline Design tri(Kind k, float knob, const double (&xs)[N], const double (&t)[N][3],
                  KnobMap::OnPoint rule = KnobMap::OnPoint::Lower)
{
    double g[N], f[N], q[N];
    for (std::size_t i = 0; i < N; ++i) g[i] = t[i][0], f[i] = t[i][1], q[i] = t[i][2];
    return {k, map(knob, xs, g, rule), map(knob, xs, f, rule), map(knob, xs, q, rule)};
}
template <std::size_t N>
inline Design pair(Kind k, float knob, const double (&xs)[N], const double (&t)[N][2], float q,
                   KnobMap::OnPoint rule = KnobMap::OnPoint::Lower)
{
    double g[N], f[N];
    for (std::size_t i = 0; i < N; ++i) g[i] = t[i][0], f[i] = t[i][1];
    return {k, map(knob, xs, g, rule), map(knob, xs, f, rule), q};
}

// A row of biquads run in order, in place.
template <int N>
struct Bank {
    std::array<FiltBiquad, N> f;

    void set(std::initializer_list<Design> ds, int divide = 1)
    {
        int i = 0;
        for (const Design& d : ds) design(f[(size_t)i++], d, divide);
    }
    // The filters one after another, run as one cascade (the same sums per filter).
    void process(float* x, int n);
    void cascade(float* x, int n)
    {
        FiltBiquad* p[N];
        for (int i = 0; i < N; ++i) p[i] = &f[(size_t)i];
        FiltBiquad::processCascade(p, N, x, x, n);
    }
    void clear()
    {
        for (auto& b : f) b.clearState();
    }
    FiltBiquad& operator[](int i) { return f[(size_t)i]; }

    // The row in locals for fuse(); keep() stores the states back.
    struct Run {
        std::array<FiltBiquad::Run, N> s;
        static constexpr int kSections = N;
        [[gnu::always_inline]] float operator()(float x) { return step(x, std::make_index_sequence<N>{}); }
        // Unrolled with constant indices, so the states live in registers.
        template <std::size_t... I>
        [[gnu::always_inline]] float step(float x, std::index_sequence<I...>)
        {
            ((x = s[I](x)), ...);
            return x;
        }
    };
    Run run() const
    {
        Run r;
        for (int i = 0; i < N; ++i) r.s[(size_t)i] = f[(size_t)i].run();
        return r;
    }
    void keep(const Run& r)
    {
        for (int i = 0; i < N; ++i) f[(size_t)i].keep(r.s[(size_t)i]);
    }
};

// The serial parts of the raised-rate stages for two channels in lanes 0 and 1 of one register:
// each lane does the float operations of the stage's own drive() in their order (the same
// bits), so the two channels' recurrences cost one channel's instructions.
namespace duo {
inline __m128 two(float a, float b) { return _mm_setr_ps(a, b, 0.f, 0.f); }
inline float hi(__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)); }
[[gnu::always_inline]] inline __m128 load(const float* a, const float* b, int i)
{
    return _mm_unpacklo_ps(_mm_load_ss(a + i), _mm_load_ss(b + i));
}
[[gnu::always_inline]] inline void store(float* a, float* b, int i, __m128 v)
{
    _mm_store_ss(a + i, v);
    _mm_store_ss(b + i, _mm_shuffle_ps(v, v, 1));
}
// Samples i .. i + 3 of both channels as four pairs in lanes 0-1, from two loads instead of
// eight: lanes 2-3 of s0 and s2 hold the next pair, which the two-lane steps multiply by their
// zero constants (or do not read) and the pair gathers drop.
[[gnu::always_inline]] inline void loadPairs4(const float* a, const float* b, int i, __m128& s0, __m128& s1,
                                              __m128& s2, __m128& s3)
{
    const __m128 va = _mm_loadu_ps(a + i), vb = _mm_loadu_ps(b + i);
    s0 = _mm_unpacklo_ps(va, vb);
    s2 = _mm_unpackhi_ps(va, vb);
    s1 = _mm_movehl_ps(s0, s0);
    s3 = _mm_movehl_ps(s2, s2);
}
// The pairs of four samples (lanes 0-1 of each) back to samples i .. i + 3 of both channels.
[[gnu::always_inline]] inline void storePairs4(float* a, float* b, int i, __m128 s0, __m128 s1, __m128 s2, __m128 s3)
{
    const __m128 lo = _mm_movelh_ps(s0, s1), hi = _mm_movelh_ps(s2, s3);
    _mm_storeu_ps(a + i, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(b + i, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
}
[[gnu::always_inline]] inline __m128 fabs(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.f), v); }

// FiltOnePole's high-pass.
struct Hp {
    __m128 c, x, y;
    Hp(const FiltOnePole::HpRun& a, const FiltOnePole::HpRun& b) : c(two(a.c, b.c)), x(two(a.x, b.x)), y(two(a.y, b.y)) {}
    [[gnu::always_inline]] __m128 operator()(__m128 v)
    {
        y = _mm_mul_ps(c, _mm_sub_ps(_mm_add_ps(y, v), x));
        x = v;
        return y;
    }
    void keep(FiltOnePole::HpRun& a, FiltOnePole::HpRun& b) const
    {
        a = {_mm_cvtss_f32(c), _mm_cvtss_f32(x), _mm_cvtss_f32(y)};
        b = {hi(c), hi(x), hi(y)};
    }
};
// FiltOnePole's low-pass (lowPass() below).
struct Lp {
    __m128 b0, a1, y;
    [[gnu::always_inline]] __m128 operator()(__m128 v)
    {
        y = _mm_sub_ps(_mm_mul_ps(b0, v), _mm_mul_ps(a1, y));
        return y;
    }
};
// One biquad (FiltBiquad::Run) per channel.
struct Biquad {
    __m128 b0, b1, b2;
    __m128d a1, a2, y1, y2;
    Biquad(const FiltBiquad::Run& a, const FiltBiquad::Run& b)
        : b0(two(a.b0, b.b0)), b1(two(a.b1, b.b1)), b2(two(a.b2, b.b2)), a1(_mm_setr_pd((double)a.a1, (double)b.a1)),
          a2(_mm_setr_pd((double)a.a2, (double)b.a2)), y1(_mm_setr_pd(a.y1, b.y1)), y2(_mm_setr_pd(a.y2, b.y2))
    {
    }
    [[gnu::always_inline]] __m128 operator()(__m128 x)
    {
        const __m128d y = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0, x)), y1);
        y1 = _mm_sub_pd(_mm_add_pd(y2, _mm_cvtps_pd(_mm_mul_ps(b1, x))), _mm_mul_pd(a1, y));
        y2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(b2, x)), _mm_mul_pd(a2, y));
        return _mm_cvtpd_ps(y);
    }
    void keep(FiltBiquad::Run& a, FiltBiquad::Run& b) const
    {
        a.y1 = _mm_cvtsd_f64(y1), a.y2 = _mm_cvtsd_f64(y2);
        b.y1 = _mm_cvtsd_f64(_mm_unpackhi_pd(y1, y1)), b.y2 = _mm_cvtsd_f64(_mm_unpackhi_pd(y2, y2));
    }
};
// DynLaw::Envelope::step with each channel's coefficients.
struct Envelope {
    __m128 value, attack, release;
    Envelope(float va, float vb, float attA, float attB, float relA, float relB)
        : value(two(va, vb)), attack(two(attA, attB)), release(two(relA, relB))
    {
    }
    [[gnu::always_inline]] __m128 step(__m128 x)
    {
        __m128 e = _mm_add_ps(value, _mm_mul_ps(_mm_sub_ps(_mm_setzero_ps(), value), release));
        const __m128 a = fabs(x);
        const __m128 up = _mm_cmpgt_ps(a, e);
        const __m128 risen = _mm_add_ps(e, _mm_mul_ps(_mm_sub_ps(a, e), attack));
        e = _mm_or_ps(_mm_and_ps(up, risen), _mm_andnot_ps(up, e));
        e = _mm_andnot_ps(_mm_cmplt_ps(e, _mm_set1_ps(1e-20f)), e);
        return value = e;
    }
};
} // namespace duo

// Two rows of N biquads side by side in two lanes (row A in lane 0, row B in lane 1): each lane
// does the float and double operations of FiltBiquad::Run in the same order, so both rows give
// the bits they give one after the other.
template <int N>
struct BankPair {
    duo::Biquad s[N];

    BankPair(const Bank<N>& a, const Bank<N>& b) : BankPair(a, b, std::make_index_sequence<N>{}) {}
    template <std::size_t... I>
    BankPair(const Bank<N>& a, const Bank<N>& b, std::index_sequence<I...>) : s{duo::Biquad(a.f[I].run(), b.f[I].run())...}
    {
    }
    // Both rows on the same input; lane 0 and 1 of the result are row A's and row B's outputs.
    __attribute__((always_inline)) __m128 operator()(float v)
    {
        return step(_mm_set1_ps(v), std::make_index_sequence<N>{});
    }
    // Row A on lane 0 of x and row B on lane 1.
    __attribute__((always_inline)) __m128 lanes(__m128 x) { return step(x, std::make_index_sequence<N>{}); }
    // Inlined whole into the caller's loop, so the states stay in registers there.
    template <std::size_t... I>
    [[gnu::always_inline]] __m128 step(__m128 x, std::index_sequence<I...>)
    {
        ((x = one<I>(x)), ...);
        return x;
    }
    template <std::size_t I>
    [[gnu::always_inline]] __m128 one(__m128 x)
    {
        return s[I](x);
    }
    void keep(Bank<N>& a, Bank<N>& b) const
    {
        for (int i = 0; i < N; ++i) {
            FiltBiquad::Run ra = a.f[(size_t)i].run(), rb = b.f[(size_t)i].run();
            s[i].keep(ra, rb);
            a.f[(size_t)i].keep(ra);
            b.f[(size_t)i].keep(rb);
        }
    }
};

// Banks one after another as one cascade: the same as processing each in turn.
template <int... N>
inline void chain(float* x, int n, Bank<N>&... banks)
{
    FiltBiquad* p[(N + ...)];
    int k = 0;
    ((void)[&] { for (auto& b : banks.f) p[k++] = &b; }(), ...);
    FiltBiquad::processCascade(p, (N + ...), x, x, n);
}

// One band of the multiband stage: a peak detector and a soft-knee gain law.
struct Band {
    float attack = 0.01f, release = 0.1f; // s
    float attackCoef = 1.f, releaseCoef = 1.f;
    float ratio = 1.f;
    float makeUp = 1.f;
    DynLaw::SoftKnee knee;
    DynLaw::Envelope env;
    // Envelope bounds past which the law is certainly 0 dB, for the knee and ratio they were
    // taken for.
    DynLaw::SoftKnee flatKnee{0.f, 0.f, -1.f, 0.f, 0.f};
    float flatRatio = 0.f;
    double flatBelow = 0.0, flatAbove = 0.0;

    void setTimes(float attackS, float releaseS, float rate)
    {
        attack = attackS;
        release = releaseS;
        attackCoef = DynLaw::timeCoef(attack, rate);
        releaseCoef = DynLaw::timeCoef(release, rate);
    }
    // Threshold in dB and knee width as a fraction of -threshold.
    void setKnee(float thresholdDb, float kneeFraction) { knee.set(thresholdDb, kneeFraction); }
    void expand(float* x, int n);
    void compress(float* x, int n);
    // compress() with the envelope already stepped over the block (pairs[i][0]: its value after
    // sample i, the state already moved on), n at most 256.
    void compressGiven(float* x, int n, const float (*pairs)[2]);
    // a.expand(xa, n) and b.expand(xb, n) with the two envelopes in one loop (the same bits).
    static void expandTwin(Band& a, float* xa, Band& b, float* xb, int n);
    static void compressTwin(Band& a, float* xa, Band& b, float* xb, int n);
    // compressTwin() with the envelopes already stepped over the block (pairs[i]: a's and b's
    // value after sample i, the bands' states already moved on), n at most 256.
    static void compressTwinGiven(Band& a, float* xa, Band& b, float* xb, int n, const float (*pairs)[2]);
};

// Three-way split: low = LP2(LP1(x)), mid = LP1(x) - low, high = x - LP1(x); band 1 expands and
// band 2 compresses the mid band, band 3 compresses the low band; the bands are summed again.
struct Multiband {
    FiltBiquad split1, split2;
    Band band[3];
    bool enabled[3] = {true, true, true};
    AutoBuffer low, mid;

    Multiband()
    {
        low.resizeTo(kMaxBlock);
        mid.resizeTo(kMaxBlock);
    }
    void setSplit(float f1, float f2, float q)
    {
        split1.setLP(0.f, f1, q);
        split2.setLP(0.f, f2, q);
    }
    void process(float* x, int n);
    // hp.HPF_Process(x, x, n), then process(x, n), the high-pass in the split's loop.
    void process(FiltOnePole& hp, float* x, int n);
    // process(x, n) here and o.process(y, n) with the serial loops of the two in one loop.
    void processTwin(Multiband& o, float* x, float* y, int n);
    // hpTwin(hpA, x, hpB, y, n), then processTwin(o, x, y, n), the high-pass in the split's loop.
    void processTwin(Multiband& o, FiltOnePole& hpA, FiltOnePole& hpB, float* x, float* y, int n);
    void clear()
    {
        split1.clearState();
        split2.clearState();
        for (Band& b : band) b.env.reset();
    }

private:
    template <bool Hp>
    void mono(FiltOnePole* hp, float* x, int n);
    template <bool Hp>
    void twin(Multiband& o, FiltOnePole* hpA, FiltOnePole* hpB, float* x, float* y, int n);
};

// The tone stack of two parallel branches after shared filters, cross-faded by the treble knob.
template <int NFixed, int NTreble, int NBass, int NBranch>
struct TwoBranchStack {
    Bank<NFixed> fixed;
    Bank<NTreble> treble;
    Bank<NBass> bass;
    Bank<NBranch> branchA, branchB;
    float trebleGain = 1.f, bassGain = 1.f, gainA = 1.f, gainB = 1.f, mixA = 1.f, mixB = 0.f;

    void setTreble(float knob)
    {
        mixB = 2.f * (knob - 0.5f);
        if (mixB < 0.f) mixB = 0.f;
        mixA = 1.f - mixB;
    }
    void process(float* x, int n);
    // The same arithmetic as filter by filter over the block (a gain of exactly 1 multiplies to
    // the same value), in three passes of a few filters each: one pass through all of them per
    // sample is more work than a small out-of-order window holds, so the samples' recursions
    // hardly overlap there.
    void processFused(float* x, int n)
    {
        auto f = fixed.run();
        for (int i = 0; i < n; ++i) x[i] = f(x[i]);
        fixed.keep(f);
        auto t = treble.run();
        const float tg = trebleGain;
        for (int i = 0; i < n; ++i) x[i] = t(x[i]) * tg;
        treble.keep(t);
        auto s = bass.run();
        BankPair<NBranch> ab(branchA, branchB);
        const float bg = bassGain;
        const float a = gainA * mixA, c = gainB * mixB;
        for (int i = 0; i < n; ++i) {
            const __m128 y = ab(s(x[i]) * bg);
            x[i] = _mm_cvtss_f32(y) * a + _mm_cvtss_f32(_mm_shuffle_ps(y, y, 1)) * c;
        }
        bass.keep(s);
        ab.keep(branchA, branchB);
    }
    // The whole stack per sample, for line().
    struct Run {
        typename Bank<NFixed>::Run f;
        typename Bank<NTreble>::Run t;
        typename Bank<NBass>::Run s;
        BankPair<NBranch> ab;
        float tg, bg, a, c;
        // Inlined into the caller's sample loop, so the lane states stay in registers.
        __attribute__((always_inline)) float operator()(float x)
        {
            const float v = s(t(f(x)) * tg) * bg;
            const __m128 y = ab(v);
            return _mm_cvtss_f32(y) * a + _mm_cvtss_f32(_mm_shuffle_ps(y, y, 1)) * c;
        }
    };
    Run run() const
    {
        return {fixed.run(), treble.run(), bass.run(), BankPair<NBranch>(branchA, branchB),
                trebleGain, bassGain, gainA * mixA, gainB * mixB};
    }
    void keep(const Run& r)
    {
        fixed.keep(r.f);
        treble.keep(r.t);
        bass.keep(r.s);
        r.ab.keep(branchA, branchB);
    }
    void clear()
    {
        fixed.clear();
        treble.clear();
        bass.clear();
        branchA.clear();
        branchB.clear();
    }
};

// The envelope-shifted stage around a general rational clipper: u = x gIn, the envelope of |u|
// follows with alpha, y = (R(u + bias + beta env) - rest) gOut. With beta 0 it is a plain
// clipper. `rest` is the output at rest that a fixed bias gives, for owners that take the
// constant out at its source rather than let a start from silence step through their filters.
struct ShiftedStage {
    RationalClipper r;
    float gIn = 1.f, gOut = 1.f, bias = 0.f, beta = 0.f, alpha = 1.f, rest = 0.f;
    float env = 0.f;

    float operator()(float x)
    {
        const float u = x * gIn;
        env = env + (std::fabs(u) - env) * alpha;
        return (r(u + bias + beta * env) - rest) * gOut;
    }
    void process(float* x, int n)
    {
        for (int i = 0; i < n; ++i) x[i] = (*this)(x[i]);
    }
    // The serial part of operator(): the envelope advanced and the clipper's argument.
    float drive(float x)
    {
        const float u = x * gIn;
        env = env + (std::fabs(u) - env) * alpha;
        return u + bias + beta * env;
    }
    // A copy in locals for fuse(); keep() stores its envelope back.
    ShiftedStage run() const { return *this; }
    void keep(const ShiftedStage& s) { env = s.env; }
    // With beta 0 the envelope never reaches the output: beta env is a zero for any finite
    // envelope, and adding a zero leaves u + bias as it is unless that is -0, which takes a bias
    // of -0. Such a stage is a plain clipper, its envelope need not be stepped.
    bool idle() const { return beta == 0.f && std::bit_cast<std::uint32_t>(bias) != 0x80000000u; }
    // operator() of an idle stage, on a float or on lanes.
    template <class T>
    T plain(T x) const
    {
        return (r(x * gIn + bias) - rest) * gOut;
    }
};

// Whether two clippers with their output gains, or two stages' curves, are the same bits (so one
// register of constants serves both channels).
// The clippers here are made just before (from runs): compared in registers, since memcmp
// reads them back through the stack, wide loads over narrow stores that cannot forward.
inline std::uint32_t bitsOff(float a, float b) { return std::bit_cast<std::uint32_t>(a) ^ std::bit_cast<std::uint32_t>(b); }
inline bool sameCurve(const RationalClipper& a, float ga, const RationalClipper& b, float gb)
{
    static_assert(sizeof(RationalClipper) == 8 * sizeof(float));
    return (bitsOff(a.kHi, b.kHi) | bitsOff(a.aHi, b.aHi) | bitsOff(a.bHi, b.bHi) | bitsOff(a.cHi, b.cHi) |
            bitsOff(a.kLo, b.kLo) | bitsOff(a.aLo, b.aLo) | bitsOff(a.bLo, b.bLo) | bitsOff(a.cLo, b.cLo) |
            bitsOff(ga, gb)) == 0;
}
// Stages held in their owners: memcmp of the members.
inline bool sameCurve(const ShiftedStage& a, const ShiftedStage& b)
{
    return std::memcmp(&a.r, &b.r, sizeof a.r) == 0 && std::memcmp(&a.gOut, &b.gOut, sizeof a.gOut) == 0 &&
           std::memcmp(&a.rest, &b.rest, sizeof a.rest) == 0;
}

// The push-pull pair around a general rational clipper: p = R(u + b0 + beta env),
// q = R(b0 + beta env - u), y = (p - q) gOut, with the envelope capped.
struct PushPullStage {
    RationalClipper r;
    float gIn = 1.f, gOut = 1.f, bias = 0.f, beta = 0.f, alpha = 1.f, cap = 1.f;
    float env = 0.f;

    float operator()(float x)
    {
        const float u = x * gIn;
        env = std::min(cap, env + (std::fabs(u) - env) * alpha);
        const float s = bias + beta * env;
        return (r(u + s) - r(s - u)) * gOut;
    }
    void process(float* x, int n)
    {
        for (int i = 0; i < n; ++i) x[i] = (*this)(x[i]);
    }
    // The serial part of operator(): the envelope advanced and the two clipper arguments.
    void drive(float x, float& a, float& b)
    {
        const float u = x * gIn;
        env = std::min(cap, env + (std::fabs(u) - env) * alpha);
        const float s = bias + beta * env;
        a = u + s;
        b = s - u;
    }
    // A copy in locals for fuse(); keep() stores its envelope back.
    PushPullStage run() const { return *this; }
    void keep(const PushPullStage& s) { env = s.env; }
};

// The two-lane forms of the raised-rate stages (see duo above).
namespace duo {
// NonLinearRational::Run::drive.
struct Rational {
    __m128 pre, attack, bias, biasGain, env;
    Rational(const NonLinearRational::Run& a, const NonLinearRational::Run& b)
        : pre(two(a.pre, b.pre)), attack(two(a.attack, b.attack)), bias(two(a.bias, b.bias)),
          biasGain(two(a.biasGain, b.biasGain)), env(two(a.env, b.env))
    {
    }
    [[gnu::always_inline]] __m128 drive(__m128 x)
    {
        const __m128 v = _mm_mul_ps(x, pre);
        env = _mm_add_ps(env, _mm_mul_ps(_mm_sub_ps(fabs(v), env), attack));
        return _mm_add_ps(_mm_add_ps(v, bias), _mm_mul_ps(env, biasGain));
    }
    void keep(NonLinearRational::Run& a, NonLinearRational::Run& b) const { a.env = _mm_cvtss_f32(env), b.env = hi(env); }
};
// ShiftedStage::drive.
struct Shifted {
    __m128 gIn, alpha, bias, beta, env;
    Shifted(const ShiftedStage& a, const ShiftedStage& b)
        : gIn(two(a.gIn, b.gIn)), alpha(two(a.alpha, b.alpha)), bias(two(a.bias, b.bias)), beta(two(a.beta, b.beta)),
          env(two(a.env, b.env))
    {
    }
    [[gnu::always_inline]] __m128 drive(__m128 x)
    {
        const __m128 u = _mm_mul_ps(x, gIn);
        env = _mm_add_ps(env, _mm_mul_ps(_mm_sub_ps(fabs(u), env), alpha));
        return _mm_add_ps(_mm_add_ps(u, bias), _mm_mul_ps(beta, env));
    }
    void keep(ShiftedStage& a, ShiftedStage& b) const { a.env = _mm_cvtss_f32(env), b.env = hi(env); }
};
// NonLinearPushPull::Run::drive: the envelope held at its limit as `if (env > limit)` holds it.
struct PushPull {
    __m128 pre, attack, limit, biasGain, bias, env;
    PushPull(const NonLinearPushPull::Run& a, const NonLinearPushPull::Run& b)
        : pre(two(a.pre, b.pre)), attack(two(a.attack, b.attack)), limit(two(a.limit, b.limit)),
          biasGain(two(a.biasGain, b.biasGain)), bias(two(a.bias, b.bias)), env(two(a.env, b.env))
    {
    }
    [[gnu::always_inline]] void drive(__m128 x, __m128& p, __m128& q)
    {
        const __m128 v = _mm_mul_ps(x, pre);
        env = _mm_min_ps(limit, _mm_add_ps(env, _mm_mul_ps(_mm_sub_ps(fabs(v), env), attack)));
        const __m128 s = _mm_mul_ps(env, biasGain);
        p = _mm_add_ps(_mm_add_ps(bias, v), s);
        q = _mm_add_ps(_mm_sub_ps(bias, v), s);
    }
    void keep(NonLinearPushPull::Run& a, NonLinearPushPull::Run& b) const { a.env = _mm_cvtss_f32(env), b.env = hi(env); }
};
// PushPullStage::drive: std::min(cap, e) is e where e < cap, else cap.
struct PushPullS {
    __m128 gIn, alpha, cap, bias, beta, env;
    PushPullS(const PushPullStage& a, const PushPullStage& b)
        : gIn(two(a.gIn, b.gIn)), alpha(two(a.alpha, b.alpha)), cap(two(a.cap, b.cap)), bias(two(a.bias, b.bias)),
          beta(two(a.beta, b.beta)), env(two(a.env, b.env))
    {
    }
    [[gnu::always_inline]] void drive(__m128 x, __m128& p, __m128& q)
    {
        const __m128 u = _mm_mul_ps(x, gIn);
        env = _mm_min_ps(_mm_add_ps(env, _mm_mul_ps(_mm_sub_ps(fabs(u), env), alpha)), cap);
        const __m128 s = _mm_add_ps(bias, _mm_mul_ps(beta, env));
        p = _mm_add_ps(u, s);
        q = _mm_sub_ps(s, u);
    }
    void keep(PushPullStage& a, PushPullStage& b) const { a.env = _mm_cvtss_f32(env), b.env = hi(env); }
};
inline PushPull of(const NonLinearPushPull::Run& a, const NonLinearPushPull::Run& b) { return {a, b}; }
inline PushPullS of(const PushPullStage& a, const PushPullStage& b) { return {a, b}; }
} // namespace duo

// Runs stages one after another on each sample in turn: the same arithmetic per stage as
// running each over the block, but the recursions of the stages overlap instead of each pass
// waiting on its own previous sample. Each stage is a run() copy, kept back by its owner.
template <class... R>
[[gnu::always_inline]] inline void fuse(const float* in, float* out, int m, R&... r)
{
    for (int i = 0; i < m; ++i) {
        float v = in[i];
        ((v = r(v)), ...);
        out[i] = v;
    }
}
template <class... R>
[[gnu::always_inline]] inline void fuse(float* w, int m, R&... r)
{
    fuse(w, w, m, r...);
}
// Eight lanes at a time where the CPU has AVX2, sixteen with AVX-512 (the same operations per
// lane); false: not run.
// What plainPair()'s next call on a pair should do: whether each stage's groups inside its
// knees skip the division (the same bits either way).
struct PlainHint {
    bool skipA = true, skipB = true;
};
namespace wide {
bool curve(float* x, int n, const RationalClipper& r, float rest, float g);
bool pair(float* a, const float* b, int n, const RationalClipper& r, float g);
bool plainPair(float* x, int n, const ShiftedStage& a, const ShiftedStage& b, PlainHint& h);
} // namespace wide

// x = (r(x) - rest) g over a block, four at a time (the same operations per sample).
inline void curvePass(float* x, int n, const RationalClipper& r, float rest, float g)
{
    if (wide::curve(x, n, r, rest, g)) return;
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        lanes::put(x + i, (r(lanes::get<T>(x + i)) - rest) * g);
    });
}
// Two idle stages (ShiftedStage::idle()) in turn over a block, four at a time (the same
// operations per sample); their envelopes are left as they are.
inline void plainPair(float* x, int n, const ShiftedStage& a, const ShiftedStage& b, PlainHint& h)
{
    if (wide::plainPair(x, n, a, b, h)) return;
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        lanes::put(x + i, b.plain(a.plain(lanes::get<T>(x + i))));
    });
}
// x = f(x) over a block, f taken on four values at once (f is written for float and V4).
template <class F>
inline void shapePass(float* x, int n, F f)
{
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        lanes::put(x + i, f(lanes::get<T>(x + i)));
    });
}
// a = (r(a) - r(b)) g over a block, four at a time.
inline void pairPass(float* a, const float* b, int n, const RationalClipper& r, float g)
{
    if (wide::pair(a, b, n, r, g)) return;
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        lanes::put(a + i, (r(lanes::get<T>(a + i)) - r(lanes::get<T>(b + i))) * g);
    });
}

// A stage run as its serial part per sample (after the runners before it, fused), then its
// curve over the block without branches: the bits of running the stages one by one.
template <class... R>
inline void rational(float* w, int m, NonLinearRational& st, R&... before)
{
    auto s = st.run();
    for (int i = 0; i < m; ++i) {
        float v = w[i];
        ((v = before(v)), ...);
        w[i] = s.drive(v);
    }
    curvePass(w, m, s.clipper(), 0.f, s.post);
    st.keep(s);
}
template <class... R>
inline void shifted(float* w, int m, ShiftedStage& st, R&... before)
{
    auto s = st.run();
    // The curve takes a copy of the clipper: with s's address never taken, its envelope stays
    // in a register instead of going through the stack every sample.
    const RationalClipper c = s.r;
    for (int i = 0; i < m; ++i) {
        float v = w[i];
        ((v = before(v)), ...);
        w[i] = s.drive(v);
    }
    curvePass(w, m, c, s.rest, s.gOut);
    st.keep(s);
}
// The push-pull stages need a second buffer of m samples.
inline void pushPull(float* w, float* scratch, int m, NonLinearPushPull& st)
{
    auto s = st.run();
    for (int i = 0; i < m; ++i) {
        const float v = w[i];
        s.drive(v, w[i], scratch[i]);
    }
    pairPass(w, scratch, m, s.clipper(), s.post);
    st.keep(s);
}
inline void pushPull(float* w, float* scratch, int m, PushPullStage& st)
{
    auto s = st.run();
    for (int i = 0; i < m; ++i) {
        const float v = w[i];
        s.drive(v, w[i], scratch[i]);
    }
    pairPass(w, scratch, m, s.r, s.gOut);
    st.keep(s);
}

// Two serial passes over a block with a block pass between them, interleaved piece by piece:
// drive() on piece j + 1 runs in the loop of after() on piece j (once mid() has taken piece j),
// so the two recurrences overlap instead of each waiting on its own previous sample. Each pass
// still sees its samples in order, so the bits are those of the three passes in turn.
template <class Drive, class Mid, class After>
[[gnu::always_inline]] inline void overlapped(int m, Drive&& drive, Mid&& mid, After&& after)
{
    constexpr int kPiece = 32;
    int cur = 0, curLen = std::min(kPiece, m);
    for (int i = 0; i < curLen; ++i) drive(i);
    while (curLen > 0) {
        mid(cur, curLen);
        const int next = cur + curLen, nextLen = std::min(kPiece, m - next);
        const int both = std::min(curLen, nextLen);
        for (int t = 0; t < both; ++t) {
            drive(next + t);
            after(cur + t);
        }
        for (int t = both; t < nextLen; ++t) drive(next + t);
        for (int t = both; t < curLen; ++t) after(cur + t);
        cur = next;
        curLen = nextLen;
    }
}

// The push-pull stage, then a one-pole high-pass (FiltOnePole::HPF_Process), overlapped.
template <class Stage>
inline void pushPullHp(float* w, float* scratch, int m, Stage& st, FiltOnePole& hp)
{
    auto s = st.run();
    auto h = hp.hpRun();
    RationalClipper c;
    float g;
    if constexpr (std::is_same_v<Stage, PushPullStage>)
        c = s.r, g = s.gOut;
    else
        c = s.clipper(), g = s.post;
    overlapped(
        m, [&](int i) { const float v = w[i]; s.drive(v, w[i], scratch[i]); },
        [&](int from, int len) { pairPass(w + from, scratch + from, len, c, g); }, [&](int i) { w[i] = h(w[i]); });
    st.keep(s);
    hp.keep(h);
}
// An envelope-shifted stage, then a one-pole high-pass, overlapped.
inline void shiftedHp(float* w, int m, ShiftedStage& st, FiltOnePole& hp)
{
    auto s = st.run();
    auto h = hp.hpRun();
    const RationalClipper c = s.r;
    overlapped(
        m, [&](int i) { w[i] = s.drive(w[i]); }, [&](int from, int len) { curvePass(w + from, len, c, s.rest, s.gOut); },
        [&](int i) { w[i] = h(w[i]); });
    st.keep(s);
    hp.keep(h);
}
// Two envelope-shifted stages in turn, the second's serial part overlapped with the first's.
inline void shiftedPair(float* w, int m, ShiftedStage& st1, ShiftedStage& st2)
{
    auto a = st1.run();
    auto b = st2.run();
    const RationalClipper ca = a.r, cb = b.r;
    overlapped(
        m, [&](int i) { w[i] = a.drive(w[i]); }, [&](int from, int len) { curvePass(w + from, len, ca, a.rest, a.gOut); },
        [&](int i) { w[i] = b.drive(w[i]); });
    curvePass(w, m, cb, b.rest, b.gOut);
    st1.keep(a);
    st2.keep(b);
}
// rational(st1) then rational(st2, before...), the second's serial part overlapped with the
// first's.
template <class... R>
inline void rationalPair(float* w, int m, NonLinearRational& st1, NonLinearRational& st2, R&... before)
{
    auto a = st1.run();
    auto b = st2.run();
    const RationalClipper ca = a.clipper();
    overlapped(
        m, [&](int i) { w[i] = a.drive(w[i]); }, [&](int from, int len) { curvePass(w + from, len, ca, 0.f, a.post); },
        [&](int i) {
            float v = w[i];
            ((v = before(v)), ...);
            w[i] = b.drive(v);
        });
    curvePass(w, m, b.clipper(), 0.f, b.post);
    st1.keep(a);
    st2.keep(b);
}

// overlapped() for the two channels of a call in one loop: four recurrences in flight. Each
// channel's passes see their samples in the order overlapped() gives them (the same bits).
template <class DA, class MA, class AA, class DB, class MB, class AB>
[[gnu::always_inline]] inline void overlappedTwin(int m, DA&& driveA, MA&& midA, AA&& afterA, DB&& driveB, MB&& midB,
                                                  AB&& afterB)
{
    constexpr int kPiece = 32;
    int cur = 0, curLen = std::min(kPiece, m);
    for (int i = 0; i < curLen; ++i) driveA(i), driveB(i);
    while (curLen > 0) {
        midA(cur, curLen);
        midB(cur, curLen);
        const int next = cur + curLen, nextLen = std::min(kPiece, m - next);
        const int both = std::min(curLen, nextLen);
        for (int t = 0; t < both; ++t) {
            driveA(next + t);
            driveB(next + t);
            afterA(cur + t);
            afterB(cur + t);
        }
        for (int t = both; t < nextLen; ++t) driveA(next + t), driveB(next + t);
        for (int t = both; t < curLen; ++t) afterA(cur + t), afterB(cur + t);
        cur = next;
        curLen = nextLen;
    }
}

// pushPullHpTwin() with both channels' curves on eight lanes (AVX2, whole groups of four samples)
// or their clipper arguments in pair buffers (AVX), where the two take the same curve and gain
// (the same bits); false, nothing touched, elsewhere.
// With longLag the eight-lane form runs its drive a group further ahead (the same bits), for
// owners whose calls are long.
bool pushPullHpJoint(float* wa, NonLinearPushPull& a, FiltOnePole& ha, float* wb, NonLinearPushPull& b, FiltOnePole& hb,
                     int m, bool longLag = false);
bool pushPullHpJoint(float* wa, PushPullStage& a, FiltOnePole& ha, float* wb, PushPullStage& b, FiltOnePole& hb, int m);

// The curve and output gain a push-pull stage's run clips with.
template <class Stage, class Run>
inline void clipCurveOf(Run& r, RationalClipper& c, float& g)
{
    if constexpr (std::is_same_v<Stage, PushPullStage>)
        c = r.r, g = r.gOut;
    else
        c = r.clipper(), g = r.post;
}

// pushPullHp() on two channels' raised pieces of one length in one loop.
template <class Stage>
inline void pushPullHpTwin(float* wa, float* sa, Stage& stA, FiltOnePole& hpA, float* wb, float* sb, Stage& stB,
                           FiltOnePole& hpB, int m)
{
    if (pushPullHpJoint(wa, stA, hpA, wb, stB, hpB, m)) return;
    auto a = stA.run();
    auto b = stB.run();
    auto ha = hpA.hpRun();
    auto hb = hpB.hpRun();
    RationalClipper ca, cb;
    float ga, gb;
    clipCurveOf<Stage>(a, ca, ga);
    clipCurveOf<Stage>(b, cb, gb);
    auto d = duo::of(a, b);
    duo::Hp h(ha, hb);
    overlappedTwin(
        m,
        [&](int i) {
            __m128 p, q;
            d.drive(duo::load(wa, wb, i), p, q);
            duo::store(wa, wb, i, p);
            duo::store(sa, sb, i, q);
        },
        [&](int from, int len) { pairPass(wa + from, sa + from, len, ca, ga); },
        [&](int i) { duo::store(wa, wb, i, h(duo::load(wa, wb, i))); }, [](int) {},
        [&](int from, int len) { pairPass(wb + from, sb + from, len, cb, gb); }, [](int) {});
    d.keep(a, b);
    h.keep(ha, hb);
    stA.keep(a);
    stB.keep(b);
    hpA.keep(ha);
    hpB.keep(hb);
}

// rationalPair() on two channels' raised pieces of one length in one loop; before runs both
// channels' runners before the second stage on lanes 0 and 1.
template <class Before>
inline void rationalPairTwin(float* wa, NonLinearRational& a1, NonLinearRational& a2, float* wb,
                             NonLinearRational& b1, NonLinearRational& b2, Before&& before, int m)
{
    auto ra = a1.run();
    auto sa = a2.run();
    auto rb = b1.run();
    auto sb = b2.run();
    const RationalClipper ca = ra.clipper(), cb = rb.clipper();
    duo::Rational first(ra, rb), second(sa, sb);
    overlappedTwin(
        m, [&](int i) { duo::store(wa, wb, i, first.drive(duo::load(wa, wb, i))); },
        [&](int from, int len) { curvePass(wa + from, len, ca, 0.f, ra.post); },
        [&](int i) { duo::store(wa, wb, i, second.drive(before(duo::load(wa, wb, i)))); }, [](int) {},
        [&](int from, int len) { curvePass(wb + from, len, cb, 0.f, rb.post); }, [](int) {});
    first.keep(ra, rb);
    second.keep(sa, sb);
    curvePass(wa, m, sa.clipper(), 0.f, sa.post);
    curvePass(wb, m, sb.clipper(), 0.f, sb.post);
    a1.keep(ra);
    a2.keep(sa);
    b1.keep(rb);
    b2.keep(sb);
}

// rationalPairTwin() with the inner one-pole high-pass and two-biquad bank before the second
// stage, where the CPU has AVX: both channels' two biquads run in one four-lane register, the
// second biquad two samples behind the first, each lane with the operations of FiltBiquad::Run
// in their order (the same bits). False (nothing touched) on other machines or when switched
// off with setSkewedBanks(false) (tests compare the two).
bool rationalPairHpBankTwin(float* wa, NonLinearRational& a1, NonLinearRational& a2, FiltOnePole& hpA, Bank<2>& bankA,
                            float* wb, NonLinearRational& b1, NonLinearRational& b2, FiltOnePole& hpB, Bank<2>& bankB,
                            int m);
void setSkewedBanks(bool on);

// shiftedPairTwin() with both channels' first-stage outputs in a pair buffer, where the CPU has
// AVX and the two first stages take the same curve (the same bits); false, nothing touched,
// elsewhere.
bool shiftedPairJoint(float* wa, ShiftedStage& a1, ShiftedStage& a2, float* wb, ShiftedStage& b1, ShiftedStage& b2,
                      int m);

// shiftedPair() on two channels' raised pieces of one length in one loop.
inline void shiftedPairTwin(float* wa, ShiftedStage& a1, ShiftedStage& a2, float* wb, ShiftedStage& b1,
                            ShiftedStage& b2, int m)
{
    if (shiftedPairJoint(wa, a1, a2, wb, b1, b2, m)) return;
    auto ra = a1.run();
    auto sa = a2.run();
    auto rb = b1.run();
    auto sb = b2.run();
    duo::Shifted first(ra, rb), second(sa, sb);
    overlappedTwin(
        m, [&](int i) { duo::store(wa, wb, i, first.drive(duo::load(wa, wb, i))); },
        [&](int from, int len) { curvePass(wa + from, len, ra.r, ra.rest, ra.gOut); },
        [&](int i) { duo::store(wa, wb, i, second.drive(duo::load(wa, wb, i))); }, [](int) {},
        [&](int from, int len) { curvePass(wb + from, len, rb.r, rb.rest, rb.gOut); }, [](int) {});
    first.keep(ra, rb);
    second.keep(sa, sb);
    curvePass(wa, m, sa.r, sa.rest, sa.gOut);
    curvePass(wb, m, sb.r, sb.rest, sb.gOut);
    a1.keep(ra);
    a2.keep(sa);
    b1.keep(rb);
    b2.keep(sb);
}

// shiftedTwin() with both channels in a pair buffer where the CPU has AVX and the two take the
// same curve (the same bits); false, nothing touched, elsewhere.
bool shiftedJoint(float* wa, ShiftedStage& sa, float* wb, ShiftedStage& sb, int m);

// shifted() (no runners before it) on two channels' raised pieces of one length in one loop.
inline void shiftedTwin(float* wa, ShiftedStage& sa, float* wb, ShiftedStage& sb, int m)
{
    if (shiftedJoint(wa, sa, wb, sb, m)) return;
    auto a = sa.run();
    auto b = sb.run();
    duo::Shifted d(a, b);
    for (int i = 0; i < m; ++i) duo::store(wa, wb, i, d.drive(duo::load(wa, wb, i)));
    d.keep(a, b);
    curvePass(wa, m, a.r, a.rest, a.gOut);
    curvePass(wb, m, b.r, b.rest, b.gOut);
    sa.keep(a);
    sb.keep(b);
}

// shifted(w, m, st, before) on two channels' raised pieces of one length in one loop; before
// runs both channels' runners before their stage on lanes 0 and 1.
template <class Before>
inline void shiftedTwin(float* wa, ShiftedStage& sa, float* wb, ShiftedStage& sb, Before&& before, int m)
{
    auto a = sa.run();
    auto b = sb.run();
    duo::Shifted d(a, b);
    for (int i = 0; i < m; ++i) duo::store(wa, wb, i, d.drive(before(duo::load(wa, wb, i))));
    d.keep(a, b);
    curvePass(wa, m, a.r, a.rest, a.gOut);
    curvePass(wb, m, b.r, b.rest, b.gOut);
    sa.keep(a);
    sb.keep(b);
}

// shiftedTwin() with both channels' one-pole high-passes before the stage, where the CPU has
// AVX2 and the two take the same curve (the same bits); false, nothing touched, elsewhere.
bool shiftedHpJoint(float* wa, ShiftedStage& sa, float* wb, ShiftedStage& sb, duo::Hp& h, int m);

inline void shiftedTwin(float* wa, ShiftedStage& sa, float* wb, ShiftedStage& sb, duo::Hp& h, int m)
{
    if (shiftedHpJoint(wa, sa, wb, sb, h, m)) return;
    shiftedTwin<duo::Hp&>(wa, sa, wb, sb, h, m);
}

// shiftedHp() on two channels' raised pieces of one length in one loop.
inline void shiftedHpTwin(float* wa, ShiftedStage& sa, FiltOnePole& ha, float* wb, ShiftedStage& sb, FiltOnePole& hb,
                          int m)
{
    auto a = sa.run();
    auto b = sb.run();
    auto fa = ha.hpRun();
    auto fb = hb.hpRun();
    duo::Shifted d(a, b);
    duo::Hp h(fa, fb);
    overlappedTwin(
        m, [&](int i) { duo::store(wa, wb, i, d.drive(duo::load(wa, wb, i))); },
        [&](int from, int len) { curvePass(wa + from, len, a.r, a.rest, a.gOut); },
        [&](int i) { duo::store(wa, wb, i, h(duo::load(wa, wb, i))); }, [](int) {},
        [&](int from, int len) { curvePass(wb + from, len, b.r, b.rest, b.gOut); }, [](int) {});
    d.keep(a, b);
    h.keep(fa, fb);
    sa.keep(a);
    sb.keep(b);
    ha.keep(fa);
    hb.keep(fb);
}

// The power section of two channels (a push-pull stage and a high-pass at the raised rate)
// in one pass: each as sa.process(x, x, n, pushPullHp(...)) leaves it.
template <class Section, class Stage>
inline void powerTwin(Section& sa, Stage& pa, FiltOnePole& ha, float* x, Section& sb, Stage& pb, FiltOnePole& hb,
                      float* y, int n)
{
    sa.processTwin(sb, x, x, y, y, n, [&](float* wa, float* wb, int m) {
        if constexpr (std::is_same_v<Stage, ShiftedStage>)
            shiftedHpTwin(wa, pa, ha, wb, pb, hb, m);
        else
            pushPullHpTwin(wa, sa.scratch(), pa, ha, wb, sb.scratch(), pb, hb, m);
    });
}

// biquadTwin() in AVX encoding where the CPU has it (the same operations); false elsewhere.
bool biquadJoint(FiltBiquad& fa, float* a, FiltBiquad& fb, float* b, int n);

// FiltBiquad::process on two channels in one loop.
inline void biquadTwin(FiltBiquad& fa, float* a, FiltBiquad& fb, float* b, int n)
{
    if (biquadJoint(fa, a, fb, b, n)) return;
    FiltBiquad::Run ra = fa.run(), rb = fb.run();
    duo::Biquad q(ra, rb);
    for (int i = 0; i < n; ++i) duo::store(a, b, i, q(duo::load(a, b, i)));
    q.keep(ra, rb);
    fa.keep(ra);
    fb.keep(rb);
}

// hpTwin() in AVX encoding where the CPU has it (the same operations); false elsewhere.
bool hpJoint(FiltOnePole& fa, float* a, FiltOnePole& fb, float* b, int n);

// FiltOnePole::HPF_Process on two channels in one loop.
inline void hpTwin(FiltOnePole& fa, float* a, FiltOnePole& fb, float* b, int n)
{
    if (hpJoint(fa, a, fb, b, n)) return;
    auto ha = fa.hpRun();
    auto hb = fb.hpRun();
    duo::Hp h(ha, hb);
    for (int i = 0; i < n; ++i) duo::store(a, b, i, h(duo::load(a, b, i)));
    h.keep(ha, hb);
    fa.keep(ha);
    fb.keep(hb);
}

// hpTwin(), both transformers, x gain, then both post compressors in place, the chains of the
// high-passes and the envelopes in one loop; the same bits as those passes in turn. False
// (nothing touched) where the CPU lacks AVX2 or the two transformers' delays differ.
bool postTailTwin(FiltOnePole& hpA, TransformerStage& trA, zemaOnePostComp& compA, float* a, FiltOnePole& hpB,
                  TransformerStage& trB, zemaOnePostComp& compB, float* b, float gain, int n);

// A fixed gain as a stage for fuse().
struct Scale {
    float g;
    float operator()(float v) const { return v * g; }
};

// The run of each kind of stage line() takes: a one-pole as its high-pass, a row of biquads,
// a gain.
inline FiltOnePole::HpRun runOf(FiltOnePole& f) { return f.hpRun(); }
template <class S>
inline auto runOf(S& s) -> decltype(s.run())
{
    return s.run();
}
inline Scale runOf(Scale s) { return s; }
// A one-pole's low-pass (FiltOnePole::process) the same way; its one state is kept back
// through the smoother's setter, which writes the same memory.
struct LowPassRun {
    FiltOnePole* owner;
    float b0, a1, y;
    float operator()(float x)
    {
        y = b0 * x - a1 * y;
        return y;
    }
    void keep() const { owner->setSmoothState(y); }
};
inline LowPassRun lowPass(FiltOnePole& f) { return {&f, f.getB0(), f.getA1(), f.getState()}; }
template <class S, class R>
inline void keepOf(S& owner, const R& r) { owner.keep(r); }
inline void keepOf(Scale, const Scale&) {}

// The branch rows and their mix of a two-branch stack as a stage of its own: a stack in a
// short-block line runs as its banks, gains and this, so its long chain splits into groups.
template <int A, int B, int C, int D>
struct StackRows {
    TwoBranchStack<A, B, C, D>& st;
    struct Run {
        BankPair<D> ab;
        float a, c;
        [[gnu::always_inline]] float operator()(float v)
        {
            const __m128 y = ab(v);
            return _mm_cvtss_f32(y) * a + _mm_cvtss_f32(_mm_shuffle_ps(y, y, 1)) * c;
        }
    };
    Run run() const { return {BankPair<D>(st.branchA, st.branchB), st.gainA * st.mixA, st.gainB * st.mixB}; }
    void keep(const Run& r) { r.ab.keep(st.branchA, st.branchB); }
};
// A stage as the stages it is made of: a two-branch stack as TwoBranchStack::Run takes it
// (fixed, treble, treble gain, bass, bass gain, rows), any other as itself.
template <class T>
inline std::tuple<T&> parts(T& s)
{
    return std::tuple<T&>(s);
}
template <int A, int B, int C, int D>
inline auto parts(TwoBranchStack<A, B, C, D>& st)
{
    return std::tuple<Bank<A>&, Bank<B>&, Scale, Bank<C>&, Scale, StackRows<A, B, C, D>>(
        st.fixed, st.treble, Scale{st.trebleGain}, st.bass, Scale{st.bassGain}, StackRows<A, B, C, D>{st});
}
template <class Tuple>
inline auto expanded(Tuple& t)
{
    return std::apply([](auto&... s) { return std::tuple_cat(parts(s)...); }, t);
}

// A per-sample loop over a long chain of stages waits on the chain: the stages of one sample
// fill the core's window before the next sample's can start. Lines over more sections than
// kMaxFused run in groups of stages, each group over the block in turn (the same operations
// per stage and sample, in the same order).
inline constexpr int kMaxFused = 4;
template <class T>
inline constexpr int kChainOf = 1;
template <>
inline constexpr int kChainOf<Scale> = 0;
template <int N>
inline constexpr int kChainOf<Bank<N>> = N;
template <int A, int B, int C, int D>
inline constexpr int kChainOf<TwoBranchStack<A, B, C, D>> = A + B + C + D;
template <int A, int B, int C, int D>
inline constexpr int kChainOf<StackRows<A, B, C, D>> = D;

// The end of the group of the stages (a tuple of their types) that starts at From.
template <class Tuple, std::size_t From>
constexpr std::size_t groupEnd()
{
    constexpr std::size_t K = std::tuple_size_v<Tuple>;
    constexpr auto chain = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<int, K>{kChainOf<std::remove_cvref_t<std::tuple_element_t<I, Tuple>>>...};
    }(std::make_index_sequence<K>{});
    int total = 0;
    std::size_t j = From;
    for (; j < K; ++j) {
        if (j > From && total + chain[j] > kMaxFused) break;
        total += chain[j];
    }
    return j;
}
// One group: its runs made just before its loop and kept right after it.
template <std::size_t From, class T, std::size_t... I>
[[gnu::always_inline]] inline void fuseSome(const float* in, float* out, int n, T& owners, std::index_sequence<I...>)
{
    auto runs = std::make_tuple(runOf(std::get<From + I>(owners))...);
    fuse(in, out, n, std::get<I>(runs)...);
    (keepOf(std::get<From + I>(owners), std::get<I>(runs)), ...);
}
template <class T, std::size_t From = 0>
[[gnu::always_inline]] inline void fuseGroups(const float* in, float* out, int n, T& owners)
{
    constexpr std::size_t To = groupEnd<T, From>();
    fuseSome<From>(in, out, n, owners, std::make_index_sequence<To - From>{});
    if constexpr (To < std::tuple_size_v<T>) fuseGroups<T, To>(out, out, n, owners);
}

// Base-rate lines of biquad sections (rows of banks, each section optionally followed by one
// gain, optionally after a one-pole high-pass, optionally ending in a two-branch tone stack) as
// wavefronts: up to eight sections in the lanes of one register, section k filtering an earlier
// sample than the section it takes from. Each lane does the float and double operations of
// FiltBiquad::Run in their order, so the result is the same bits as the stages one by one.
namespace wave {
inline constexpr int kLanes = 8;
inline constexpr int kMaxSerial = 24;

// A scalar step between the sections' passes: a one-pole high-pass, or a gain when hp is null.
struct Op {
    FiltOnePole::HpRun* hp;
    float g;
    float operator()(float v) const { return hp ? (*hp)(v) : v * g; }
};
inline constexpr int kMaxOps = 4;
inline constexpr int kMaxSegments = 4;

// One pass: lane k takes lane src[k] (-1: the input) and sits level[k] sections from it.
struct Plan {
    FiltBiquad::Run* s[kLanes] = {};
    float g[kLanes] = {1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f};
    bool scaled[kLanes] = {};
    int src[kLanes] = {};
    int level[kLanes] = {};
    int k = 0;
    int outA = 0, outB = 0;
    bool mix = false;
    float mixA = 1.f, mixB = 0.f;
    const Op* pre = nullptr; // in turn on the input before lane 0
    int nPre = 0;
    const Op* post = nullptr; // in turn on the output
    int nPost = 0;
};

// A whole line: the serial sections, then optionally two parallel rows mixed.
struct Line {
    FiltBiquad* owner[kMaxSerial] = {};
    FiltBiquad::Run run[kMaxSerial];
    float g[kMaxSerial];
    bool scaled[kMaxSerial] = {};
    int count = 0;
    // Steps before the first section, and after the sections of each segment (a section after
    // such steps starts the next segment, run as its own passes).
    FiltOnePole* hpOwner[kMaxOps * (kMaxSegments + 1)] = {};
    FiltOnePole::HpRun hp[kMaxOps * (kMaxSegments + 1)] = {};
    int hpCount = 0;
    Op preOps[kMaxOps], postOps[kMaxSegments][kMaxOps];
    int nPre = 0, nPost[kMaxSegments] = {};
    int segEnd[kMaxSegments] = {};
    int seg = 0;
    FiltBiquad *ownerA[kLanes] = {}, *ownerB[kLanes] = {};
    FiltBiquad::Run runA[kLanes], runB[kLanes];
    int branch = 0;
    float mixA = 1.f, mixB = 0.f;
    bool ok = true;
    int stages = 0;

    void section(FiltBiquad& f)
    {
        if (branch || count == kMaxSerial) {
            ok = false;
            return;
        }
        if (nPost[seg] > 0) {
            if (seg + 1 == kMaxSegments) {
                ok = false;
                return;
            }
            segEnd[seg++] = count;
        }
        owner[count] = &f;
        run[count] = f.run();
        g[count] = 1.f;
        scaled[count++] = false;
    }
    void post(float v)
    {
        if (count == 0 || branch || nPost[seg] > 0 || scaled[count - 1]) {
            op({nullptr, v});
            return;
        }
        g[count - 1] = v;
        scaled[count - 1] = true;
    }
    void op(Op o)
    {
        const bool before = count == 0 && !branch;
        int& k = before ? nPre : nPost[seg];
        if (k == kMaxOps) {
            ok = false;
            return;
        }
        (before ? preOps : postOps[seg])[k++] = o;
    }
};

// Two or fewer sections, or passes of one section on average, gain nothing.
inline bool pays(const Line& l) { return l.ok && l.count + 2 * l.branch >= std::max(3, 2 * (l.seg + 1)); }
// True where the CPU has the lane permutes (AVX2), chosen at load.
bool available();
// Below this many samples a call's entry and exit steps cost more than the lanes save.
inline constexpr int kMinBlock = 32;
// One pass over n samples; the runs hold the states after the block.
void run(Plan& p, const float* in, float* out, int n);
// A line over n samples; its owners hold the states after the block.
void run(Line& l, const float* in, float* out, int n);
// Two channels' lines of the same stages over n samples: each pass of both in one 16-lane
// register where the CPU has AVX-512, else each line on its own (the same bits either way).
void runTwin(Line& a, Line& b, const float* inA, float* outA, const float* inB, float* outB, int n);
// True where the CPU has AVX-512 (F and DQ), chosen at load.
bool wide();
// Passes a and b (the same lanes, sources and kinds of steps) over n samples in one register;
// false where that does not run (nothing done).
bool runPair(Plan& a, Plan& b, const float* inA, float* outA, const float* inB, float* outB, int n);
// The kind of steps around a pass's sections: 0 none, 1 one high-pass before them, 2 any.
int opsOf(const Plan& p);
// The two passes take the same lanes from the same places and the same kinds of steps.
bool alike(const Plan& a, const Plan& b);

template <class T>
inline constexpr bool kFits = std::is_same_v<T, FiltOnePole> || std::is_same_v<T, Scale>;
template <int N>
inline constexpr bool kFits<Bank<N>> = true;
template <int A, int B, int C, int D>
inline constexpr bool kFits<TwoBranchStack<A, B, C, D>> = true;

inline void add(Line& l, FiltOnePole& f)
{
    if (l.hpCount == kMaxOps * (kMaxSegments + 1)) {
        l.ok = false;
        return;
    }
    l.hpOwner[l.hpCount] = &f;
    l.hp[l.hpCount] = f.hpRun();
    l.op({&l.hp[l.hpCount++], 0.f});
}
inline void add(Line& l, const Scale& s) { l.post(s.g); }
template <int N>
inline void add(Line& l, Bank<N>& b)
{
    for (auto& f : b.f) l.section(f);
}
template <int A, int B, int C, int D>
inline void add(Line& l, TwoBranchStack<A, B, C, D>& st)
{
    add(l, st.fixed);
    add(l, st.treble);
    l.post(st.trebleGain);
    add(l, st.bass);
    l.post(st.bassGain);
    if (l.branch || 2 * D > kLanes) {
        l.ok = false;
        return;
    }
    for (int i = 0; i < D; ++i) {
        l.ownerA[i] = &st.branchA.f[(size_t)i], l.runA[i] = st.branchA.f[(size_t)i].run();
        l.ownerB[i] = &st.branchB.f[(size_t)i], l.runB[i] = st.branchB.f[(size_t)i].run();
    }
    l.branch = D;
    l.mixA = st.gainA * st.mixA;
    l.mixB = st.gainB * st.mixB;
}
template <class S>
inline void addStage(Line& l, S&& s)
{
    add(l, s);
    ++l.stages;
}
} // namespace wave

// Through the wavefront where it runs; the same bits as the cascade.
template <int N>
inline void Bank<N>::process(float* x, int n)
{
    if (N >= 3 && N <= wave::kMaxSerial && n >= wave::kMinBlock && wave::available()) {
        wave::Line l;
        wave::add(l, *this);
        wave::run(l, x, x, n);
        return;
    }
    cascade(x, n);
}
template <int A, int B, int C, int D>
inline void TwoBranchStack<A, B, C, D>::process(float* x, int n)
{
    if (n >= wave::kMinBlock && wave::available()) {
        wave::Line l;
        wave::add(l, *this);
        if (l.ok) {
            wave::run(l, x, x, n);
            return;
        }
    }
    processFused(x, n);
}

// Stages at the base rate one after another per sample (high-passes, biquad rows, gains): the
// arithmetic of running each over the block, with the recursions overlapping.
template <class... S>
[[gnu::always_inline]] inline void line(const float* in, float* out, int n, S&&... owners)
{
    if constexpr ((wave::kFits<std::remove_cvref_t<S>> && ...)) {
        if (n >= wave::kMinBlock && wave::available()) {
            wave::Line l;
            (wave::addStage(l, owners), ...);
            if (wave::pays(l)) {
                wave::run(l, in, out, n);
                return;
            }
        }
    }
    auto parts = std::forward_as_tuple(owners...);
    auto all = expanded(parts);
    fuseGroups(in, out, n, all);
}

// Two channels' base-rate stages side by side: channel A in lane 0 and channel B in lane 1 of
// one register, each lane doing the float and double operations of the stage's own run in
// their order, so each channel gets the bits it gets alone. Short calls, where the wavefront
// does not run, then pay one channel's instructions for both.
namespace twin {
using duo::hi;
using duo::two;

struct Hp {
    FiltOnePole *ownerA, *ownerB;
    duo::Hp h;
    Hp(FiltOnePole& a, FiltOnePole& b) : ownerA(&a), ownerB(&b), h(a.hpRun(), b.hpRun()) {}
    __attribute__((always_inline)) __m128 operator()(__m128 v) { return h(v); }
    void keep() const
    {
        FiltOnePole::HpRun ra, rb;
        h.keep(ra, rb);
        ownerA->keep(ra);
        ownerB->keep(rb);
    }
};
struct Gain {
    __m128 g;
    __attribute__((always_inline)) __m128 operator()(__m128 v) const { return _mm_mul_ps(v, g); }
    void keep() const {}
};
template <int N>
struct Row {
    Bank<N>*ownerA, *ownerB;
    BankPair<N> p;
    Row(Bank<N>& a, Bank<N>& b) : ownerA(&a), ownerB(&b), p(a, b) {}
    __attribute__((always_inline)) __m128 operator()(__m128 v) { return p.lanes(v); }
    void keep() const { p.keep(*ownerA, *ownerB); }
};
// A biquad's states back from one register (y1 low, y2 high).
[[gnu::always_inline]] inline void keepPair(FiltBiquad& f, __m128d v)
{
    FiltBiquad::Run q;
    _mm_storel_pd(&q.y1, v);
    _mm_storeh_pd(&q.y2, v);
    f.keep(q);
}
// Four biquads in the four lanes of one register, each lane with the float and double
// operations of FiltBiquad::Run in their order (the same bits as each on its own).
struct Quad {
    __m128 b0, b1, b2;
    __m128d a1l, a1h, a2l, a2h, y1l, y1h, y2l, y2h;
    explicit Quad(const std::array<FiltBiquad::Run, 4>& q)
        : b0(_mm_setr_ps(q[0].b0, q[1].b0, q[2].b0, q[3].b0)), b1(_mm_setr_ps(q[0].b1, q[1].b1, q[2].b1, q[3].b1)),
          b2(_mm_setr_ps(q[0].b2, q[1].b2, q[2].b2, q[3].b2)), a1l(_mm_setr_pd((double)q[0].a1, (double)q[1].a1)),
          a1h(_mm_setr_pd((double)q[2].a1, (double)q[3].a1)), a2l(_mm_setr_pd((double)q[0].a2, (double)q[1].a2)),
          a2h(_mm_setr_pd((double)q[2].a2, (double)q[3].a2)), y1l(_mm_setr_pd(q[0].y1, q[1].y1)),
          y1h(_mm_setr_pd(q[2].y1, q[3].y1)), y2l(_mm_setr_pd(q[0].y2, q[1].y2)), y2h(_mm_setr_pd(q[2].y2, q[3].y2))
    {
    }
    [[gnu::always_inline]] __m128 operator()(__m128 x)
    {
        const __m128 p0 = _mm_mul_ps(b0, x), p1 = _mm_mul_ps(b1, x), p2 = _mm_mul_ps(b2, x);
        const __m128d yl = _mm_add_pd(_mm_cvtps_pd(p0), y1l);
        const __m128d yh = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(p0, p0)), y1h);
        y1l = _mm_sub_pd(_mm_add_pd(y2l, _mm_cvtps_pd(p1)), _mm_mul_pd(a1l, yl));
        y1h = _mm_sub_pd(_mm_add_pd(y2h, _mm_cvtps_pd(_mm_movehl_ps(p1, p1))), _mm_mul_pd(a1h, yh));
        y2l = _mm_sub_pd(_mm_cvtps_pd(p2), _mm_mul_pd(a2l, yl));
        y2h = _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(p2, p2)), _mm_mul_pd(a2h, yh));
        return _mm_movelh_ps(_mm_cvtpd_ps(yl), _mm_cvtpd_ps(yh));
    }
    void keep(FiltBiquad& f0, FiltBiquad& f1, FiltBiquad& f2, FiltBiquad& f3) const
    {
        keepPair(f0, _mm_unpacklo_pd(y1l, y2l));
        keepPair(f1, _mm_unpackhi_pd(y1l, y2l));
        keepPair(f2, _mm_unpacklo_pd(y1h, y2h));
        keepPair(f3, _mm_unpackhi_pd(y1h, y2h));
    }
};
// Four rows of N biquads in four lanes (the two branches of each channel).
template <int N>
struct Rows4 {
    __m128 b0[N], b1[N], b2[N];
    __m128d a1l[N], a1h[N], a2l[N], a2h[N], y1l[N], y1h[N], y2l[N], y2h[N];
    Bank<N>* owner[4];
    // The coefficients from the filters' vector rows (b0 b1 b2 a1 a2, the values run() gives),
    // four rows turned into four columns.
    explicit Rows4(std::array<Bank<N>*, 4> rows)
    {
        for (int r = 0; r < 4; ++r) owner[r] = rows[(size_t)r];
        for (int i = 0; i < N; ++i) {
            const FiltBiquad &f0 = owner[0]->f[(size_t)i], &f1 = owner[1]->f[(size_t)i];
            const FiltBiquad &f2 = owner[2]->f[(size_t)i], &f3 = owner[3]->f[(size_t)i];
            const float *r0 = f0.vecRow(), *r1 = f1.vecRow(), *r2 = f2.vecRow(), *r3 = f3.vecRow();
            __m128 c0 = _mm_loadu_ps(r0), c1 = _mm_loadu_ps(r1), c2 = _mm_loadu_ps(r2), c3 = _mm_loadu_ps(r3);
            _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
            const __m128 a2 = _mm_setr_ps(r0[4], r1[4], r2[4], r3[4]);
            b0[i] = c0, b1[i] = c1, b2[i] = c2;
            a1l[i] = _mm_cvtps_pd(c3), a1h[i] = _mm_cvtps_pd(_mm_movehl_ps(c3, c3));
            a2l[i] = _mm_cvtps_pd(a2), a2h[i] = _mm_cvtps_pd(_mm_movehl_ps(a2, a2));
            const FiltBiquad::Run q0 = f0.run(), q1 = f1.run(), q2 = f2.run(), q3 = f3.run();
            y1l[i] = _mm_setr_pd(q0.y1, q1.y1), y1h[i] = _mm_setr_pd(q2.y1, q3.y1);
            y2l[i] = _mm_setr_pd(q0.y2, q1.y2), y2h[i] = _mm_setr_pd(q2.y2, q3.y2);
        }
    }
    template <std::size_t I>
    __attribute__((always_inline)) __m128 one(__m128 x)
    {
        const __m128 p0 = _mm_mul_ps(b0[I], x), p1 = _mm_mul_ps(b1[I], x), p2 = _mm_mul_ps(b2[I], x);
        const __m128d yl = _mm_add_pd(_mm_cvtps_pd(p0), y1l[I]);
        const __m128d yh = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(p0, p0)), y1h[I]);
        y1l[I] = _mm_sub_pd(_mm_add_pd(y2l[I], _mm_cvtps_pd(p1)), _mm_mul_pd(a1l[I], yl));
        y1h[I] = _mm_sub_pd(_mm_add_pd(y2h[I], _mm_cvtps_pd(_mm_movehl_ps(p1, p1))), _mm_mul_pd(a1h[I], yh));
        y2l[I] = _mm_sub_pd(_mm_cvtps_pd(p2), _mm_mul_pd(a2l[I], yl));
        y2h[I] = _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(p2, p2)), _mm_mul_pd(a2h[I], yh));
        return _mm_movelh_ps(_mm_cvtpd_ps(yl), _mm_cvtpd_ps(yh));
    }
    template <std::size_t... I>
    __attribute__((always_inline)) __m128 step(__m128 x, std::index_sequence<I...>)
    {
        ((x = one<I>(x)), ...);
        return x;
    }
    __attribute__((always_inline)) __m128 operator()(__m128 x) { return step(x, std::make_index_sequence<N>{}); }
    void keep() const
    {
        for (int i = 0; i < N; ++i) {
            keepPair(owner[0]->f[(size_t)i], _mm_unpacklo_pd(y1l[i], y2l[i]));
            keepPair(owner[1]->f[(size_t)i], _mm_unpackhi_pd(y1l[i], y2l[i]));
            keepPair(owner[2]->f[(size_t)i], _mm_unpacklo_pd(y1h[i], y2h[i]));
            keepPair(owner[3]->f[(size_t)i], _mm_unpackhi_pd(y1h[i], y2h[i]));
        }
    }
};
template <int A, int B, int C, int D>
struct Stack {
    Row<A> f;
    Row<B> t;
    Row<C> s;
    Rows4<D> ab;
    __m128 tg, bg, mix;
    using S = TwoBranchStack<A, B, C, D>;
    Stack(S& a, S& b)
        : f(a.fixed, b.fixed), t(a.treble, b.treble), s(a.bass, b.bass),
          ab({&a.branchA, &a.branchB, &b.branchA, &b.branchB}), tg(two(a.trebleGain, b.trebleGain)),
          bg(two(a.bassGain, b.bassGain)), mix(_mm_setr_ps(a.gainA * a.mixA, a.gainB * a.mixB, b.gainA * b.mixA, b.gainB * b.mixB))
    {
    }
    __attribute__((always_inline)) __m128 operator()(__m128 x)
    {
        const __m128 v = _mm_mul_ps(s(_mm_mul_ps(t(f(x)), tg)), bg);
        const __m128 m = _mm_mul_ps(ab(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 0, 0))), mix);
        // Lane 0: A's branch A + branch B; lane 1: B's.
        return _mm_add_ps(_mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 3, 2, 0)), _mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 3, 3, 1)));
    }
    void keep() const
    {
        f.keep();
        t.keep();
        s.keep();
        ab.keep();
    }
};

// StackRows of two channels: the four rows in four lanes, as Stack runs them.
template <int A, int B, int C, int D>
struct Branches {
    Rows4<D> ab;
    __m128 mix;
    Branches(TwoBranchStack<A, B, C, D>& a, TwoBranchStack<A, B, C, D>& b)
        : ab({&a.branchA, &a.branchB, &b.branchA, &b.branchB}),
          mix(_mm_setr_ps(a.gainA * a.mixA, a.gainB * a.mixB, b.gainA * b.mixA, b.gainB * b.mixB))
    {
    }
    __attribute__((always_inline)) __m128 operator()(__m128 v)
    {
        const __m128 m = _mm_mul_ps(ab(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 0, 0))), mix);
        return _mm_add_ps(_mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 3, 2, 0)), _mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 3, 3, 1)));
    }
    void keep() const { ab.keep(); }
};

inline Hp of(FiltOnePole& a, FiltOnePole& b) { return {a, b}; }
template <int A, int B, int C, int D>
inline Branches<A, B, C, D> of(StackRows<A, B, C, D>& a, StackRows<A, B, C, D>& b)
{
    return {a.st, b.st};
}
inline Gain of(Scale a, Scale b) { return {two(a.g, b.g)}; }
template <int N>
inline Row<N> of(Bank<N>& a, Bank<N>& b)
{
    return {a, b};
}
template <int A, int B, int C, int D>
inline Stack<A, B, C, D> of(TwoBranchStack<A, B, C, D>& a, TwoBranchStack<A, B, C, D>& b)
{
    return {a, b};
}

template <std::size_t From, class TA, class TB, std::size_t... I>
[[gnu::always_inline]] inline void fuseSome(const float* inA, float* outA, const float* inB, float* outB, int n,
                                            TA& a, TB& b, std::index_sequence<I...>)
{
    auto runs = std::make_tuple(of(std::get<From + I>(a), std::get<From + I>(b))...);
    for (int i = 0; i < n; ++i) {
        __m128 v = two(inA[i], inB[i]);
        ((v = std::get<I>(runs)(v)), ...);
        outA[i] = _mm_cvtss_f32(v);
        outB[i] = hi(v);
    }
    (std::get<I>(runs).keep(), ...);
}
// The stages in the groups of Staged::fuseGroups().
template <class TA, std::size_t From = 0, class TB>
[[gnu::always_inline]] inline void fuseGroups(const float* inA, float* outA, const float* inB, float* outB, int n,
                                              TA& a, TB& b)
{
    constexpr std::size_t To = groupEnd<TA, From>();
    fuseSome<From>(inA, outA, inB, outB, n, a, b, std::make_index_sequence<To - From>{});
    if constexpr (To < std::tuple_size_v<TA>) fuseGroups<TA, To>(outA, outA, outB, outB, n, a, b);
}
template <class TA, class TB, std::size_t... I>
[[gnu::always_inline]] inline void paired(const float* inA, float* outA, const float* inB, float* outB, int n, TA& a,
                                          TB& b, std::index_sequence<I...>)
{
    fuseGroups(inA, outA, inB, outB, n, a, b);
}
} // namespace twin

// The stages of a line() as a tuple: owners by reference, gains by value.
template <class... S>
inline std::tuple<S...> stages(S&&... s)
{
    return std::tuple<S...>(std::forward<S>(s)...);
}

// Two channels' base-rate lines in four-lane registers for blocks too short for the wavefront:
// a register holds two consecutive sections of both channels (lanes 0 and 1: the first, A and
// B; lanes 2 and 3: the second, one sample behind), so its four biquads cost one 256-bit double
// step; a stack's branch rows run as one register per row section (A's and B's row A, then
// their row B). Each lane does the float and double operations of FiltBiquad::Run in their
// order and the steps between sections are those of the stages, so the bits are those of the
// stages one by one.
namespace skew {
inline constexpr int kMaxRegs = 20;
inline constexpr int kMaxOps = 8;

// A high-pass of both channels, or their gains where a is null.
struct Op {
    FiltOnePole *a, *b;
    float ga, gb;
    int at; // runs before register `at` (after the last where it is the count)
    bool hp; // a high-pass (a and b), not gains
};
struct Reg {
    enum Kind : unsigned char { One, Two, Rows };
    FiltBiquad* f[4];
    float g[4];
    bool scaled;
    Kind kind;
};
struct Line {
    Reg reg[kMaxRegs];
    Op op[kMaxOps];
    float mix[4] = {};
    int regs = 0, ops = 0, sections = 0;
    int rows = 0; // one stack's branch rows, anywhere in the line; sections may follow them
    bool open = false; // the last register holds one section and takes the next
    bool gained = false; // the last section's gain is set
    bool ok = true;

    [[gnu::always_inline]] void section(FiltBiquad& a, FiltBiquad& b) { section(&a, &b); }
    [[gnu::always_inline]] constexpr void section(FiltBiquad* a, FiltBiquad* b)
    {
        ++sections;
        if (open) {
            Reg& r = reg[regs - 1];
            r.f[2] = a, r.f[3] = b;
            r.kind = Reg::Two;
            open = false;
        } else if (regs == kMaxRegs) {
            ok = false;
        } else {
            reg[regs++] = {{a, b, a, b}, {1.f, 1.f, 1.f, 1.f}, false, Reg::One};
            open = true;
        }
        gained = false;
    }
    [[gnu::always_inline]] constexpr void gain(float ga, float gb)
    {
        if (regs > 0 && reg[regs - 1].kind != Reg::Rows && !gained) {
            Reg& r = reg[regs - 1];
            const int k = r.kind == Reg::Two ? 2 : 0;
            r.g[k] = ga, r.g[k + 1] = gb;
            r.scaled = true;
            gained = true;
            return;
        }
        push({nullptr, nullptr, ga, gb, regs, false});
    }
    [[gnu::always_inline]] constexpr void push(Op o)
    {
        if (ops == kMaxOps) {
            ok = false;
            return;
        }
        op[ops++] = o;
        open = false;
        gained = true;
    }
};

[[gnu::always_inline]] inline void add(Line& l, FiltOnePole& a, FiltOnePole& b)
{
    l.push({&a, &b, 0.f, 0.f, l.regs, true});
}
[[gnu::always_inline]] inline void add(Line& l, const Scale& a, const Scale& b) { l.gain(a.g, b.g); }
// Written out per section, so that the line's shape folds to constants where it is built.
template <int N>
[[gnu::always_inline]] inline void add(Line& l, Bank<N>& a, Bank<N>& b)
{
    [&]<std::size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
        (l.section(a.f[I], b.f[I]), ...);
    }(std::make_index_sequence<N>{});
}
template <int A, int B, int C, int D>
[[gnu::always_inline]] inline void add(Line& l, TwoBranchStack<A, B, C, D>& a, TwoBranchStack<A, B, C, D>& b)
{
    add(l, a.fixed, b.fixed);
    add(l, a.treble, b.treble);
    l.gain(a.trebleGain, b.trebleGain);
    add(l, a.bass, b.bass);
    l.gain(a.bassGain, b.bassGain);
    if (l.rows || D > 4 || l.regs + D > kMaxRegs) {
        l.ok = false;
        return;
    }
    [&]<std::size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
        ((l.reg[l.regs++] = {{&a.branchA.f[I], &b.branchA.f[I], &a.branchB.f[I], &b.branchB.f[I]},
                             {1.f, 1.f, 1.f, 1.f},
                             false,
                             Reg::Rows}),
         ...);
    }(std::make_index_sequence<D>{});
    l.rows = D;
    l.sections += 2 * D;
    l.mix[0] = a.gainA * a.mixA, l.mix[1] = b.gainA * b.mixA;
    l.mix[2] = a.gainB * a.mixB, l.mix[3] = b.gainB * b.mixB;
    l.open = false;
    l.gained = false;
}

// One call of a span of the wavefront: an op, the rows, or a group of serial registers (the
// high-pass ops op[at .. at + h) in its loop, registers from .. from + count).
struct Step {
    enum Kind : unsigned char { RunOp, RunRows, Group };
    Kind kind;
    unsigned char at, h, from, count;
    bool lastOne, scaled;
    unsigned char post = 0; // 1 + the high-pass op a group runs on its outputs, 0 for none
};
struct Plan {
    Step step[kMaxOps + kMaxRegs];
    int steps = 0;
    int regs = 0, ops = 0, rows = 0, sections = 0; // of the line it was made for
    bool known = false;
};
// How many high-pass ops (at most two) from op[k] on come right before register r with nothing
// else between: those a serial group can take into its loop.
constexpr int frontHps(const Line& l, int k, int r)
{
    if (k == l.ops || l.op[k].at > r || l.reg[r].kind == Reg::Rows) return 0;
    int e = k;
    while (e < l.ops && l.op[e].at <= r && l.op[e].hp) ++e;
    return e - k <= 2 && (e == l.ops || l.op[e].at > r) ? e - k : 0;
}
// The line's calls in order: the ops where they fall, the rows, and the serial registers up to
// the next op or the rows in groups of at most four (up to two high-passes right before a
// group in its loop).
constexpr Plan planOf(const Line& l)
{
    constexpr int kMax = 4;
    Plan p{};
    auto put = [&p](Step s) { p.step[p.steps++] = s; };
    auto opStep = [](int k) { return Step{Step::RunOp, (unsigned char)k, 0, 0, 0, false, false}; };
    int k = 0;
    for (int r = 0; r < l.regs;) {
        const int h = frontHps(l, k, r), front = k;
        k += h;
        for (; k < l.ops && l.op[k].at <= r; ++k) put(opStep(k));
        if (l.reg[r].kind == Reg::Rows) {
            put({Step::RunRows, 0, 0, (unsigned char)r, 0, false, false});
            r += l.rows;
            continue;
        }
        int end = r + 1;
        while (end < l.regs && l.reg[end].kind != Reg::Rows && l.reg[end - 1].kind == Reg::Two &&
               (k == l.ops || l.op[k].at != end))
            ++end;
        const int groups = (end - r + kMax - 1) / kMax;
        for (int gi = 0; gi < groups; ++gi) {
            const int from = r + (end - r) * gi / groups, to = r + (end - r) * (gi + 1) / groups;
            bool scaled = false;
            for (int j = from; j < to; ++j) scaled = scaled || l.reg[j].scaled;
            put({Step::Group, (unsigned char)front, (unsigned char)(gi == 0 ? h : 0), (unsigned char)from,
                 (unsigned char)(to - from), l.reg[to - 1].kind == Reg::One, scaled});
        }
        // A high-pass right after the group that the next register does not take in front: in
        // the group's loop, on its outputs.
        if (k < l.ops && l.op[k].at == end && l.op[k].hp && (end == l.regs || frontHps(l, k, end) == 0))
            p.step[p.steps - 1].post = (unsigned char)(1 + k++);
        r = end;
    }
    for (; k < l.ops; ++k) put(opStep(k));
    p.regs = l.regs, p.ops = l.ops, p.rows = l.rows, p.sections = l.sections;
    p.known = true;
    return p;
}
// The shape of the line a stage tuple makes (add()'s steps with no owners), so that its plan is
// made once, at compile time, not each block.
template <class S>
struct ShapeOf {
    static constexpr bool known = false;
};
template <>
struct ShapeOf<FiltOnePole&> {
    static constexpr bool known = true;
    static constexpr void add(Line& l) { l.push({nullptr, nullptr, 0.f, 0.f, l.regs, true}); }
};
template <>
struct ShapeOf<Scale> {
    static constexpr bool known = true;
    static constexpr void add(Line& l) { l.gain(1.f, 1.f); }
};
template <int N>
struct ShapeOf<Bank<N>&> {
    static constexpr bool known = true;
    static constexpr void add(Line& l)
    {
        for (int i = 0; i < N; ++i) l.section(nullptr, nullptr);
    }
};
// As add() of two stacks.
template <int A, int B, int C, int D>
struct ShapeOf<TwoBranchStack<A, B, C, D>&> {
    static constexpr bool known = true;
    static constexpr void add(Line& l)
    {
        ShapeOf<Bank<A>&>::add(l);
        ShapeOf<Bank<B>&>::add(l);
        l.gain(1.f, 1.f);
        ShapeOf<Bank<C>&>::add(l);
        l.gain(1.f, 1.f);
        if (l.rows || D > 4 || l.regs + D > kMaxRegs) {
            l.ok = false;
            return;
        }
        for (int i = 0; i < D; ++i) l.reg[l.regs++] = {{}, {1.f, 1.f, 1.f, 1.f}, false, Reg::Rows};
        l.rows = D;
        l.sections += 2 * D;
        l.open = false;
        l.gained = false;
    }
};
template <class T>
constexpr Plan shapePlan()
{
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        if constexpr ((ShapeOf<std::tuple_element_t<I, T>>::known && ...)) {
            Line l{};
            (ShapeOf<std::tuple_element_t<I, T>>::add(l), ...);
            return l.ok ? planOf(l) : Plan{};
        } else {
            return Plan{};
        }
    }(std::make_index_sequence<std::tuple_size_v<T>>{});
}
template <class T>
inline constexpr Plan kPlan = shapePlan<T>();

// True where the CPU has AVX, chosen at load.
bool available();
// Rows4<3>'s steps on samples (x[i], y[i]) as 256-bit double steps (the same bits), lane
// outputs to r[4i .. 4i + 3]; only where available().
void rows4(twin::Rows4<3>& q, const float* x, const float* y, float* r, int n);
// q1(q0(x[i], y[i], x[i], y[i])) the same way, lane outputs to r[4i .. 4i + 3].
void quads(twin::Quad& q0, twin::Quad& q1, const float* x, const float* y, float* r, int n);
// quads() on h1(h0(x[i], y[i])): the high-passes' chains beside the quads'.
void quads(duo::Hp& h0, duo::Hp& h1, twin::Quad& q0, twin::Quad& q1, const float* x, const float* y, float* r, int n);
// The line over n samples of both channels by plan p (planOf(l): one planned at run time where
// p is not known or not the line's); its owners hold the states after the block.
void run(const Line& l, const Plan& p, const float* inA, float* outA, const float* inB, float* outB, int n);
} // namespace skew

namespace skew {
// One section of Rows4's four lanes as 256-bit double steps (rows4()'s operations).
struct Row256 {
    __m128 b0, b1, b2;
    __m256d a1, a2, y1, y2;
};
__attribute__((target("avx"), always_inline)) inline Row256 row256(const twin::Rows4<3>& q, int i)
{
    return {q.b0[i],
            q.b1[i],
            q.b2[i],
            _mm256_set_m128d(q.a1h[i], q.a1l[i]),
            _mm256_set_m128d(q.a2h[i], q.a2l[i]),
            _mm256_set_m128d(q.y1h[i], q.y1l[i]),
            _mm256_set_m128d(q.y2h[i], q.y2l[i])};
}
__attribute__((target("avx"), always_inline)) inline void keep(twin::Rows4<3>& q, int i, const Row256& c)
{
    q.y1l[i] = _mm256_castpd256_pd128(c.y1), q.y1h[i] = _mm256_extractf128_pd(c.y1, 1);
    q.y2l[i] = _mm256_castpd256_pd128(c.y2), q.y2h[i] = _mm256_extractf128_pd(c.y2, 1);
}
__attribute__((target("avx"), always_inline)) inline __m128 step(Row256& c, __m128 x)
{
    const __m256d y = _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(c.b0, x)), c.y1);
    c.y1 = _mm256_sub_pd(_mm256_add_pd(c.y2, _mm256_cvtps_pd(_mm_mul_ps(c.b1, x))), _mm256_mul_pd(c.a1, y));
    c.y2 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_mul_ps(c.b2, x)), _mm256_mul_pd(c.a2, y));
    return _mm256_cvtpd_ps(y);
}
// rowsEach() where available(): each(i, r) in the rows' own loop, no span of outputs between.
template <class Each>
__attribute__((target("avx"))) void rowsEachOf(twin::Rows4<3>& q, const float* x, const float* y, int n, Each& each)
{
    Row256 c0 = row256(q, 0), c1 = row256(q, 1), c2 = row256(q, 2);
    for (int i = 0; i < n; ++i) {
        const __m128 v = _mm_unpacklo_ps(_mm_load_ss(x + i), _mm_load_ss(y + i));
        each(i, step(c2, step(c1, step(c0, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 0, 0))))));
    }
    keep(q, 0, c0);
    keep(q, 1, c1);
    keep(q, 2, c2);
}
} // namespace skew

// Rows4<3> over both channels' samples in order: each(i, r) gets sample i's four row outputs
// before anything is stored at i. Spans of 256-bit double steps where they run.
template <class Each>
inline void rowsEach(twin::Rows4<3>& rows, float* x, float* y, int n, Each&& each)
{
    if (skew::available()) {
        constexpr int kSpan = 64;
        alignas(16) float r[4 * kSpan];
        for (int pos = 0; pos < n; pos += kSpan) {
            const int len = std::min(kSpan, n - pos);
            skew::rows4(rows, x + pos, y + pos, r, len);
            for (int i = 0; i < len; ++i) each(pos + i, _mm_load_ps(r + 4 * i));
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const __m128 v = duo::load(x, y, i);
            each(i, rows(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 0, 0))));
        }
    }
}
// rowsEach() with each in the rows' own loop. Pays where each carries a chain of its own beside
// the rows' (a biquad); where it is only a mix, the span loops overlap better out of order.
template <class Each>
inline void rowsJoint(twin::Rows4<3>& rows, float* x, float* y, int n, Each&& each)
{
    if (skew::available())
        skew::rowsEachOf(rows, x, y, n, each);
    else
        rowsEach(rows, x, y, n, each);
}

// line() on two channels' stage tuples of the same kinds: through the wavefront per channel
// where it runs, otherwise both in one pass side by side (the same bits either way).
template <class TA, class TB>
inline void lineTwin(const float* inA, float* outA, const float* inB, float* outB, int n, TA a, TB b)
{
    const bool fits = std::apply([](auto&&... s) { return (wave::kFits<std::remove_cvref_t<decltype(s)>> && ...); }, a);
    if (fits && skew::available()) {
        skew::Line l;
        [&]<std::size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
            (skew::add(l, std::get<I>(a), std::get<I>(b)), ...);
        }(std::make_index_sequence<std::tuple_size_v<TA>>{});
        // The pair buffers pay from two sections on (one section: mixed, the duo loop kept).
        if (l.ok && l.sections >= 2) {
            skew::run(l, skew::kPlan<TA>, inA, outA, inB, outB, n);
            return;
        }
    }
    if (fits && n >= wave::kMinBlock && wave::available()) {
        wave::Line l;
        std::apply([&](auto&... s) { (wave::addStage(l, s), ...); }, a);
        if (wave::pays(l)) {
            wave::Line lb;
            std::apply([&](auto&... s) { (wave::addStage(lb, s), ...); }, b);
            wave::runTwin(l, lb, inA, outA, inB, outB, n);
            return;
        }
    }
    auto ea = expanded(a);
    auto eb = expanded(b);
    twin::paired(inA, outA, inB, outB, n, ea, eb, std::make_index_sequence<std::tuple_size_v<decltype(ea)>>{});
}
// lineTwin() of the stages that f picks from each of two instances of one model.
template <class M, class F>
inline void lineBoth(M& a, M& b, const float* inA, float* outA, const float* inB, float* outB, int n, F f)
{
    lineTwin(inA, outA, inB, outB, n, f(a), f(b));
}
template <class M, class F>
inline void lineBoth(M& a, M& b, float* x, float* y, int n, F f)
{
    lineTwin(x, x, y, y, n, f(a), f(b));
}
// A model's stage code written once, run on one channel (Solo) or on two instances in one
// pass (Duo): line() of the stages f picks, process() of the bank or stack f picks, or g on
// each channel's buffer in turn.
template <class M>
struct Solo {
    M& a;
    float* x;
    int n;
    const float* in = nullptr; // what lineIn() reads
    template <class F>
    void line(F f) const
    {
        std::apply([&](auto&&... s) { Staged::line(x, x, n, s...); }, f(a));
    }
    template <class F>
    void lineIn(F f) const
    {
        std::apply([&](auto&&... s) { Staged::line(in, x, n, s...); }, f(a));
    }
    template <class F>
    void process(F f) const
    {
        f(a).process(x, n);
    }
    template <class G>
    void each(G g) const
    {
        g(a, x, n);
    }
    // one(a, x, n) here; a Duo calls two(a, b, x, y, n).
    template <class G, class H>
    void split(G one, H) const
    {
        one(a, x, n);
    }
};
template <class M>
struct Duo {
    M& a;
    M& b;
    float* x;
    float* y;
    int n;
    const float *inA = nullptr, *inB = nullptr;
    template <class F>
    void line(F f) const
    {
        lineTwin(x, x, y, y, n, f(a), f(b));
    }
    template <class F>
    void lineIn(F f) const
    {
        lineTwin(inA, x, inB, y, n, f(a), f(b));
    }
    template <class F>
    void process(F f) const;
    template <class G>
    void each(G g) const
    {
        g(a, x, n);
        g(b, y, n);
    }
    template <class G, class H>
    void split(G, H two) const
    {
        two(a, b, x, y, n);
    }
};
// Bank::process() or TwoBranchStack::process() on two channels (the same bits).
template <class S>
inline void bankTwin(S& a, float* x, S& b, float* y, int n)
{
    lineTwin(x, x, y, y, n, stages(a), stages(b));
}

template <class M>
template <class F>
inline void Duo<M>::process(F f) const
{
    bankTwin(f(a), x, f(b), y, n);
}

// The envelope coefficient of a time constant inside a section of factor F.
inline float sectionCoef(float tauS, int factor, float rate) { return DynLaw::timeCoef(tauS, (double)factor * rate); }

} // namespace Staged

// Base of every staged amp model: the parameter table (names are the index, knobs 0 to 1,
// texts "%1.1f" of ten times the value unless a model says otherwise), the mono block loop in
// pieces of at most 4096 samples and a reset that clears every signal memory.
class StagedAmp : public ParamFx {
public:
    using FxCommon::process;
    void process(float** in, float** out, int n) override;
    void reset() override { clearState(); }
    // Both channels' kernels in one pass where the model has a two-channel form.
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

protected:
    explicit StagedAmp(std::span<const DSPLib::ParamSpec> table) : ParamFx(table) { m_mono.resizeTo(Staged::kMaxBlock); }

    // One block of at most 4096 samples; in may equal out.
    virtual void kernel(const float* in, float* out, int n) = 0;
    // kernel() on this instance and on o (the other channel's instance of the same model) in
    // one pass, each left as its own kernel() would leave it; false, touching nothing, where
    // the model has no such form or the two differ in a way it does not cover.
    virtual bool kernelTwin(StagedAmp& o, const float* inA, float* outA, const float* inB, float* outB, int n)
    {
        (void)o, (void)inA, (void)outA, (void)inB, (void)outB, (void)n;
        return false;
    }
    // Every filter, envelope, FIR and transformer history back to silence.
    virtual void clearState() = 0;

    AutoBuffer m_mono;
};

namespace Staged {

// The power section of one channel: s.process(x, x, n, ...) with the push-pull stage and
// high-pass overlapped (shiftedHp() for an envelope-shifted stage).
template <class Section, class Stage>
inline void power(Section& s, Stage& p, FiltOnePole& hp, float* x, int n)
{
    s.process(x, x, n, [&](float* w, int m) {
        if constexpr (std::is_same_v<Stage, ShiftedStage>)
            shiftedHp(w, m, p, hp);
        else
            pushPullHp(w, s.scratch(), m, p, hp);
    });
}

// out[i] = x[i] * g, four at a time (the compiler keeps such loops scalar, x and out may
// meet); x may equal out.
inline void scaleInto(const float* x, float* out, int n, float g)
{
    const __m128 gv = _mm_set1_ps(g);
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(x + i), gv));
    for (; i < n; ++i) out[i] = x[i] * g;
}

// out[i] = x[i], four at a time (the compiler copies such loops one by one); x may equal out.
inline void copyInto(const float* x, float* out, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_loadu_ps(x + i));
    for (; i < n; ++i) out[i] = x[i];
}

// Kernel skeletons that several models share, each with its joint form for two channels; a
// model befriends this and names its stages by member pointer. The joint forms decline (false,
// nothing touched) when the two channels' sections run at other factors.
struct TwinKernels {
    // The front of a model with an input stage: input() into its work(), the shifted input
    // section, preamp().
    template <class A>
    static float* inputFront(A& a, const float* in, float* out, int n)
    {
        float* x = a.work(out);
        a.input(Solo<A>{a, x, n, in});
        a.m_inSection.process(x, x, n, [&](float* w, int m) { shifted(w, m, a.m_input); });
        if constexpr (requires { a.preamp(x, n); })
            a.preamp(x, n);
        else
            a.preamp(Solo<A>{a, x, n});
        return x;
    }
    // front() on the work buffer (or inputFront() where the model has an input stage), the power
    // section, back().
    template <class A, class P>
    static void frontPowerBack(A& a, P A::*power, const float* in, float* out, int n)
    {
        float* x;
        if constexpr (requires { a.work(out); }) {
            x = inputFront(a, in, out, n);
        } else {
            x = a.m_mono.data;
            a.front(Solo<A>{a, x, n, in});
        }
        Staged::power(a.m_powerSection, a.*power, a.m_powerInnerHp, x, n);
        a.back(x, out, n);
    }
    // front(), the power section, back(), two channels.
    template <class A, class P>
    static bool frontPowerBack(A& a, StagedAmp& other, P A::*power, const float* inA, float* outA, const float* inB,
                               float* outB, int n)
    {
        auto& o = static_cast<A&>(other);
        if (a.m_powerSection.factor() != o.m_powerSection.factor()) return false;
        float* x = a.m_mono.data;
        float* y = o.m_mono.data;
        a.front(Duo<A>{a, o, x, y, n, inA, inB});
        powerTwin(a.m_powerSection, a.*power, a.m_powerInnerHp, x, o.m_powerSection, o.*power, o.m_powerInnerHp, y, n);
        backTwin(a, o, x, outA, y, outB, n);
        return true;
    }
    // input(), the shifted input section, preamp(), the power section, back(), two channels.
    template <class A, class P>
    static bool inputPreampPowerBack(A& a, StagedAmp& other, P A::*power, const float* inA, float* outA,
                                     const float* inB, float* outB, int n)
    {
        auto& o = static_cast<A&>(other);
        if (!inputFactors(a, o)) return false;
        float* x = a.work(outA);
        float* y = o.work(outB);
        a.input(Duo<A>{a, o, x, y, n, inA, inB});
        inputSectionTwin(a, o, x, y, n);
        if constexpr (requires { a.preamp(x, n); }) {
            a.preamp(x, n);
            o.preamp(y, n);
        } else {
            a.preamp(Duo<A>{a, o, x, y, n});
        }
        powerTwin(a.m_powerSection, a.*power, a.m_powerInnerHp, x, o.m_powerSection, o.*power, o.m_powerInnerHp, y, n);
        backTwin(a, o, x, outA, y, outB, n);
        return true;
    }

    // The preamp of the models whose raised-rate preamp section is one shifted stage `pre`
    // after the high-pass `hp` (and after `shape` on each value, unless it is null):
    // preampIn(), that section, preampOut().
    template <class A, class Shape>
    static void splitPreamp(A& a, ShiftedStage A::*pre, FiltOnePole A::*hp, Shape shape, float* x, int n)
    {
        a.preampIn(Solo<A>{a, x, n});
        a.m_preSection.process(x, x, n, [&](float* w, int m) {
            if constexpr (!std::is_null_pointer_v<Shape>) shapePass(w, m, shape);
            auto h = (a.*hp).hpRun();
            shifted(w, m, a.*pre, h);
            (a.*hp).keep(h);
        });
        a.preampOut(Solo<A>{a, x, n});
    }
    // inputPreampPowerBack() for those models, with their preamp sections run as one.
    template <class A, class P, class Shape>
    static bool inputSplitPreampPowerBack(A& a, StagedAmp& other, P A::*power, ShiftedStage A::*pre,
                                          FiltOnePole A::*hp, Shape shape, const float* inA, float* outA,
                                          const float* inB, float* outB, int n)
    {
        auto& o = static_cast<A&>(other);
        if (!inputFactors(a, o) || a.m_preSection.factor() != o.m_preSection.factor())
            return false;
        float* x = a.work(outA);
        float* y = o.work(outB);
        a.input(Duo<A>{a, o, x, y, n, inA, inB});
        inputSectionTwin(a, o, x, y, n);
        a.preampIn(Duo<A>{a, o, x, y, n});
        a.m_preSection.processTwin(o.m_preSection, x, x, y, y, n, [&](float* wa, float* wb, int m) {
            if constexpr (!std::is_null_pointer_v<Shape>) {
                shapePass(wa, m, shape);
                shapePass(wb, m, shape);
            }
            auto ha = (a.*hp).hpRun();
            auto hb = (o.*hp).hpRun();
            duo::Hp h(ha, hb);
            shiftedTwin(wa, a.*pre, wb, o.*pre, h, m);
            h.keep(ha, hb);
            (a.*hp).keep(ha);
            (o.*hp).keep(hb);
        });
        a.preampOut(Duo<A>{a, o, x, y, n});
        powerTwin(a.m_powerSection, a.*power, a.m_powerInnerHp, x, o.m_powerSection, o.*power, o.m_powerInnerHp, y, n);
        backTwin(a, o, x, outA, y, outB, n);
        return true;
    }

    // The raised-rate preamp of the lead models: rationalPair() of stage 1 and stage 2 with the
    // inner high-pass and bank before stage 2.
    template <class A>
    static void rationalPre(A& a, float* x, int n)
    {
        a.m_preSection.process(x, x, n, [&](float* w, int m) {
            auto h = a.m_preInnerHp.hpRun();
            auto b = a.m_preInner.run();
            rationalPair(w, m, a.m_stage1, a.m_stage2, h, b);
            a.m_preInnerHp.keep(h);
            a.m_preInner.keep(b);
        });
    }
    template <class A>
    static void rationalPreTwin(A& a, A& o, float* x, float* y, int n)
    {
        a.m_preSection.processTwin(o.m_preSection, x, x, y, y, n, [&](float* wa, float* wb, int m) {
            if (rationalPairHpBankTwin(wa, a.m_stage1, a.m_stage2, a.m_preInnerHp, a.m_preInner, wb, o.m_stage1,
                                       o.m_stage2, o.m_preInnerHp, o.m_preInner, m))
                return;
            auto ha = a.m_preInnerHp.hpRun();
            auto hb = o.m_preInnerHp.hpRun();
            duo::Hp h(ha, hb);
            BankPair bank(a.m_preInner, o.m_preInner);
            rationalPairTwin(
                wa, a.m_stage1, a.m_stage2, wb, o.m_stage1, o.m_stage2, [&](__m128 v) { return bank.lanes(h(v)); }, m);
            h.keep(ha, hb);
            a.m_preInnerHp.keep(ha);
            o.m_preInnerHp.keep(hb);
            bank.keep(a.m_preInner, o.m_preInner);
        });
    }

    // The raised-rate preamp of the combo models, two envelope-shifted stages in turn, then the
    // output high-pass and the multiband stage.
    template <class A>
    static void shiftedPairPre(A& a, float* x, int n)
    {
        a.m_preSection.process(x, x, n, [&](float* w, int m) { shiftedPair(w, m, a.m_stage1, a.m_stage2); });
        a.m_mb.process(a.m_preOutHp, x, n);
    }
    template <class A>
    static void shiftedPairPreTwin(A& a, A& o, float* x, float* y, int n)
    {
        a.m_preSection.processTwin(o.m_preSection, x, x, y, y, n, [&](float* wa, float* wb, int m) {
            shiftedPairTwin(wa, a.m_stage1, a.m_stage2, wb, o.m_stage1, o.m_stage2, m);
        });
        a.m_mb.processTwin(o.m_mb, a.m_preOutHp, o.m_preOutHp, x, y, n);
    }

    // The tail of the models with a post compressor: the push-pull power section, the output
    // high-pass, the transformer, `after` (or nothing where it is null), 12 dB, the compressor,
    // then out = x level (a copy where level is null).
    template <class A, class After, class Level>
    static void compTail(A& a, After after, Level level, float* x, float* out, int n)
    {
        Staged::power(a.m_powerSection, a.m_push, a.m_powerInnerHp, x, n);
        a.m_powerOutHp.HPF_Process(x, x, n);
        a.m_transformer.process(x, x, n);
        if constexpr (!std::is_null_pointer_v<After>) (a.*after).process(x, n);
        scaleInto(x, x, n, 3.981072f);
        a.m_post.processBlock(x, x, n);
        levelOut(x, out, n, level);
    }
    template <class A, class After, class Level>
    static void compTailTwin(A& a, A& o, After after, Level level, float* outA, float* outB, int n)
    {
        float* x = a.m_mono.data;
        float* y = o.m_mono.data;
        a.m_powerSection.processTwin(o.m_powerSection, x, x, y, y, n, [&](float* wa, float* wb, int m) {
            pushPullHpTwin(wa, a.m_powerSection.scratch(), a.m_push, a.m_powerInnerHp, wb, o.m_powerSection.scratch(),
                           o.m_push, o.m_powerInnerHp, m);
        });
        if (std::is_null_pointer_v<After> && postTailTwin(a.m_powerOutHp, a.m_transformer, a.m_post, x, o.m_powerOutHp,
                                                          o.m_transformer, o.m_post, y, 3.981072f, n)) {
            levelOut(x, outA, n, level);
            levelOut(y, outB, n, level);
            return;
        }
        hpTwin(a.m_powerOutHp, x, o.m_powerOutHp, y, n);
        TransformerStage::processTwin(a.m_transformer, x, x, o.m_transformer, y, y, n);
        if constexpr (!std::is_null_pointer_v<After>) {
            // The 12 dB as the line's last gain: the same product, in the bank's own loop.
            lineTwin(x, x, y, y, n, stages(a.*after, Scale{3.981072f}), stages(o.*after, Scale{3.981072f}));
        } else {
            scaleInto(x, x, n, 3.981072f);
            scaleInto(y, y, n, 3.981072f);
        }
        a.m_post.processBlockTwin(o.m_post, x, x, y, y, n);
        levelOut(x, outA, n, level);
        levelOut(y, outB, n, level);
    }

    // back() of the models whose back is a post bank and an output gain (they declare
    // outGain()): out = post(x) outGain.
    template <class A>
    static void postBack(A& a, float* x, float* out, int n)
    {
        a.m_post.process(x, n);
        const float g = a.outGain();
        scaleInto(x, out, n, g);
    }
    // back() on two channels: their post banks side by side where the models have them, or the
    // model's own joint back(o, x, outA, y, outB, n).
    template <class A>
    static void backTwin(A& a, A& o, float* x, float* outA, float* y, float* outB, int n)
    {
        if constexpr (requires { a.outGain(); }) {
            bankTwin(a.m_post, x, o.m_post, y, n);
            const float ga = a.outGain(), gb = o.outGain();
            scaleInto(x, outA, n, ga);
            scaleInto(y, outB, n, gb);
        } else if constexpr (requires { a.back(o, x, outA, y, outB, n); }) {
            a.back(o, x, outA, y, outB, n);
        } else {
            a.back(x, outA, n);
            o.back(y, outB, n);
        }
    }

    // Both channels' pre and power sections at one factor (the models without an input stage).
    template <class A>
    static bool sameFactors(const A& a, const A& o)
    {
        return a.m_preSection.factor() == o.m_preSection.factor() &&
               a.m_powerSection.factor() == o.m_powerSection.factor();
    }

private:
    template <class A>
    static bool inputFactors(const A& a, const A& o)
    {
        return a.m_powerSection.factor() == o.m_powerSection.factor() &&
               a.m_inSection.factor() == o.m_inSection.factor();
    }
    template <class A>
    static void inputSectionTwin(A& a, A& o, float* x, float* y, int n)
    {
        a.m_inSection.processTwin(o.m_inSection, x, x, y, y, n,
                                  [&](float* wa, float* wb, int m) { shiftedTwin(wa, a.m_input, wb, o.m_input, m); });
    }
    template <class Level>
    static void levelOut(const float* x, float* out, int n, Level level)
    {
        if constexpr (std::is_null_pointer_v<Level>)
            copyInto(x, out, n);
        else if constexpr (std::is_same_v<Level, float>)
            scaleInto(x, out, n, level);
        else
            for (int i = 0; i < n; ++i) out[i] = x[i] * level;
    }
};

} // namespace Staged
