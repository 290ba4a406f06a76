#include "dsp/effects/modulation/FxSampleRateChanger.h"

#include "dsp/framework/TextFormat.h"

#include <algorithm>

namespace {
// Shows the rate the knob picks.
std::wstring rateText(float v) { return wstringWithFormat(L"FS %1.0f", double(FxSampleRateChanger::bandRate(v))); }
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.f, 0, rateText)};
} // namespace

FxSampleRateChanger::FxSampleRateChanger() : ParamFx(kParams) {
    reset();
    m_target = m_rate = 44100.f;
    onSampleRateChanged();
    applyDefaults();
}

float FxSampleRateChanger::bandRate(float v) {
    const double d = v;
    if (d < 0.05) return 44100.f;
    if (d < 0.13) return 32000.f;
    if (d < 0.2) return 28000.f;
    if (d < 0.27) return 24000.f;
    if (d < 0.35) return 20000.f;
    if (d < 0.42) return 16000.f;
    if (v < 0.5f) return 12000.f;
    if (d < 0.6) return 8000.f;
    if (d < 0.7) return 6000.f;
    if (d < 0.8) return 4000.f;
    if (d < 0.9) return 3000.f;
    return 2000.f;
}

void FxSampleRateChanger::designFilters(float rate) {
    const float fc = float(0.45 * double(rate) + 1000.0);
    for (auto& f : m_lp) f.setLP(0.f, fc, 0.85f);
}

void FxSampleRateChanger::onSampleRateChanged() {
    designFilters(m_target);
}

void FxSampleRateChanger::runBlock(float* in, float* out, int n) {
    const float fs = LibCommon::sampleRate;
    m_rate = float(double(m_rate) + double(m_target - m_rate) * 0.01);
    designFilters(m_rate);
    if (fs == m_rate) {
        if (in != out) std::memcpy(out, in, sizeof(float) * size_t(n));
        m_lastReduced = n;
        return;
    }
    const float ratio = m_rate / fs;
    const int m = std::clamp(int(std::round(float(n) * ratio)), 0, kMaxReduced);
    m_lastReduced = m;
    // The pre-filtered block goes to out, so the caller's input stays as it was.
    m_lp[0].process(in, out, n);
    m_lp[1].process(out, out, n);
    if (m == 0) {
        // Nothing survives the reduction: hold the last restored sample.
        std::fill(out, out + n, m_hold);
    } else {
        m_down.setParameter(0, 0.f);
        m_down.setParameter(1, ratio);
        m_down.process_fixed_outsize(out, m_reduced, n, m);
        std::memcpy(m_copy, m_reduced, sizeof(float) * size_t(m));
        m_up.setParameter(0, 0.f);
        m_up.setParameter(1, fs / m_rate);
        m_up.process_fixed_outsize(m_copy, out, m, n);
        m_hold = out[n - 1];
    }
    m_lp[2].process(out, out, n);
    m_lp[3].process(out, out, n);
}

void FxSampleRateChanger::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        for (int pos = 0; pos < p.iSamples; pos += modfx::kChunk) {
            const int n = std::min(modfx::kChunk, p.iSamples - pos);
            runBlock(p.ppIn[0] + pos, p.ppOut[0] + pos, n);
        }
    });
}
