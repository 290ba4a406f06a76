#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/effects/amps_designer/DesignerPreampCore.h"
#include "dsp/framework/ParamFx.h"

// The first designer engine's clean preamp: a bright switch, a gain knob and a tone shelf in
// front of the oversampled tube pair, whose DC blockers follow the second tube, then a bass
// and a treble shelf.
class zemaPreampGlassy : public ParamFx {
public:
    static constexpr int kNumParams = 11;
    zemaPreampGlassy();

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
    float inputBlockerHz() const { return m_dcHz; }

protected:
    void onParameter(int index, float v) override { apply(index, v); }
    std::wstring paramText(int index, float v) const override;

private:
    void apply(int index, float v);
    void kernel(const float* in, float* out, int n);

    float m_knob[kNumParams] = {};
    Designer::ControlClock<128> m_clock;
    float m_bright = 0.f;
    DesignerPreampCore m_core{0.5f};
    GainKnob m_gain;
    const float (*m_table)[5] = nullptr;
    float m_levelA = 0.f, m_levelB = 0.f;
    float m_corner = 145.f;
    float m_dcHz = 30.f;
    FiltBiquad m_brightShelf, m_toneUp, m_toneDown, m_lowShelf, m_highShelf;
};
