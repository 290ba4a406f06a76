#pragma once

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/ParamFx.h"

// Console three-band parametric equaliser with a switchable 80 Hz high-pass; each band's
// applied gain depends on its gain and its width knob.
class fxPresonusEQ3B : public ParamFx {
public:
    fxPresonusEQ3B();

    void onSampleRateChanged() override;
    // Clears the filter memories.
    void reset() override;
    void process(float** in, float** out, int samples) override;

    // Probes, band 0 low, 1 mid, 2 high.
    float bandHz(int b) const { return m_fFreq[b]; }
    float bandGainDb(int b) const { return m_fGain[b]; }

    // Centre frequency of band b for its frequency knob k.
    static float bandFreq(int b, float k);

protected:
    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;

private:
    void designBand(int b);

    FiltBiquad m_peak[3], m_hp;
    float m_fFreq[3] = {100.f, 1000.f, 10000.f};
    float m_fGain[3] = {};
};
