// The lead preamps' joint pass with both channels' two inner biquads in one four-lane register
// (lanes: channel A's first biquad, B's first, A's second, B's second). The second biquad runs
// two samples behind the first, so the step that feeds it waits on an output two steps old and
// the register's chain stays as long as one biquad's own recursion. AVX has no fused
// multiply-add, so every product and sum rounds as in the two-lane form.
#include "dsp/effects/amps_staged/StagedAmp.h"
#include "dsp/effects/amps_staged/StagedLanes.h"
#include "platform/vdsp/Lanes.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <immintrin.h>

namespace Staged {
namespace {
bool g_skew = lanes::hasAvx();
const bool g_avx = g_skew;
const bool g_avx2 = g_avx && lanes::hasAvx2();

#define OV_SKEW_TARGET __attribute__((target("avx"), always_inline)) inline

struct SkewBank {
    __m128 b0, b1, b2;
    __m256d a1, a2, y1, y2;
    __m128 last, before; // the outputs of the last step and of the one before it

    OV_SKEW_TARGET static __m256d wide(double a, double b, double c, double d) { return _mm256_setr_pd(a, b, c, d); }
    OV_SKEW_TARGET void set(const Bank<2>& A, const Bank<2>& B)
    {
        const FiltBiquad::Run a0 = A.f[0].run(), b0r = B.f[0].run(), a1r = A.f[1].run(), b1r = B.f[1].run();
        b0 = _mm_setr_ps(a0.b0, b0r.b0, a1r.b0, b1r.b0);
        b1 = _mm_setr_ps(a0.b1, b0r.b1, a1r.b1, b1r.b1);
        b2 = _mm_setr_ps(a0.b2, b0r.b2, a1r.b2, b1r.b2);
        a1 = wide((double)a0.a1, (double)b0r.a1, (double)a1r.a1, (double)b1r.a1);
        a2 = wide((double)a0.a2, (double)b0r.a2, (double)a1r.a2, (double)b1r.a2);
        y1 = wide(a0.y1, b0r.y1, a1r.y1, b1r.y1);
        y2 = wide(a0.y2, b0r.y2, a1r.y2, b1r.y2);
        last = before = _mm_setzero_ps();
    }
    // One step: lanes 0 and 1 of `in` into the first biquads (their state moves when First),
    // the first biquads' outputs of two steps ago into the second (moves when Second). Lanes 0
    // and 1 of the result are the second biquads' outputs.
    template <bool First, bool Second>
    OV_SKEW_TARGET __m128 step(__m128 in)
    {
        const __m128 out = stepAll<First, Second>(in);
        return _mm_movehl_ps(out, out);
    }
    // step() with the second biquads' outputs left in lanes 2 and 3.
    template <bool First, bool Second>
    OV_SKEW_TARGET __m128 stepAll(__m128 in)
    {
        const __m128 x = _mm_movelh_ps(in, before);
        const __m256d y = _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(b0, x)), y1);
        const __m256d n1 = _mm256_sub_pd(_mm256_add_pd(y2, _mm256_cvtps_pd(_mm_mul_ps(b1, x))), _mm256_mul_pd(a1, y));
        const __m256d n2 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_mul_ps(b2, x)), _mm256_mul_pd(a2, y));
        if constexpr (First && Second) {
            y1 = n1, y2 = n2;
        } else if constexpr (First) {
            y1 = _mm256_blend_pd(n1, y1, 0xC), y2 = _mm256_blend_pd(n2, y2, 0xC);
        } else if constexpr (Second) {
            y1 = _mm256_blend_pd(n1, y1, 0x3), y2 = _mm256_blend_pd(n2, y2, 0x3);
        }
        const __m128 out = _mm256_cvtpd_ps(y);
        before = last;
        last = out;
        return out;
    }
    OV_SKEW_TARGET void keep(Bank<2>& A, Bank<2>& B) const
    {
        alignas(32) double s1[4], s2[4];
        _mm256_store_pd(s1, y1);
        _mm256_store_pd(s2, y2);
        FiltBiquad* const f[4] = {&A.f[0], &B.f[0], &A.f[1], &B.f[1]};
        for (int k = 0; k < 4; ++k) {
            FiltBiquad::Run r = f[k]->run();
            r.y1 = s1[k], r.y2 = s2[k];
            f[k]->keep(r);
        }
    }
};

// The fused passes with their curves on sixteen lanes (AVX-512): a 512-bit division costs about
// what a 256-bit one does here, and the clipper's division is the dearest step of these loops.
// Two eight-lane curve values go into one register (lanes 0-7 and 8-15), each lane with the
// operations of Clip8 in its order.
const bool g_wide16 = g_avx2 && lanes::hasAvx512();
// GCC 12's AVX-512 headers leave their pass-through operands undefined on purpose, which its
// uninitialised-value check reports once the intrinsics are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#define OV_SKEW16 __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,avx2")))
#define OV_SKEW16_INLINE __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,avx2"), always_inline)) inline

OV_SKEW16_INLINE __m512 halves(float lo, float hi)
{
    return _mm512_insertf32x8(_mm512_set1_ps(lo), _mm256_set1_ps(hi), 1);
}
OV_SKEW16_INLINE __m512 join(__m256 lo, __m256 hi) { return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1); }
OV_SKEW16_INLINE __m256 upper(__m512 v) { return _mm512_extractf32x8_ps(v, 1); }

// Clip8 of r on lanes 0-7 and of s on lanes 8-15.
struct Clip16 {
    __m512 kHi, aHi, bHi, cHi, kLo, aLo, bLo, cLo;
    OV_SKEW16_INLINE Clip16(const RationalClipper& r, const RationalClipper& s)
        : kHi(halves(r.kHi, s.kHi)), aHi(halves(r.aHi, s.aHi)), bHi(halves(r.bHi, s.bHi)), cHi(halves(r.cHi, s.cHi)),
          kLo(halves(r.kLo, s.kLo)), aLo(halves(r.aLo, s.aLo)), bLo(halves(r.bLo, s.bLo)), cLo(halves(r.cLo, s.cLo))
    {
    }
    OV_SKEW16_INLINE __m512 operator()(__m512 v) const
    {
        const __mmask16 hi = _mm512_cmp_ps_mask(v, kHi, _CMP_GT_OQ), lo = _mm512_cmp_ps_mask(v, kLo, _CMP_LT_OQ);
        const __m512 k = _mm512_mask_blend_ps(hi, kLo, kHi);
        const __m512 d = _mm512_sub_ps(v, k);
        const __m512 a = _mm512_mask_blend_ps(hi, aLo, aHi);
        const __m512 den = _mm512_mask_blend_ps(hi, _mm512_sub_ps(cLo, _mm512_mul_ps(bLo, d)),
                                                _mm512_add_ps(_mm512_mul_ps(bHi, d), cHi));
        const __m512 y = _mm512_add_ps(k, _mm512_div_ps(_mm512_mul_ps(a, d), den));
        return _mm512_mask_blend_ps(hi | lo, v, y);
    }
};
// curveOf() on both halves, each with its own rest and gain.
OV_SKEW16_INLINE __m512 curve16(const Clip16& r, __m512 rest, __m512 g, __m512 v)
{
    return _mm512_mul_ps(_mm512_sub_ps(r(v), rest), g);
}

// duo::Rational::drive on four lanes: both stages of both channels.
struct RationalQuad {
    __m128 pre, attack, bias, biasGain, env;
    OV_SKEW_TARGET __m128 drive(__m128 x)
    {
        const __m128 v = _mm_mul_ps(x, pre);
        env = _mm_add_ps(env, _mm_mul_ps(_mm_sub_ps(duo::fabs(v), env), attack));
        return _mm_add_ps(_mm_add_ps(v, bias), _mm_mul_ps(env, biasGain));
    }
};

// With Pairs the first stage's outputs go to a pair buffer (pn: the span being driven, pc: the
// one the rest takes, channel A's sample, then B's), so one curve pass takes both channels.
struct Pass {
    float *wa, *wb;
    duo::Rational first, second;
    duo::Hp h;
    SkewBank bank;
    RationalQuad quad; // both stages' constants, for both()
    float* pn = nullptr;
    const float* pc = nullptr;

    // A constructor rather than an aggregate: GCC clears a braced aggregate of this size with
    // rep stos before filling it.
    OV_SKEW_TARGET Pass(float* a, float* b, const NonLinearRational::Run& ra, const NonLinearRational::Run& rb,
                        const NonLinearRational::Run& sa, const NonLinearRational::Run& sb,
                        const FiltOnePole::HpRun& ha, const FiltOnePole::HpRun& hb, const Bank<2>& bankA,
                        const Bank<2>& bankB, const RationalQuad& q)
        : wa(a), wb(b), first(ra, rb), second(sa, sb), h(ha, hb), quad(q)
    {
        bank.set(bankA, bankB);
    }

