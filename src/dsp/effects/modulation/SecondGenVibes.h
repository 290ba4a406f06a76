#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/lfo/LFO.h"
#include "dsp/effects/modulation/VibeFamily.h"
#include "dsp/framework/ParamFx.h"

namespace modfx {
// First-order all-pass in single precision.
struct FloatAllPass {
    float xPrev = 0.f, yPrev = 0.f;
    float tick(float x, float a) {
        const float y = flush(a * x + xPrev - a * yPrev);
        xPrev = x;
        yPrev = y;
        return y;
    }
};
} // namespace modfx

// Lamp curve (fourth root of a rectified sine) on two all-pass stages; vibrato or chorus by a
// switch, a smoothed mix and a high shelf cutting above 5 kHz.
class FxUnivoxUniVibeZede2 : public ParamFx {
public:
    static constexpr int kChunk = 256;
    FxUnivoxUniVibeZede2();
    void onSampleRateChanged() override;
    // A power cycle gives a fresh vibe: stages, shelf and LFO restart, the mix from dry.
    void reset() override;
    void process(const ProcessParam& p) override;

    int mode() const { return m_mode; }
    float lampOffset() const { return m_lampOffset; }
    float mixTarget() const { return m_mixTarget; }
    float outGain() const { return m_outGain; }

protected:
    void onParameter(int index, float value) override;

private:
    LFO m_lfo;
    float m_lfoBuf[kChunk] = {};
    float m_work[kChunk] = {};
    float m_speed = 4.5025f;
    float m_scale = -0.93f;
    float m_offset = 0.f;
    int m_mode = 0;
    float m_mix = 0.f;
    float m_mixTarget = 1.f;
    modfx::FloatAllPass m_stage[2];
    FiltBiquad m_shelf;
    float m_lampOffset = 0.042f;
    float m_outGain = 1.f;
};

// Lamp curve over its own sine, two all-pass stages, half dry, a throb at twice the sweep and
// the voicing EQ; knobs 2 and 3 are stored only.
class FxVoodooMicroVibeZede2 : public ParamFx {
public:
    static constexpr float kOffset = -0.04f;
    static constexpr float kOutGain = 1.5848932f;
    FxVoodooMicroVibeZede2();
    void onSampleRateChanged() override;
    void reset() override;
    void process(float** in, float** out, int samples) override;

    float rate() const { return m_rate; }
    float depth() const { return m_depth; }
    float throb() const { return m_throb; }

protected:
    void onParameter(int index, float value) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

private:
    static constexpr int kChunk = 128;
    // n samples (at most kChunk) of the sweep ahead: the stages' coefficients into a, the
    // throb's gains into g.
    void sweep(float* a, float* g, int n, float fs);
    bool sameSweep(const FxVoodooMicroVibeZede2& o) const {
        return m_rate == o.m_rate && m_depth == o.m_depth && m_throb == o.m_throb && m_counter == o.m_counter;
    }

    float m_rate = 0.6945f;
    float m_depth = -0.85f;
    int m_counter = 0;
    modfx::FloatAllPass m_stage[2];
    VibeVoicing m_eq;
    float m_throb = 0.12f;
};

// Four all-pass stages in two pairs on one sine, each pair with its own centre and swing
// along an intensity table; a blend knob mixes in the dry signal.
class FxVoodooVibeJR : public ParamFx {
public:
    FxVoodooVibeJR();
    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;

    float speed() const { return m_speed; }
    float swingA() const { return m_swingA; }
    float swingB() const { return m_swingB; }
    float centreA() const { return m_centreA; }
    float centreB() const { return m_centreB; }

protected:
    void onParameter(int index, float value) override;

private:
    float m_speed = 2.18f;
    float m_swingA = -0.7f, m_swingB = -0.03f;
    float m_centreA = -0.15f, m_centreB = -0.97f;
    float m_blend = 0.5f;
    float m_counter = 0.f;
    modfx::FloatAllPass m_stage[4];
    float m_depth = 0.5f;
};
