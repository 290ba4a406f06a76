#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// Pitch-stepping delay: the read pointer runs a repeating sequence of rate changes, so the
// repeats step by two chosen intervals and come back; a slowly swept second tap thickens them.
class fxThermae : public ParamFx {
public:
    static constexpr double max_dly_time_sec = 9.01;
    static constexpr int kNumKnobs = 11;

    fxThermae();

    void reset() override;
    void onSampleRateChanged() override;
    void onBpmChanged() override;
    void process(float** in, float** out, int samples) override;
    using FxCommon::process;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

    // Probes for owners and tests.
    float targetDelay() const { return m_fTarget; }
    float feedbackGain() const { return m_fFeedback; }
    double readOffset() const { return m_dOffset; }
    double rate() const { return m_dR; }

protected:
    void onParameter(int index, float v) override { applyKnob(index, v); }
    std::wstring paramText(int index, float value) const override;
    // The delay in samples that time knob value v sets.
    float targetFor(float v) const;

private:
    void applyKnob(int index, float v);
    void resetSequence();
    void settlePostHighPass();
    double sequenceStep();
    bool synced() const { return m_fSync > 0.5f; }
    bool modulated() const { return param(9) > 0.5f; }
    struct Loop;
    void stepLfo(double* mod, int m, bool modulated);
    bool lfoMatches(const fxThermae& o) const;
    void takeLfo(const fxThermae& o);
    void kernel(fxThermae* twin, const float* in0, float* out0, const float* in1, float* out1, int n);

    float m_fDry = 1.f, m_fWet = 0.f, m_fFeedback = 0.f;
    float m_fTarget = 0.f;
    double m_dDelay = 0.0;
    float m_fLastFb = 0.f;
    float m_fSync = 0.f;
    AutoBuffer m_line;
    int m_iLineLen = 0;
    int m_iWrite = 0;
    FiltBiquad m_writeLP, m_tone;
    FiltOnePole m_preHP, m_postHP;
    // Sequence.
    int m_iCount = 0;
    double m_dR = 1.0;
    double m_dCurR0 = 1.0, m_dR0 = 1.0, m_dR1 = 1.0;
    double m_dGlide = 1.0;
    double m_A = 0, m_B = 0, m_S1 = 0, m_S2 = 0, m_E = 0, m_F = 0;
    double m_P[6] = {};
    double m_dOffset = 0.0;
    // Second-tap modulation.
    int m_iLfoCount = 0;
    float m_fLfoRate = 0.08f, m_fLfoRateTarget = 0.f;
    float m_fLfoDepth = 0.f, m_fLfoDepthTarget = 0.f;
    double m_dLfoBase = 0.0;
    AutoBuffer m_wetBuf;
};
