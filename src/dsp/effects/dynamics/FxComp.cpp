/*
 * Compresses a mono signal with a hard knee, shelves the result and blends it with the dry input.
 * The detector works on the raw input, so the tone control never affects the gain reduction.
 * Parameter changes set targets that glide by 1% per sample inside process.
 */
#include <algorithm>
#include <cmath>

#include "dsp/blocks/dynamics/CompDetector.h"
#include "dsp/effects/dynamics/DynUtil.h"
#include "dsp/effects/dynamics/FixedRatioComps.h"
#include "dsp/framework/FxRegistry.h"

namespace {
// First application: output, tone, attack, threshold, blend.
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.7f, 4), DSPLib::knob(L"1", 0.4f, 2),
                                     DSPLib::knob(L"2", 0.6f, 0), DSPLib::knob(L"3", 0.48f, 1),
                                     DSPLib::knob(L"4", 0.6f, 3)};
} // namespace

FxComp::FxComp() : ParamFx(kParams) {
    m_comp.resizeTo(DynUtil::kMaxBlock);
    m_fReleaseCoef = DynUtil::timeCoef(m_fReleaseTime, LibCommon::sampleRate);
    applyDefaults();
}

void FxComp::onSampleRateChanged() {
    // No parameter sets the release time, so its per-sample coefficient is rebuilt here.
    m_fReleaseCoef = DynUtil::timeCoef(m_fReleaseTime, LibCommon::sampleRate);
}

void FxComp::onParameter(int index, float x) {
    const double xd = x;
    switch (index) {
    case 0:
        // Curved blend law that brings in the wet signal early: x = 0.5 already gives about 0.70
        // wet, and x = 1 gives about 1.
        m_fBlend = float(-0.221074510317038 * xd * xd * xd * xd + 0.941062816522106 * xd * xd * xd -
                         1.83435992861297 * xd * xd + 2.11527060954362 * xd);
        break;
    case 1:
        m_fAttackTime = FixedRatio::attackTime(x);
        m_fAttackCoef = DynUtil::timeCoef(m_fAttackTime, LibCommon::sampleRate);
        break;
    // Spans -12 to +12 dB, with unity gain at x = 0.5.
    case 2: m_fOutGain = DynUtil::dbToLin(24.0 * xd - 12.0); break;
    case 3: m_tone.setHS(18.f * x - 9.f, 1000.f, 4.f); break;
    case 4: m_fThresholdDb = 36.f * DynUtil::taperQ(x) - 36.f; break;
    }
}

void FxComp::reset() {
    m_fEnvelope = 0.f;
    m_tone.clear();
    // Designs the shelf again from the current tone knob after its memory is cleared.
    setParameter(3, param(3));
}

void FxComp::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        const float invRatio = 1.f / m_fRatio;
        for (int pos = 0; pos < samples; pos += DynUtil::kMaxBlock) {
            const int n = std::min(DynUtil::kMaxBlock, samples - pos);
            const float* x = in[0] + pos;
            float* y = out[0] + pos;
            float* c = m_comp.data;
            for (int i = 0; i < n; ++i) {
                const float s = x[i];
                m_fThresholdSmooth += 0.01f * (m_fThresholdDb - m_fThresholdSmooth);
                m_fEnvelope = CompDetector::peakStep(m_fEnvelope, s, m_fAttackCoef, m_fReleaseCoef);
                m_fLevel = DynUtil::levelDb(m_fEnvelope);
                // The detector gets both the target threshold and its gliding copy.
                m_fGainReduction = CompDetector::hardKneeDb(m_fLevel, m_fThresholdDb, m_fThresholdSmooth, invRatio);
                m_fGain = DynUtil::dbToLin(m_fGainReduction);
                c[i] = m_fGain * s;
            }
            m_tone.process(c, c, n);
            // The output gain glides per sample where it is applied, so the block size
            // cannot change the sound.
            for (int i = 0; i < n; ++i) {
                m_fOutSmooth += 0.01f * (m_fOutGain - m_fOutSmooth);
                m_fBlendSmooth += 0.01f * (m_fBlend - m_fBlendSmooth);
                // The dry share is read from x before y is written at the same index, so in and
                // out may share a buffer here. Output gain scales both shares.
                y[i] = (m_fBlendSmooth * c[i] + (1.f - m_fBlendSmooth) * x[i]) * m_fOutSmooth;
            }
        }
    });
}

OV_REGISTER_FX(FxComp);
