#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/framework/ParamFx.h"

// Rack stereo chorus: two independent voice groups (rate free or tempo-locked, depth, shape,
// voices, base delay, wet high- and low-pass), a link that ties the groups' rate, depth and
// sync, width, two pans and a gliding mix.
class FxStereoChorusRack : public ParamFx {
public:
    static constexpr int kNumParams = 21;
    FxStereoChorusRack();

    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = 2; }

    // Read-outs for tests.
    float rateTarget(int group) const { return m_group[group & 1].rateTarget; }
    float voiceDelay(int group, int voice) const { return m_group[group & 1].delays[voice & 3]; }
    int voices(int group) const { return m_group[group & 1].voices; }
    int shape(int group) const { return m_group[group & 1].lfoType; }

    // The free-rate law, Hz.
    static float freeRate(float k);

protected:
    void onParameter(int index, float) override { apply(index); }
    std::wstring paramText(int index, float value) const override;

private:
    void apply(int index);
    void applyRate(int group);
    void mirror(int index, float value);

    modfx::ChorusGroup m_group[2];
    static constexpr int kChunk = 256;
    float m_wet[2][kChunk] = {};
    FiltBiquad m_hp[2], m_lp[2];
    float m_maxDepth = 0.002f;
    float m_baseDelay[2] = {10.5f, 10.5f};
    float m_sideGain = 1.f, m_midGain = 1.f;
    float m_mix = 1.f, m_mixCurrent = 0.f;
    float m_pan[2] = {0.f, 1.f};
    bool m_linkGuard = false;
};
