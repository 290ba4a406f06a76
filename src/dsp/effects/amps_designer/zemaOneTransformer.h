#pragma once
#include <vector>

#include "dsp/blocks/ampstage/TransformerStage.h"
#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/framework/ParamFx.h"

// The second engine's output transformer: a spike from the signal's short-term slope, then a
// soft-knee compressor with make-up, a fixed +12 dB and an output level.
class zemaOneTransformer : public ParamFx {
public:
    static constexpr int kNumParams = 9;
    static constexpr float kFixedGain = 3.981072f;
    zemaOneTransformer();

    void reset() override;
    void process(float** in, float** out, int frames) override;
    void onSampleRateChanged() override;

    float thresholdDb() const { return m_T; }
    float ratio() const { return m_R; }
    int spikeDelay() const { return m_spike.delay(); }

private:
    void onParameter(int index, float k) override;
    void kernel(const float* in, float* out, int n);

    TransformerStage m_spike;
    float m_spikeGain = 3.f, m_spikeLimit = 0.4f;
    float m_env = 0.f;
    float m_attackCoef = 1.f, m_releaseCoef = 1.f;
    float m_R = 2.05f, m_T = -4.5f, m_knee = 1.f, m_W = 4.5f, m_hi = -2.25f, m_lo = -6.75f;
    float m_makeup = 1.f, m_outGain = 1.f;
    std::vector<float> m_sum;
};
