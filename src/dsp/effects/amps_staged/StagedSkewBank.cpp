// The lead preamps' joint pass with both channels' two inner biquads in one four-lane register
// (lanes: channel A's first biquad, B's first, A's second, B's second). The second biquad runs
// two samples behind the first, so the step that feeds it waits on an output two steps old and
// the register's chain stays as long as one biquad's own recursion. AVX has no fused
// multiply-add, so every product and sum rounds as in the two-lane form.
#include "dsp/effects/amps_staged/StagedAmp.h"

#include <algorithm>

#include <immintrin.h>

namespace Staged {
namespace {
bool g_skew = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
const bool g_avx = g_skew;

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
        return _mm_movehl_ps(out, out);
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

struct Pass {
    float *wa, *wb;
    duo::Rational first, second;
    duo::Hp h;
    SkewBank bank;

    OV_SKEW_TARGET void drive(int i) { duo::store(wa, wb, i, first.drive(duo::load(wa, wb, i))); }
    // The high-pass and first biquads on sample i; the second biquads and stage on sample i - 2.
    OV_SKEW_TARGET void after(int i)
    {
        const __m128 v = h(duo::load(wa, wb, i));
        if (i >= 2)
            duo::store(wa, wb, i - 2, second.drive(bank.step<true, true>(v)));
        else
            bank.step<true, false>(v);
    }
    // Steps past the last sample: only the second biquads (from step 2 on) take samples.
    OV_SKEW_TARGET void drain(int m)
    {
        for (int i = m; i < m + 2; ++i) {
            if (i >= 2)
                duo::store(wa, wb, i - 2, second.drive(bank.step<false, true>(_mm_setzero_ps())));
            else
                bank.step<false, false>(_mm_setzero_ps());
        }
    }
};

// overlappedTwin()'s order: the first stage's serial part on piece j + 1 in the loop of the
// rest on piece j, once the first stage's curve has taken piece j.
__attribute__((target("avx"))) void run(Pass& p, int m, const RationalClipper& ca, float postA,
                                        const RationalClipper& cb, float postB)
{
    constexpr int kPiece = 32;
    int cur = 0, curLen = std::min(kPiece, m);
    for (int i = 0; i < curLen; ++i) p.drive(i);
    while (curLen > 0) {
        curvePass(p.wa + cur, curLen, ca, 0.f, postA);
        curvePass(p.wb + cur, curLen, cb, 0.f, postB);
        const int next = cur + curLen, nextLen = std::min(kPiece, m - next);
        const int both = std::min(curLen, nextLen);
        for (int t = 0; t < both; ++t) {
            p.drive(next + t);
            p.after(cur + t);
        }
        for (int t = both; t < nextLen; ++t) p.drive(next + t);
        for (int t = both; t < curLen; ++t) p.after(cur + t);
        cur = next;
        curLen = nextLen;
    }
    p.drain(m);
}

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
    Pass p{wa, wb, duo::Rational(ra, rb), duo::Rational(sa, sb), duo::Hp(ha, hb), {}};
    p.bank.set(bankA, bankB);
    run(p, m, ra.clipper(), ra.post, rb.clipper(), rb.post);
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

bool rationalPairHpBankTwin(float* wa, NonLinearRational& a1, NonLinearRational& a2, FiltOnePole& hpA, Bank<2>& bankA,
                            float* wb, NonLinearRational& b1, NonLinearRational& b2, FiltOnePole& hpB, Bank<2>& bankB,
                            int m)
{
    if (!g_skew) return false;
    if (m > 0) joint(wa, a1, a2, hpA, bankA, wb, b1, b2, hpB, bankB, m);
    return true;
}
} // namespace Staged
