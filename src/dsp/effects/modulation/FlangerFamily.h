#pragma once
#include "dsp/blocks/lfo/LFO.h"
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/framework/ParamFx.h"

// Shared engine of the sweep-delay flangers: a cosine-swept fractional delay with feedback,
// added back onto the dry signal. Rings are fixed in size and hold far more than the longest
// sweep at 96000 Hz.
class SweepFlangerBase : public ParamFx {
public:
    static constexpr int kRing = 44100;
    void reset() override;
    void onSampleRateChanged() override;
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = m_stereo ? 2 : 1; }

    // Settled read-outs for tests.
    float rateTarget() const { return m_rateTarget; }
    float depthTarget() const { return m_depthTarget; }
    float baseDelay() const { return m_baseTarget; }
    float feedback() const { return m_feedback; }

protected:
    SweepFlangerBase(std::span<const DSPLib::ParamSpec> table, bool stereo) : ParamFx(table), m_stereo(stereo) {}
    void onParameter(int index, float) override { apply(index); }
    virtual void apply(int index) = 0;
    virtual void reapplyAll() = 0;

    bool m_stereo;
    bool m_antiPhase = false;  // channel 1 swept against channel 0
    bool m_smoothBase = false; // the base delay glides to its target
    float m_ring[2][kRing] = {};
    int m_w[2] = {0, 0};
    int m_counter[2] = {0, 0};
    float m_prev[2] = {0.f, 0.f};
    float m_rate = 0.08f, m_rateTarget = 0.08f;
    float m_depth = 0.f, m_depthTarget = 0.f;
    float m_mix = 0.f, m_mixTarget = 0.f;
    float m_base = 0.f, m_baseTarget = 0.f;
    float m_feedback = 0.6f;
    float m_sign = 1.f;
};

class FxFlanger : public SweepFlangerBase {
public:
    FxFlanger();
protected:
    void apply(int index) override;
    void reapplyAll() override;
};

class FxFlangerStereo : public SweepFlangerBase {
public:
    FxFlangerStereo();
protected:
    void apply(int index) override;
    void reapplyAll() override;
};

class FxFlangerPro : public SweepFlangerBase {
public:
    // Feedback is kept below unity: the loop has no limiter.
    static constexpr float kMaxFeedback = 0.98f;
    FxFlangerPro();
protected:
    void apply(int index) override;
    void reapplyAll() override;
};

class fxEVH117Flanger : public SweepFlangerBase {
public:
    fxEVH117Flanger();
protected:
    void apply(int index) override;
    void reapplyAll() override;
};

// ZA2 rewrite of the Pro: triangle LFO smoothed again, three-segment rate law, depth
// proportional to the manual delay.
class FxFlangerProZede2 : public ParamFx {
public:
    static constexpr int kNumParams = 5;
    // Holds the longest manual plus depth setting at 96000 Hz (about 1170 samples).
    static constexpr int kRing = 2048;
    FxFlangerProZede2();
    ~FxFlangerProZede2() override = default;

    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

    float rate() const { return m_rate; }
    float depthTarget() const { return m_depthTarget; }

protected:
    void onParameter(int index, float) override { apply(index); }

private:
    void apply(int index);
    void positions(const float* dl, int w, int32_t* j0, int32_t* j1, float* fr, int m);
    void run(FxFlangerProZede2* twin, const float* in0, float* out0, const float* in1, float* out1, int n);

    float m_rate = 0.f;
    float m_depthTarget = 0.f;
    float m_feedback = 0.f;
    float m_mixTarget = 0.6f;
    float m_sign = 1.f;
    float m_mix = 0.f;
    float m_depth = 0.f;
    float m_manual = 0.f, m_manualTarget = 0.f;
    LFO m_lfo;
    float m_lfoBlock[modfx::kChunk] = {};
    float m_lfoSmooth = 0.f;
    int m_w = 0;
    float m_ring[kRing] = {};
    float m_prev = 0.f;
};
