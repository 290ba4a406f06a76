#pragma once
#include "dsp/effects/amps_designer/DesignerPreampCore.h"
#include "dsp/effects/amps_designer/PreampGainKnob.h"
#include "dsp/effects/amps_designer/PreampMultiBand.h"
#include "dsp/effects/amps_designer/PreampTubeStages.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// The second designer engine's preamp: one or two gain-knob stages, the oversampled two-stage
// tube section and the three-band dynamics, set by 137 design values in engineering units
// (hertz, decibels, seconds, factors, type numbers). Each index declares its range and is
// clamped to it, so every design stays a valid one.
class zemaOnePreamp : public ParamFx {
public:
    static constexpr int kNumParams = 137;
    using GainKnobStage = PreampGainKnob;

    zemaOnePreamp();

    void reset() override;
    // An index outside the table has no text.
    std::wstring getParameterText(int index) override {
        return index >= 0 && index < getNumParameters() ? ParamFx::getParameterText(index) : std::wstring();
    }
    using ParamFx::getParameterText;
    void onSampleRateChanged() override;
    using FxCommon::process;
    void process(float** in, float** out, int frames) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

    bool dualMode() const { return m_mode == 1; }
    const PreampTubeStages& tubes() const { return m_tubes; }
    const PreampMultiBand& multiBand() const { return m_multi; }

protected:
    void onParameter(int index, float v) override;
    std::wstring paramText(int index, float v) const override;

private:
    void sendEq(int stage, int band);
    void sendFilter(bool post, int index);
    // The gain knobs into m_bufA from `at` on.
    float* front(const float* in, float& post, int n, int at = 0);
    void glideKnobs();
    void snapKnobs();

    int m_mode = 0;
    // The gain-knob positions glide to their targets once per span (a jump would click).
    static constexpr int kSpan = 64;
    Designer::ControlClock<kSpan> m_clock;
    float m_knobTarget[2] = {0.5f, 0.5f}, m_knobNow[2] = {0.5f, 0.5f};
    bool m_knobsPlaced = false;
    static constexpr int kFactor = 4;
    GainKnobStage m_knobA, m_knobB;
    AutoBuffer m_bufA, m_bufB;
    PreampTubeStages m_tubes;
    float m_postA = 1.f, m_postB = 1.f;
    PreampMultiBand m_multi;
};
