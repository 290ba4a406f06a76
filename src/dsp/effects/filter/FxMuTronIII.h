#pragma once

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/ParamFx.h"

// Envelope filter: a follower on an 800 Hz-emphasised copy of the input sweeps a resonant
// LP/BP/HP/notch filter over the band above 200 Hz; the band below 200 Hz is added back dry.
class FxMuTronIII : public ParamFx {
public:
    FxMuTronIII();

    void onSampleRateChanged() override;
    // Clears the follower, the swept filter and the split filters.
    void reset() override;
    void process(float** in, float** out, int samples) override;

    enum Type { LP, BP, HP, Notch };
    static Type typeFor(float x);

    // Probes.
    float detectorGain() const { return m_fDetGain; }
    float sweepMin() const { return m_fSweepMin; }
    float sweepMax() const { return m_fSweepMax; }
    float q() const { return m_fQ; }
    float attackCoef() const { return m_fAttackCoef; }
    float releaseCoef() const { return m_fReleaseCoef; }
    float envelope() const { return m_fEnvelope; }
    // Frequency the swept filter sat at on the last sample.
    float lastFrequency() const { return m_fLastFreq; }

protected:
    void onParameter(int index, float value) override;

private:
    void designFixed();

    float m_fDetGain = 1.f;
    float m_fSweepMin = 200.f, m_fSweepMax = 3000.f;
    float m_fAttackTime = 0.0159f, m_fAttackCoef = 1.f;
    float m_fReleaseTime = 0.1224f, m_fReleaseCoef = 1.f;
    float m_fEnvelope = 0.f;
    double m_s1 = 0.0, m_s2 = 0.0;
    float m_fType = 0.f, m_fDirection = 0.f, m_fRange = 0.f, m_fQ = 5.f;
    AutoBuffer m_high, m_det, m_low;
    FiltBiquad m_emphasis, m_highSplit, m_lowSplit;
    float m_fLastFreq = 200.f;
};
