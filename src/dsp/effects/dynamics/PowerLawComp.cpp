/*
 * Implements three pedal compressors in one class, where the kind picks the knob laws and the
 * constructor arguments fix the attack and release times. The gain is computed in the linear
 * domain, as a power of the envelope over the threshold, instead of through a level in dB. The
 * optional pad comes ahead of the detector, so it lowers both the sound and the amount of
 * compression.
 */
#include "dsp/effects/dynamics/PowerLawComp.h"

#include <algorithm>
#include <cmath>

#include "dsp/blocks/dynamics/CompDetector.h"
#include "dsp/effects/dynamics/DynUtil.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
const wchar_t* const kPadText[] = {L"0dB", L"-15dB"};
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.5f), DSPLib::knob(L"1", 0.5f),
                                     DSPLib::choice(L"2", 0.f, DSPLib::kOffOn, kPadText)};
} // namespace

// The optical model has the pad switch as its third knob.
PowerLawComp::PowerLawComp(Kind kind, float attack, float release)
    : ParamFx(std::span(kParams).first(kind == Kind::Optical ? 3 : 2)), m_kind(kind), m_fAttackTime(attack),
      m_fReleaseTime(release) {
    applyDefaults();
    m_fAttackCoef = DynUtil::timeCoef(m_fAttackTime, LibCommon::sampleRate);
    m_fReleaseCoef = DynUtil::timeCoef(m_fReleaseTime, LibCommon::sampleRate);
}

fxCompressor::fxCompressor() : PowerLawComp(Kind::First, 0.0001f, 0.235f) {}
FxRedComp::FxRedComp() : PowerLawComp(Kind::Red, 0.005f, 0.235f) {}
fxBBEOpticalComp::fxBBEOpticalComp() : PowerLawComp(Kind::Optical, 0.01f, 0.4f) { onSampleRateChanged(); }

void PowerLawComp::onSampleRateChanged() {
    m_fAttackCoef = DynUtil::timeCoef(m_fAttackTime, LibCommon::sampleRate);
    m_fReleaseCoef = DynUtil::timeCoef(m_fReleaseTime, LibCommon::sampleRate);
}

void PowerLawComp::onParameter(int index, float x) {
    const double xd = x;
    switch (index) {
    case 0:
        // At knob 0.5 the three laws give +8 dB (First), +15 dB (Red) and 0 dB (Optical).
        m_fOutGain = m_kind == Kind::First ? DynUtil::dbToLin(16.0 * xd)
                     : m_kind == Kind::Red ? DynUtil::dbToLin(30.0 * xd)
                                           : DynUtil::dbToLin(12.0 * xd - 6.0);
        break;
    case 1: {
        // For First the threshold rises with the knob, from -36 to 0 dB; for the others it falls
        // from 0 to -36 dB. The ratio below rises with the knob for each kind.
        const double thr = m_kind == Kind::First ? 36.0 * xd - 36.0 : (1.0 - xd) * 36.0 - 36.0;
        m_fThreshold = DynUtil::dbToLin(thr);
        m_fThresholdDb = 20.f * std::log10(m_fThreshold);
        const double k = m_kind == Kind::Red ? 1.5 : 2.5;
        // With k = 2.5 the ratio runs from about 1.8 to 316, with 1.5 from about 1.4 to 32. It
        // stays above 1 over the knob's range, so the exponent in process() is negative and cannot
        // boost above the threshold.
        m_fRatio = float(std::pow(10.0, k * (0.9 * xd + 0.1)));
        break;
    }
    case 2: m_fPad = x < 0.5f ? 1.f : 0.1778f; break;
    }
}

void PowerLawComp::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        const float* x = in[0];
        float* y = out[0];
        const float e = 1.f / m_fRatio - 1.f;
        for (int i = 0; i < samples; ++i) {
            const float s = x[i] * m_fPad;
            m_fOutSmooth += 0.01f * (m_fOutGain - m_fOutSmooth);
            m_fThresholdSmooth += 0.01f * (m_fThresholdDb - m_fThresholdSmooth);
            m_fEnvelope = CompDetector::peakStep(m_fEnvelope, s, m_fAttackCoef, m_fReleaseCoef);
            // Silence counts as -100 dB, below the lowest threshold of -36 dB, and so gets unity
            // gain.
            const float m = std::max(m_fEnvelope, 0.00001f);
            // Same law as (level - threshold) * (1/ratio - 1) in dB: an envelope at twice the
            // threshold with ratio 2 gives 2^-0.5 = 0.707, 3 dB down for 6 dB over.
            m_fGain = m_fThreshold > m ? 1.f : std::pow(m / std::pow(10.f, m_fThresholdSmooth / 20.f), e);
            y[i] = m_fGain * s * m_fOutSmooth;
        }
    });
}

OV_REGISTER_FX(fxCompressor);
OV_REGISTER_FX(FxRedComp);
OV_REGISTER_FX(fxBBEOpticalComp);
