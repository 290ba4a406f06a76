#include "dsp/effects/modulation/FxLeslie.h"

#include "dsp/framework/FxRegistry.h"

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
            const float wet = m_rotor.tick(x, m_ratio, m_rate, fs) * m_mix;
            out[i] = float(double(wet) * 0.5 + double((1.f - m_mix) * x));
        }
    });
}

OV_REGISTER_FX(FxLeslie);
