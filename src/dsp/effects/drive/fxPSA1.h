#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/effects/drive/DriveFxBase.h"

// PSA preamp pedal: gain knob and pre-equaliser, two cascaded poly4 tube curves at twice the
// rate whose gains follow the drive knob once per block, a post-equaliser, a blend with the
// unprocessed input and an output level. Knobs: 0 gain, 1 high-pass, 2 low, 3 and 4 mids,
// 5 drive, 6 low shelf, 7 high shelf, 8 low-pass, 9 blend, 10 level.
class fxPSA1 : public DriveFxBase {
public:
    fxPSA1();
    void onSampleRateChanged() override;
    void reset() override;
    float curvePreGain(int curve) const { return m_gainSmooth[curve].getState(); }

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

private:
    GainKnob m_gainKnob;
    FiltOnePole m_dc1, m_dc2, m_dc3;
    AudioNonLinearCurve m_curve1, m_curve2;
    float m_gainTarget[4] = {}; // pre 1, pre 2, post 1, post 2
    FiltOnePole m_gainSmooth[4], m_biasSmooth;
    FiltBiquad m_highPass, m_low, m_mid1, m_mid2, m_postLow, m_postHigh, m_lowPass;
    AutoBuffer m_dry; // the input, kept for the blend (in and out may be one buffer)
    float m_blendTarget = 1.f, m_blend = 0.f, m_levelTarget = 1.f, m_level = 0.f;
};
