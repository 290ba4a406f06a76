#include "dsp/effects/synth/SynthDynamics.h"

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
    for (int off = 0; off < count; off += kChunk) chunk(in + off, out + off, std::min(kChunk, count - off));
}
void SynthNoiseGate::chunk(const float* in, float* out, int n) {
    m_split1.process(in, m_l1.data, n);
    m_split2.process(in, m_l2.data, n);
    // Locals: the members would be reloaded after every write to out.
    float s0 = m_state[0], s1 = m_state[1], s2 = m_state[2];
    const float thr = m_thr, c0 = m_coef[0], c1 = m_coef[1], c2 = m_coef[2];
    const float* low1 = m_l1.data;
    const float* low2 = m_l2.data;
    const auto glide = [thr](float s, float band, float coef) {
        const float target = std::fabs(band) < thr ? 0.f : 1.f;
        s += (target - s) * coef;
        return s < 1e-20f ? 0.f : s;
    };
    for (int i = 0; i < n; ++i) {
        const float x = in[i];
        const float l1 = low1[i], l2 = low2[i];
        // high, mid, low
        s0 = glide(s0, x - l1, c0);
        s1 = glide(s1, l1 - l2, c1);
        s2 = glide(s2, l2, c2);
        out[i] = l2 * s2 + (l1 - l2) * s1 + (x - l1) * s0;
    }
    m_state[0] = s0;
    m_state[1] = s1;
    m_state[2] = s2;
}
