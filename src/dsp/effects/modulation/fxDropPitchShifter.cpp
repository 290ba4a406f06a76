#include "dsp/effects/modulation/fxDropPitchShifter.h"

#include "dsp/framework/FxRegistry.h"

#include <algorithm>

namespace {
const float kDropValues[] = {0.f, 0.001f, 0.002f, 0.003f, 0.004f, 0.005f, 0.006f, 0.007f, 0.008f};
const wchar_t* const kDropText[] = {L"DROP OFF", L"DROP 1", L"DROP 2", L"DROP 3", L"DROP 4",
                                    L"DROP 5",   L"DROP 6", L"DROP 7", L"DROP OCT"};
int dropItem(float v) {
    const double d = v;
    for (int k = 0; k < 8; ++k)
        if (d < 0.0005 + 0.001 * k) return k;
    return 8;
}
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.89f), DSPLib::knob(L"1", 0.6f), DSPLib::knob(L"2", 0.89f), DSPLib::knob(L"3", 0.6f),
    DSPLib::choice(L"4", 0.f, kDropValues, kDropText, 0, nullptr, dropItem), DSPLib::knob(L"5", 0.7f),
    DSPLib::knob(L"6", 0.5f)};
} // namespace

fxDropPitchShifter::fxDropPitchShifter() : ParamFx(kParams) {
    m_dnAnalysis = std::make_unique<pv::SharedAnalysis>();
    m_upAnalysis = std::make_unique<pv::SharedAnalysis>();
    for (int s = 0; s < 2; ++s) {
        m_lowerShift[s].shareAnalysis(m_dnAnalysis.get(), true);
        m_dropShift[s].shareAnalysis(m_dnAnalysis.get(), false);
        m_upperShift[s].shareAnalysis(m_upAnalysis.get(), s == 0);
    }
    applyDefaults();
    onSampleRateChanged();
}

float fxDropPitchShifter::dropFor(float v) {
    const int k = dropItem(v);
    return k == 8 ? -12.f : -float(k);
}

void fxDropPitchShifter::onParameter(int index, float v) {
    if (index >= 0 && index < 4) {
        m_level[index] = v;
        return;
    }
    switch (index) {
    case 4: m_drop = dropFor(v); break; // handed to the shifters at the next chunk
    case 5: m_mix = v; break;
    case 6: m_width = float(0.5 + 0.5 * double(v)); break;
    default: break;
    }
}

void fxDropPitchShifter::setVoices() {
    for (int s = 0; s < 2; ++s) {
        m_upperShift[s].setSemitone(m_drop + 12.f);
        m_lowerShift[s].setSemitone(m_drop - 12.f);
        m_dropShift[s].setSemitone(m_drop);
    }
}

void fxDropPitchShifter::onSampleRateChanged() {
    const float fs = LibCommon::sampleRate;
    for (int s = 0; s < 2; ++s) {
        m_lowerShift[s].setSampleRate(fs);
        m_dropShift[s].setSampleRate(fs);
        m_upperShift[s].setSampleRate(fs);
        m_rateIn[s].prepare(m_upperShift[s].getSampleRate());
    }
    reset();
    setVoices();
}

void fxDropPitchShifter::reset() {
    for (int s = 0; s < 2; ++s) {
        m_lowerShift[s].reset();
        m_dropShift[s].reset();
        m_upperShift[s].reset();
        m_rateIn[s].reset();
        std::fill(std::begin(m_in[s]), std::end(m_in[s]), 0.f);
        std::fill(std::begin(m_out[s]), std::end(m_out[s]), 0.f);
    }
    m_fill = 0;
}

void fxDropPitchShifter::runChunk(int channels) {
    const int n = kChunk;
    const bool active = m_drop < -0.5f;
    setVoices();
    for (int s = 0; s < 2; ++s) {
        // Absurd levels would overflow the shifters' spectra; +24 dBFS is far above playing.
        for (int i = 0; i < n; ++i) m_in[s][i] = std::clamp(m_in[s][i], -16.f, 16.f);
        int m = 0;
        const float* x = m_rateIn[s].convert(m_in[s], n, m);
        m_upperShift[s].processConverted(x, m, m_upper[s], n);
        m_lowerShift[s].processConverted(x, m, m_lower[s], n);
    }
    if (active)
        for (int s = 0; s < 2; ++s) m_dropShift[s].process(m_in[s], m_dropped[s], n);
    for (int i = 0; i < n; ++i) {
        float sum[2];
        for (int s = 0; s < 2; ++s) {
            sum[s] = m_upper[s][i] * m_level[2 * s] + m_lower[s][i] * m_level[2 * s + 1];
            if (active) sum[s] += m_dropped[s][i];
        }
        const float ml = m_width * 2.f * sum[0] + (1.f - m_width) * 2.f * sum[1];
        const float mr = (1.f - m_width) * 2.f * sum[0] + m_width * 2.f * sum[1];
        if (channels == 1) {
            const float wet = m_mix * (ml + mr) * 0.5f;
            m_out[0][i] = active ? (1.f - m_mix) * m_in[0][i] + wet : m_in[0][i] + wet;
        } else if (active) {
            m_out[0][i] = m_mix * ml + (1.f - m_mix) * m_in[0][i];
            m_out[1][i] = m_mix * mr + (1.f - m_mix) * m_in[1][i];
        } else {
            m_out[0][i] = m_in[0][i] + m_mix * ml;
            m_out[1][i] = m_in[1][i] + m_mix * mr;
        }
    }
}

void fxDropPitchShifter::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const int channels = p.iChannels >= 2 ? 2 : 1;
        const float* l = p.ppIn[0];
        const float* r = channels == 2 ? p.ppIn[1] : p.ppIn[0];
        for (int i = 0; i < p.iSamples; ++i) {
            const float xl = l[i], xr = r[i];
            m_in[0][m_fill] = xl;
            m_in[1][m_fill] = xr;
            p.ppOut[0][i] = m_out[0][m_fill];
            if (channels == 2) p.ppOut[1][i] = m_out[1][m_fill];
            if (++m_fill == kChunk) {
                runChunk(channels);
                m_fill = 0;
            }
        }
    });
}

OV_REGISTER_FX(fxDropPitchShifter);
