#include "dsp/effects/modelling/GuitarModelingGuitarToAcoustic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
struct RateSet {
    float saved;
    explicit RateSet(float r) : saved(LibCommon::sampleRate) { LibCommon::sampleRate = r; }
    ~RateSet() { LibCommon::sampleRate = saved; }
};
float coef(float seconds, float rate) { return 1.f - std::exp(-1.f / (std::max(seconds, 1e-6f) * rate)); }

enum Kind { HP, HS, PK, LP };
struct Stage {
    Kind kind;
    float gain, freq, q;
};
const Stage kEq[2][16] = {
    {{HP, 0, 72, 0.55f}, {HS, 10.5f, 80, 3.2f}, {PK, -4.9f, 450, 3.8f}, {PK, 8.6f, 620, 1.4f},
     {PK, -0.3f, 120, 3.6f}, {LP, 0, 11000, 0.9f}, {PK, -5.5f, 150, 0.85f}, {HS, -8.8f, 850, 4},
     {HS, -9, 14000, 4.5f}, {PK, 0, 300, 1.4f}, {PK, -0.3f, 220, 3.6f}, {PK, -3.5f, 4600, 1.6f},
     {PK, -9, 6000, 6.6f}, {PK, -21, 8100, 7.6f}, {PK, -12, 11000, 7}, {PK, 0, 12200, 7}},
    {{HP, 0, 90, 0.55f}, {HS, 3.5f, 150, 3.2f}, {PK, -5, 200, 3.8f}, {PK, 13, 460, 2},
     {PK, -2, 350, 2.6f}, {LP, 0, 12500, 0.9f}, {PK, 4.5f, 600, 1.85f}, {HS, -8, 2000, 4},
     {PK, 2.2f, 560, 2.1f}, {PK, -3.5f, 900, 3.4f}, {PK, -1.5f, 1100, 3.6f}, {PK, -3.5f, 4100, 2.5f},
     {PK, -8, 6000, 6.6f}, {PK, -9.5f, 8100, 6}, {PK, 2, 1500, 3}, {HS, 4, 1500, 3.4f}},
};
const float kPresetA[17] = {0.9f, 0, 0.396f, 0.089f, 0.5f, 0.2f, 0, 0.01f, 0.19f, 0.01f, 0.5f, 0.36f,
                            0.9f, 0, 0.396f, 0.089f, 0.5f};
const float kPresetB[17] = {0.77f, 0.1f, 0.27f, 0.17f, 0.629f, 0.109f, 0.909f, 0, 0.09f, 0.04f, 0.5f, 0.88f,
                            0.66f, 1, 0, 0.04f, 0.5f};
const float kDefaults[17] = {0.6f, 0.8f, 0.3f, 0.5f, 0.4f, 0.1f, 0.8f, 0.2f, 0.1f, 0.4f, 0.6f, 0.3f,
                             1.0f, 0.5f, 0.f, 0.5f, 0.4f};
} // namespace

void fxGuitarToAcousticComp::singleBandComp::bounds() {
    width = -thrDb * knee;
    lower = thrDb + thrDb * knee / 2.f;
    upper = thrDb - thrDb * knee / 2.f;
}
void fxGuitarToAcousticComp::singleBandComp::setThreshold(float dB) {
    thrDb = dB;
    bounds();
}
void fxGuitarToAcousticComp::singleBandComp::setAttack(float ms) {
    attack = ms / 1000.f;
    attackCoef = coef(attack, rate);
}
void fxGuitarToAcousticComp::singleBandComp::setRelease(float ms) {
    release = ms / 1000.f;
    releaseCoef = coef(release, rate);
}
void fxGuitarToAcousticComp::singleBandComp::setGain(float dB) { makeUp = std::pow(10.f, dB / 20.f); }
void fxGuitarToAcousticComp::singleBandComp::setKnee(float k) {
    knee = std::clamp(k, 0.f, 1.f);
    bounds();
}
void fxGuitarToAcousticComp::singleBandComp::setSampleRate(float r) {
    rate = r;
    attackCoef = coef(attack, rate);
    releaseCoef = coef(release, rate);
}
void fxGuitarToAcousticComp::singleBandComp::process(const float* in, float* out, int count) {
    const float slope = 1.f / ratio - 1.f;
    for (int i = 0; i < count; ++i) {
        const float x = in[i];
        smoothThr += (thrDb - smoothThr) * 0.01f;
        env -= releaseCoef * env;
        const float a = std::fabs(x);
        if (a > env) env += (a - env) * attackCoef;
        if (env < 1e-20f) env = 0.f;
        const float envDb = env < 0.00001f ? -100.f : 20.f * std::log10(env);
        float g = 0.f;
        if (width > 0.f && envDb > lower && envDb < upper) g = -(envDb - lower) * (envDb - lower) / width * (1.f - 1.f / ratio) * 0.5f;
        else if (envDb >= upper) g = (envDb - smoothThr) * slope;
        out[i] = std::pow(10.f, g / 20.f) * x * makeUp;
    }
}

