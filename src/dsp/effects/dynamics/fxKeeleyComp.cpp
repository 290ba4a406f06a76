/*
 * Compresses one channel in the order input gain, peak envelope, hard-knee gain in dB, output
 * gain, then the m_out stage. Knobs set targets and coefficients, and the sample loop glides the
 * threshold and output gain towards them. Envelope and glides live in members, so they carry on
 * from block to block.
 */
#include <cmath>

#include "dsp/blocks/dynamics/CompDetector.h"
#include "dsp/effects/dynamics/DynUtil.h"
#include "dsp/effects/dynamics/FixedRatioComps.h"
#include "dsp/framework/FxRegistry.h"

// A cubic maps the knob to seconds: 0 gives about 1 ms and 1 about 101 ms. The added 0.001 keeps
// the time above zero at the bottom.
float FixedRatio::attackTime(float x) {
    const double xd = x;
    const double p = 1.8518901 * xd * xd * xd - 0.93320858 * xd * xd + 0.081999624 * xd + 0.00040519976;
    return 0.1f * float(p) + 0.001f;
}

namespace {
// First application: output, input, attack, threshold.
const DSPLib::ParamSpec kKeeleyParams[] = {DSPLib::knob(L"0", 0.6f, 3), DSPLib::knob(L"1", 0.7f, 0),
                                           DSPLib::knob(L"2", 0.4f, 2), DSPLib::knob(L"3", 0.5f, 1)};
} // namespace

fxKeeleyComp::fxKeeleyComp() : ParamFx(kKeeleyParams) {
    m_out.setType(3);
    m_fReleaseCoef = DynUtil::timeCoef(m_fReleaseTime, LibCommon::sampleRate);
    applyDefaults();
}

void fxKeeleyComp::onSampleRateChanged() {
    m_fReleaseCoef = DynUtil::timeCoef(m_fReleaseTime, LibCommon::sampleRate);
}

void fxKeeleyComp::onParameter(int index, float x) {
    switch (index) {
    case 0: m_fThresholdDb = 40.f * DynUtil::taperQ(x) - 40.f; break;
    case 1:
        // Knob 0 is -9 dB, 0.25 is unity and 1 is +27 dB.
        m_fOutGain = DynUtil::dbToLin(36.0 * x - 9.0);
        m_out.setKnob(x);
        break;
    case 2:
        m_fAttackTime = FixedRatio::attackTime(x);
        m_fAttackCoef = DynUtil::timeCoef(m_fAttackTime, LibCommon::sampleRate);
        break;
    // Unity at 0.5, with 12 dB either way.
    case 3: m_fInGain = DynUtil::dbToLin(24.0 * x - 12.0); break;
    }
}

void fxKeeleyComp::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        const float* x = in[0];
        float* y = out[0];
        const float invRatio = 1.f / m_fRatio;
        for (int i = 0; i < samples; ++i) {
            // The scaled sample feeds both detector and output, so more input gain also drives the
            // signal further into compression.
            const float s = x[i] * m_fInGain;
            // Each sample closes 1% of the gap, so about 37% is left after 100 samples at whatever
            // sample rate.
            m_fOutSmooth += 0.01f * (m_fOutGain - m_fOutSmooth);
            m_fThresholdSmooth += 0.01f * (m_fThresholdDb - m_fThresholdSmooth);
            m_fEnvelope = CompDetector::peakStep(m_fEnvelope, s, m_fAttackCoef, m_fReleaseCoef);
            m_fLevel = DynUtil::levelDb(m_fEnvelope);
            m_fGainReduction = CompDetector::hardKneeDb(m_fLevel, m_fThresholdDb, m_fThresholdSmooth, invRatio);
            m_fGain = DynUtil::dbToLin(m_fGainReduction);
            y[i] = m_fGain * s * m_fOutSmooth;
        }
        m_out.process(y, y, unsigned(samples));
    });
}

OV_REGISTER_FX(fxKeeleyComp);
