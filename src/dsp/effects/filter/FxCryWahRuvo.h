#pragma once

#include "dsp/framework/ParamFx.h"

// One-knob wah: a +26 dB peak swept 400..2000 Hz with Q falling as the pedal opens; past 0.65
// half the dry signal is blended back. Frequency, Q and blend glide per sample.
class FxCryWahRuvo : public ParamFx {
public:
    FxCryWahRuvo();

    void onSampleRateChanged() override;
    // Clears the filter state; the glides keep their place.
    void reset() override;
    void process(float** in, float** out, int samples) override;

    // Probes of the gliding state.
    float freqHz() const { return m_fFreq; }
    float q() const { return m_fQ; }
    float wetShare() const { return m_fWet; }

protected:
    void onParameter(int index, float value) override;
    // Whether the pedal's upper range blends the dry signal back (the plain wah has no blend).
    bool m_blend = true;

private:
    float m_fWet = 1.f;
    float m_fFreq = 400.f;
    float m_fGainDb = 26.f;
    float m_fA = 4.46683598f;
    float m_s1 = 0.f, m_s2 = 0.f;
    float m_fPedal = 0.3f;
    float m_fQ = 1.24f;
    float m_fFreqT = 880.f, m_fQT = 1.912f;
};
