/*
 * Compresses with a gain law on linear levels, so the gain needs no logarithm. The threshold knob
 * also sets the make-up, and process applies the law to each sample before the tone shelf and the
 * output taper run over the whole block in place. The envelope and the gliding threshold carry
 * over between calls.
 */
#include <cmath>

#include "dsp/blocks/dynamics/CompDetector.h"
#include "dsp/effects/dynamics/DynUtil.h"
#include "dsp/effects/dynamics/FixedRatioComps.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.6f), DSPLib::knob(L"1", 0.48f), DSPLib::knob(L"2", 0.4f),
                                     DSPLib::knob(L"3", 0.6f)};
} // namespace

FxBlueComp::FxBlueComp() : ParamFx(kParams) {
    m_out.setType(3);
    m_fReleaseCoef = DynUtil::timeCoef(m_fReleaseTime, LibCommon::sampleRate);
    applyDefaults();
}

void FxBlueComp::onSampleRateChanged() {
    m_fReleaseCoef = DynUtil::timeCoef(m_fReleaseTime, LibCommon::sampleRate);
}

void FxBlueComp::onParameter(int index, float x) {
    switch (index) {
    case 0: m_out.setKnob(x); break;
    // The shelf runs from -9 to +9 dB and is flat at 0.5.
    case 1: m_tone.setHS(18.f * x - 9.f, 1000.f, 4.f); break;
    case 2:
        m_fAttackTime = FixedRatio::attackTime(x);
        m_fAttackCoef = DynUtil::timeCoef(m_fAttackTime, LibCommon::sampleRate);
        break;
    case 3: {
        // The knob spans -10 to -30 dB. x = 0.6 gives -22 dB, so T is about 0.079 and the make-up
        // about 5.44. Over this range both parts of the fraction are negative, so the make-up is
        // positive and the divisor is never zero.
        const double T = std::pow(10.0, ((1.0 - double(x)) * 20.0 - 30.0) / 20.0);
        const double R = m_fRatio;
        m_fThreshold = float(T);
        m_fMakeup = float((T * T - 2.0 * T - R + 1.0) / (R * T * T - 2.0 * T * R));
        break;
    }
    }
}

void FxBlueComp::reset() {
    m_fEnvelope = 0.f;
    m_tone.clear();
    // Designs the shelf again from the stored knob after the clear.
    setParameter(1, param(1));
}

void FxBlueComp::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        const float* x = in[0];
        float* y = out[0];
        const float M = m_fMakeup;
        for (int i = 0; i < samples; ++i) {
            const float s = x[i];
            m_fThresholdSmooth += 0.01f * (m_fThreshold - m_fThresholdSmooth);
            m_fEnvelope = CompDetector::peakStep(m_fEnvelope, s, m_fAttackCoef, m_fReleaseCoef);
            // Both branches give 1 where the envelope equals the threshold, so the gain doesn't
            // jump there. At four times the threshold it is (0.25 + 0.25) * 0.8 = 0.4. The second
            // test keeps a zero or NaN envelope out of the division.
            m_fGain = (m_fThresholdSmooth > m_fEnvelope || !(m_fEnvelope > 0.f))
                          ? 1.f
                          : (m_fThresholdSmooth / m_fEnvelope + m_fK1) * m_fK2;
            y[i] = m_fGain * s * M * 1.41f;
        }
        m_tone.process(y, y, samples);
        m_out.process(y, y, unsigned(samples));
    });
}

OV_REGISTER_FX(FxBlueComp);