    // The first stage on sample j, at t in its span.
    template <bool Pairs>
    OV_SKEW_TARGET void drive(int j, int t)
    {
        const __m128 y = first.drive(duo::load(wa, wb, j));
        if constexpr (Pairs)
            _mm_storel_pi(reinterpret_cast<__m64*>(pn + 2 * t), y);
        else
            duo::store(wa, wb, j, y);
    }
    template <bool Pairs>
    OV_SKEW_TARGET __m128 hpOf(int i, int t)
    {
        if constexpr (Pairs)
            return h(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pc + 2 * t))));
        else
            return h(duo::load(wa, wb, i));
    }
    // Each filter or stage takes what the one before it gave on the step before: the biquads
    // the high-pass's output, the second stage the second biquads' outputs. Within a step none
    // then waits on another (shorter chains in flight); each still sees its samples in order.
    __m128 prevHp = _mm_setzero_ps(); // the high-pass's output of the last step
    __m128 prev = _mm_setzero_ps();   // the bank's outputs of the last step

    template <bool First>
    OV_SKEW_TARGET __m128 bankStep(int s, __m128 x)
    {
        return s >= 2 ? bank.stepAll<First, true>(x) : bank.stepAll<First, false>(x);
    }
    // The high-pass on sample i, the first biquads on i - 1, the second biquads on i - 3, the
    // second stage on i - 4.
    template <bool Pairs>
    OV_SKEW_TARGET void after(int i, int t)
    {
        const __m128 v = hpOf<Pairs>(i, t);
        __m128 out = prev;
        if (i >= 1) out = bankStep<true>(i - 1, prevHp);
        if (i >= 4) duo::store(wa, wb, i - 4, second.drive(_mm_movehl_ps(prev, prev)));
        prev = out;
        prevHp = v;
    }
    // drive(j) and after(i) for i >= 4 with both stages in one register (quad: lanes 0-1 the
    // first stage's, 2-3 the second's); the drives are the same operations.
    template <bool Pairs>
    OV_SKEW_TARGET void both(int j, int i, int t, RationalQuad& quad)
    {
        const __m128 in = duo::load(wa, wb, j);
        const __m128 v = hpOf<Pairs>(i, t);
        const __m128 out = bank.stepAll<true, true>(prevHp);
        const __m128 y = quad.drive(_mm_shuffle_ps(in, prev, _MM_SHUFFLE(3, 2, 1, 0)));
        prev = out;
        prevHp = v;
        if constexpr (Pairs)
            _mm_storel_pi(reinterpret_cast<__m64*>(pn + 2 * t), y);
        else
            duo::store(wa, wb, j, y);
        _mm_store_ss(wa + i - 4, _mm_movehl_ps(y, y));
        _mm_store_ss(wb + i - 4, _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    // Steps past the last sample: the first biquads take the last sample, then only the second
    // biquads (from bank step 2 on) and the second stage (from step 4 on) take samples.
    OV_SKEW_TARGET void drain(int m)
    {
        for (int i = m; i < m + 4; ++i) {
            __m128 out = prev;
            const int s = i - 1;
            if (s >= 0 && s < m) out = bankStep<true>(s, prevHp);
            else if (s >= m && s < m + 2) out = bankStep<false>(s, _mm_setzero_ps());
            if (i >= 4) duo::store(wa, wb, i - 4, second.drive(_mm_movehl_ps(prev, prev)));
            prev = out;
        }
    }
};

// run<true> where AVX-512 runs: the curve of each piece's pairs in the loop, sixteen lanes a
// register, and pieces of 16 raised samples in calls of up to 64, so more of a short call runs
// with the first stage of one piece beside the rest of the piece before.
OV_SKEW16 void runPairs16(Pass& state, int m, const RationalClipper& c, float post)
{
    Pass p = state;
    constexpr int kPiece = 32;
    alignas(64) float buf[2][2 * kPiece];
    RationalQuad quad = p.quad;
    const Clip16 clip(c, c);
    const __m512 rest = _mm512_setzero_ps(), g = _mm512_set1_ps(post);
    const int piece = m <= 2 * kPiece ? kPiece / 2 : kPiece;
    int cur = 0, curLen = std::min(piece, m), k = 0;
    p.pn = buf[0];
    for (int i = 0; i < curLen; ++i) p.drive<true>(i, i);
    while (curLen > 0) {
        float* b = buf[k];
        int j = 0;
        for (; j + 16 <= 2 * curLen; j += 16) _mm512_store_ps(b + j, curve16(clip, rest, g, _mm512_load_ps(b + j)));
        if (j < 2 * curLen) curvePass(b + j, 2 * curLen - j, c, 0.f, post);
        p.pn = buf[k ^ 1];
        p.pc = buf[k];
        const int next = cur + curLen, nextLen = std::min(piece, m - next);
        const int both = std::min(curLen, nextLen);
        const int first = std::min(both, std::max(0, 4 - cur));
        for (int t = 0; t < first; ++t) {
            p.drive<true>(next + t, t);
            p.after<true>(cur + t, t);
        }
        quad.env = _mm_movelh_ps(p.first.env, p.second.env);
        for (int t = first; t < both; ++t) p.both<true>(next + t, cur + t, t, quad);
        p.first.env = quad.env;
        p.second.env = _mm_movehl_ps(quad.env, quad.env);
        for (int t = both; t < nextLen; ++t) p.drive<true>(next + t, t);
        for (int t = both; t < curLen; ++t) p.after<true>(cur + t, t);
        cur = next;
        curLen = nextLen;
        k ^= 1;
    }
    p.drain(m);
    state = p;
}

// overlappedTwin()'s order: the first stage's serial part on piece j + 1 in the loop of the
// rest on piece j, once the first stage's curve has taken piece j. Pairs: both channels take
// curve ca and postA.
template <bool Pairs>
__attribute__((target("avx"), noinline)) void run(Pass& state, int m, const RationalClipper& ca, float postA,
                                                  const RationalClipper& cb, float postB)
{
    // A local copy, so the states stay in registers across the buffer stores.
    Pass p = state;
    constexpr int kPiece = 32;
    alignas(16) float buf[2][2 * kPiece];
    RationalQuad quad = p.quad;
    // Short calls in half pieces: the first piece's drive and the last one's rest run alone.
    const int piece = m <= 2 * kPiece ? kPiece / 2 : kPiece;
    int cur = 0, curLen = std::min(piece, m), k = 0;
    p.pn = buf[0];
    for (int i = 0; i < curLen; ++i) p.drive<Pairs>(i, i);
    while (curLen > 0) {
        if constexpr (Pairs) {
            curvePass(buf[k], 2 * curLen, ca, 0.f, postA);
        } else {
            curvePass(p.wa + cur, curLen, ca, 0.f, postA);
            curvePass(p.wb + cur, curLen, cb, 0.f, postB);
        }
        p.pn = buf[k ^ 1];
        p.pc = buf[k];
        const int next = cur + curLen, nextLen = std::min(piece, m - next);
        const int both = std::min(curLen, nextLen);
        const int first = std::min(both, std::max(0, 4 - cur));
        for (int t = 0; t < first; ++t) {
            p.drive<Pairs>(next + t, t);
            p.after<Pairs>(cur + t, t);
        }
        quad.env = _mm_movelh_ps(p.first.env, p.second.env);
        for (int t = first; t < both; ++t) p.both<Pairs>(next + t, cur + t, t, quad);
        // Lanes 2-3 of the two-lane forms are not kept (their attack is 0, so they hold still).
        p.first.env = quad.env;
        p.second.env = _mm_movehl_ps(quad.env, quad.env);
        for (int t = both; t < nextLen; ++t) p.drive<Pairs>(next + t, t);
        for (int t = both; t < curLen; ++t) p.after<Pairs>(cur + t, t);
        cur = next;
        curLen = nextLen;
        k ^= 1;
    }
    p.drain(m);
    state = p;
}

// Wide: runPairs16 for the shared curve (AVX-512); each form has its own copy of the set-up.
template <bool Wide>
__attribute__((target("avx"))) void joint(float* wa, NonLinearRational& a1, NonLinearRational& a2, FiltOnePole& hpA,
                                          Bank<2>& bankA, float* wb, NonLinearRational& b1, NonLinearRational& b2,
                                          FiltOnePole& hpB, Bank<2>& bankB, int m)
{
    auto ra = a1.run();
    auto sa = a2.run();
    auto rb = b1.run();
    auto sb = b2.run();
    auto ha = hpA.hpRun();
    auto hb = hpB.hpRun();
    const RationalQuad quad{_mm_setr_ps(ra.pre, rb.pre, sa.pre, sb.pre),
                            _mm_setr_ps(ra.attack, rb.attack, sa.attack, sb.attack),
                            _mm_setr_ps(ra.bias, rb.bias, sa.bias, sb.bias),
                            _mm_setr_ps(ra.biasGain, rb.biasGain, sa.biasGain, sb.biasGain), _mm_setzero_ps()};
    Pass p(wa, wb, ra, rb, sa, sb, ha, hb, bankA, bankB, quad);
    const RationalClipper ca = ra.clipper(), cb = rb.clipper();
    if (Wide && sameCurve(ca, ra.post, cb, rb.post))
        runPairs16(p, m, ca, ra.post);
    else if (sameCurve(ca, ra.post, cb, rb.post))
        run<true>(p, m, ca, ra.post, cb, rb.post);
    else
        run<false>(p, m, ca, ra.post, cb, rb.post);
    p.first.keep(ra, rb);
    p.second.keep(sa, sb);
    curvePass(wa, m, sa.clipper(), 0.f, sa.post);
    curvePass(wb, m, sb.clipper(), 0.f, sb.post);
    p.h.keep(ha, hb);
    p.bank.keep(bankA, bankB);
    a1.keep(ra);
    a2.keep(sa);
    b1.keep(rb);
    b2.keep(sb);
    hpA.keep(ha);
    hpB.keep(hb);
}
} // namespace

void setSkewedBanks(bool on) { g_skew = on && g_avx; }

namespace {

// pushPullHpTwin() where both channels take the same curve and gain: the two clipper arguments
// of both channels go to pair buffers (channel A's sample, then B's), so one curve pass takes a
// span of both and the serial loops load and store one pair per sample. The spans and their
// order are overlappedTwin()'s.
template <class D>
__attribute__((target("avx"))) void pushPullPairs(float* wa, float* wb, D& dState, duo::Hp& hState,
                                                  const RationalClipper& c, float g, int m)
{
    // Local copies, so the states stay in registers across the buffer stores.
    D d = dState;
    duo::Hp h = hState;
    constexpr int kSpan = 32;
    alignas(16) float p[2][2 * kSpan], q[2][2 * kSpan];
    auto drive = [&](float* pp, float* qq, int from, int len) [[gnu::always_inline]] {
        for (int t = 0; t < len; ++t) {
            __m128 a, b;
            d.drive(duo::load(wa, wb, from + t), a, b);
            _mm_storel_pi(reinterpret_cast<__m64*>(pp + 2 * t), a);
            _mm_storel_pi(reinterpret_cast<__m64*>(qq + 2 * t), b);
        }
    };
    int cur = 0, curLen = std::min(kSpan, m), k = 0;
    drive(p[0], q[0], 0, curLen);
    while (curLen > 0) {
        pairPass(p[k], q[k], 2 * curLen, c, g);
        const int next = cur + curLen, nextLen = std::min(kSpan, m - next);
        const int both = std::min(curLen, nextLen);
        float *pn = p[k ^ 1], *qn = q[k ^ 1];
        const float* pc = p[k];
        for (int t = 0; t < both; ++t) {
            __m128 a, b;
            d.drive(duo::load(wa, wb, next + t), a, b);
            _mm_storel_pi(reinterpret_cast<__m64*>(pn + 2 * t), a);
            _mm_storel_pi(reinterpret_cast<__m64*>(qn + 2 * t), b);
            duo::store(wa, wb, cur + t, h(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pc + 2 * t)))));
        }
        if (both < nextLen) drive(pn + 2 * both, qn + 2 * both, next + both, nextLen - both);
        for (int t = both; t < curLen; ++t)
            duo::store(wa, wb, cur + t, h(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pc + 2 * t)))));
        cur = next;
        curLen = nextLen;
        k ^= 1;
    }
    dState = d;
    hState = h;
}

using duo::loadPairs4;

// pushPullHpTwin()'s arithmetic with both channels' curves on eight lanes as the serial steps
// give them, on m raised samples, m a multiple of four (AVX2). The high-pass runs a group behind
// the drive, so the two recursions overlap in each turn.
constexpr int kPowerLag = 2;
// The lag for owners that run long calls: the drive three groups ahead of the high-pass leaves
// the two chains more room to overlap (a group more alone at each end).
constexpr int kPowerLagLong = 3;

// A curve's constants and output gain, for passes that read them through opaque().
struct CurveConsts {
    eight::Clip8 clip;
    __m256 g;
};
// p, with the compiler no longer knowing it: the loads through it cannot be hoisted out of a
// loop into registers.
template <class T>
[[gnu::always_inline]] inline const T* opaque(const T* p)
{
    asm("" : "+r"(p));
    return p;
}

template <class D, int Lag = kPowerLag>
__attribute__((target("avx2"))) void pushPullHpFused(float* wa, float* wb, D& state, duo::Hp& hState,
                                                     const RationalClipper& c, float g, int m)
{
    D d = state;
    duo::Hp h = hState;
    // The curve's constants are read from memory in each group: held in registers they leave
    // too few for the two recursions' states, which GCC then keeps in stack slots (a store and
    // a load on each chain every group).
    const CurveConsts consts{eight::Clip8(c), _mm256_set1_ps(g)};
    struct Args {
        __m256 p, q;
    };
    const auto group = [&](int i) __attribute__((target("avx2"), always_inline)) {
        __m128 x0, x1, x2, x3, p0, q0, p1, q1, p2, q2, p3, q3;
        loadPairs4(wa, wb, i, x0, x1, x2, x3);
        d.drive(x0, p0, q0);
        d.drive(x1, p1, q1);
        d.drive(x2, p2, q2);
        d.drive(x3, p3, q3);
        return Args{eight::pairs4(p0, p1, p2, p3), eight::pairs4(q0, q1, q2, q3)};
    };
    const auto curve = [&](const Args& a) __attribute__((target("avx2"), always_inline)) {
        const CurveConsts* k = opaque(&consts);
        return _mm256_mul_ps(_mm256_sub_ps(k->clip(a.p), k->clip(a.q)), k->g);
    };
    const auto hp = [&](int i, __m256 y) __attribute__((target("avx2"), always_inline)) {
        const __m128 lo = _mm256_castps256_ps128(y), hi = _mm256_extractf128_ps(y, 1);
        const __m128 o0 = h(lo);
        const __m128 o1 = h(_mm_movehl_ps(lo, lo));
        const __m128 o2 = h(hi);
        const __m128 o3 = h(_mm_movehl_ps(hi, hi));
        duo::storePairs4(wa, wb, i, o0, o1, o2, o3);
    };
    // The high-pass runs Lag groups behind the drive, so the curve's division sits on
    // neither recursion's chain; each group's curve is taken a group after its drive (in `raw`
    // till then), so it does not wait on the drive's steps in flight either.
    static_assert(Lag >= 2);
    constexpr int ahead = 4 * Lag;
    __m256 ring[Lag - 1];
    Args raw = group(0);
    for (int k = 1; k < Lag; ++k) {
        ring[k - 1] = curve(raw);
        raw = group(4 * k);
    }
    int i = 0;
    for (; i + ahead < m; i += 4) {
        const Args next = group(i + ahead);
        const __m256 y = curve(raw);
        hp(i, ring[0]);
        for (int k = 0; k + 2 < Lag; ++k) ring[k] = ring[k + 1];
        ring[Lag - 2] = y;
        raw = next;
        // Both recursions' states in registers from one group to the next.
        asm("" : "+x"(d.env), "+x"(h.y));
    }
    for (const __m256 y : ring) {
        hp(i, y);
        i += 4;
    }
    hp(i, curve(raw));
    state = d;
    hState = h;
}

