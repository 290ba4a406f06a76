#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/effects/reverb/FreeverbTank.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// First-generation spring: a broad presence peak and a fixed cut at the input, six early taps
// with feedback, a bright Freeverb tank and a darkening output chain (low shelf, the early
// taps, a deep high shelf, a one-pole tone), scaled by the level and added to each channel's
// clean input. The input stage works on copies, so the caller's buffers stay as they were.
class fxFreeverbSpring : public ParamFx {
public:
    static constexpr int kNumParams = 4;
    static constexpr int kRing = 2048;
    static constexpr int kTaps = 6;
    static constexpr int kTapDelay[kTaps] = {149, 517, 471, 142, 43, 104};
    static constexpr float kTapGain[kTaps] = {0.490154f, 0.48868f, 0.47646f, 0.463416f, 0.439657f, 0.424322f};
    static constexpr float kInputGain = 0.17f;

    fxFreeverbSpring();
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void reset() override;
    void onSampleRateChanged() override;
    void process(const ProcessParam& p) override;

    // Probes for tests.
    const revmodel& tank() const { return m_tank; }
    float toneHz() const { return m_toneHz; }
    float wetLevel() const { return m_wet; }

protected:
    void onParameter(int index, float value) override;

private:
    void kernel(float** in, float** out, int channels, int n);

    FiltBiquad m_inPeak[2], m_lowShelf[2], m_highShelf[2];
    FiltOnePole m_tone[2];
    float m_ring[kRing] = {};
    int m_pos = 0;
    AutoBuffer m_early, m_dry[2], m_pre[2];
    revmodel m_tank;
    float m_toneHz = 2660.f;
    float m_levelScale = 0.5f;
    float m_wet = 0.2f;
};
