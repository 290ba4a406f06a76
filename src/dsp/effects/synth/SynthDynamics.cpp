/*
 * Turns 0..1 controls into decibels and per-sample smoothing coefficients, then applies gain to
 * audio in two ways: a compressor that follows one envelope, and a gate that weighs three
 * frequency bands separately. The smoothing coefficients are counted in samples, so a new rate has
 * to pass through the rate setters, which derive them again from the stored settings. The gate's
 * work sits in two equivalent loops, one SSE and one AVX, which load coefficients and state into
 * registers, run the block and write the state back at the end.
 */
#include "dsp/effects/synth/SynthDynamics.h"
#include "platform/vdsp/Lanes.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace {
// Swaps the global sample rate for one scope; the destructor puts the old value back on every way
// out.
struct RateSet {
    float saved;
    explicit RateSet(float r) : saved(LibCommon::sampleRate) { LibCommon::sampleRate = r; }
    ~RateSet() { LibCommon::sampleRate = saved; }
};
// Finiteness is tested first because clamp would let NaN through. Infinity also gives 0, not 1.
float clamp01(float x) { return std::isfinite(x) ? std::clamp(x, 0.f, 1.f) : 0.f; }
// NaN fails both comparisons and so lands on 44100 too.
float validRate(float r) { return (r >= 1000.f && r <= 400000.f) ? r : 44100.f; }
const bool hasAvx = lanes::hasAvx();
} // namespace

SynthComp::SynthComp() { onSampleRateChanged(); }

// 0.5 gives -30 dB, an amplitude of about 0.0316.
void SynthComp::setThreshold(float x) {
    x = clamp01(x);
    m_thrDb = (1.f - x) * 60.f - 60.f;
    m_thr = std::pow(10.f, m_thrDb / 20.f);
}
// The ratio never falls below 1, so the slope in process stays between about -0.91 and 0 and
// cannot turn into expansion.
void SynthComp::setRatio(float x) { m_ratio = 10.f * clamp01(x) + 1.f; }
// Keeps the clamped setting so that a rate change can replay it. At 0.5 and 44100 Hz the time is
// 50.5 ms or about 2227 samples, a coefficient near 0.00045; after that time a step is about 63%
// covered.
void SynthComp::setAttack(float x) {
    m_attackSet = clamp01(x);
    m_attackTime = (99.f * m_attackSet + 1.f) / 1000.f;
    m_attackCoef = 1.f - std::exp(-1.f / (m_attackTime * m_rate));
}
void SynthComp::setRelease(float x) {
    m_releaseSet = clamp01(x);
    m_releaseTime = (1950.f * m_releaseSet + 50.f) / 1000.f;
    m_releaseCoef = 1.f - std::exp(-1.f / (m_releaseTime * m_rate));
}
// Moves only the target, which process approaches by 1% per sample; 0.5 gives 0 dB, a factor of 1.
void SynthComp::setOutputGain(float x) { m_outTarget = std::pow(10.f, (40.f * clamp01(x) - 20.f) / 20.f); }
void SynthComp::setSampleRate(float rate) {
    m_rate = validRate(rate);
    onSampleRateChanged();
}
void SynthComp::onSampleRateChanged() {
    setAttack(m_attackSet);
    setRelease(m_releaseSet);
}
int SynthComp::getAttack_ms() const { return int(std::lround(m_attackTime * 1000.f)); }
int SynthComp::getRelease_ms() const { return int(std::lround(m_releaseTime * 1000.f)); }
// Puts the threshold and output glides straight on their targets, so the next block starts without
// a ramp.
void SynthComp::reset() {
    m_envDb = -96.f;
    m_env = 0.f;
    m_gain = 1.f;
    m_gainDb = 0.f;
    m_smoothThrDb = m_thrDb;
    m_out = m_outTarget;
}

