#include "dsp/effects/synth/SynthDynamics.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace {
struct RateSet {
    float saved;
    explicit RateSet(float r) : saved(LibCommon::sampleRate) { LibCommon::sampleRate = r; }
    ~RateSet() { LibCommon::sampleRate = saved; }
};
float clamp01(float x) { return std::isfinite(x) ? std::clamp(x, 0.f, 1.f) : 0.f; }
float validRate(float r) { return (r >= 1000.f && r <= 400000.f) ? r : 44100.f; }
} // namespace

SynthComp::SynthComp() { onSampleRateChanged(); }

void SynthComp::setThreshold(float x) {
    x = clamp01(x);
    m_thrDb = (1.f - x) * 60.f - 60.f;
    m_thr = std::pow(10.f, m_thrDb / 20.f);
}
void SynthComp::setRatio(float x) { m_ratio = 10.f * clamp01(x) + 1.f; }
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
void SynthComp::reset() {
    m_envDb = -96.f;
    m_env = 0.f;
    m_gain = 1.f;
    m_gainDb = 0.f;
    m_smoothThrDb = m_thrDb;
    m_out = m_outTarget;
}

void SynthComp::process(const float* in, float* out, int count) {
    const float slope = 1.f / m_ratio - 1.f;
    for (int i = 0; i < count; ++i) {
        const float x = in[i];
        m_smoothThrDb += (m_thrDb - m_smoothThrDb) * 0.01f;
        m_env -= m_releaseCoef * m_env;
        const float a = std::fabs(x);
        if (a > m_env) m_env += (a - m_env) * m_attackCoef;
        if (m_env < 1e-20f) m_env = 0.f;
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
    const float p = ((0.1445363f * m_thrSet + 0.16335705f) * m_thrSet + 0.31467932f) * m_thrSet * m_thrSet + 0.37623838f * m_thrSet;
    m_thrDb = 40.f * p - 100.f;
    m_thr = std::pow(10.f, m_thrDb / 20.f);
}
void SynthNoiseGate::setSampleRate(float rate) {
    m_rate = validRate(rate);
    onSampleRateChanged();
}
void SynthNoiseGate::onSampleRateChanged() {
    const RateSet rs(m_rate);
    m_split1.setLPF(1000.f);
    m_split2.setLPF(300.f);
    const float r = float(int(m_rate));
    const float hz[3] = {80.f, 42.f, 12.f};
    for (int b = 0; b < 3; ++b) m_coef[b] = 1.f - std::exp(-2.f * float(M_PI) * hz[b] / r);
    setThreshold(m_thrSet);
}
void SynthNoiseGate::reset() {
    for (auto* f : {&m_split1, &m_split2}) f->clear();
    std::fill(m_state, m_state + 3, 0.f);
}
void SynthNoiseGate::process(const float* in, float* out, int count) {
    SynthNoiseGate* const g[1] = {this};
    for (int off = 0; off < count; off += kChunk) {
        const float* const i[1] = {in + off};
        float* const o[1] = {out + off};
        chunks<1>(g, i, o, std::min(kChunk, count - off));
    }
}
void SynthNoiseGate::processPair(SynthNoiseGate& a, SynthNoiseGate& b, const float* inA, float* outA, const float* inB,
                                 float* outB, int count) {
    SynthNoiseGate* const g[2] = {&a, &b};
    for (int off = 0; off < count; off += kChunk) {
        const float* const i[2] = {inA + off, inB + off};
        float* const o[2] = {outA + off, outB + off};
        chunks<2>(g, i, o, std::min(kChunk, count - off));
    }
}
// K gates side by side: each one's operations as alone, their glides' serial loops on one loop
// so that the chains overlap.
template <int K>
void SynthNoiseGate::chunks(SynthNoiseGate* const* g, const float* const* in, float* const* out, int n) {
    {
        // The splits' low-passes (FiltOnePole::process: y = b0 x - a1 y on the state all its
        // modes share) of every gate side by side, so that their recursions overlap.
        float b1[K], a1[K], y1[K], b2[K], a2[K], y2[K];
        float* l1[K];
        float* l2[K];
        for (int k = 0; k < K; ++k) {
            const FiltOnePole &f1 = g[k]->m_split1, &f2 = g[k]->m_split2;
            b1[k] = f1.getB0(), a1[k] = f1.getA1(), y1[k] = f1.getState();
            b2[k] = f2.getB0(), a2[k] = f2.getA1(), y2[k] = f2.getState();
            l1[k] = g[k]->m_l1.data;
            l2[k] = g[k]->m_l2.data;
        }
        for (int i = 0; i < n; ++i)
#pragma GCC unroll 2
            for (int k = 0; k < K; ++k) {
                const float x = in[k][i];
                y1[k] = b1[k] * x - a1[k] * y1[k];
                y2[k] = b2[k] * x - a2[k] * y2[k];
                l1[k][i] = y1[k];
                l2[k][i] = y2[k];
            }
        for (int k = 0; k < K; ++k) {
            g[k]->m_split1.setSmoothState(y1[k]);
            g[k]->m_split2.setSmoothState(y2[k]);
        }
    }
    // Locals: the members would be reloaded after every write to out.
    float s0[K], s1[K], s2[K], c0[K], c1[K], c2[K];
    for (int k = 0; k < K; ++k) {
        s0[k] = g[k]->m_state[0], s1[k] = g[k]->m_state[1], s2[k] = g[k]->m_state[2];
        c0[k] = g[k]->m_coef[0], c1[k] = g[k]->m_coef[1], c2[k] = g[k]->m_coef[2];
    }
    const __m128 one = _mm_set1_ps(1.f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    // Only the three glides are serial: the bands' targets (0 below the threshold, else 1) go
    // first and the mix last, four samples at a time, around one pass of the glides.
    constexpr int kSpan = 64;
    alignas(16) float g0[K][kSpan], g1[K][kSpan], g2[K][kSpan];
    for (int off = 0; off < n; off += kSpan) {
        const int m = std::min(kSpan, n - off);
        for (int k = 0; k < K; ++k) {
            const float* x = in[k] + off;
            const float* low1 = g[k]->m_l1.data + off;
            const float* low2 = g[k]->m_l2.data + off;
            const float thrS = g[k]->m_thr;
            const __m128 thr = _mm_set1_ps(thrS);
            const auto target = [&](__m128 band) { return _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(band, absMask), thr), one); };
            int i = 0;
            for (; i + 4 <= m; i += 4) {
                const __m128 xv = _mm_loadu_ps(x + i), l1 = _mm_loadu_ps(low1 + i), l2 = _mm_loadu_ps(low2 + i);
                _mm_store_ps(g0[k] + i, target(_mm_sub_ps(xv, l1)));
                _mm_store_ps(g1[k] + i, target(_mm_sub_ps(l1, l2)));
                _mm_store_ps(g2[k] + i, target(l2));
            }
            for (; i < m; ++i) {
                g0[k][i] = std::fabs(x[i] - low1[i]) < thrS ? 0.f : 1.f;
                g1[k][i] = std::fabs(low1[i] - low2[i]) < thrS ? 0.f : 1.f;
                g2[k][i] = std::fabs(low2[i]) < thrS ? 0.f : 1.f;
            }
        }
        // high, mid, low
        for (int i = 0; i < m; ++i)
#pragma GCC unroll 2
            for (int k = 0; k < K; ++k) {
                s0[k] += (g0[k][i] - s0[k]) * c0[k];
                s0[k] = s0[k] < 1e-20f ? 0.f : s0[k];
                s1[k] += (g1[k][i] - s1[k]) * c1[k];
                s1[k] = s1[k] < 1e-20f ? 0.f : s1[k];
                s2[k] += (g2[k][i] - s2[k]) * c2[k];
                s2[k] = s2[k] < 1e-20f ? 0.f : s2[k];
                g0[k][i] = s0[k];
                g1[k][i] = s1[k];
                g2[k][i] = s2[k];
            }
        for (int k = 0; k < K; ++k) {
            const float* x = in[k] + off;
            const float* low1 = g[k]->m_l1.data + off;
            const float* low2 = g[k]->m_l2.data + off;
            float* o = out[k] + off;
            int i = 0;
            for (; i + 4 <= m; i += 4) {
                const __m128 xv = _mm_loadu_ps(x + i), l1 = _mm_loadu_ps(low1 + i), l2 = _mm_loadu_ps(low2 + i);
                const __m128 lowBand = _mm_mul_ps(l2, _mm_load_ps(g2[k] + i));
                const __m128 midBand = _mm_mul_ps(_mm_sub_ps(l1, l2), _mm_load_ps(g1[k] + i));
                const __m128 highBand = _mm_mul_ps(_mm_sub_ps(xv, l1), _mm_load_ps(g0[k] + i));
                _mm_storeu_ps(o + i, _mm_add_ps(_mm_add_ps(lowBand, midBand), highBand));
            }
            for (; i < m; ++i)
                o[i] = low2[i] * g2[k][i] + (low1[i] - low2[i]) * g1[k][i] + (x[i] - low1[i]) * g0[k][i];
        }
    }
    for (int k = 0; k < K; ++k) {
        g[k]->m_state[0] = s0[k];
        g[k]->m_state[1] = s1[k];
        g[k]->m_state[2] = s2[k];
    }
}
