/*
 * Adds a four-voice mono chorus on top of the dry input. Knob changes go through apply(), which
 * stores targets or redesigns the high-pass; process() then runs each chunk through the high-pass,
 * the chorus group and two gliding gains. Voice delays, depth and the filter design all depend on
 * the sample rate, so a rate change recomputes them.
 */
#include "dsp/effects/modulation/FxBassChorus.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.5f, 0), DSPLib::knob(L"1", 0.5f, 1), DSPLib::knob(L"2", 1.0f, 4), DSPLib::knob(L"3", 0.3f, 2), DSPLib::knob(L"4", 0.5f, 3)};
} // namespace

FxBassChorus::FxBassChorus() : ParamFx(kParams) {
    m_group.rate = 0.08f;
    m_group.depth = 0.f;
    m_group.voices = 4;
    setVoiceDelays();
    applyDefaults();
}

void FxBassChorus::setVoiceDelays() {
    const double sr = LibCommon::sampleRate;
    m_group.delays[0] = float(0.003 * sr);
    m_group.delays[1] = float(0.005 * sr);
    m_group.delays[2] = float(0.01 * sr);
    m_group.delays[3] = float(0.03 * sr);
}

void FxBassChorus::onSampleRateChanged() {
    m_group.clear();
    // The voices keep their times in ms at the new rate.
    setVoiceDelays();
    // Cutoff and depth were worked out for the old rate; the gains and the chorus rate do not
    // involve it.
    apply(2);
    apply(4);
}

void FxBassChorus::apply(int index) {
    const float k = param(index);
    switch (index) {
    case 0: m_gainATarget = k; break;
    case 1: m_gainBTarget = k; break;
    case 2: m_highPass.setHP(0.f, 22.f + 480.f * k, 0.7f); break;
    case 3: m_group.rateTarget = float(0.08 + 9.92 * double(modfx::taperP(k))); break;
    // Swing in samples: at 48000 Hz with the knob at 0.5 it is 48000 * 0.002 * 0.5 = 48.
    case 4: m_group.depthTarget = LibCommon::sampleRate * m_maxDepth * k; break;
    default: break;
    }
}

std::wstring FxBassChorus::paramText(int index, float k) const {
    if (index == 2) return wstringWithFormat(L"%1.0fHz", 20.0 + 480.0 * double(k));
    return wstringWithFormat(L"%1.1f", double(k) * 10.0);
}

void FxBassChorus::reset() {
    m_group.restart();
    // Landing on the targets keeps a run after a reset from gliding in from old gains.
    m_gainA = m_gainATarget;
    m_gainB = m_gainBTarget;
    // clear() also drops the design, so the high-pass is designed again.
    m_highPass.clear();
    apply(2);
}

void FxBassChorus::process(float** in, float** out, int samples) {
    processWithFade(in, out, samples, 1, [&] {
        const float S = LibCommon::sampleRate;
        for (int off = 0; off < samples; off += modfx::kChunk) {
            const int n = std::min(modfx::kChunk, samples - off);
            const float* x = in[0] + off;
            float* y = out[0] + off;
            m_highPass.vDSP_process(x, m_filtered, n);
            m_group.tickBlock(m_filtered, m_wet, n, S, 4);
            // Settled gains (a step leaves them in place) stay constants for the chunk.
            const bool aMoves = modfx::glide(m_gainA, m_gainATarget, 0.01) != m_gainA;
            const bool bMoves = modfx::glide(m_gainB, m_gainBTarget, 0.01) != m_gainB;
            for (int i = 0; i < n; ++i) {
                if (aMoves) m_gainA = modfx::glide(m_gainA, m_gainATarget, 0.01);
                if (bMoves) m_gainB = modfx::glide(m_gainB, m_gainBTarget, 0.01);
                // The gains multiply: both at 0.5 leave a quarter of the wet sum, and either at 0
                // mutes it, while x stays at unity.
                y[i] = m_gainA * m_gainB * m_wet[i] + x[i];
            }
        }
    });
}

OV_REGISTER_FX(FxBassChorus);
