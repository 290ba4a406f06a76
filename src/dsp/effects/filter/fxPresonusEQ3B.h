#pragma once

#include "dsp/blocks/FiltBiquad.h"
#include "dsp/framework/FxCommon.h"

// Console three-band parametric equaliser with a switchable 80 Hz high-pass; each band's
// applied gain depends on its gain and its width knob.
class fxPresonusEQ3B : public FxCommon {
public:
    fxPresonusEQ3B();

    void onSampleRateChanged() override;
    void setParameter(int index, float value) override;
    float getParameter(int index) override { return (index >= 0 && index < 10) ? m_fKnobs[index] : 0.f; }
    std::wstring getParameterText(int index) override;
    std::wstring getParameterText(int index, float value) override;
    int getNumParameters() override { return 10; }
    // Clears the filter memories.
    void reset() override;
    void process(float** in, float** out, int samples) override;

    // Probes, band 0 low, 1 mid, 2 high.
    float bandHz(int b) const { return m_fFreq[b]; }
    float bandGainDb(int b) const { return m_fGain[b]; }

private:
    void designBand(int b);

    float m_fKnobs[10] = {};
    FiltBiquad m_peak[3], m_hp;
    float m_fFreq[3] = {100.f, 1000.f, 10000.f};
    float m_fGain[3] = {};
};
