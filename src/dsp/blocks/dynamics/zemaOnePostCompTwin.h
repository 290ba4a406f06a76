#pragma once
// The two envelopes of zemaOnePostComp::processBlockTwin in one loop, with the inputs made by
// the caller sample by sample, so that an owner can run its own last stages in the same loop
// (their chains then overlap with the envelopes').
#include <immintrin.h>

namespace zemaOneTwin {
constexpr int kChunk = 256;

// Two envelopes (lanes 0 and 1) with the floor of the level and the flat bounds as floats.
struct TwinEnvelope {
    __m128 env, attack, negRelease, floorE, belowA, belowB;
};

// Envelope::step in lanes 0 and 1 for one chunk, one pair store per sample. The release
// multiplies by the negated coefficient (the same product as (0 - e) times it), and the attack
// is the larger of the released and the risen value: with a positive attack coefficient the
// risen value is above the released one exactly where |x| is, so both pick the same.
template <class In>
[[gnu::always_inline]] inline void envelopeSteps(TwinEnvelope& t, In in, int m, float (*pairs)[2]) {
    const __m128 tiny = _mm_set1_ps(1e-20f), sign = _mm_set1_ps(-0.f);
    // The flush to 0 is taken on the released value (a flushed envelope releases to +0, as the
    // zeroed one does), so its compare runs beside the release instead of on the chain.
    __m128 peak = t.env, low = _mm_setzero_ps();
    for (int i = 0; i < m; ++i) {
        const __m128 e = _mm_andnot_ps(low, _mm_add_ps(peak, _mm_mul_ps(peak, t.negRelease)));
        const __m128 a = _mm_andnot_ps(sign, in(i));
        const __m128 risen = _mm_add_ps(e, _mm_mul_ps(_mm_sub_ps(a, e), t.attack));
        peak = _mm_max_ps(risen, e);
        low = _mm_cmplt_ps(peak, tiny);
        _mm_storel_pi(reinterpret_cast<__m64*>(pairs[i]), _mm_andnot_ps(low, peak));
    }
    t.env = _mm_andnot_ps(low, peak);
}

// envelopeSteps with an attack coefficient of 1, where the step is max(|x|, e) for the released
// e: |x| <= e gives e; e < |x| <= 2e gives e + (|x| - e) = |x| exactly (the difference is
// exact); NaNs pick as the max does. The other steps (|x| above 2e, and envelopes that would be
// flushed: between 0 and 1e-20) are only flagged, off the chain. Keeps |x| in mags; false (and
// t unchanged) when a lane 0 or 1 step was flagged.
template <class In>
[[gnu::always_inline]] inline bool instantAttack(TwinEnvelope& t, In in, int m, float (*pairs)[2],
                                                 float (*mags)[2]) {
    const __m128 tiny = _mm_set1_ps(1e-20f), sign = _mm_set1_ps(-0.f), zero = _mm_setzero_ps();
    __m128 peak = t.env, off = zero;
    for (int i = 0; i < m; ++i) {
        const __m128 e = _mm_add_ps(peak, _mm_mul_ps(peak, t.negRelease));
        const __m128 a = _mm_andnot_ps(sign, in(i));
        _mm_storel_pi(reinterpret_cast<__m64*>(mags[i]), a);
        off = _mm_or_ps(off, _mm_cmplt_ps(_mm_add_ps(e, e), a));
        peak = _mm_max_ps(a, e);
        off = _mm_or_ps(off, _mm_and_ps(_mm_cmplt_ps(peak, tiny), _mm_cmpneq_ps(peak, zero)));
        _mm_storel_pi(reinterpret_cast<__m64*>(pairs[i]), peak);
    }
    if ((_mm_movemask_ps(off) & 3) != 0) return false;
    t.env = peak;
    return true;
}

// envelopeSteps on the inputs in(i) gives (lanes 0 and 1; the others must be finite), each
// called once per sample in order; the two rows, the levels for the logarithm (1 below the
// floor) and the flat tests in a pass after it. Returns bit 0 (bit 1) when every envelope of A
// (B) lies below its flat bound. With TryInstant, instantAttack where it applies (a second copy
// of the loop: for owners whose attack may be instant).
template <bool TryInstant = false, class In>
[[gnu::always_inline]] inline int envelopesBody(TwinEnvelope& t, In in, int m, float* levelA, float* lgA,
                                                float* levelB, float* lgB) {
    alignas(16) float pairs[kChunk][2];
    const __m128 one = _mm_set1_ps(1.f);
    if (TryInstant && (_mm_movemask_ps(_mm_cmpeq_ps(t.attack, one)) & 3) == 3) {
        // An attack coefficient of 1 (both lanes) on its short chain; a chunk where it would
        // differ runs again on the exact steps, from the magnitudes kept here.
        alignas(16) float mags[kChunk][2];
        const auto kept = [&mags](int i) {
            return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(mags[i])));
        };
        if (!instantAttack(t, in, m, pairs, mags)) envelopeSteps(t, kept, m, pairs);
    } else {
        envelopeSteps(t, in, m, pairs);
    }
    __m128 flatA = _mm_castsi128_ps(_mm_set1_epi32(-1)), flatB = flatA;
    const auto lgOf = [&](__m128 v) {
        const __m128 low = _mm_cmplt_ps(v, t.floorE);
        return _mm_or_ps(_mm_and_ps(low, one), _mm_andnot_ps(low, v));
    };
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        const __m128 p01 = _mm_load_ps(pairs[i]), p23 = _mm_load_ps(pairs[i + 2]);
        const __m128 va = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 vb = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
        flatA = _mm_and_ps(flatA, _mm_cmplt_ps(va, t.belowA));
        flatB = _mm_and_ps(flatB, _mm_cmplt_ps(vb, t.belowB));
        _mm_storeu_ps(levelA + i, va);
        _mm_storeu_ps(levelB + i, vb);
        _mm_storeu_ps(lgA + i, lgOf(va));
        _mm_storeu_ps(lgB + i, lgOf(vb));
    }
    int flat = (_mm_movemask_ps(flatA) == 0xf ? 1 : 0) | (_mm_movemask_ps(flatB) == 0xf ? 2 : 0);
    const float floorE = _mm_cvtss_f32(t.floorE), belowA = _mm_cvtss_f32(t.belowA), belowB = _mm_cvtss_f32(t.belowB);
    for (; i < m; ++i) {
        const float ea = pairs[i][0], eb = pairs[i][1];
        levelA[i] = ea, levelB[i] = eb;
        lgA[i] = ea < floorE ? 1.f : ea;
        lgB[i] = eb < floorE ? 1.f : eb;
        if (!(ea < belowA)) flat &= ~1;
        if (!(eb < belowB)) flat &= ~2;
    }
    return flat;
}

} // namespace zemaOneTwin