// pushPullHpFused() with each group's two clipper arguments in one register.
template <class D>
OV_SKEW16 void pushPullHpFused16(float* wa, float* wb, D& state, duo::Hp& hState, const RationalClipper& c, float g,
                                 int m)
{
    D d = state;
    duo::Hp h = hState;
    const Clip16 clip(c, c);
    const __m256 vg = _mm256_set1_ps(g);
    const auto group = [&](int i) __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,avx2"), always_inline)) {
        __m128 p0, q0, p1, q1, p2, q2, p3, q3;
        d.drive(duo::load(wa, wb, i), p0, q0);
        d.drive(duo::load(wa, wb, i + 1), p1, q1);
        d.drive(duo::load(wa, wb, i + 2), p2, q2);
        d.drive(duo::load(wa, wb, i + 3), p3, q3);
        const __m512 pq = clip(join(eight::pairs4(p0, p1, p2, p3), eight::pairs4(q0, q1, q2, q3)));
        return _mm256_mul_ps(_mm256_sub_ps(_mm512_castps512_ps256(pq), upper(pq)), vg);
    };
    const auto hp = [&](int i, __m256 y) __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,avx2"), always_inline)) {
        const __m128 lo = _mm256_castps256_ps128(y), hi = _mm256_extractf128_ps(y, 1);
        const __m128 o0 = h(lo);
        const __m128 o1 = h(_mm_movehl_ps(lo, lo));
        const __m128 o2 = h(hi);
        const __m128 o3 = h(_mm_movehl_ps(hi, hi));
        eight::storePairs4(wa + i, wb + i, eight::pairs4(o0, o1, o2, o3));
    };
    constexpr int ahead = 4 * kPowerLag;
    __m256 ring[kPowerLag];
    for (int k = 0; k < kPowerLag; ++k) ring[k] = group(4 * k);
    int i = 0;
    for (; i + ahead < m; i += 4) {
        const __m256 next = group(i + ahead);
        hp(i, ring[0]);
        for (int k = 0; k + 1 < kPowerLag; ++k) ring[k] = ring[k + 1];
        ring[kPowerLag - 1] = next;
    }
    for (const __m256 y : ring) {
        hp(i, y);
        i += 4;
    }
    state = d;
    hState = h;
}

template <class Stage>
bool pushPullJoint(float* wa, Stage& stA, FiltOnePole& hpA, float* wb, Stage& stB, FiltOnePole& hpB, int m,
                   bool longLag = false)
{
    if (!g_avx) return false;
    auto a = stA.run();
    auto b = stB.run();
    RationalClipper ca, cb;
    float ga, gb;
    clipCurveOf<Stage>(a, ca, ga);
    clipCurveOf<Stage>(b, cb, gb);
    if (!sameCurve(ca, ga, cb, gb)) return false;
    auto ha = hpA.hpRun();
    auto hb = hpB.hpRun();
    auto d = duo::of(a, b);
    duo::Hp h(ha, hb);
    if (g_wide16 && m >= 4 * kPowerLag && m % 4 == 0)
        pushPullHpFused16(wa, wb, d, h, ca, ga, m);
    else if (g_avx2 && longLag && m >= 4 * kPowerLagLong && m % 4 == 0)
        pushPullHpFused<decltype(d), kPowerLagLong>(wa, wb, d, h, ca, ga, m);
    else if (g_avx2 && m >= 4 * kPowerLag && m % 4 == 0)
        pushPullHpFused(wa, wb, d, h, ca, ga, m);
    else if (m > 0)
        pushPullPairs(wa, wb, d, h, ca, ga, m);
    d.keep(a, b);
    h.keep(ha, hb);
    stA.keep(a);
    stB.keep(b);
    hpA.keep(ha);
    hpB.keep(hb);
    return true;
}
// Two stages' constants in one register: lanes 0-1 the first's, 2-3 the second's (the envelope
// is set by the caller).
OV_SKEW_TARGET duo::Shifted stacked(const duo::Shifted& first, const duo::Shifted& second)
{
    duo::Shifted both4 = first;
    both4.gIn = _mm_movelh_ps(first.gIn, second.gIn);
    both4.alpha = _mm_movelh_ps(first.alpha, second.alpha);
    both4.bias = _mm_movelh_ps(first.bias, second.bias);
    both4.beta = _mm_movelh_ps(first.beta, second.beta);
    return both4;
}
// shiftedPairTwin() where both channels' first stages take the same curve: the first stage's
// outputs of both channels go to a pair buffer for one curve pass, in overlappedTwin()'s spans.
__attribute__((target("avx"))) void shiftedPairs(float* wa, float* wb, duo::Shifted& firstState,
                                                 duo::Shifted& secondState, const ShiftedStage& c, int m)
{
    duo::Shifted first = firstState, second = secondState;
    duo::Shifted both4 = stacked(first, second);
    constexpr int kSpan = 32;
    alignas(16) float p[2][2 * kSpan];
    int cur = 0, curLen = std::min(kSpan, m), k = 0;
    for (int t = 0; t < curLen; ++t) _mm_storel_pi(reinterpret_cast<__m64*>(p[0] + 2 * t), first.drive(duo::load(wa, wb, t)));
    while (curLen > 0) {
        curvePass(p[k], 2 * curLen, c.r, c.rest, c.gOut);
        const int next = cur + curLen, nextLen = std::min(kSpan, m - next);
        const int both = std::min(curLen, nextLen);
        float* pn = p[k ^ 1];
        const float* pc = p[k];
        // Both stages in one register: lanes 0-1 the first on sample next + t, 2-3 the second
        // on cur + t (the drives are the same operations).
        both4.env = _mm_movelh_ps(first.env, second.env);
        for (int t = 0; t < both; ++t) {
            const __m128 x = _mm_loadh_pi(duo::load(wa, wb, next + t), reinterpret_cast<const __m64*>(pc + 2 * t));
            const __m128 y = both4.drive(x);
            _mm_storel_pi(reinterpret_cast<__m64*>(pn + 2 * t), y);
            _mm_store_ss(wa + cur + t, _mm_movehl_ps(y, y));
            _mm_store_ss(wb + cur + t, _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 3, 3)));
        }
        // Lanes 2-3 of the two-lane forms are not kept (their alpha is 0, so they hold still).
        first.env = both4.env;
        second.env = _mm_movehl_ps(both4.env, both4.env);
        for (int t = both; t < nextLen; ++t)
            _mm_storel_pi(reinterpret_cast<__m64*>(pn + 2 * t), first.drive(duo::load(wa, wb, next + t)));
        for (int t = both; t < curLen; ++t)
            duo::store(wa, wb, cur + t, second.drive(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pc + 2 * t)))));
        cur = next;
        curLen = nextLen;
        k ^= 1;
    }
    firstState = first;
    secondState = second;
}
// Two envelope-shifted stages with their curves, each stage the same on both channels
// (shiftedPairTwin()'s arithmetic), on m raised samples, m a multiple of four and at least
// 4 kPreLag (AVX2). One register holds both stages' serial steps, the first stage kPreLag groups
// of four ahead of the second: lanes 0-1 the first on samples i + 4 kPreLag .., lanes 2-3 the
// second on i .. i + 3, fed the first's curve of kPreLag groups before, so that curve's latency
// (a division) is not on the envelopes' chain; two groups were not enough to hide it (the
// eight-lane form: kPreLag8, below).
__attribute__((target("avx2"), always_inline)) inline __m128 feed(__m128 in, __m256 y, int t)
{
    const __m128 h = t < 2 ? _mm256_castps256_ps128(y) : _mm256_extractf128_ps(y, 1);
    return t % 2 == 0 ? _mm_movelh_ps(in, h) : _mm_shuffle_ps(in, h, _MM_SHUFFLE(3, 2, 1, 0));
}

constexpr int kPreLag = 3;
// The eight-lane form's lag: where each 256-bit operation is two halves, the chain of four
// steps a group is long enough for two groups to cover the curve, and the first stage's lead-in
// and the second's run-out (lag groups each, a stage alone) cost less at 16-sample blocks.
constexpr int kPreLag8 = 2;

// Shared: both stages take one clipper (fewer registers held).
template <bool Shared>
__attribute__((target("avx2"))) void shiftedPairFused(float* wa, float* wb, duo::Shifted& firstState,
                                                      duo::Shifted& secondState, const ShiftedStage& c1,
                                                      const ShiftedStage& c2, int m)
{
    duo::Shifted first = firstState, second = secondState;
    duo::Shifted both4 = stacked(first, second);
    const eight::Clip8 clip1(c1.r), clip2(Shared ? c1.r : c2.r);
    const __m256 rest1 = _mm256_set1_ps(c1.rest), g1 = _mm256_set1_ps(c1.gOut);
    const __m256 rest2 = _mm256_set1_ps(c2.rest), g2 = _mm256_set1_ps(c2.gOut);
    constexpr int ahead = 4 * kPreLag8;
    // The first stage's curves of the groups the second has yet to take: the last one in
    // `raw`, its curve not yet taken (each curve is taken a group after its steps, so its
    // division does not wait on the steps in flight).
    static_assert(kPreLag8 >= 2);
    __m256 ring[kPreLag8 - 1], raw;
    for (int k = 0; k < kPreLag8; ++k) {
        __m128 x0, x1, x2, x3;
        loadPairs4(wa, wb, 4 * k, x0, x1, x2, x3);
        const __m128 v0 = first.drive(x0);
        const __m128 v1 = first.drive(x1);
        const __m128 v2 = first.drive(x2);
        const __m128 v3 = first.drive(x3);
        raw = eight::pairs4(v0, v1, v2, v3);
        if (k + 1 < kPreLag8) ring[k] = eight::curveOf(clip1, rest1, g1, raw);
    }
    both4.env = _mm_movelh_ps(first.env, second.env);
    // Both stages' steps on group i; returns the second stage's clipper arguments on it (its
    // curve is taken with the next group's steps).
    const auto both = [&](int i) __attribute__((target("avx2"), always_inline)) {
        const __m256 older = ring[0];
        __m128 x0, x1, x2, x3;
        loadPairs4(wa, wb, i + ahead, x0, x1, x2, x3);
        const __m128 z0 = both4.drive(feed(x0, older, 0));
        const __m128 z1 = both4.drive(feed(x1, older, 1));
        const __m128 z2 = both4.drive(feed(x2, older, 2));
        const __m128 z3 = both4.drive(feed(x3, older, 3));
        for (int k = 0; k + 2 < kPreLag8; ++k) ring[k] = ring[k + 1];
        ring[kPreLag8 - 2] = eight::curveOf(clip1, rest1, g1, raw);
        raw = eight::pairs4(z0, z1, z2, z3);
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_movehl_ps(z1, z0)), _mm_movehl_ps(z3, z2), 1);
    };
    // m >= 4 kPreLag > ahead: at least one group takes both stages.
    static_assert(kPreLag > kPreLag8);
    __m256 held = both(0);
    int i = 4;
    for (; i + ahead < m; i += 4) {
        const __m256 a2 = both(i);
        eight::storePairs4(wa + i - 4, wb + i - 4, eight::curveOf(clip2, rest2, g2, held));
        held = a2;
    }
    eight::storePairs4(wa + i - 4, wb + i - 4, eight::curveOf(clip2, rest2, g2, held));
    // Lanes 2-3 of the two-lane forms are not kept (their alpha is 0, so they hold still).
    first.env = both4.env;
    second.env = _mm_movehl_ps(both4.env, both4.env);
    // The second stage alone on the last kPreLag8 groups.
    const auto alone = [&](__m256 y) __attribute__((target("avx2"), always_inline)) {
        const __m128 lo = _mm256_castps256_ps128(y), hi = _mm256_extractf128_ps(y, 1);
        const __m128 w0 = second.drive(lo);
        const __m128 w1 = second.drive(_mm_movehl_ps(lo, lo));
        const __m128 w2 = second.drive(hi);
        const __m128 w3 = second.drive(_mm_movehl_ps(hi, hi));
        eight::storePairs4(wa + i, wb + i, eight::curveOf(clip2, rest2, g2, eight::pairs4(w0, w1, w2, w3)));
        i += 4;
    };
    for (const __m256 y : ring) alone(y);
    alone(eight::curveOf(clip1, rest1, g1, raw));
    firstState = first;
    secondState = second;
}

