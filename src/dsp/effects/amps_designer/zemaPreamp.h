#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/resample/FiltAliasing.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// The amp designer's standard preamp: two cascaded triodes, run at twice the rate, between a
// switchable input EQ with a gain knob and a switchable output EQ.
class zemaPreamp : public ParamFx {
public:
    static constexpr int kNumParams = 24;
    zemaPreamp();

    // A power switch starts the stage afresh: filter histories cleared, glides at their targets.
    void reset() override;
    void process(float** in, float** out, int frames) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    void onSampleRateChanged() override;

    // Probes for tests.
    float lowCutHz() const { return m_lowCutHz; }
    float highCutHz() const { return m_highCutHz; }
    const float (*gainTable() const)[5] { return m_table; }

private:
    void onParameter(int index, float k) override;
    std::wstring paramText(int index, float k) const override;
    void setTube(int stage, float k);
    void updateGains();
    void kernel(const float* in, float* out, int n);
    // kernel's parts: up to the high cut (its work buffer), and from the second tube on.
    float* front(const float* in, float* out, int n);
    void back(float* out, int n);
    // Their parts around the DC blockers: the input EQ, gain and bright filter; up to the first
    // tube (into m_work); the second tube back down to out.
    void input(const float* in, float* out, int n);
    void firstTube(const float* out, int n);
    void secondTube(float* out, int n);

    FiltBiquad m_inEq[3], m_outEq[3];
    float m_inSwitch[3] = {}, m_outSwitch[3] = {};
    GainKnob m_gain;
    const float (*m_table)[5] = nullptr;
    FiltBiquad m_brightOn, m_brightOff;
    FiltOnePole m_dcIn, m_dcInter, m_dcOut;
    AudioNonLinearCurve m_tube[2];
    FiltAliasing m_aaUp, m_aaDown;
    int m_factor = 2;
    FiltBiquad m_highCut[2];
    AutoBuffer m_work;

    float m_L1 = -15.f, m_L2 = -3.f, m_L3 = 0.f, m_L4 = 24.f;
    float m_volume = 0.f;
    float m_T1 = 0.f, m_T2in = 3.f, m_T2out = -3.f;
    float m_target[4] = {};
    FiltOnePole m_smooth[4];
    float m_smoothed[4] = {};
    float m_bias = 0.1f;
    float m_F = 245.f;
    float m_lowCutHz = 0.f, m_highCutHz = 0.f;
};
