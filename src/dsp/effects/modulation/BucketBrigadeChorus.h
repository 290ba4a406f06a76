#pragma once
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/effects/modulation/VibeFamily.h"
#include "dsp/effects/modulation/stereoChorusCore.h"
#include "dsp/framework/ParamFx.h"

// CE-1 model: a chorus on the shared core or an amplitude "Vibrator", voiced and added to dry.
class fxBossCE1Chorus : public ParamFx {
public:
    static constexpr int kNumParams = 5;
    fxBossCE1Chorus();
    ~fxBossCE1Chorus() override = default;

    void onSampleRateChanged() override;
    void onParameter(int index, float) override { apply(index); }
    void reset() override;
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = 2; }

    bool chorusMode() const { return m_mode > 0.5f; }
    float vibratoRateTarget() const { return m_vibRateTarget; }
    float vibratoDepthTarget() const { return m_vibDepthTarget; }
    const stereoChorusCore& core() const { return m_core; }

private:
    void apply(int index);
    void runChunk(float* const* in, float* const* out, int n, int channels);

    float m_mix = 0.8f;
    float m_vibRate = 0.08f, m_vibDepth = 0.f;
    float m_vibRateTarget = 4.f, m_vibDepthTarget = 0.f;
    float m_vibGain = 0.f;
    int m_vibCounter = 0;
    // Dry copies keep the input for the final sum when the host processes in place.
    float m_dry[2][modfx::kChunk] = {};
    float m_wet[2][modfx::kChunk] = {};
    float m_level = 0.6f;
    float m_mode = 0.f;
    VibeVoicing m_voicing[2];
    stereoChorusCore m_core;
};

// Small Clone model: two-tap modulated delay per channel, stereo widening and cross-mix.
class FxSmallCloneChorus : public ParamFx {
public:
    static constexpr int kNumParams = 2;
    static constexpr int kRing = 10000;
    static constexpr float kMix = 0.9f;
    FxSmallCloneChorus();
    ~FxSmallCloneChorus() override = default;

    void onSampleRateChanged() override;
    void onParameter(int index, float) override { apply(index); }
    void reset() override;
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = 2; }

    float rateTarget(int ch) const { return m_rateTarget[ch & 1]; }
    float depthTarget(int ch) const { return m_depthTarget[ch & 1]; }
    float tapBase(int ch, int tap) const { return m_base[ch & 1][tap & 1]; }

private:
    void apply(int index);
    // The sweep of n <= sineblock::kChunk samples of channel ch: cosines and depths, glides and
    // counter advanced as one sample at a time would.
    void sweep(int ch, float* cosine, float* depth, int n);
    float wetSample(int ch, float x, float c, float depth);

    float m_rate[2] = {0.08f, 0.08f}, m_depth[2] = {0.f, 0.f};
    float m_rateTarget[2] = {0.20454474f, 0.020454474f}, m_depthTarget[2] = {0.f, 0.f};
    int m_counter[2] = {0, 0};
    int m_w[2] = {0, 0};
    float m_ring[2][kRing] = {};
    float m_base[2][2] = {};
    float m_depthUnit = 0.002f;
};
