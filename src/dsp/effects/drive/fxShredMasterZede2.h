#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/drive/DriveFxBase.h"

// Shred Master, second generation: a one-pole band (1.2 kHz low-pass, 1 kHz high-pass), a dB
// gain law on the fast-start taper, the oversampled rational curve, cutting bass and treble
// shelves and a contour peak that moves with its knob.
class fxShredMasterZede2 : public DriveFxBase {
public:
    fxShredMasterZede2();
    void onSampleRateChanged() override;
    void reset() override;

    float gainDb() const { return m_gainDb; }
    float linearGain() const { return m_gainLin; }

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

private:
    AudioNonLinearCurve m_curve;
    FiltOnePole m_dcBlock;
    Taper m_level;
    FiltBiquad m_bass, m_treble, m_voicing, m_contour;
    FiltOnePole m_inputLP, m_inputHP;
    float m_gainDb = 0.f;
    float m_gainLin = 1.f;
    float m_outputGain = 1.f;
};
