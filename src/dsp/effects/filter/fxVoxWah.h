#pragma once

#include "dsp/framework/ParamFx.h"

// Wah: one resonant peak swept from 580 Hz to 2050 Hz, widening as the pedal opens; the pedal
// moves by hand, by a five-shape LFO (free or tempo-synced) or by an envelope follower.
class fxVoxWah : public ParamFx {
public:
    fxVoxWah();

    void onSampleRateChanged() override;
    // Clears the filter, the follower and the LFO; the pedal returns to rest.
    void reset() override;
    void process(float** in, float** out, int samples) override;
    void onBpmChanged() override { setParameter(5, param(5)); }

    // Probes.
    float frequency() const { return m_fFreq; }
    float q() const { return m_fQ; }
    float pedal() const { return m_fPedal; }
    float lfoTime() const { return m_fLfoTime; }
    float lfoPeriod() const { return m_fLfoPeriod; }
    float sensitivityDb() const;

protected:
    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;

private:
    float lfoTimeFor(float x) const;
    float lfoTarget() const;

    float m_fFreq = 580.f;
    float m_fPeakDb = 45.f, m_fA = 13.3352146f;
    float m_fInGain = 0.0668343902f;
    float m_s1 = 0.f, m_s2 = 0.f;
    float m_fQ = 0.6f;
    float m_fFreqTarget = 580.f, m_fQTarget = 0.6f;
    AutoBuffer m_copy, m_window;
    float m_fSens = 1.f;
    float m_fDetGain = 15.0085144f;
    float m_fAttackTime = 0.1f, m_fAttackCoef = 1.f, m_fReleaseTime = 0.01f, m_fReleaseCoef = 1.f;
    float m_fEnv = 0.f, m_fHeldMean = 0.f;
    int m_iWinIndex = 0, m_iWinLength = 44;
    float m_fPedal = 0.f, m_fPedalTarget = 0.f;
    float m_fLfoPeriod = 1.f, m_fLfoTime = 0.5f, m_fLfoCounter = 0.f;
};
