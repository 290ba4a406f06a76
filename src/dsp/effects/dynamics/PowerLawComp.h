#pragma once

#include "dsp/framework/ParamFx.h"

// Two-knob pedal compressor: peak envelope, hard knee computed as a power of the envelope
// over the threshold; one knob moves threshold and ratio together.
class PowerLawComp : public ParamFx {
public:
    void onSampleRateChanged() override;
    // Clears the envelope.
    void reset() override { m_fEnvelope = 0.f; m_fGain = 1.f; }
    void process(float** in, float** out, int samples) override;

    float thresholdDb() const { return m_fThresholdDb; }
    float ratio() const { return m_fRatio; }
    float outputGain() const { return m_fOutGain; }
    float padGain() const { return m_fPad; }

protected:
    enum class Kind { First, Red, Optical };
    PowerLawComp(Kind kind, float attack, float release);
    void onParameter(int index, float x) override;

private:
    Kind m_kind;
    float m_fThreshold = 1.f, m_fThresholdDb = 0.f;
    float m_fAttackTime, m_fAttackCoef = 1.f, m_fReleaseTime, m_fReleaseCoef = 1.f;
    float m_fRatio = 1.f, m_fOutGain = 1.f;
    float m_fEnvelope = 0.f, m_fGain = 1.f;
    float m_fOutSmooth = 0.f, m_fThresholdSmooth = 0.f;
    float m_fPad = 1.f;
};

class fxCompressor : public PowerLawComp {
public:
    fxCompressor();
};

class FxRedComp : public PowerLawComp {
public:
    FxRedComp();
};

class fxBBEOpticalComp : public PowerLawComp {
public:
    fxBBEOpticalComp();
};
