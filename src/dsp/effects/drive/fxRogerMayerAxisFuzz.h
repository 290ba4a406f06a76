#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/effects/drive/DriveFxBase.h"

// Axis Fuzz, second generation: an asymmetric rational clipper whose operating point follows a
// fast peak envelope, a treble emphasis after it and a three-way sag switch.
// Knobs: 0 level, 1 gain, 2 sag ("No Sag", "Sag 1", "Sag 2").
class fxRogerMayerAxisFuzz : public DriveFxBase {
public:
    fxRogerMayerAxisFuzz();
    void onSampleRateChanged() override;
    void reset() override;
    int emphasisDelay() const { return m_delay; }
    float levelTarget() const { return m_levelTarget; }

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

private:
    void updateGainKnob(float v);

    FiltBiquad m_inputHP, m_gainShelf, m_sagShelf, m_peak1, m_peak2, m_peak3;
    FiltOnePole m_gainLP;
    float m_levelTarget = 0.f, m_level = 0.f;
    float m_preGain = 1.f, m_envGain = 1.9952624f, m_envScale = 1.f;
    float m_env = 0.f, m_coef = 1.f, m_offsetState = 0.f, m_offsetConst = -0.0003f;
    float m_sagGain = 1.f;
    int m_sag = 0;
    int m_delay = 1;
    float m_tail[2] = {}; // the last block's last two outputs, before the emphasis
};
