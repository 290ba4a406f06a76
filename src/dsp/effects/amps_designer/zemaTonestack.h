#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/gain/Tonestack.h"
#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/framework/FxCommon.h"

// The amp designer's tone stack: one of the modelled passive stacks under bass, middle and
// treble (two of them with an extra peak), or a four-band parametric EQ, chosen by knob 0.
// It has no registry id of its own: the designer's tone-stack decorator owns one.
class zemaTonestack : public FxCommon {
public:
    static constexpr int kNumParams = 12;
    zemaTonestack();

    void setParameter(int index, float value) override;
    float getParameter(int index) override;
    std::wstring getParameterText(int index) override;
    // A power switch starts the stage afresh: histories cleared, band gains at their targets.
    void reset() override;
    void process(float** in, float** out, int frames) override;
    int getNumParameters() override { return kNumParams; }
    void onSampleRateChanged() override;

    // Probes for tests.
    int mode() const { return m_mode; }
    int stackType() const { return m_stack.getType(); }
    bool extraPeak() const { return m_extraPeak != 0; }
    float bandHz(int band) const { return m_bandHz[band]; }

private:
    void apply(int index, float k);
    void selectType(float k);
    void update();
    void kernel(const float* in, float* out, int n);

    float m_knob[kNumParams] = {};
    Tonestack m_stack;
    Designer::GlidingPeak m_band[4];
    FiltBiquad m_peak;
    float m_bandGain[4] = {};
    float m_bandHz[4] = {};
    int m_mode = 0;
    int m_extraPeak = 0;
};
