#pragma once
#include <vector>

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/effects/amps_designer/DesignerTwoTube.h"
#include "dsp/framework/ParamFx.h"

// The designer's blues preamp: the two-triode core with a coupling-capacitor voicing between
// the tubes, a treble shelf with a boost, two output peaks and a fixed voicing.
class zemaPreampBlues : public ParamFx {
public:
    static constexpr int kNumParams = 12;
    zemaPreampBlues();
    void reset() override;
    void process(float** in, float** out, int frames) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    void onSampleRateChanged() override;

private:
    void onParameter(int index, float k) override;
    std::wstring paramText(int index, float k) const override;
    void kernel(const float* in, float* out, int n);
    // kernel's parts: up to the coupling voicing (its work buffer), and the second tube.
    float* front(const float* in, float* out, int n);
    void back(float* w, float* out, int n);
    // front before the input blocker.
    void input(const float* in, float* out, int n);

    Designer::TwoTubeCore m_core;
    GainKnob m_gain;
    FiltBiquad m_treble, m_capLow, m_capHigh, m_peakLow, m_peakHigh, m_voicePeak, m_voiceShelf;
};

// The designer's bass preamp: a four-band input EQ, a bright peak, four tube stages and a
// clean blend of the unprocessed input.
class zemaPreampBass : public ParamFx {
public:
    static constexpr int kNumParams = 12;
    zemaPreampBass();
    void reset() override;
    void process(float** in, float** out, int frames) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    void onSampleRateChanged() override;

private:
    void onParameter(int index, float k) override;
    std::wstring paramText(int index, float k) const override;
    void kernel(const float* in, float* out, int n);
    // kernel after the input EQ.
    void back(float* out, int n);
    // back's parts around the DC blockers: gain and bright filter, up to the first tube (its
    // work buffer), the blend with the dry input.
    void input(float* out, int n);
    float* tubes(const float* out, int n);
    void blend(float* out, int n);

    Designer::TwoTubeCore m_core;
    GainKnob m_gain;
    FiltBiquad m_eq[4], m_bright;
    std::vector<float> m_dry;
};