fxGuitarToAcousticComp::fxGuitarToAcousticComp() {
    for (int i = 0; i < kParams; ++i) setParameter(i, kDefaults[i]);
    for (auto& b : m_band) b.setKnee(0.5f);
    setSampleRate(44100.f);
}

void fxGuitarToAcousticComp::setSampleRate(float rate) {
    m_rate = (rate >= 1000.f && rate <= 400000.f) ? rate : 44100.f;
    for (auto& b : m_band) b.setSampleRate(m_rate);
    for (int i = 0; i < kParams; ++i) setParameter(i, m_values[i]);
}

void fxGuitarToAcousticComp::setParameter(int index, float x) {
    if (index < 0 || index >= kParams || !std::isfinite(x)) return;
    x = std::clamp(x, 0.f, 1.f);
    m_values[index] = x;
    const RateSet rs(m_rate);
    if (index == 5) {
        m_cross1.setLP(0.f, 1140.f * x + 30.f, 0.7f);
        return;
    }
    if (index == 11) {
        m_cross2.setLP(0.f, 7800.f * x + 1200.f, 0.7f);
        return;
    }
    singleBandComp& b = m_band[index / 6];
    switch (index % 6) {
    case 0: b.setThreshold(110.f * x - 100.f); break;
    case 1: b.setRatio(18.8f * x + 1.2f); break;
    case 2: b.setAttack(99.5f * x + 0.5f); break;
    case 3: b.setRelease(1980.f * x + 20.f); break;
    case 4: b.setGain(24.f * x - 12.f); break;
    default: break;
    }
}

void fxGuitarToAcousticComp::process(const float* in, float* out, int count) {
    for (int off = 0; off < count; off += kChunk) chunk(in + off, out + off, std::min(kChunk, count - off));
}

void fxGuitarToAcousticComp::chunk(const float* in, float* out, int n) {
    m_cross1.process(in, m_low.data, n);
    m_cross2.process(in, m_mid.data, n);
    for (int i = 0; i < n; ++i) {
        m_high[i] = in[i] - m_mid[i];
        m_mid[i] -= m_low[i];
    }
    m_band[0].process(m_low.data, m_low.data, n);
    m_band[1].process(m_mid.data, m_mid.data, n);
    m_band[2].process(m_high.data, m_high.data, n);
    for (int i = 0; i < n; ++i) out[i] = m_low[i] + m_mid[i] + m_high[i];
}

GuitarModelingGuitarToAcoustic::GuitarModelingGuitarToAcoustic() { onSampleRateChanged(); }

void GuitarModelingGuitarToAcoustic::setSampleRate(float rate) {
    m_rate = (rate >= 1000.f && rate <= 400000.f) ? rate : 44100.f;
    onSampleRateChanged();
}

void GuitarModelingGuitarToAcoustic::onSampleRateChanged() {
    m_compA.setSampleRate(m_rate);
    m_compB.setSampleRate(m_rate);
    updateFilts();
    updateCompressor();
}

void GuitarModelingGuitarToAcoustic::setTargetAcousticType(int t) {
    if (t != 0 && t != 1) return; // keeps the previous equaliser
    m_type = t;
    updateFilts();
    updateCompressor();
}

void GuitarModelingGuitarToAcoustic::setPickUpPosition(int p) {
    m_pickup = p; // kept; no setting depends on it
    updateFilts();
    updateCompressor();
}

void GuitarModelingGuitarToAcoustic::updateFilts() {
    const RateSet rs(m_rate);
    for (int i = 0; i < 16; ++i) {
        const Stage& s = kEq[m_type][i];
        switch (s.kind) {
        case HP: m_eq[i].setHP(s.gain, s.freq, s.q); break;
        case HS: m_eq[i].setHS(s.gain, s.freq, s.q); break;
        case PK: m_eq[i].setPK(s.gain, s.freq, s.q); break;
        case LP: m_eq[i].setLP(s.gain, s.freq, s.q); break;
        }
    }
}

void GuitarModelingGuitarToAcoustic::updateCompressor() {
    for (int i = 0; i < fxGuitarToAcousticComp::kParams; ++i) {
        m_compA.setParameter(i, kPresetA[i]);
        m_compB.setParameter(i, kPresetB[i]);
    }
}

void GuitarModelingGuitarToAcoustic::process(const float* in, float* out, int count) {
    if (count <= 0) return;
    m_compA.process(in, out, count);
    m_compB.process(out, out, count);
    for (auto& f : m_eq) f.process(out, out, count);
    const float g = std::pow(10.f, m_outDb / 20.f);
    for (int i = 0; i < count; ++i) out[i] *= g;
}