// shiftedTwin() where both channels take the same curve: the serial steps of both into a pair
// buffer, one curve pass over it, the pairs back to the channels.
__attribute__((target("avx"))) void shiftedInPairs(float* wa, float* wb, duo::Shifted& state, const ShiftedStage& c, int m)
{
    duo::Shifted d = state;
    constexpr int kSpan = 256;
    alignas(16) float p[2 * kSpan];
    for (int pos = 0; pos < m; pos += kSpan) {
        const int len = std::min(kSpan, m - pos);
        float *a = wa + pos, *b = wb + pos;
        for (int t = 0; t < len; ++t) _mm_storel_pi(reinterpret_cast<__m64*>(p + 2 * t), d.drive(duo::load(a, b, t)));
        curvePass(p, 2 * len, c.r, c.rest, c.gOut);
        int i = 0;
        for (; i + 4 <= len; i += 4)
            eight::storePairs(a + i, b + i, _mm_load_ps(p + 2 * i), _mm_load_ps(p + 2 * i + 4));
        for (; i < len; ++i) a[i] = p[2 * i], b[i] = p[2 * i + 1];
    }
    state = d;
}
// The serial steps (step(x) on a pair of both channels' samples) on the whole groups of four of
// m, and the curve on each group's eight results one group later: the curve's division then
// waits on a group the steps are already past, not on the one they are taking. Returns the
// samples done.
template <class Step>
__attribute__((target("avx2"), always_inline)) inline int curveBehind(float* wa, float* wb, int m, const ShiftedStage& c,
                                                                     Step step)
{
    if (m < 4) return 0;
    const eight::Clip8 clip(c.r);
    const eight::V8 rest = eight::splat8(c.rest), g = eight::splat8(c.gOut);
    const auto group = [&](int i) __attribute__((target("avx2"), always_inline)) {
        __m128 x0, x1, x2, x3;
        loadPairs4(wa, wb, i, x0, x1, x2, x3);
        const __m128 y0 = step(x0), y1 = step(x1);
        const __m128 y2 = step(x2), y3 = step(x3);
        return eight::pairs4(y0, y1, y2, y3);
    };
    __m256 held = group(0);
    int i = 4;
    for (; i + 4 <= m; i += 4) {
        const __m256 next = group(i);
        eight::storePairs4(wa + i - 4, wb + i - 4, eight::curveOf(clip, rest, g, held));
        held = next;
    }
    eight::storePairs4(wa + i - 4, wb + i - 4, eight::curveOf(clip, rest, g, held));
    return i;
}
// shiftedTwin() where both channels take the same curve: the serial steps of both, and on each
// four samples the curve on their pairs (eight lanes, a group later: curveBehind()), split back
// to the channels; the recursion leaves the loop room for it.
__attribute__((target("avx2"))) void shiftedInPairsFused(float* wa, float* wb, duo::Shifted& state, const ShiftedStage& c,
                                                        int m)
{
    duo::Shifted d = state;
    const int i =
        curveBehind(wa, wb, m, c, [&](__m128 x) __attribute__((target("avx2"), always_inline)) { return d.drive(x); });
    for (int t = i; t < m; ++t) duo::store(wa, wb, t, d.drive(duo::load(wa, wb, t)));
    if (i < m) {
        curvePass(wa + i, m - i, c.r, c.rest, c.gOut);
        curvePass(wb + i, m - i, c.r, c.rest, c.gOut);
    }
    state = d;
}
// shiftedInPairsFused() with the high-passes before the stage, in its serial steps.
__attribute__((target("avx2"))) void shiftedHpInPairsFused(float* wa, float* wb, duo::Shifted& state, duo::Hp& hState,
                                                          const ShiftedStage& c, int m)
{
    duo::Shifted d = state;
    duo::Hp h = hState;
    const int i =
        curveBehind(wa, wb, m, c, [&](__m128 x) __attribute__((target("avx2"), always_inline)) { return d.drive(h(x)); });
    for (int t = i; t < m; ++t) duo::store(wa, wb, t, d.drive(h(duo::load(wa, wb, t))));
    if (i < m) {
        curvePass(wa + i, m - i, c.r, c.rest, c.gOut);
        curvePass(wb + i, m - i, c.r, c.rest, c.gOut);
    }
    state = d;
    hState = h;
}
// shiftedPairFused() with each group's first-stage curve (lanes 0-7) and second-stage curve
// (lanes 8-15) in one register.
OV_SKEW16 void shiftedPairFused16(float* wa, float* wb, duo::Shifted& firstState, duo::Shifted& secondState,
                                  const ShiftedStage& c1, const ShiftedStage& c2, int m)
{
    duo::Shifted first = firstState, second = secondState;
    duo::Shifted both4 = stacked(first, second);
    const Clip16 clip(c1.r, c2.r);
    const __m512 rest = halves(c1.rest, c2.rest), g = halves(c1.gOut, c2.gOut);
    constexpr int ahead = 4 * kPreLag;
    // The first stage alone on the first kPreLag groups (lanes 8-15 unused).
    __m256 ring[kPreLag];
    for (int k = 0; k < kPreLag; ++k) {
        const __m128 v0 = first.drive(duo::load(wa, wb, 4 * k));
        const __m128 v1 = first.drive(duo::load(wa, wb, 4 * k + 1));
        const __m128 v2 = first.drive(duo::load(wa, wb, 4 * k + 2));
        const __m128 v3 = first.drive(duo::load(wa, wb, 4 * k + 3));
        ring[k] = _mm512_castps512_ps256(curve16(clip, rest, g, _mm512_zextps256_ps512(eight::pairs4(v0, v1, v2, v3))));
    }
    both4.env = _mm_movelh_ps(first.env, second.env);
    int i = 0;
    for (; i + ahead < m; i += 4) {
        const __m256 older = ring[0];
        const __m128 z0 = both4.drive(feed(duo::load(wa, wb, i + ahead), older, 0));
        const __m128 z1 = both4.drive(feed(duo::load(wa, wb, i + ahead + 1), older, 1));
        const __m128 z2 = both4.drive(feed(duo::load(wa, wb, i + ahead + 2), older, 2));
        const __m128 z3 = both4.drive(feed(duo::load(wa, wb, i + ahead + 3), older, 3));
        const __m256 a2 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_movehl_ps(z1, z0)), _mm_movehl_ps(z3, z2), 1);
        const __m512 y = curve16(clip, rest, g, join(eight::pairs4(z0, z1, z2, z3), a2));
        for (int k = 0; k + 1 < kPreLag; ++k) ring[k] = ring[k + 1];
        ring[kPreLag - 1] = _mm512_castps512_ps256(y);
        eight::storePairs4(wa + i, wb + i, upper(y));
    }
    first.env = both4.env;
    second.env = _mm_movehl_ps(both4.env, both4.env);
    // The second stage alone on the last kPreLag groups (lanes 0-7 unused).
    for (const __m256 y : ring) {
        const __m128 lo = _mm256_castps256_ps128(y), hi = _mm256_extractf128_ps(y, 1);
        const __m128 w0 = second.drive(lo);
        const __m128 w1 = second.drive(_mm_movehl_ps(lo, lo));
        const __m128 w2 = second.drive(hi);
        const __m128 w3 = second.drive(_mm_movehl_ps(hi, hi));
        const __m512 v = _mm512_insertf32x8(_mm512_setzero_ps(), eight::pairs4(w0, w1, w2, w3), 1);
        eight::storePairs4(wa + i, wb + i, upper(curve16(clip, rest, g, v)));
        i += 4;
    }
    firstState = first;
    secondState = second;
}

// What goes before the stage where no high-pass does.
struct NoPre {
    [[gnu::always_inline]] __m128 operator()(__m128 v) const { return v; }
};
// shiftedInPairsFused() (and shiftedHpInPairsFused() with P a high-pass) eight samples a turn,
// the curve of both groups of four in one register; a last group of four with its upper lanes
// unused.
template <class P>
OV_SKEW16 void shiftedInPairsFused16(float* wa, float* wb, duo::Shifted& state, P& pre, const ShiftedStage& c, int m)
{
    duo::Shifted d = state;
    P h = pre;
    const Clip16 clip(c.r, c.r);
    const __m512 rest = _mm512_set1_ps(c.rest), g = _mm512_set1_ps(c.gOut);
    const auto step = [&](int t) __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,avx2"), always_inline)) {
        return d.drive(h(duo::load(wa, wb, t)));
    };
    int i = 0;
    for (; i + 8 <= m; i += 8) {
        const __m128 y0 = step(i), y1 = step(i + 1), y2 = step(i + 2), y3 = step(i + 3);
        const __m128 y4 = step(i + 4), y5 = step(i + 5), y6 = step(i + 6), y7 = step(i + 7);
        const __m512 y = curve16(clip, rest, g, join(eight::pairs4(y0, y1, y2, y3), eight::pairs4(y4, y5, y6, y7)));
        eight::storePairs4(wa + i, wb + i, _mm512_castps512_ps256(y));
        eight::storePairs4(wa + i + 4, wb + i + 4, upper(y));
    }
    if (i + 4 <= m) {
        const __m128 y0 = step(i), y1 = step(i + 1), y2 = step(i + 2), y3 = step(i + 3);
        const __m512 y = curve16(clip, rest, g, _mm512_zextps256_ps512(eight::pairs4(y0, y1, y2, y3)));
        eight::storePairs4(wa + i, wb + i, _mm512_castps512_ps256(y));
        i += 4;
    }
    for (int t = i; t < m; ++t) duo::store(wa, wb, t, step(t));
    if (i < m) {
        curvePass(wa + i, m - i, c.r, c.rest, c.gOut);
        curvePass(wb + i, m - i, c.r, c.rest, c.gOut);
    }
    state = d;
    pre = h;
}
// f(v) on samples i of both channels in turn, four at a time with their pairs loaded and stored
// as whole vectors of each channel.
template <class F>
__attribute__((target("avx"), always_inline)) inline void pairsInPlace(float* a, float* b, int n, F& f)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 x0, x1, x2, x3;
        loadPairs4(a, b, i, x0, x1, x2, x3);
        const __m128 y0 = f(x0), y1 = f(x1), y2 = f(x2), y3 = f(x3);
        duo::storePairs4(a, b, i, y0, y1, y2, y3);
    }
    for (; i < n; ++i) duo::store(a, b, i, f(duo::load(a, b, i)));
}
__attribute__((target("avx"))) void biquadPairs(float* a, float* b, duo::Biquad& state, int n)
{
    duo::Biquad q = state;
    pairsInPlace(a, b, n, q);
    state = q;
}
__attribute__((target("avx"))) void hpPairs(float* a, float* b, duo::Hp& state, int n)
{
    duo::Hp h = state;
    pairsInPlace(a, b, n, h);
    state = h;
}
} // namespace

