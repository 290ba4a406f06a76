#pragma once
#include "dsp/blocks/cabinet/CabSim.h"
#include "dsp/effects/amps_designer/DesignerCabChain.h"
#include "dsp/framework/ParamFx.h"

// The first-generation cabinet stage: a built-in response or a modelled cabinet, then the
// microphone, the blend with a darker copy and the position peaks.
class zemaCab : public ParamFx {
public:
    static constexpr int kNumParams = 6;
    zemaCab();

    // A power switch starts the stage afresh: histories cleared, glides at their targets.
    void reset() override;
    void process(float** in, float** out, int frames) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    void onSampleRateChanged() override;

private:
    void onParameter(int index, float k) override;
    void kernel(const float* in, float* out, int n);
    __attribute__((noinline)) bool twinKernels(zemaCab& o, const ProcessParam& mine, const ProcessParam& theirs);

    CabSim m_cab;
    DesignerCabChain m_chain;
};
