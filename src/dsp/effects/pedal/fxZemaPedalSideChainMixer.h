#pragma once
#include "dsp/effects/pedal/PedalLaws.h"
#include "dsp/framework/ParamFx.h"

// Blends a designed pedal's processed signal (input c) with its dry signal (side buffer c)
// by the pedal mix law, smoothed per sample, and sets the pedal's output level.
class fxZemaPedalSideChainMixer : public ParamFx {
public:
    static constexpr int kNumParams = 2;

    fxZemaPedalSideChainMixer();
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void process(const ProcessParam& p) override;
    using FxCommon::process;
    // Indices past the table read -1 and "error".
    float getParameter(int index) override;
    std::wstring getParameterText(int index) override;

    float processedGain() const { return m_fProc; }
    float dryGain() const { return m_fDry; }
    float outputGain() const { return m_fOut; }

protected:
    void onParameter(int index, float v) override;

private:
    PedalFx::MixGains m_target;
    float m_fProc = 0.f, m_fDry = 0.f;
    float m_fOut = 1.f;
};
