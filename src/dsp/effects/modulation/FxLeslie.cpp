#include "dsp/effects/modulation/FxLeslie.h"

#include "dsp/framework/FxRegistry.h"

#include <algorithm>

namespace {
constexpr int kMaxLine = 9600; // 0.1 s at the highest supported rate
}

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.25f, 0), DSPLib::knob(L"1", 0.2f, 1), DSPLib::knob(L"2", 0.6f, 3), DSPLib::knob(L"3", 0.8f, 2)};
} // namespace

FxLeslie::FxLeslie() : ParamFx(kParams) {
    m_rotor.allocate(kMaxLine);
    onSampleRateChanged();
    applyDefaults();
    m_rotor.cos.delay = m_rotor.sin.delay = kStartDelay;
}

void FxLeslie::onSampleRateChanged() {
    reset();
    m_lineLength = int(std::floor(double(LibCommon::sampleRate) * 0.1));
    m_rotor.setLength(m_lineLength);
    for (int i : {0, 1, 3, 2}) apply(i);
}

void FxLeslie::apply(int index) {
    const double v = param(index);
    switch (index) {
    case 0: m_rate = float(0.08 + 9.92 * v); break;
    case 1: m_mix = float(v); break;
    case 2: m_depth = float(double(LibCommon::sampleRate) * 0.002 * v); break;
    default: break; // knob 3 (like the depth of knob 2) is stored only
    }
}

// Empty lines, rotor back at its start angle: a run after a reset repeats.
void FxLeslie::reset() {
    m_rotor.restart();
}

float FxLeslie::ratio() const {
    const float twoPi = LibCommon::twoPi;
    return float(double(float(double(m_rate) * (double(twoPi) * 0.18))) / 345.12);
}

void FxLeslie::mixOut(const float* x, const float* wet, float* out, int n) const {
    const float mix = m_mix;
    for (int i = 0; i < n; ++i) out[i] = float(double(wet[i] * mix) * 0.5 + double((1.f - mix) * x[i]));
}

// Chunk by chunk: the rotor's turn first (it does not depend on the signal), then both lines,
// then the mix; the same operations per sample as one sample at a time.
void FxLeslie::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const float fs = LibCommon::sampleRate;
        m_ratio = ratio();
        for (int pos = 0; pos < p.iSamples; pos += kChunk) {
            const int n = std::min(kChunk, p.iSamples - pos);
            float cd[kChunk], sd[kChunk], wet[kChunk];
            m_rotor.turn(m_ratio, m_rate, fs, cd, sd, n);
            m_rotor.run(p.ppIn[0] + pos, cd, sd, wet, n);
            mixOut(p.ppIn[0] + pos, wet, p.ppOut[0] + pos, n);
        }
    });
}

// The two instances of a stereo holder (one per channel) in one pass, as two single runs would
// leave them: rotors at the same angle and rate turn once for both.
bool FxLeslie::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& other = static_cast<FxLeslie&>(twin);
    const int samples = mine.iSamples;
    if (samples < 1 || samples != theirs.iSamples) return false;
    const float fs = LibCommon::sampleRate;
    m_ratio = ratio();
    other.m_ratio = other.ratio();
    for (int pos = 0; pos < samples; pos += kChunk) {
        const int n = std::min(kChunk, samples - pos);
        float cd[2][kChunk], sd[2][kChunk], wet[2][kChunk];
        const bool shared =
            m_rotor.angle == other.m_rotor.angle && m_rate == other.m_rate && m_ratio == other.m_ratio;
        m_rotor.turn(m_ratio, m_rate, fs, cd[0], sd[0], n);
        if (shared) {
            other.m_rotor.angle = m_rotor.angle;
            other.m_rotor.phase = m_rotor.phase;
        } else {
            other.m_rotor.turn(other.m_ratio, other.m_rate, fs, cd[1], sd[1], n);
        }
        const int k = shared ? 0 : 1;
        m_rotor.run(mine.ppIn[0] + pos, cd[0], sd[0], wet[0], n);
        other.m_rotor.run(theirs.ppIn[0] + pos, cd[k], sd[k], wet[1], n);
        mixOut(mine.ppIn[0] + pos, wet[0], mine.ppOut[0] + pos, n);
        other.mixOut(theirs.ppIn[0] + pos, wet[1], theirs.ppOut[0] + pos, n);
    }
    return true;
}

OV_REGISTER_FX(FxLeslie);
