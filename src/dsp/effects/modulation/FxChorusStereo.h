#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/framework/ParamFx.h"

// Two-voice stereo chorus: a slow, long left group and a ten times slower, shorter right
// group, treble shelf and bass peak on the wet signal, fixed 0.5 mix, spread knob.
class FxChorusStereo : public ParamFx {
public:
    static constexpr int kNumParams = 5;
    FxChorusStereo();

    void onSampleRateChanged() override;
    void onParameter(int index, float) override { apply(index); }
    void reset() override;
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = 2; }

    float leftRate() const { return m_group[0].rateTarget; }
    float rightRate() const { return m_group[1].rateTarget; }
    float leftPan() const { return m_panL; }
    float rightPan() const { return m_panR; }

private:
    void apply(int index);

    float m_mix = 0.5f;
    modfx::ChorusGroup m_group[2];
    float m_maxDepth = 0.002f;
    FiltBiquad m_trebleL, m_bassL, m_trebleR, m_bassR;
    float m_sideGain = 1.7378008f;
    float m_midGain = 0.57543994f;
    float m_panL = 0.f, m_panR = 0.f;
};
