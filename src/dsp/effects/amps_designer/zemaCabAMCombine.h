#pragma once
#include <vector>

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/resample/ProcessFIR.h"
#include "dsp/effects/amps_designer/DesignerCabChain.h"
#include "dsp/effects/amps_designer/DesignerHandover.h"
#include "dsp/framework/ParamFx.h"

// A cabinet stage that convolves with FIR taps handed over as binary data: either after the
// first-generation cabinet chain (designer path) or with low and high cuts and a dry/wet mix
// (response path); both end in a three-band EQ with its own mix and an output level. New taps
// are built off the audio thread and taken in at a block boundary.
class zemaCabAMCombine : public ParamFx {
public:
    static constexpr int kNumParams = 19;
    zemaCabAMCombine();

    void reset() override;
    void process(float** in, float** out, int frames) override;
    void onSampleRateChanged() override;
    bool getBinaryData(int id, void* buffer, int size) override;
    int getBinaryDataSize(int id) override;
    bool setBinaryData(int id, void* data, int size) override;

private:
    void onParameter(int index, float k) override;
    void installTaps(std::vector<float> taps);
    void kernel(const float* in, float* out, int n);

    DesignerCabChain m_chain;
    std::vector<float> m_taps;
    Designer::Handover<ProcessFIR> m_fir;
    FiltBiquad m_hp, m_lp;
    bool m_hpOn = false, m_lpOn = false;
    float m_responseMix = 0.f, m_responseLevel = 1.f;
    FiltBiquad m_eq[3];
    float m_eqMix = 1.f, m_outLevel = 1.f;
    std::vector<float> m_pre, m_dry;
};
