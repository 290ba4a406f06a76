#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/effects/amps_designer/DesignerPreampCore.h"
#include "dsp/framework/ParamFx.h"

// The first designer engine's high-gain preamp: input shaping, a three-band gain knob and two
// tone controls in front of the oversampled tube pair (with two low-passes between the
// tubes), then a bass shelf, a swept mid peak and a treble shelf.
class zemaPreampMetal : public ParamFx {
public:
    static constexpr int kNumParams = 12;
    zemaPreampMetal();

    // Clears every signal memory and ends the gain glides; the knobs stay.
    void reset() override;
    // An index outside the table has no text.
    std::wstring getParameterText(int index) override {
        return index >= 0 && index < getNumParameters() ? ParamFx::getParameterText(index) : std::wstring();
    }
    using ParamFx::getParameterText;
    void onSampleRateChanged() override;
    using FxCommon::process;
    void process(float** in, float** out, int frames) override;

    const DesignerPreampCore& core() const { return m_core; }
    const float (*gainTable() const)[5] { return m_table; }

protected:
    void onParameter(int index, float v) override { apply(index, v); }
    std::wstring paramText(int index, float v) const override;

private:
    void apply(int index, float v);
    void kernel(const float* in, float* out, int n);

    float m_knob[kNumParams] = {};
    Designer::ControlClock<128> m_clock;
    DesignerPreampCore m_core{0.05f};
    GainKnob m_gain;
    const float (*m_table)[5] = nullptr;
    FiltBiquad m_inLS, m_inPK, m_inHS, m_tone, m_lp1, m_lp2, m_k3, m_k4, m_k8, m_sweep, m_k11;
    float m_sweepGain = 0.f, m_sweepHz = 500.f;
};