void SynthComp::process(const float* in, float* out, int count) {
    // With ratio 3 the slope is -2/3: an envelope at -10 dB over a settled -30 dB threshold gives
    // 20 * -2/3 = -13.3 dB.
    const float slope = 1.f / m_ratio - 1.f;
    for (int i = 0; i < count; ++i) {
        const float x = in[i];
        m_smoothThrDb += (m_thrDb - m_smoothThrDb) * 0.01f;
        // Release runs on every sample, before the attack test, so a rising envelope also decays
        // and settles slightly below a steady level.
        m_env -= m_releaseCoef * m_env;
        const float a = std::fabs(x);
        if (a > m_env) m_env += (a - m_env) * m_attackCoef;
        if (m_env < 1e-20f) m_env = 0.f;
        // The floor keeps log10 away from zero, where it would give minus infinity.
        m_envDb = m_env < 0.00001f ? -100.f : 20.f * std::log10(m_env);
        m_gainDb = m_thrDb > m_envDb ? 0.f : (m_envDb - m_smoothThrDb) * slope;
        m_out += (m_outTarget - m_out) * 0.01f;
        m_gain = std::pow(10.f, m_gainDb / 20.f);
        out[i] = m_gain * x * m_out;
    }
}

SynthNoiseGate::SynthNoiseGate() { setSampleRate(44100.f); }

