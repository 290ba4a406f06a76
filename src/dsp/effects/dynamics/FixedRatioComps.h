#pragma once

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/framework/ParamFx.h"

// Pedal compressors on one peak detector with a hard knee and a fixed (or knob-set) ratio.
namespace FixedRatio {
// Attack knob: 0.1 * P(x) + 0.001 s.
float attackTime(float x);
} // namespace FixedRatio

// Ratio 5: input gain, threshold, attack, output gain with an output taper.
class fxKeeleyComp : public ParamFx {
public:
    fxKeeleyComp();
    void onSampleRateChanged() override;
    void onParameter(int index, float x) override;
    // Clears the detector.
    void reset() override { m_fEnvelope = 0.f; }
    void process(float** in, float** out, int samples) override;
    float thresholdDb() const { return m_fThresholdDb; }
    float attack() const { return m_fAttackTime; }

private:
    float m_fThresholdDb = 0.f;
    float m_fAttackTime = 0.001f, m_fAttackCoef = 1.f, m_fReleaseTime = 0.25f, m_fReleaseCoef = 1.f;
    float m_fRatio = 5.f, m_fOutGain = 1.f;
    float m_fLevel = -96.f, m_fEnvelope = 0.f, m_fGain = 1.f, m_fGainReduction = 0.f;
    float m_fOutSmooth = 0.f, m_fThresholdSmooth = 0.f;
    float m_fInGain = 1.f;
    Taper m_out;
};

// Ratio 4 with a tone shelf on the compressed path and a dry/compressed blend.
class FxComp : public ParamFx {
public:
    FxComp();
    void onSampleRateChanged() override;
    void onParameter(int index, float x) override;
    // Clears the detector and the shelf memory.
    void reset() override;
    void process(float** in, float** out, int samples) override;
    float thresholdDb() const { return m_fThresholdDb; }
    float blend() const { return m_fBlend; }

private:
    float m_fThresholdDb = 0.f;
    float m_fAttackTime = 0.001f, m_fAttackCoef = 1.f, m_fReleaseTime = 0.25f, m_fReleaseCoef = 1.f;
    float m_fRatio = 4.f, m_fOutGain = 1.f;
    float m_fLevel = -96.f, m_fEnvelope = 0.f, m_fGain = 1.f, m_fGainReduction = 0.f;
    float m_fOutSmooth = 0.f, m_fThresholdSmooth = 0.f;
    FiltBiquad m_tone;
    float m_fBlend = 0.f, m_fBlendSmooth = 0.f;
    AutoBuffer m_comp;
};

// Bass compressor: one compression knob sets ratio and threshold together, and a level.
class FxBassComp : public ParamFx {
public:
    FxBassComp();
    void onSampleRateChanged() override;
    void onParameter(int index, float x) override;
    // Clears the detector.
    void reset() override { m_fEnvelope = 0.f; }
    void process(float** in, float** out, int samples) override;
    float ratio() const { return m_fRatio; }
    float thresholdDb() const { return m_fThresholdDb; }

private:
    float m_fThreshold = 1.f, m_fThresholdDb = 0.f;
    float m_fAttackTime = 0.01f, m_fAttackCoef = 1.f, m_fReleaseTime = 0.1f, m_fReleaseCoef = 1.f;
    float m_fRatio = 5.f, m_fLevelGain = 1.f;
    float m_fLevel = -96.f, m_fEnvelope = 0.f, m_fGain = 1.f, m_fGainReduction = 0.f;
    float m_fLevelSmooth = 0.f, m_fThresholdSmooth = 0.f;
};

// First-generation blue compressor: linear gain law 0.2 + 0.8 T/e with automatic make-up.
class FxBlueComp : public ParamFx {
public:
    FxBlueComp();
    void onSampleRateChanged() override;
    void onParameter(int index, float x) override;
    // Clears the detector and the shelf memory.
    void reset() override;
    void process(float** in, float** out, int samples) override;
    float threshold() const { return m_fThreshold; }
    float makeup() const { return m_fMakeup; }

private:
    float m_fThreshold = 0.f;
    float m_fAttackTime = 0.001f, m_fAttackCoef = 1.f, m_fReleaseTime = 0.25f, m_fReleaseCoef = 1.f;
    float m_fRatio = 5.f;
    float m_fEnvelope = 0.f, m_fGain = 1.f;
    float m_fThresholdSmooth = 0.f;
    FiltBiquad m_tone;
    Taper m_out;
    float m_fK1 = 0.25f, m_fK2 = 0.8f;
    float m_fMakeup = 1.f;
};
