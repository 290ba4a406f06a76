#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/effects/amps_designer/DesignerPreampCore.h"
#include "dsp/framework/ParamFx.h"

// The first designer engine's crunch preamp: a switchable input high-pass, a normal and a
// treble gain knob mixed equally, the oversampled tube pair whose second tube a diode clipper
// can replace, and switchable depth and mid-scoop filters.
class zemaPreampCrunch : public ParamFx {
public:
    static constexpr int kNumParams = 17;
    zemaPreampCrunch();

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
    bool diodeInUse() const { return m_knob[10] >= 0.5f; }
    float diodePreGainDb() const { return m_diodeDb; }
    float highPassHz() const { return m_hpHz; }

protected:
    void onParameter(int index, float v) override { apply(index, v); }
    std::wstring paramText(int index, float v) const override;

private:
    void apply(int index, float v);
    void kernel(const float* in, float* out, int n);

    float m_knob[kNumParams] = {};
    Designer::ControlClock<128> m_clock;
    DesignerPreampCore m_core{0.1f};
    GainKnob m_normal, m_treble;
    const float (*m_normalTable)[5] = nullptr;
    const float (*m_trebleTable)[5] = nullptr;
    AutoBuffer m_trebleBuf;
    AudioNonLinearCurve m_diode;
    float m_diodeDb = -15.f;
    float m_hpHz = 50.f;
    FiltBiquad m_hp, m_inLS, m_depth, m_scoop;
};