bool pushPullHpJoint(float* wa, NonLinearPushPull& a, FiltOnePole& ha, float* wb, NonLinearPushPull& b, FiltOnePole& hb,
                     int m, bool longLag)
{
    return pushPullJoint(wa, a, ha, wb, b, hb, m, longLag);
}
bool pushPullHpJoint(float* wa, PushPullStage& a, FiltOnePole& ha, float* wb, PushPullStage& b, FiltOnePole& hb, int m)
{
    return pushPullJoint(wa, a, ha, wb, b, hb, m);
}

bool hpJoint(FiltOnePole& fa, float* a, FiltOnePole& fb, float* b, int n)
{
    if (!g_avx) return false;
    FiltOnePole::HpRun ra = fa.hpRun(), rb = fb.hpRun();
    duo::Hp h(ra, rb);
    if (n > 0) hpPairs(a, b, h, n);
    h.keep(ra, rb);
    fa.keep(ra);
    fb.keep(rb);
    return true;
}

bool biquadJoint(FiltBiquad& fa, float* a, FiltBiquad& fb, float* b, int n)
{
    if (!g_avx) return false;
    FiltBiquad::Run ra = fa.run(), rb = fb.run();
    duo::Biquad q(ra, rb);
    if (n > 0) biquadPairs(a, b, q, n);
    q.keep(ra, rb);
    fa.keep(ra);
    fb.keep(rb);
    return true;
}

bool shiftedJoint(float* wa, ShiftedStage& sa, float* wb, ShiftedStage& sb, int m)
{
    if (!g_avx || !sameCurve(sa, sb)) return false;
    auto a = sa.run();
    auto b = sb.run();
    duo::Shifted d(a, b);
    if (m > 0 && g_wide16) {
        NoPre none;
        shiftedInPairsFused16(wa, wb, d, none, a, m);
    } else if (m > 0) {
        g_avx2 ? shiftedInPairsFused(wa, wb, d, a, m) : shiftedInPairs(wa, wb, d, a, m);
    }
    d.keep(a, b);
    sa.keep(a);
    sb.keep(b);
    return true;
}

bool shiftedHpJoint(float* wa, ShiftedStage& sa, float* wb, ShiftedStage& sb, duo::Hp& h, int m)
{
    if (!g_avx2 || std::memcmp(&sa.r, &sb.r, sizeof sa.r) != 0 || std::memcmp(&sa.rest, &sb.rest, sizeof sa.rest) != 0 ||
        std::memcmp(&sa.gOut, &sb.gOut, sizeof sa.gOut) != 0)
        return false;
    auto a = sa.run();
    auto b = sb.run();
    duo::Shifted d(a, b);
    if (m > 0) g_wide16 ? shiftedInPairsFused16(wa, wb, d, h, a, m) : shiftedHpInPairsFused(wa, wb, d, h, a, m);
    d.keep(a, b);
    sa.keep(a);
    sb.keep(b);
    return true;
}

bool shiftedPairJoint(float* wa, ShiftedStage& a1, ShiftedStage& a2, float* wb, ShiftedStage& b1, ShiftedStage& b2,
                      int m)
{
    if (!g_avx || !sameCurve(a1, b1)) return false;
    // The passes take only the stages' constants (the envelopes run in the lanes): no run copies.
    duo::Shifted first(a1, b1), second(a2, b2);
    if (g_avx2 && m >= 4 * kPreLag && m % 4 == 0 && sameCurve(a2, b2)) {
        if (g_wide16)
            shiftedPairFused16(wa, wb, first, second, a1, a2, m);
        else if (std::memcmp(&a1.r, &a2.r, sizeof a1.r) == 0)
            shiftedPairFused<true>(wa, wb, first, second, a1, a2, m);
        else
            shiftedPairFused<false>(wa, wb, first, second, a1, a2, m);
    } else {
        if (m > 0) shiftedPairs(wa, wb, first, second, a1, m);
        curvePass(wa, m, a2.r, a2.rest, a2.gOut);
        curvePass(wb, m, b2.r, b2.rest, b2.gOut);
    }
    first.keep(a1, b1);
    second.keep(a2, b2);
    return true;
}

namespace skew {
namespace {
// Spans of a block through every register in turn, the pairs of both channels in one buffer.
constexpr int kSpan = 256;

struct State {
    __m128 b0, b1, b2, g;
    __m256d a1, a2, y1, y2;
};

// The coefficients from the filters' vector rows (b0 b1 b2 a1 a2, the values run() gives),
// four rows turned into four columns.
OV_SKEW_TARGET State load(const Reg& r)
{
    const float *r0 = r.f[0]->vecRow(), *r1 = r.f[1]->vecRow(), *r2 = r.f[2]->vecRow(), *r3 = r.f[3]->vecRow();
    __m128 c0 = _mm_loadu_ps(r0), c1 = _mm_loadu_ps(r1), c2 = _mm_loadu_ps(r2), c3 = _mm_loadu_ps(r3);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    const FiltBiquad::Run q0 = r.f[0]->run(), q1 = r.f[1]->run(), q2 = r.f[2]->run(), q3 = r.f[3]->run();
    State s;
    s.b0 = c0;
    s.b1 = c1;
    s.b2 = c2;
    s.a1 = _mm256_cvtps_pd(c3);
    s.a2 = _mm256_cvtps_pd(_mm_setr_ps(r0[4], r1[4], r2[4], r3[4]));
    s.y1 = _mm256_setr_pd(q0.y1, q1.y1, q2.y1, q3.y1);
    s.y2 = _mm256_setr_pd(q0.y2, q1.y2, q2.y2, q3.y2);
    s.g = _mm_loadu_ps(r.g);
    return s;
}
OV_SKEW_TARGET void put(FiltBiquad* f, __m128d v)
{
    FiltBiquad::Run q;
    _mm_storel_pd(&q.y1, v);
    _mm_storeh_pd(&q.y2, v);
    f->keep(q);
}
// Lanes 2 and 3 of a one-section register repeat lanes 0 and 1 and are not kept.
OV_SKEW_TARGET void keep(const State& s, const Reg& r)
{
    // Each lane's (y1, y2) as one pair: lanes 0 and 2 in lo, 1 and 3 in hi.
    const __m256d lo = _mm256_unpacklo_pd(s.y1, s.y2), hi = _mm256_unpackhi_pd(s.y1, s.y2);
    put(r.f[0], _mm256_castpd256_pd128(lo));
    put(r.f[1], _mm256_castpd256_pd128(hi));
    if (r.kind == Reg::One) return;
    put(r.f[2], _mm256_extractf128_pd(lo, 1));
    put(r.f[3], _mm256_extractf128_pd(hi, 1));
}

// FiltBiquad::Run on each lane of y1 and y2 with the coefficients of c; the lanes in Keep (a
// blend mask) keep their states.
template <bool Scaled, int Keep>
OV_SKEW_TARGET __m128 step(const State& c, __m256d& y1, __m256d& y2, __m128 x)
{
    const __m256d y = _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(c.b0, x)), y1);
    const __m256d n1 = _mm256_sub_pd(_mm256_add_pd(y2, _mm256_cvtps_pd(_mm_mul_ps(c.b1, x))), _mm256_mul_pd(c.a1, y));
    const __m256d n2 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_mul_ps(c.b2, x)), _mm256_mul_pd(c.a2, y));
    if constexpr (Keep != 0) {
        y1 = _mm256_blend_pd(n1, y1, Keep);
        y2 = _mm256_blend_pd(n2, y2, Keep);
    } else {
        y1 = n1;
        y2 = n2;
    }
    __m128 out = _mm256_cvtpd_ps(y);
    if constexpr (Scaled) out = _mm_mul_ps(out, c.g);
    return out;
}
template <bool Scaled, int Keep>
OV_SKEW_TARGET __m128 step(State& s, __m128 x)
{
    return step<Scaled, Keep>(s, s.y1, s.y2, x);
}

// step() on lanes 0 and 1 alone, in 128-bit halves (lanes 2 and 3 of the result zero): a
// one-section register's other lanes are neither kept nor read, and the halves' conversions
// cost half of the whole register's.
template <bool Scaled>
OV_SKEW_TARGET __m128 stepLow(const State& c, __m256d& y1, __m256d& y2, __m128 x)
{
    const __m128d s1 = _mm256_castpd256_pd128(y1), s2 = _mm256_castpd256_pd128(y2);
    const __m128d y = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(c.b0, x)), s1);
    const __m128d n1 =
        _mm_sub_pd(_mm_add_pd(s2, _mm_cvtps_pd(_mm_mul_ps(c.b1, x))), _mm_mul_pd(_mm256_castpd256_pd128(c.a1), y));
    const __m128d n2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(c.b2, x)), _mm_mul_pd(_mm256_castpd256_pd128(c.a2), y));
    y1 = _mm256_zextpd128_pd256(n1);
    y2 = _mm256_zextpd128_pd256(n2);
    __m128 out = _mm_cvtpd_ps(y);
    if constexpr (Scaled) out = _mm_mul_ps(out, c.g);
    return out;
}

OV_SKEW_TARGET __m128 pairAt(const float* p, int i) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p + 2 * i))); }
OV_SKEW_TARGET void putLow(float* p, int i, __m128 v) { _mm_storel_pi(reinterpret_cast<__m64*>(p + 2 * i), v); }
OV_SKEW_TARGET void putHigh(float* p, int i, __m128 v) { _mm_storeh_pi(reinterpret_cast<__m64*>(p + 2 * i), v); }

// The states where a lane's sample lies outside the span: lanes 0-1, 2-3, both.
alignas(32) const long long kKeep[4][4] = {{0, 0, 0, 0}, {-1, -1, 0, 0}, {0, 0, -1, -1}, {-1, -1, -1, -1}};

template <bool Scaled>
OV_SKEW_TARGET __m128 stepKeeping(const State& c, __m256d& y1, __m256d& y2, __m128 x, int keep)
{
    const __m256d k = _mm256_load_pd(reinterpret_cast<const double*>(kKeep[keep]));
    const __m256d y = _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(c.b0, x)), y1);
    const __m256d n1 = _mm256_sub_pd(_mm256_add_pd(y2, _mm256_cvtps_pd(_mm_mul_ps(c.b1, x))), _mm256_mul_pd(c.a1, y));
    const __m256d n2 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_mul_ps(c.b2, x)), _mm256_mul_pd(c.a2, y));
    y1 = _mm256_blendv_pd(n1, y1, k);
    y2 = _mm256_blendv_pd(n2, y2, k);
    __m128 out = _mm256_cvtpd_ps(y);
    if constexpr (Scaled) out = _mm_mul_ps(out, c.g);
    return out;
}

// K serial registers as one wavefront: register r's first section filters sample t - 2rS at
// step t and its second t - (2r + 1)S, each taking what the section before it gave S steps
// earlier, so the registers' steps do not wait on each other (with S = 2 nor on the step just
// before). With LastOne the last register holds one section (lanes 0 and 1).
template <int K, bool LastOne>
inline constexpr int kLevels = 2 * K - (LastOne ? 1 : 0);

// Each register's state and its outputs of the last two steps, as arrays of their own (small
// enough to live in registers; the coefficients are read from memory).
template <int K>
struct Front {
    __m256d y1[K], y2[K];
    __m128 last[K], before[K];
};

template <int R, int K, int S, bool LastOne, bool Scaled, bool Masked>
OV_SKEW_TARGET __m128 regStep(const State (&c)[K], __m256d (&y1)[K], __m256d (&y2)[K], const __m128 (&src)[K],
                              __m128 in, int t, int m)
{
    __m128 x;
    if constexpr (R == 0)
        x = LastOne && K == 1 ? in : _mm_movelh_ps(in, src[0]);
    else if constexpr (LastOne && R == K - 1)
        x = _mm_shuffle_ps(src[R - 1], src[R - 1], _MM_SHUFFLE(3, 2, 3, 2));
    else
        x = _mm_shuffle_ps(src[R - 1], src[R], _MM_SHUFFLE(1, 0, 3, 2));
    if constexpr (Masked) {
        const int lo = t - 2 * R * S;
        const int keep = ((unsigned)lo >= (unsigned)m ? 1 : 0) | ((unsigned)(lo - S) >= (unsigned)m ? 2 : 0);
        return stepKeeping<Scaled>(c[R], y1[R], y2[R], x, keep);
    } else if constexpr (LastOne && R == K - 1) {
        return stepLow<Scaled>(c[R], y1[R], y2[R], x);
    } else {
        return step<Scaled, 0>(c[R], y1[R], y2[R], x);
    }
}

