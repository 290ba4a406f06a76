#pragma once
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/drive/DriveFxBase.h"

// Roger Mayer Axis fuzz: gain knob into the oversampled fuzz transfer curve, then a 60 Hz to
// 1 kHz band and the output level.
class fxRMAxis : public DriveFxBase {
public:
    fxRMAxis();
    void onSampleRateChanged() override;
    void reset() override;

    const float (*gainTable() const)[5] { return m_gainTable; }

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

private:
    GainKnob m_gainKnob;
    Taper m_level;
    FiltOnePole m_inputHP, m_postHP, m_postLP;
    float m_outputGain = 0.3f;
    const float (*m_gainTable)[5] = nullptr;
};
