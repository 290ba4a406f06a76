/*
 * Compresses with a peak envelope and a hard knee, where one knob raises the ratio and lowers the
 * threshold together. onParameter stores targets, and process glides to them while it goes from
 * envelope to level in dB, to reduction, to gain for each sample. Attack and release times are
 * fixed, so their coefficients depend on the sample rate alone.
 */
#include <algorithm>
#include <cmath>

#include "dsp/blocks/dynamics/CompDetector.h"
#include "dsp/effects/dynamics/DynUtil.h"
#include "dsp/effects/dynamics/FixedRatioComps.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
std::wstring levelText(float v) { return wstringWithFormat(L"%1.1fdB", 15.0 * double(v)); }
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 1.f), DSPLib::knob(L"1", 0.f, 0, levelText)};
} // namespace

FxBassComp::FxBassComp() : ParamFx(kParams) {
    onSampleRateChanged();
    applyDefaults();
}

void FxBassComp::onSampleRateChanged() {
    m_fAttackCoef = DynUtil::timeCoef(m_fAttackTime, LibCommon::sampleRate);
    m_fReleaseCoef = DynUtil::timeCoef(m_fReleaseTime, LibCommon::sampleRate);
}

void FxBassComp::onParameter(int index, float x) {
    if (index == 0) {
        // x = 0 gives ratio 1 and +6 dB, which means no reduction at any level; 0.5 gives 3 and
        // -9.5 dB, and 1 gives 5 and -25 dB. The ratio stays at 1 or more, so process can divide
        // by it.
        m_fRatio = 4.f * x + 1.f;
        m_fThresholdDb = -31.f * x + 6.f;
        m_fThreshold = DynUtil::dbToLin(m_fThresholdDb);
    } else {
        m_fLevelGain = DynUtil::dbToLin(15.0 * x);
    }
}

void FxBassComp::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        const float* x = in[0];
        float* y = out[0];
        const float invRatio = 1.f / m_fRatio;
        for (int i = 0; i < samples; ++i) {
            // The input is copied before y[i] is written, so both may be the same buffer.
            const float s = x[i];
            m_fLevelSmooth += 0.01f * (m_fLevelGain - m_fLevelSmooth);
            m_fThresholdSmooth += 0.01f * (m_fThresholdDb - m_fThresholdSmooth);
            m_fEnvelope = CompDetector::peakStep(m_fEnvelope, s, m_fAttackCoef, m_fReleaseCoef);
            m_fLevel = DynUtil::levelDb(m_fEnvelope);
            m_fGainReduction = CompDetector::hardKneeDb(m_fLevel, m_fThresholdDb, m_fThresholdSmooth, invRatio);
            m_fGain = DynUtil::dbToLin(m_fGainReduction);
            y[i] = m_fGain * s * m_fLevelSmooth;
        }
    });
}

OV_REGISTER_FX(FxBassComp);