// The high-passes that come right before a register group, on its input as the group takes it:
// their own chains, fed by the input alone, run beside the registers'.
// With H & 4, also the high-pass right after the group on its outputs as they leave it (out()):
// alone, that high-pass's chain would be a pass of its own over the span.
template <int H>
struct Pre;
template <>
struct Pre<0> {
    static constexpr int kH = 0;
    OV_SKEW_TARGET __m128 operator()(__m128 v) { return v; }
    OV_SKEW_TARGET __m128 out(__m128 v) { return v; }
};
template <>
struct Pre<1> {
    static constexpr int kH = 1;
    duo::Hp a;
    OV_SKEW_TARGET __m128 operator()(__m128 v) { return a(v); }
    OV_SKEW_TARGET __m128 out(__m128 v) { return v; }
};
template <>
struct Pre<2> {
    static constexpr int kH = 2;
    duo::Hp a, b;
    OV_SKEW_TARGET __m128 operator()(__m128 v) { return b(a(v)); }
    OV_SKEW_TARGET __m128 out(__m128 v) { return v; }
};
template <int H>
    requires((H & 4) != 0)
struct Pre<H> : Pre<H & 3> {
    duo::Hp post;
    Pre(const Pre<H & 3>& front, const duo::Hp& after) : Pre<H & 3>(front), post(after) {}
    OV_SKEW_TARGET __m128 out(__m128 v) { return post(v); }
};
// A group's output pair (lanes 0-1 where Low, else 2-3) stored at pair i, through pre.out().
template <bool Low, int H>
OV_SKEW_TARGET void putOut(Pre<H>& pre, float* p, int i, __m128 v)
{
    if constexpr (Low)
        putLow(p, i, pre.out(v));
    else if constexpr ((H & 4) != 0)
        putLow(p, i, pre.out(_mm_movehl_ps(v, v)));
    else
        putHigh(p, i, v);
}

template <int K, int S, bool LastOne, bool Scaled, bool Masked, int H, std::size_t... I>
OV_SKEW_TARGET void serialStep(const State (&c)[K], __m256d (&y1)[K], __m256d (&y2)[K], __m128 (&last)[K],
                               __m128 (&before)[K], Pre<H>& pre, float* p, int t, int m, std::index_sequence<I...>)
{
    constexpr int delay = S * (kLevels<K, LastOne> - 1);
    const __m128 in = !Masked || t < m ? pre(pairAt(p, t)) : _mm_setzero_ps();
    static_assert(S == 1 || S == 2);
    // What the registers gave S steps before.
    const __m128(&src)[K] = S == 2 ? before : last;
    const __m128 now[K] = {regStep<(int)I, K, S, LastOne, Scaled, Masked>(c, y1, y2, src, in, t, m)...};
    ((before[I] = last[I], last[I] = now[I]), ...);
    if (!Masked || t >= delay) putOut<LastOne>(pre, p, t - delay, now[K - 1]);
}

// The states in and out of the local arrays with constant indices only: an array indexed by
// a loop counter stays in memory, its every step stored.
template <int K, std::size_t... I>
OV_SKEW_TARGET void takeStates(const State* st, __m256d (&y1)[K], __m256d (&y2)[K], std::index_sequence<I...>)
{
    ((y1[I] = st[I].y1, y2[I] = st[I].y2), ...);
}
template <int K, std::size_t... I>
OV_SKEW_TARGET void putStates(State* st, const __m256d (&y1)[K], const __m256d (&y2)[K], std::index_sequence<I...>)
{
    ((st[I].y1 = y1[I], st[I].y2 = y2[I]), ...);
}

// An entry (Exit false, step U) or exit (step m + U) step with every lane's place known at
// compile time, for m of at least S (2K - 1): no mask from a table, constant blends, and the
// registers whose both sections lie outside the span skipped (only lanes outside read them).
template <int R, int K, int S, bool LastOne, bool Scaled, bool Exit, int U>
OV_SKEW_TARGET __m128 regStepAt(const State (&c)[K], __m256d (&y1)[K], __m256d (&y2)[K], const __m128 (&src)[K],
                                const __m128 (&last)[K], __m128 in)
{
    constexpr int lo = 2 * R * S;
    constexpr int keep = Exit ? (U >= lo ? 1 : 0) | (U >= lo + S ? 2 : 0) : (U < lo ? 1 : 0) | (U < lo + S ? 2 : 0);
    // A last one-section register's lanes 2 and 3 are not read: it steps where lanes 0 and 1 do.
    constexpr bool low = LastOne && R == K - 1;
    if constexpr (keep == 3 || (low && (keep & 1))) {
        return last[R];
    } else {
        __m128 x;
        if constexpr (R == 0)
            x = LastOne && K == 1 ? in : _mm_movelh_ps(in, src[0]);
        else if constexpr (LastOne && R == K - 1)
            x = _mm_shuffle_ps(src[R - 1], src[R - 1], _MM_SHUFFLE(3, 2, 3, 2));
        else
            x = _mm_shuffle_ps(src[R - 1], src[R], _MM_SHUFFLE(1, 0, 3, 2));
        if constexpr (low)
            return stepLow<Scaled>(c[R], y1[R], y2[R], x);
        else
            return step<Scaled, (keep & 1 ? 0x3 : 0) | (keep & 2 ? 0xC : 0)>(c[R], y1[R], y2[R], x);
    }
}

template <int K, int S, bool LastOne, bool Scaled, bool Exit, int U, int H, std::size_t... I>
OV_SKEW_TARGET void serialStepAt(const State (&c)[K], __m256d (&y1)[K], __m256d (&y2)[K], __m128 (&last)[K],
                                 __m128 (&before)[K], Pre<H>& pre, float* p, int m, std::index_sequence<I...>)
{
    constexpr int delay = S * (kLevels<K, LastOne> - 1);
    const __m128 in = Exit ? _mm_setzero_ps() : pre(pairAt(p, U));
    const __m128(&src)[K] = S == 2 ? before : last;
    const __m128 now[K] = {regStepAt<(int)I, K, S, LastOne, Scaled, Exit, U>(c, y1, y2, src, last, in)...};
    ((before[I] = last[I], last[I] = now[I]), ...);
    if constexpr (Exit) putOut<LastOne>(pre, p, m + U - delay, now[K - 1]);
}

template <int K, int S, bool LastOne, bool Scaled, bool Exit, int H, std::size_t... U>
OV_SKEW_TARGET void serialSteps(const State (&c)[K], __m256d (&y1)[K], __m256d (&y2)[K], __m128 (&last)[K],
                                __m128 (&before)[K], Pre<H>& pre, [[maybe_unused]] float* p, [[maybe_unused]] int m,
                                std::index_sequence<U...>)
{
    [[maybe_unused]] constexpr auto seq = std::make_index_sequence<K>{};
    (serialStepAt<K, S, LastOne, Scaled, Exit, (int)U>(c, y1, y2, last, before, pre, p, m, seq), ...);
}

template <int K, int S, bool LastOne, bool Scaled, int H>
__attribute__((target("avx"))) void serial(State* st, Pre<H>& preState, float* p, int m)
{
    const State(&c)[K] = *reinterpret_cast<const State(*)[K]>(st);
    __m256d y1[K], y2[K];
    __m128 last[K] = {}, before[K] = {};
    Pre<H> pre = preState;
    constexpr int delay = S * (kLevels<K, LastOne> - 1);
    constexpr auto seq = std::make_index_sequence<K>{};
    takeStates(st, y1, y2, seq);
    if (m >= S * (2 * K - 1)) {
        constexpr auto ends = std::make_index_sequence<delay>{};
        serialSteps<K, S, LastOne, Scaled, false>(c, y1, y2, last, before, pre, p, m, ends);
        for (int t = delay; t < m; ++t)
            serialStep<K, S, LastOne, Scaled, false>(c, y1, y2, last, before, pre, p, t, m, seq);
        serialSteps<K, S, LastOne, Scaled, true>(c, y1, y2, last, before, pre, p, m, ends);
        putStates(st, y1, y2, seq);
        preState = pre;
        return;
    }
    const int steps = m + delay, full0 = std::min(delay, steps), full1 = std::max(full0, m);
    for (int t = 0; t < full0; ++t) serialStep<K, S, LastOne, Scaled, true>(c, y1, y2, last, before, pre, p, t, m, seq);
    for (int t = full0; t < full1; ++t)
        serialStep<K, S, LastOne, Scaled, false>(c, y1, y2, last, before, pre, p, t, m, seq);
    for (int t = full1; t < steps; ++t)
        serialStep<K, S, LastOne, Scaled, true>(c, y1, y2, last, before, pre, p, t, m, seq);
    putStates(st, y1, y2, seq);
    preState = pre;
}

// The branch rows of both channels' stacks, one register per row section (row section j on
// sample t - jS at step t), and their mix.
template <int R, int D, int S, bool Masked>
OV_SKEW_TARGET __m128 rowStep(const State (&c)[D], __m256d (&y1)[D], __m256d (&y2)[D], const __m128 (&src)[D],
                              __m128 in, int t, int m)
{
    const __m128 x = R == 0 ? in : src[R > 0 ? R - 1 : 0];
    if constexpr (Masked)
        return stepKeeping<false>(c[R], y1[R], y2[R], x, (unsigned)(t - R * S) >= (unsigned)m ? 3 : 0);
    else
        return step<false, 0>(c[R], y1[R], y2[R], x);
}

template <int D, int S, bool Masked, std::size_t... I>
OV_SKEW_TARGET void rowsStep(const State (&c)[D], __m256d (&y1)[D], __m256d (&y2)[D], __m128 (&last)[D],
                             __m128 (&before)[D], __m128 mx, float* p, int t, int m, std::index_sequence<I...>)
{
    constexpr int delay = S * (D - 1);
    const __m128 in = !Masked || t < m ? _mm_castpd_ps(_mm_loaddup_pd(reinterpret_cast<const double*>(p + 2 * t)))
                                       : _mm_setzero_ps();
    const __m128 now[D] = {rowStep<(int)I, D, S, Masked>(c, y1, y2, last, in, t, m)...};
    ((before[I] = last[I], last[I] = now[I]), ...);
    if (!Masked || t >= delay) {
        const __m128 v = _mm_mul_ps(now[D - 1], mx);
        putLow(p, t - delay, _mm_add_ps(v, _mm_movehl_ps(v, v)));
    }
}

// An entry (Exit false, step U) or exit (step m + U) step of rows() with S = 1 and m of at
// least D - 1: a row whose sample lies outside the span is skipped (only rows outside it read
// its output), the others take no mask.
template <int R, int D, bool Exit, int U>
OV_SKEW_TARGET __m128 rowStepAt(const State (&c)[D], __m256d (&y1)[D], __m256d (&y2)[D], const __m128 (&last)[D],
                                __m128 in)
{
    if constexpr (Exit ? U >= R : U < R)
        return last[R];
    else
        return step<false, 0>(c[R], y1[R], y2[R], R == 0 ? in : last[R > 0 ? R - 1 : 0]);
}

template <int D, bool Exit, int U, std::size_t... I>
OV_SKEW_TARGET void rowsStepAt(const State (&c)[D], __m256d (&y1)[D], __m256d (&y2)[D], __m128 (&last)[D],
                               __m128 (&before)[D], __m128 mx, float* p, int m, std::index_sequence<I...>)
{
    constexpr int delay = D - 1;
    const __m128 in = Exit ? _mm_setzero_ps() : _mm_castpd_ps(_mm_loaddup_pd(reinterpret_cast<const double*>(p + 2 * U)));
    const __m128 now[D] = {rowStepAt<(int)I, D, Exit, U>(c, y1, y2, last, in)...};
    ((before[I] = last[I], last[I] = now[I]), ...);
    if constexpr (Exit) {
        const __m128 v = _mm_mul_ps(now[D - 1], mx);
        putLow(p, m + U - delay, _mm_add_ps(v, _mm_movehl_ps(v, v)));
    }
}

