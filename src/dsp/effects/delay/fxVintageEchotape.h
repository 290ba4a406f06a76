#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/delay/TapeDelayLine.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// Vintage tape echo: one line with a slowly gliding, jittered time, band-limited repeats and a
// fixed tone on what goes onto the tape.
class fxVintageEchotape : public ParamFx {
public:
    static constexpr double max_dly_time_sec = 9.01;
    static constexpr int kNumKnobs = 4;

    fxVintageEchotape();

    void reset() override;
    void onSampleRateChanged() override;
    void onBpmChanged() override;
    void process(float** in, float** out, int samples) override;
    using FxCommon::process;

    // Probes for owners and tests.
    float targetDelay() const { return m_fTarget; }
    float feedbackGain() const { return m_fFeedback; }
    float echoLevel() const { return m_fWet; }

protected:
    void onParameter(int index, float v) override { applyKnob(index, v); }
    std::wstring paramText(int index, float value) const override;
    // The delay in samples that time knob value v sets.
    float targetFor(float v) const;

private:
    bool freeTime() const { return m_fSwitch > 0.5f; }
    void applyKnob(int index, float v);
    void designFilters();
    void kernel(const float* in, float* out, int n);

    float m_fDry = 1.f, m_fWet = 0.f, m_fFeedback = 0.f;
    AutoBuffer m_line;
    int m_iLineLen = 0;
    int m_iWrite = 0;
    double m_dDelay = 0.0;
    float m_fTarget = 0.f, m_fFb = 0.f;
    float m_fJitter = 0.f;
    int m_iGrid = 0;
    DelayFx::WobbleRandom m_random;
    FiltBiquad m_inLP, m_tapeHP, m_tapeLP, m_fbLP, m_fbHP;
    float m_fSwitch = 0.f;
    AutoBuffer m_x;
};
