/*
 * Compresses one channel from a peak envelope, with fixed attack and release times and a hard
 * knee. Knobs choose between two ratios and set the output taper and the threshold. process()
 * computes the gain sample by sample, then runs the taper over the finished block.
 */
#include <algorithm>
#include <cmath>

#include "dsp/blocks/dynamics/CompDetector.h"
#include "dsp/effects/dynamics/DynUtil.h"
#include "dsp/effects/dynamics/LA2AComps.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.f), DSPLib::knob(L"1", 0.75f), DSPLib::knob(L"2", 0.4f)};
} // namespace

FxLA2AComp::FxLA2AComp() : ParamFx(kParams) {
    m_out.setType(3);
    applyDefaults();
    m_fLevel = -96.f;
    m_fGain = 1.f;
    m_fThresholdSmooth = 0.f;
    onSampleRateChanged();
}

// No knob sets the two times, so the coefficients change only with the sample rate, and the
// constructor has to call this once itself.
void FxLA2AComp::onSampleRateChanged() {
    m_fAttackCoef = DynUtil::timeCoef(m_fAttackTime, LibCommon::sampleRate);
    m_fReleaseCoef = DynUtil::timeCoef(m_fReleaseTime, LibCommon::sampleRate);
}

void FxLA2AComp::onParameter(int index, float x) {
    switch (index) {
    case 0: m_fRatio = x > 0.5f ? 8.f : 2.5f; break;
    case 1: m_out.setKnob(x); break;
    case 2:
        // Turning the knob up lowers the threshold from 0 to -20 dB; the default 0.4 gives -8 dB.
        m_fThresholdDb = (1.f - x) * 20.f - 20.f;
        m_fThreshold = DynUtil::dbToLin(m_fThresholdDb);
        break;
    }
}

void FxLA2AComp::reset() {
    m_fEnvelope = 0.f;
    m_fLevel = -96.f;
    m_fGain = 1.f;
}

void FxLA2AComp::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        const float* x = in[0];
        float* y = out[0];
        const float invRatio = 1.f / m_fRatio;
        for (int i = 0; i < samples; ++i) {
            const float s = x[i];
            m_fThresholdSmooth += 0.01f * (m_fThresholdDb - m_fThresholdSmooth);
            m_fEnvelope = CompDetector::peakStep(m_fEnvelope, s, m_fAttackCoef, m_fReleaseCoef);
            m_fLevel = DynUtil::levelDb(m_fEnvelope);
            m_fGainReduction = CompDetector::hardKneeDb(m_fLevel, m_fThresholdDb, m_fThresholdSmooth, invRatio);
            m_fGain = DynUtil::dbToLin(m_fGainReduction);
            // A fixed factor of 2 adds about 6 dB after detection, so it does not push the
            // detector.
            y[i] = m_fGain * s * 2.f;
        }
        m_out.process(y, y, unsigned(samples));
    });
}

OV_REGISTER_FX(FxLA2AComp);