template <int D, bool Exit, std::size_t... U>
OV_SKEW_TARGET void rowsStepsAt(const State (&c)[D], __m256d (&y1)[D], __m256d (&y2)[D], __m128 (&last)[D],
                                __m128 (&before)[D], [[maybe_unused]] __m128 mx, [[maybe_unused]] float* p,
                                [[maybe_unused]] int m, std::index_sequence<U...>)
{
    [[maybe_unused]] constexpr auto seq = std::make_index_sequence<D>{};
    (rowsStepAt<D, Exit, (int)U>(c, y1, y2, last, before, mx, p, m, seq), ...);
}

template <int D, int S>
__attribute__((target("avx"))) void rows(State* st, const float* mix, float* p, int m)
{
    const State(&c)[D] = *reinterpret_cast<const State(*)[D]>(st);
    __m256d y1[D], y2[D];
    __m128 last[D] = {}, before[D] = {};
    const __m128 mx = _mm_loadu_ps(mix);
    constexpr int delay = S * (D - 1);
    constexpr auto seq = std::make_index_sequence<D>{};
    takeStates(st, y1, y2, seq);
    if constexpr (S == 1) {
        if (m >= delay) {
            constexpr auto ends = std::make_index_sequence<delay>{};
            rowsStepsAt<D, false>(c, y1, y2, last, before, mx, p, m, ends);
            for (int t = delay; t < m; ++t) rowsStep<D, S, false>(c, y1, y2, last, before, mx, p, t, m, seq);
            rowsStepsAt<D, true>(c, y1, y2, last, before, mx, p, m, ends);
            putStates(st, y1, y2, seq);
            return;
        }
    }
    const int steps = m + delay, full0 = std::min(delay, steps), full1 = std::max(full0, m);
    for (int t = 0; t < full0; ++t) rowsStep<D, S, true>(c, y1, y2, last, before, mx, p, t, m, seq);
    for (int t = full0; t < full1; ++t) rowsStep<D, S, false>(c, y1, y2, last, before, mx, p, t, m, seq);
    for (int t = full1; t < steps; ++t) rowsStep<D, S, true>(c, y1, y2, last, before, mx, p, t, m, seq);
    putStates(st, y1, y2, seq);
}

// Short blocks: one register at a time, its entry and exit steps written out.
// One section of both channels in lanes 0 and 1.
template <bool Scaled, int H>
__attribute__((target("avx"))) void one(State& st, Pre<H>& preState, float* p, int m)
{
    __m256d y1 = st.y1, y2 = st.y2;
    Pre<H> pre = preState;
    // Two steps per turn: the loop's own count and jump are a fifth of a step.
    int i = 0;
    for (; i + 2 <= m; i += 2) {
        putOut<true>(pre, p, i, step<Scaled, 0>(st, y1, y2, pre(pairAt(p, i))));
        putOut<true>(pre, p, i + 1, step<Scaled, 0>(st, y1, y2, pre(pairAt(p, i + 1))));
    }
    if (i < m) putOut<true>(pre, p, i, step<Scaled, 0>(st, y1, y2, pre(pairAt(p, i))));
    st.y1 = y1, st.y2 = y2;
    preState = pre;
}

// Two sections: the second (lanes 2 and 3) takes what the first gave two steps before (one
// before, each step waited on the last through both sections), so its first two steps only
// move the first section and its last two only the second. a and b: the first section's
// outputs two steps and one step back.
template <bool Scaled, int H>
__attribute__((target("avx"))) void two(State& st, Pre<H>& preState, float* p, int m)
{
    __m256d y1 = st.y1, y2 = st.y2;
    Pre<H> pre = preState;
    __m128 a = step<Scaled, 0xC>(st, y1, y2, pre(pairAt(p, 0)));
    if (m == 1) {
        putOut<false>(pre, p, 0, step<Scaled, 0x3>(st, y1, y2, _mm_movelh_ps(a, a)));
    } else {
        __m128 b = step<Scaled, 0xC>(st, y1, y2, pre(pairAt(p, 1)));
        int i = 2;
        for (; i + 2 <= m; i += 2) {
            a = step<Scaled, 0>(st, y1, y2, _mm_movelh_ps(pre(pairAt(p, i)), a));
            putOut<false>(pre, p, i - 2, a);
            b = step<Scaled, 0>(st, y1, y2, _mm_movelh_ps(pre(pairAt(p, i + 1)), b));
            putOut<false>(pre, p, i - 1, b);
        }
        if (i < m) {
            a = step<Scaled, 0>(st, y1, y2, _mm_movelh_ps(pre(pairAt(p, i)), a));
            putOut<false>(pre, p, i - 2, a);
            std::swap(a, b);
        }
        putOut<false>(pre, p, m - 2, step<Scaled, 0x3>(st, y1, y2, _mm_movelh_ps(a, a)));
        putOut<false>(pre, p, m - 1, step<Scaled, 0x3>(st, y1, y2, _mm_movelh_ps(b, b)));
    }
    st.y1 = y1, st.y2 = y2;
    preState = pre;
}

// two() with the second section three steps behind (m at least 3): its chain through the first
// section's output then spans three steps, so a lone register runs at its own recursion's pace.
// a, b, c: the first section's outputs three, two and one steps back.
template <bool Scaled, int H>
__attribute__((target("avx"))) void three(State& st, Pre<H>& preState, float* p, int m)
{
    __m256d y1 = st.y1, y2 = st.y2;
    Pre<H> pre = preState;
    __m128 a = step<Scaled, 0xC>(st, y1, y2, pre(pairAt(p, 0)));
    __m128 b = step<Scaled, 0xC>(st, y1, y2, pre(pairAt(p, 1)));
    __m128 c = step<Scaled, 0xC>(st, y1, y2, pre(pairAt(p, 2)));
    int i = 3;
    for (; i + 3 <= m; i += 3) {
        a = step<Scaled, 0>(st, y1, y2, _mm_movelh_ps(pre(pairAt(p, i)), a));
        putOut<false>(pre, p, i - 3, a);
        b = step<Scaled, 0>(st, y1, y2, _mm_movelh_ps(pre(pairAt(p, i + 1)), b));
        putOut<false>(pre, p, i - 2, b);
        c = step<Scaled, 0>(st, y1, y2, _mm_movelh_ps(pre(pairAt(p, i + 2)), c));
        putOut<false>(pre, p, i - 1, c);
    }
    // The oldest pending output back in a.
    if (i < m) {
        a = step<Scaled, 0>(st, y1, y2, _mm_movelh_ps(pre(pairAt(p, i)), a));
        putOut<false>(pre, p, i - 3, a);
        if (i + 1 < m) {
            b = step<Scaled, 0>(st, y1, y2, _mm_movelh_ps(pre(pairAt(p, i + 1)), b));
            putOut<false>(pre, p, i - 2, b);
            std::swap(a, c); // c a b -> a b c
            std::swap(b, c);
        } else {
            std::swap(a, b); // b c a -> a b c
            std::swap(b, c);
        }
    }
    putOut<false>(pre, p, m - 3, step<Scaled, 0x3>(st, y1, y2, _mm_movelh_ps(a, a)));
    putOut<false>(pre, p, m - 2, step<Scaled, 0x3>(st, y1, y2, _mm_movelh_ps(b, b)));
    putOut<false>(pre, p, m - 1, step<Scaled, 0x3>(st, y1, y2, _mm_movelh_ps(c, c)));
    st.y1 = y1, st.y2 = y2;
    preState = pre;
}

template <int D, std::size_t... I>
OV_SKEW_TARGET __m128 chain(const State (&c)[D], __m256d (&y1)[D], __m256d (&y2)[D], __m128 x, std::index_sequence<I...>)
{
    ((x = step<false, 0>(c[I], y1[I], y2[I], x)), ...);
    return x;
}

template <int D>
OV_SKEW_TARGET void chainAt(const State (&c)[D], __m256d (&y1)[D], __m256d (&y2)[D], __m128 mx, float* p, int i)
{
    __m128 x = _mm_castpd_ps(_mm_loaddup_pd(reinterpret_cast<const double*>(p + 2 * i)));
    x = chain(c, y1, y2, x, std::make_index_sequence<D>{});
    const __m128 v = _mm_mul_ps(x, mx);
    putLow(p, i, _mm_add_ps(v, _mm_movehl_ps(v, v)));
}

// The rows one after another within each step: no entry and exit steps, for short blocks.
template <int D>
__attribute__((target("avx"))) void rowsChained(State* st, const float* mix, float* p, int m)
{
    const State(&c)[D] = *reinterpret_cast<const State(*)[D]>(st);
    __m256d y1[D], y2[D];
    takeStates(st, y1, y2, std::make_index_sequence<D>{});
    const __m128 mx = _mm_loadu_ps(mix);
    int i = 0;
    for (; i + 2 <= m; i += 2) {
        chainAt(c, y1, y2, mx, p, i);
        chainAt(c, y1, y2, mx, p, i + 1);
    }
    if (i < m) chainAt(c, y1, y2, mx, p, i);
    putStates(st, y1, y2, std::make_index_sequence<D>{});
}

template <int K, int S, int H>
void serialOf(State* st, Pre<H>& pre, float* p, int m, bool lastOne, bool scaled)
{
    if (lastOne)
        scaled ? serial<K, S, true, true>(st, pre, p, m) : serial<K, S, true, false>(st, pre, p, m);
    else
        scaled ? serial<K, S, false, true>(st, pre, p, m) : serial<K, S, false, false>(st, pre, p, m);
}
// Registers two steps apart (S = 2) in groups of up to three: one apart, each step waited on
// the step just before through a register's own second section (its first section's output,
// converted, multiplied and converted back), a step a quarter to a half slower. A group of four
// is bound by its operations either way, and one apart has half the entry and exit steps.
template <int H>
void serialOf(int k, State* st, Pre<H>& pre, float* p, int m, bool lastOne, bool scaled)
{
    switch (k) {
    case 1: serialOf<1, 2>(st, pre, p, m, lastOne, scaled); break;
    case 2: serialOf<2, 2>(st, pre, p, m, lastOne, scaled); break;
    case 3: serialOf<3, 2>(st, pre, p, m, lastOne, scaled); break;
    default: serialOf<4, 1>(st, pre, p, m, lastOne, scaled); break;
    }
}
// f(pre) with the high-pass ops op[0 .. h) (h up to 2) as pre, their states kept after.
template <class F>
OV_SKEW_TARGET void withFront(const Op* op, int h, F f)
{
    if (h == 0) {
        Pre<0> pre;
        f(pre);
        return;
    }
    FiltOnePole::HpRun ra = op[0].a->hpRun(), rb = op[0].b->hpRun();
    if (h == 1) {
        Pre<1> pre{duo::Hp(ra, rb)};
        f(pre);
        pre.a.keep(ra, rb);
    } else {
        FiltOnePole::HpRun sa = op[1].a->hpRun(), sb = op[1].b->hpRun();
        Pre<2> pre{duo::Hp(ra, rb), duo::Hp(sa, sb)};
        f(pre);
        pre.a.keep(ra, rb);
        pre.b.keep(sa, sb);
        op[1].a->keep(sa);
        op[1].b->keep(sb);
    }
    op[0].a->keep(ra);
    op[0].b->keep(rb);
}
// withFront() and, where post is not null, that high-pass op on the group's outputs.
template <class F>
OV_SKEW_TARGET void withPre(const Op* op, int h, const Op* post, F f)
{
    if (!post) {
        withFront(op, h, f);
        return;
    }
    FiltOnePole::HpRun pa = post->a->hpRun(), pb = post->b->hpRun();
    withFront(op, h, [&](auto& front) __attribute__((target("avx"), always_inline)) {
        Pre<std::remove_reference_t<decltype(front)>::kH | 4> pre(front, duo::Hp(pa, pb));
        f(pre);
        front = pre;
        pre.post.keep(pa, pb);
    });
    post->a->keep(pa);
    post->b->keep(pb);
}
// serialOf() with the high-pass ops op[0 .. h) in front of the group.
struct SerialGroup {
    int k;
    State* st;
    float* p;
    int m;
    bool lastOne, scaled;
    template <int H>
    void operator()(Pre<H>& pre) const
    {
        serialOf(k, st, pre, p, m, lastOne, scaled);
    }
};
__attribute__((target("avx"))) void serialWith(const Op* op, int h, const Op* post, int k, State* st, float* p, int m,
                                               bool lastOne, bool scaled)
{
    withPre(op, h, post, SerialGroup{k, st, p, m, lastOne, scaled});
}
// One register of a short block (one(), three(), or two() under three samples), in runShort()'s own code.
struct ShortReg {
    const Reg& g;
    State& s;
    float* p;
    int m;
    template <int H>
    OV_SKEW_TARGET void operator()(Pre<H>& pre) const
    {
        if (g.kind == Reg::Two && m >= 3)
            g.scaled ? three<true>(s, pre, p, m) : three<false>(s, pre, p, m);
        else if (g.kind == Reg::Two)
            g.scaled ? two<true>(s, pre, p, m) : two<false>(s, pre, p, m);
        else
            g.scaled ? one<true>(s, pre, p, m) : one<false>(s, pre, p, m);
    }
};
__attribute__((target("avx"))) void runOp(const Op& o, float* p, int m)
{
    if (o.a) {
        FiltOnePole::HpRun ra = o.a->hpRun(), rb = o.b->hpRun();
        duo::Hp h(ra, rb);
        for (int i = 0; i < m; ++i) putLow(p, i, h(pairAt(p, i)));
        h.keep(ra, rb);
        o.a->keep(ra);
        o.b->keep(rb);
        return;
    }
    const __m128 g = _mm_setr_ps(o.ga, o.gb, o.ga, o.gb);
    int i = 0;
    for (; i + 2 <= m; i += 2) _mm_storeu_ps(p + 2 * i, _mm_mul_ps(_mm_loadu_ps(p + 2 * i), g));
    if (i < m) putLow(p, i, _mm_mul_ps(pairAt(p, i), g));
}

