#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/framework/ParamFx.h"

// Four-voice mono bass chorus: the chorus hears the input through a high-pass so the low end
// stays dry; the wet sum is added on top of the untouched input.
class FxBassChorus : public ParamFx {
public:
    static constexpr int kNumParams = 5;
    FxBassChorus();

    void onSampleRateChanged() override;
    void onParameter(int index, float) override { apply(index); }
    std::wstring paramText(int index, float k) const override;
    void reset() override;
    void process(float** in, float** out, int samples) override;

    float rateTarget() const { return m_group.rateTarget; }
    float voiceDelay(int v) const { return m_group.delays[v & 3]; }

private:
    void apply(int index);
    void setVoiceDelays();

    FiltBiquad m_highPass;
    modfx::ChorusGroup m_group;
    float m_maxDepth = 0.002f;
    float m_gainA = 0.f, m_gainB = 0.f;
    float m_gainATarget = 0.f, m_gainBTarget = 0.f;
    float m_wet[modfx::kChunk] = {};
    float m_filtered[modfx::kChunk] = {};
};
