/*
 * Runs the optional DC blocks, the supply's knee and two to four biquads of two amps in a single
 * AVX2 pass. dcKneeCascadePair() decides whether the pass can be used, kneeWaveOf() turns the
 * runtime count into a template argument, and kneeWave() drives the pass with KneeLanes as the
 * stage ahead of the biquads. Filter and envelope state is loaded at the start and must be written
 * back at the end, or the next block would continue from old values.
 */
#include "dsp/blocks/filters/CascadePairWave.h"
#include "dsp/effects/amps_classic/ClassicAmpBase.h"
#include "platform/vdsp/Lanes.h"

#include <utility>

namespace {
#pragma GCC push_options
#pragma GCC target("avx2")

// PowerSupply's pair knee on one sample of each channel, a's in lanes 0-3 and b's in 4-7: per
// lane the float operations of hardKnee<true>, so the same bits.
struct KneeLanes {
    __m256 release, attack, pre, t, k, s, e;
    static __attribute__((always_inline)) __m256 halves(float a, float b) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(a)), _mm_set1_ps(b), 1);
    }
    __attribute__((always_inline)) KneeLanes(const PowerSupply& sa, const PowerSupply& sb, float preA, float preB)
        : release(halves(sa.getReleaseCoeff(), sb.getReleaseCoeff())),
          attack(halves(sa.getAttackCoeff(), sb.getAttackCoeff())), pre(halves(preA, preB)),
          t(halves(sa.kneeThreshold(), sb.kneeThreshold())), k(halves(sa.kneeK(), sb.kneeK())),
          s(halves(sa.kneeS(), sb.kneeS())), e(halves(sa.getEnvelope(), sb.getEnvelope())) {}
    __attribute__((always_inline)) __m256 operator()(__m256 in) {
        const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
        const __m256 x = _mm256_mul_ps(pre, in);
        // The envelope decays first and is then compared with the input. With e 0.5, release 0.1,
        // attack 0.5 and a level of 0.85, it falls to 0.45 and rises to 0.65. A NaN level fails
        // the ordered compare, so it never enters the envelope.
        e = _mm256_sub_ps(e, _mm256_mul_ps(release, e));
        const __m256 ax = _mm256_and_ps(x, absMask);
        const __m256 rise = _mm256_add_ps(e, _mm256_mul_ps(_mm256_sub_ps(ax, e), attack));
        e = _mm256_blendv_ps(e, rise, _mm256_cmp_ps(ax, e, _CMP_GT_OQ));
        // Requiring e above zero discards the 0/0 lane that silence gives with a zero threshold.
        // Lanes below the threshold take a gain of 1, but still carry the pre gain in x.
        const __m256 on = _mm256_and_ps(_mm256_cmp_ps(e, t, _CMP_GE_OQ), _mm256_cmp_ps(e, _mm256_setzero_ps(), _CMP_GT_OQ));
        const __m256 g = _mm256_mul_ps(_mm256_add_ps(_mm256_div_ps(t, e), k), s);
        return _mm256_mul_ps(_mm256_blendv_ps(_mm256_set1_ps(1.f), g, on), x);
    }
    void keep(PowerSupply& sa, PowerSupply& sb) const {
        // The envelopes are read from lanes 0 and 4, the lowest lane of each channel's half.
        sa.setEnvelope(_mm256_cvtss_f32(e));
        sb.setEnvelope(_mm_cvtss_f32(_mm256_extractf128_ps(e, 1)));
    }
};

template <int K, class F>
inline __attribute__((always_inline)) void unrolled(F&& f) {
    [&]<int... I>(std::integer_sequence<int, I...>) __attribute__((always_inline)) {
        (f(std::integral_constant<int, I>{}), ...);
    }(std::make_integer_sequence<int, K>{});
}

// The DC blocks (with Dc), the knees and M sections of each channel on one wavefront pass, in
// place. n >= 2 M.
template <int M, bool Dc>
__attribute__((noinline)) void kneeWave(FiltOnePole* da, FiltOnePole* db, PowerSupply& sa, PowerSupply& sb, float preA,
                                        float preB, FiltBiquad* const* fa, FiltBiquad* const* fb, float* outA,
                                        float* outB, int n) {
    CascadePairWave<M, Dc, KneeLanes> w(fa, fb, outA, outA, outB, outB, da, db, KneeLanes(sa, sb, preA, preB));
    unrolled<M - 1>([&](auto k) __attribute__((always_inline)) { w.template fill<k>(); });
    int i = w.P;
    // body() covers indices up to n - 2, two per turn with a possible single one after; the drain
    // calls then complete the sections still running behind.
    for (; i + 1 < n - 1; i += 2) {
        w.body(i);
        w.body(i + 1);
    }
    if (i < n - 1) w.body(i);
    w.drainFirst(n);
    unrolled<M - 1>([&](auto k) __attribute__((always_inline)) { w.template drainPair<k>(n); });
    w.finish();
    // The running envelopes live in the wave's own stage, not in the temporary passed to its
    // constructor.
    w.stage.keep(sa, sb);
}
#pragma GCC pop_options

// The functions above are built for AVX2 whatever the build's target, so they may run only where
// the processor has it.
const bool g_kneeWave = lanes::hasAvx2();

template <bool Dc>
void kneeWaveOf(FiltOnePole* da, FiltOnePole* db, PowerSupply& sa, PowerSupply& sb, float preA, float preB,
                FiltBiquad* const* fa, FiltBiquad* const* fb, int count, float* outA, float* outB, int n) {
    switch (count) {
    case 2: kneeWave<2, Dc>(da, db, sa, sb, preA, preB, fa, fb, outA, outB, n); return;
    case 3: kneeWave<3, Dc>(da, db, sa, sb, preA, preB, fa, fb, outA, outB, n); return;
    // Only 4 arrives here, since the caller rejects counts outside 2 to 4.
    default: kneeWave<4, Dc>(da, db, sa, sb, preA, preB, fa, fb, outA, outB, n); return;
    }
}
} // namespace

bool ClassicAmpBase::dcKneeCascadePair(FiltOnePole* dcA, FiltOnePole* dcB, PowerSupply& a, PowerSupply& b, float preA,
                                       float preB, FiltBiquad* const* fa, FiltBiquad* const* fb, int count,
                                       float* outA, float* outB, int n) {
    // Eight samples is the 2 M minimum for the largest M, 4. The knee must be on in both amps
    // because KneeLanes has no bypass. On false no sample has been processed, and the caller has
    // to run these stages itself.
    if (!g_kneeWave || n < 8 || count < 2 || count > 4 || !a.hardKneeOn() || !b.hardKneeOn()) return false;
    // Only dcA is tested, so dcA and dcB must be both set or both null.
    if (dcA) kneeWaveOf<true>(dcA, dcB, a, b, preA, preB, fa, fb, count, outA, outB, n);
    else kneeWaveOf<false>(nullptr, nullptr, a, b, preA, preB, fa, fb, count, outA, outB, n);
    return true;
}