__attribute__((target("avx"))) void interleave(const float* a, const float* b, float* p, int m)
{
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        const __m128 va = _mm_loadu_ps(a + i), vb = _mm_loadu_ps(b + i);
        _mm_storeu_ps(p + 2 * i, _mm_unpacklo_ps(va, vb));
        _mm_storeu_ps(p + 2 * i + 4, _mm_unpackhi_ps(va, vb));
    }
    for (; i < m; ++i) p[2 * i] = a[i], p[2 * i + 1] = b[i];
}
__attribute__((target("avx"))) void deinterleave(const float* p, float* a, float* b, int m)
{
    int i = 0;
    for (; i + 4 <= m; i += 4) eight::storePairs(a + i, b + i, _mm_loadu_ps(p + 2 * i), _mm_loadu_ps(p + 2 * i + 4));
    for (; i < m; ++i) a[i] = p[2 * i], b[i] = p[2 * i + 1];
}

// Short blocks (one span): each register loaded into locals, run and kept in turn, so no
// register array goes through memory.
// From 16 samples on the wavefront wins on lines of two registers or more: its entry and exit
// steps cost less than waiting on each register's chain in turn (a line of three takes about
// a third less time at 16). Lone registers, and blocks of 7, keep this form.
constexpr int kWavefrontFrom = 16, kWavefrontRegs = 2;
static_assert(kWavefrontFrom <= wave::kMinBlock);
__attribute__((target("avx"))) void runShort(const Line& l, const float* inA, float* outA, const float* inB,
                                             float* outB, int m)
{
    alignas(32) float p[2 * wave::kMinBlock];
    interleave(inA, inB, p, m);
    int k = 0;
    for (int r = 0; r < l.regs;) {
        // Up to two high-passes right before a register go into its loop.
        const int h = frontHps(l, k, r);
        const Op* front = l.op + k;
        k += h;
        for (; k < l.ops && l.op[k].at <= r; ++k) runOp(l.op[k], p, m);
        const Reg& g = l.reg[r];
        if (g.kind == Reg::Rows) {
            State st[4];
            for (int j = 0; j < l.rows; ++j) st[j] = load(l.reg[r + j]);
            switch (l.rows) {
            case 1: rowsChained<1>(st, l.mix, p, m); break;
            case 2: rowsChained<2>(st, l.mix, p, m); break;
            case 3: rowsChained<3>(st, l.mix, p, m); break;
            default: rowsChained<4>(st, l.mix, p, m); break;
            }
            for (int j = 0; j < l.rows; ++j) keep(st[j], l.reg[r + j]);
            r += l.rows;
            continue;
        }
        // A high-pass right after the register (and not before the next) on its outputs.
        const bool post = k < l.ops && l.op[k].at == r + 1 && l.op[k].hp && (r + 1 == l.regs || frontHps(l, k, r + 1) == 0);
        State s = load(g);
        withPre(front, h, post ? l.op + k : nullptr, ShortReg{g, s, p, m});
        keep(s, g);
        k += post;
        ++r;
    }
    for (; k < l.ops; ++k) runOp(l.op[k], p, m);
    deinterleave(p, outA, outB, m);
}

__attribute__((target("avx"))) void runAll(const Line& l, const Plan& plan, const float* inA, float* outA,
                                           const float* inB, float* outB, int n)
{
    State st[kMaxRegs];
    for (int r = 0; r < l.regs; ++r) st[r] = load(l.reg[r]);
    alignas(32) float p[2 * kSpan];
    for (int pos = 0; pos < n; pos += kSpan) {
        const int m = std::min(kSpan, n - pos);
        interleave(inA + pos, inB + pos, p, m);
        for (int i = 0; i < plan.steps; ++i) {
            const Step& s = plan.step[i];
            if (s.kind == Step::RunOp) {
                runOp(l.op[s.at], p, m);
            } else if (s.kind == Step::RunRows) {
                switch (l.rows) {
                case 1: rows<1, 1>(st + s.from, l.mix, p, m); break;
                case 2: rows<2, 1>(st + s.from, l.mix, p, m); break;
                case 3: rows<3, 1>(st + s.from, l.mix, p, m); break;
                default: rows<4, 1>(st + s.from, l.mix, p, m); break;
                }
            } else {
                serialWith(l.op + s.at, s.h, s.post ? l.op + (s.post - 1) : nullptr, s.count, st + s.from, p, m,
                           s.lastOne, s.scaled);
            }
        }
        deinterleave(p, outA + pos, outB + pos, m);
    }
    for (int r = 0; r < l.regs; ++r) keep(st[r], l.reg[r]);
}
} // namespace

bool available() { return g_avx; }

OV_SKEW_TARGET State of(const twin::Quad& q)
{
    State c;
    c.b0 = q.b0, c.b1 = q.b1, c.b2 = q.b2;
    c.a1 = _mm256_set_m128d(q.a1h, q.a1l), c.a2 = _mm256_set_m128d(q.a2h, q.a2l);
    c.y1 = _mm256_set_m128d(q.y1h, q.y1l), c.y2 = _mm256_set_m128d(q.y2h, q.y2l);
    return c;
}
OV_SKEW_TARGET void keep(twin::Quad& q, __m256d y1, __m256d y2)
{
    q.y1l = _mm256_castpd256_pd128(y1), q.y1h = _mm256_extractf128_pd(y1, 1);
    q.y2l = _mm256_castpd256_pd128(y2), q.y2h = _mm256_extractf128_pd(y2, 1);
}

template <int H>
__attribute__((target("avx"))) void quadsOf(Pre<H>& preState, twin::Quad& q0, twin::Quad& q1, const float* x,
                                            const float* y, float* r, int n)
{
    const State c[2] = {of(q0), of(q1)};
    __m256d y1[2], y2[2];
    Pre<H> pre = preState;
    constexpr auto seq = std::make_index_sequence<2>{};
    takeStates(c, y1, y2, seq);
    for (int i = 0; i < n; ++i) {
        const __m128 v = pre(_mm_unpacklo_ps(_mm_load_ss(x + i), _mm_load_ss(y + i)));
        _mm_storeu_ps(r + 4 * i, chain(c, y1, y2, _mm_movelh_ps(v, v), seq));
    }
    keep(q0, y1[0], y2[0]);
    keep(q1, y1[1], y2[1]);
    preState = pre;
}

void quads(twin::Quad& q0, twin::Quad& q1, const float* x, const float* y, float* r, int n)
{
    Pre<0> pre;
    quadsOf(pre, q0, q1, x, y, r, n);
}

void quads(duo::Hp& h0, duo::Hp& h1, twin::Quad& q0, twin::Quad& q1, const float* x, const float* y, float* r, int n)
{
    Pre<2> pre{h0, h1};
    quadsOf(pre, q0, q1, x, y, r, n);
    h0 = pre.a;
    h1 = pre.b;
}

__attribute__((target("avx"))) void rows4(twin::Rows4<3>& q, const float* x, const float* y, float* r, int n)
{
    constexpr int N = 3;
    State c[N];
    for (int i = 0; i < N; ++i) {
        c[i].b0 = q.b0[i], c[i].b1 = q.b1[i], c[i].b2 = q.b2[i];
        c[i].a1 = _mm256_set_m128d(q.a1h[i], q.a1l[i]), c[i].a2 = _mm256_set_m128d(q.a2h[i], q.a2l[i]);
        c[i].y1 = _mm256_set_m128d(q.y1h[i], q.y1l[i]), c[i].y2 = _mm256_set_m128d(q.y2h[i], q.y2l[i]);
    }
    __m256d y1[N], y2[N];
    constexpr auto seq = std::make_index_sequence<N>{};
    takeStates(c, y1, y2, seq);
    for (int i = 0; i < n; ++i) {
        const __m128 v = _mm_unpacklo_ps(_mm_load_ss(x + i), _mm_load_ss(y + i));
        _mm_storeu_ps(r + 4 * i, chain(c, y1, y2, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 0, 0)), seq));
    }
    for (int i = 0; i < N; ++i) {
        q.y1l[i] = _mm256_castpd256_pd128(y1[i]), q.y1h[i] = _mm256_extractf128_pd(y1[i], 1);
        q.y2l[i] = _mm256_castpd256_pd128(y2[i]), q.y2h[i] = _mm256_extractf128_pd(y2[i], 1);
    }
}

void run(const Line& l, const Plan& p, const float* inA, float* outA, const float* inB, float* outB, int n)
{
    if (n >= wave::kMinBlock || (n >= kWavefrontFrom && l.regs >= kWavefrontRegs)) {
        if (p.known && p.regs == l.regs && p.ops == l.ops && p.rows == l.rows && p.sections == l.sections) {
            runAll(l, p, inA, outA, inB, outB, n);
        } else {
            const Plan q = planOf(l);
            runAll(l, q, inA, outA, inB, outB, n);
        }
    } else if (n > 0) {
        runShort(l, inA, outA, inB, outB, n);
    }
}
} // namespace skew

bool rationalPairHpBankTwin(float* wa, NonLinearRational& a1, NonLinearRational& a2, FiltOnePole& hpA, Bank<2>& bankA,
                            float* wb, NonLinearRational& b1, NonLinearRational& b2, FiltOnePole& hpB, Bank<2>& bankB,
                            int m)
{
    if (!g_skew) return false;
    if (m > 0 && g_wide16)
        joint<true>(wa, a1, a2, hpA, bankA, wb, b1, b2, hpB, bankB, m);
    else if (m > 0)
        joint<false>(wa, a1, a2, hpA, bankA, wb, b1, b2, hpB, bankB, m);
    return true;
}
} // namespace Staged
