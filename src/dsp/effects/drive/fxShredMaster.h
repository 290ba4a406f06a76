#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/drive/DriveFxBase.h"

// Shred Master distortion, first generation: gain taper, 154 Hz high-pass, oversampled
// rational curve, then bass / treble / contour peaks around a fixed 500 Hz dip.
// Knobs: 0 gain, 1 bass, 2 contour, 3 treble, 4 level.
class fxShredMaster : public DriveFxBase {
public:
    fxShredMaster();
    void onSampleRateChanged() override;
    void reset() override;

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

private:
    AudioNonLinearCurve m_curve;
    FiltOnePole m_dcBlock;
    Taper m_level;
    FiltBiquad m_bass, m_treble, m_voicing, m_contour;
    Taper m_gain;
    FiltOnePole m_inputHP;
    float m_outputGain = 0.3f;
};
