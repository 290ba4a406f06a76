#include "dsp/effects/modulation/PhotocellVibes.h"

#include "dsp/framework/FxRegistry.h"

#include <cmath>

namespace {
const wchar_t* const kModeText[] = {L"VIBRATO", L"CHORUS"};
int atHalf(float v) { return v >= 0.5f ? 1 : 0; }
const DSPLib::ParamSpec kUniParams[] = {DSPLib::knob(L"0", 0.4f),
                                        DSPLib::choice(L"1", 0.f, DSPLib::kOffOn, kModeText, 0, nullptr, atHalf),
                                        DSPLib::knob(L"2", 0.6f)};
// First application: speed, depth, intensity, knob 3.
const DSPLib::ParamSpec kMicroParams[] = {DSPLib::knob(L"0", 0.4f, 0), DSPLib::knob(L"1", 0.6f, 2),
                                          DSPLib::knob(L"2", 0.6f, 1), DSPLib::knob(L"3", 0.5f, 3)};
} // namespace

float modfx::PhotocellSweep::tick(PhaserChannel& c, float x, float fs) const {
    const float twoPi = LibCommon::twoPi;
    const float R = clampRate(rate, fs);
    const float ph = twoPi * float(c.counter) * R / fs;
    const float cw = std::cos(ph), sw = std::sin(ph);
    const float g = (1.f - intensity) + 0.6f + intensity * (cw + 1.f) * 0.5f;
    const float a = convertAllPass(float((0.5 + 0.5 * double(sw)) * double(depth) + double(offset)), fs);
    ++c.counter;
    if (float(c.counter) * R >= fs) c.counter = 0;
    float u = float(double(feedback) * double(c.last) + double(g * x));
    for (auto& st : c.stages) u = st.tick(u, a);
    c.last = u;
    return u;
}

// ---- FxUnivoxUniVibe ----

FxUnivoxUniVibe::FxUnivoxUniVibe() : ParamFx(kUniParams) {
    applyDefaults();
    m_chorus.setRate(0, 4.f);
    m_chorus.setRate(1, 0.4f);
    for (int g = 0; g < 2; ++g) {
        m_chorus.setDepth(g, 0.5f);
        m_chorus.setLFOType(g, stereoChorusCore::Sine);
        m_chorus.setNoVoice(g, 2);
    }
    m_chorus.setDelay(0, 1.f);
    m_chorus.setDelay(1, 0.5f);
    m_chorus.setPan(0, 0.75f);
    m_chorus.setPan(1, 0.25f);
    m_chorus.setWidth(0.4f);
    m_chorus.setMix(1.f);
    onSampleRateChanged();
}

void FxUnivoxUniVibe::onParameter(int index, float v) {
    switch (index) {
    case 0: m_sweep.rate = float(1.0 + 9.0 * double(v)); break;
    case 1: m_switch = v; break;
    case 2:
        m_sweep.intensity = v;
        m_sweep.feedback = float(0.25 + 0.35 * double(v));
        break;
    default: break;
    }
}

void FxUnivoxUniVibe::onSampleRateChanged() {
    for (auto& e : m_eq) e.design();
    m_chorus.setSampleRate(LibCommon::sampleRate);
}

void FxUnivoxUniVibe::reset() {
    for (auto& c : m_ch) {
        c.clearStages();
        c.last = 0.f;
        c.counter = 0;
    }
    for (auto& e : m_eq) e.clear();
    m_chorus.reset();
}

void FxUnivoxUniVibe::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const int channels = p.iChannels >= 2 ? 2 : 1;
        const float fs = LibCommon::sampleRate;
        for (int ch = 0; ch < channels; ++ch) {
            const float* in = p.ppIn[ch];
            float* out = p.ppOut[ch];
            for (int i = 0; i < p.iSamples; ++i) out[i] = m_sweep.tick(m_ch[ch], in[i], fs);
        }
        // The chorus works on the output buffers in place; the caller's input stays intact.
        if (chorusOn()) m_chorus.process(p.ppOut, p.ppOut, p.iSamples, channels);
        for (int ch = 0; ch < channels; ++ch) m_eq[ch].process(p.ppOut[ch], p.iSamples);
    });
}

// ---- FxVoodooMicroVibe ----

FxVoodooMicroVibe::FxVoodooMicroVibe() : ParamFx(kMicroParams) {
    applyDefaults();
    onSampleRateChanged();
}

void FxVoodooMicroVibe::onParameter(int index, float v) {
    switch (index) {
    case 0: m_sweep.rate = float(double(modfx::taperP(v)) * 3.9 + 0.1); break;
    case 1:
        m_sweep.intensity = v;
        m_sweep.feedback = float(0.25 + 0.35 * double(v));
        break;
    case 2: m_sweep.depth = float(-0.1 - 0.24999999999999997 * double(v)); break;
    default: break; // knob 3 is stored only
    }
}

void FxVoodooMicroVibe::onSampleRateChanged() { m_eq.design(); }

void FxVoodooMicroVibe::reset() {
    m_ch.clearStages();
    m_ch.last = 0.f;
    m_ch.counter = 0;
    m_eq.clear();
}

void FxVoodooMicroVibe::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out) return;
    processWithFade(in, out, samples, 1, [&] {
        const float fs = LibCommon::sampleRate;
        for (int i = 0; i < samples; ++i) out[0][i] = m_sweep.tick(m_ch, in[0][i], fs);
        m_eq.process(out[0], samples);
    });
}

OV_REGISTER_FX(FxUnivoxUniVibe);
OV_REGISTER_FX(FxVoodooMicroVibe);