void SynthNoiseGate::setThreshold(float x) {
    m_thrSet = clamp01(x);
    // The curve is flatter at the bottom: 0.5 gives p of about 0.296, hence -88.2 dB, and 1 gives
    // p of about 0.9988, hence -60.05 dB.
    const float p = ((0.1445363f * m_thrSet + 0.16335705f) * m_thrSet + 0.31467932f) * m_thrSet * m_thrSet + 0.37623838f * m_thrSet;
    m_thrDb = 40.f * p - 100.f;
    m_thr = std::pow(10.f, m_thrDb / 20.f);
}
void SynthNoiseGate::setSampleRate(float rate) {
    m_rate = validRate(rate);
    onSampleRateChanged();
}
void SynthNoiseGate::onSampleRateChanged() {
    // The setLPF calls take no rate, so the global one holds this gate's rate until the function
    // returns.
    const RateSet rs(m_rate);
    m_split1.setLPF(1000.f);
    m_split2.setLPF(300.f);
    const float r = float(int(m_rate));
    // High, mid, low: the same order as the lanes of the band registers. At 44100 Hz, 80 Hz gives
    // a coefficient of about 0.0113.
    const float hz[3] = {80.f, 42.f, 12.f};
    for (int b = 0; b < 3; ++b) m_coef[b] = 1.f - std::exp(-2.f * float(M_PI) * hz[b] / r);
    setThreshold(m_thrSet);
}
// Zero band gains mean closed, so sound after a reset fades in as the bands open.
void SynthNoiseGate::reset() {
    for (auto* f : {&m_split1, &m_split2}) f->clear();
    std::fill(m_state, m_state + 3, 0.f);
}
void SynthNoiseGate::process(const float* in, float* out, int count) {
    SynthNoiseGate* const g[1] = {this};
    const float* const i[1] = {in};
    float* const o[1] = {out};
    run<1>(g, i, o, count);
}
// The gates must be two different objects, since both states are loaded up front and stored at the
// end. outA must not be inB: run<2> writes a's sample before it reads b's, while runWide reads
// both first.
void SynthNoiseGate::processPair(SynthNoiseGate& a, SynthNoiseGate& b, const float* inA, float* outA, const float* inB,
                                 float* outB, int count) {
    SynthNoiseGate* const g[2] = {&a, &b};
    const float* const i[2] = {inA, inB};
    float* const o[2] = {outA, outB};
    if (hasAvx)
        runWide(g, i, o, count);
    else
        run<2>(g, i, o, count);
}
// run<2> with AVX: the two gates' registers as the two halves of one (the same operations per
// lane).
__attribute__((target("avx"))) void SynthNoiseGate::runWide(SynthNoiseGate* const* g, const float* const* in,
                                                             float* const* out, int n) {
    // Gate 0 takes the low half and gate 1 the high half; the fourth lane of each half is padding
    // that stays zero.
    const SynthNoiseGate &ga = *g[0], &gb = *g[1];
    const __m256 b = _mm256_setr_ps(ga.m_split1.getB0(), ga.m_split2.getB0(), 0.f, 0.f, gb.m_split1.getB0(),
                                    gb.m_split2.getB0(), 0.f, 0.f);
    const __m256 a = _mm256_setr_ps(ga.m_split1.getA1(), ga.m_split2.getA1(), 0.f, 0.f, gb.m_split1.getA1(),
                                    gb.m_split2.getA1(), 0.f, 0.f);
    __m256 y = _mm256_setr_ps(ga.m_split1.getState(), ga.m_split2.getState(), 0.f, 0.f, gb.m_split1.getState(),
                              gb.m_split2.getState(), 0.f, 0.f);
    __m256 s = _mm256_setr_ps(ga.m_state[0], ga.m_state[1], ga.m_state[2], 0.f, gb.m_state[0], gb.m_state[1],
                              gb.m_state[2], 0.f);
    const __m256 c = _mm256_setr_ps(ga.m_coef[0], ga.m_coef[1], ga.m_coef[2], 0.f, gb.m_coef[0], gb.m_coef[1],
                                    gb.m_coef[2], 0.f);
    const __m256 thr = _mm256_setr_ps(ga.m_thr, ga.m_thr, ga.m_thr, ga.m_thr, gb.m_thr, gb.m_thr, gb.m_thr, gb.m_thr);
    const __m256 one = _mm256_set1_ps(1.f), tiny = _mm256_set1_ps(1e-20f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256d zero = _mm256_setzero_pd();
    const float* const xa = in[0];
    const float* const xb = in[1];
    float* const oa = out[0];
    float* const ob = out[1];
#pragma GCC unroll 2
    for (int i = 0; i < n; ++i) {
        const __m256 x1 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ss(xa + i)), _mm_load_ss(xb + i), 1);
        const __m256 x = _mm256_unpacklo_ps(x1, x1);
        y = _mm256_sub_ps(_mm256_mul_ps(b, x), _mm256_mul_ps(a, y));
        const __m256 q = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(y), zero));
        const __m256 p = _mm256_shuffle_ps(_mm256_unpacklo_ps(x, y), q, _MM_SHUFFLE(2, 1, 1, 0));
        const __m256 band = _mm256_sub_ps(p, q);
        // The test sees single samples, so even a loud tone drops its target to 0 around zero
        // crossings; the glide below averages that out.
        const __m256 target = _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(band, absMask), thr, _CMP_LT_OS), one);
        s = _mm256_add_ps(s, _mm256_mul_ps(_mm256_sub_ps(target, s), c));
        // Clears tiny gains so that a closing band ends at exact zero instead of sinking into
        // denormals.
        s = _mm256_andnot_ps(_mm256_cmp_ps(s, tiny, _CMP_LT_OS), s);
        const __m256 v = _mm256_mul_ps(band, s);
        const __m256 hi = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(v), _mm256_castps_pd(v)));
        // Adds low + mid first, then high, as run does; another order would round differently and
        // the two paths would no longer match.
        const __m256 r = _mm256_add_ps(_mm256_add_ps(hi, _mm256_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))), v);
        _mm_store_ss(oa + i, _mm256_castps256_ps128(r));
        _mm_store_ss(ob + i, _mm256_extractf128_ps(r, 1));
    }
    alignas(32) float ys[8], ss[8];
    _mm256_store_ps(ys, y);
    _mm256_store_ps(ss, s);
    for (int k = 0; k < 2; ++k) {
        g[k]->m_split1.setSmoothState(ys[4 * k]);
        g[k]->m_split2.setSmoothState(ys[4 * k + 1]);
        for (int j = 0; j < 3; ++j) g[k]->m_state[j] = ss[4 * k + j];
    }
}
// K gates side by side, each one's operations as alone, all in one pass per sample: per gate
// one register holds the splits' low-passes (FiltOnePole::process: y = b0 x - a1 y on the state
// all its modes share) and one the band glides, so the bands (x - low1, low1 - low2, low2) are
// one subtraction and their targets, glides and products one operation each.
template <int K>
void SynthNoiseGate::run(SynthNoiseGate* const* g, const float* const* in, float* const* out, int n) {
    __m128 b[K], a[K], y[K], s[K], c[K], thr[K];
    for (int k = 0; k < K; ++k) {
        const SynthNoiseGate& h = *g[k];
        b[k] = _mm_setr_ps(h.m_split1.getB0(), h.m_split2.getB0(), 0.f, 0.f);
        a[k] = _mm_setr_ps(h.m_split1.getA1(), h.m_split2.getA1(), 0.f, 0.f);
        y[k] = _mm_setr_ps(h.m_split1.getState(), h.m_split2.getState(), 0.f, 0.f);
        s[k] = _mm_setr_ps(h.m_state[0], h.m_state[1], h.m_state[2], 0.f);
        c[k] = _mm_setr_ps(h.m_coef[0], h.m_coef[1], h.m_coef[2], 0.f);
        thr[k] = _mm_set1_ps(h.m_thr);
    }
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.f), tiny = _mm_set1_ps(1e-20f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    for (int i = 0; i < n; ++i)
#pragma GCC unroll 2
        for (int k = 0; k < K; ++k) {
            const __m128 x1 = _mm_load_ss(in[k] + i);
            const __m128 x = _mm_unpacklo_ps(x1, x1);
            // Uses the previous sample's low-pass outputs, so samples must go in order; the bands
            // below need the new values.
            y[k] = _mm_sub_ps(_mm_mul_ps(b[k], x), _mm_mul_ps(a[k], y[k]));
            // (x, low1, low2, 0) - (low1, low2, 0, 0): the high, mid and low bands.
            const __m128 q = _mm_movelh_ps(y[k], zero);
            // The unpack gives (x, low1, x, low2); the shuffle takes its first two lanes, then
            // lanes 1 and 2 of q, which are low2 and 0.
            const __m128 p = _mm_shuffle_ps(_mm_unpacklo_ps(x, y[k]), q, _MM_SHUFFLE(2, 1, 1, 0));
            // The three bands add up to x again, so with all gains at 1 the gate returns its
            // input, apart from rounding.
            const __m128 band = _mm_sub_ps(p, q);
            // Each band's target: 0 below the threshold, else 1.
            const __m128 target = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(band, absMask), thr[k]), one);
            s[k] = _mm_add_ps(s[k], _mm_mul_ps(_mm_sub_ps(target, s[k]), c[k]));
            s[k] = _mm_andnot_ps(_mm_cmplt_ps(s[k], tiny), s[k]);
            // (low + mid) + high.
            const __m128 v = _mm_mul_ps(band, s[k]);
            const __m128 lowMid = _mm_add_ss(_mm_movehl_ps(v, v), _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
            _mm_store_ss(out[k] + i, _mm_add_ss(lowMid, v));
        }
    // Only here do the members catch up with the loop, which lets the next block continue where
    // this one ended.
    for (int k = 0; k < K; ++k) {
        alignas(16) float ys[4], ss[4];
        _mm_store_ps(ys, y[k]);
        _mm_store_ps(ss, s[k]);
        g[k]->m_split1.setSmoothState(ys[0]);
        g[k]->m_split2.setSmoothState(ys[1]);
        for (int j = 0; j < 3; ++j) g[k]->m_state[j] = ss[j];
    }
}
