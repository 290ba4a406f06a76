#include "dsp/effects/modulation/FxLeslie.h"

#include "dsp/framework/FxRegistry.h"

namespace {
constexpr int kMaxLine = 9600; // 0.1 s at the highest supported rate
}

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.25f, 0), DSPLib::knob(L"1", 0.2f, 1), DSPLib::knob(L"2", 0.6f, 3), DSPLib::knob(L"3", 0.8f, 2)};
} // namespace

FxLeslie::FxLeslie() : ParamFx(kParams) {
    m_cos.allocate(kMaxLine);
    m_sin.allocate(kMaxLine);
    onSampleRateChanged();
    applyDefaults();
    m_cos.delay = m_sin.delay = kStartDelay;
}

void FxLeslie::onSampleRateChanged() {
    reset();
    m_cos.w = m_sin.w = 0;
    m_lineLength = int(std::floor(double(LibCommon::sampleRate) * 0.1));
    m_cos.setLength(m_lineLength);
    m_sin.setLength(m_lineLength);
    for (int i : {0, 1, 3, 2}) apply(i);
}

void FxLeslie::apply(int index) {
    const double v = param(index);
    switch (index) {
    case 0: m_rate = float(0.08 + 9.92 * v); break;
    case 1: m_mix = float(v); break;
    case 2: m_depth = float(double(LibCommon::sampleRate) * 0.002 * v); break;
    case 3: m_tone.setLPF(float(500.0 + 8000.0 * v)); break;
    default: break;
    }
}

// Empty lines, rotor back at its start angle: a run after a reset repeats.
void FxLeslie::reset() {
    m_cos.clear();
    m_sin.clear();
    m_cos.w = m_sin.w = 0;
    m_cos.delay = m_sin.delay = kStartDelay;
    m_angle = 0.0;
    m_phase = 0.f;
    m_lastCos = m_lastSin = 0.f;
    m_tone.clearState();
}

void FxLeslie::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const float fs = LibCommon::sampleRate;
        const float twoPi = LibCommon::twoPi;
        const float* in = p.ppIn[0];
        float* out = p.ppOut[0];
        for (int i = 0; i < p.iSamples; ++i) {
            const float x = in[i];
            m_ratio = float(double(float(double(m_rate) * (double(twoPi) * 0.18))) / 345.12);
            // The rotor's path difference, A sin and A (1 - cos) about 2000 samples: the integral
            // of the Doppler ratio taken exactly, so that rounding never walks the delays away.
            const double step = 2.0 * M_PI * double(m_rate) / double(fs);
            m_angle += step;
            if (m_angle >= 2.0 * M_PI) m_angle -= 2.0 * M_PI;
            m_phase = float(m_angle);
            const double swing = double(m_ratio) / step;
            m_cos.delay = float(kStartDelay + swing * std::sin(m_angle));
            m_sin.delay = float(kStartDelay + swing * (1.0 - std::cos(m_angle)));
            m_lastCos = m_cos.tick(x);
            m_lastSin = m_sin.tick(x);
            // The tone knob darkens the rotor's sound only; the dry share stays untouched.
            float wet = (m_lastCos + m_lastSin) * m_mix;
            m_tone.process(&wet, &wet, 1);
            out[i] = float(double(wet) * 0.5 + double((1.f - m_mix) * x));
        }
    });
}

OV_REGISTER_FX(FxLeslie);
