#pragma once
#include "dsp/blocks/filters/BiquadJumpFade.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

#include <array>

// Eight switchable bands (high-pass, six peaks, low-pass) set in dB, Hz and Q, then a dry/wet
// mix and an output gain of -6..+6 dB. One instance per channel.
class fxZemaDistGEQ : public ParamFx {
public:
    static constexpr int kBands = 8;
    static constexpr int kNumParams = 2 + 4 * kBands;

    fxZemaDistGEQ();
    void process(float** in, float** out, int frames) override;
    using FxCommon::process;
    std::wstring getParameterText(int index) override;
    void onSampleRateChanged() override {}
    float outputGain() const { return m_fOut; }
    bool bandOn(int b) const { return m_bOn[size_t(b)]; }

protected:
    void onParameter(int index, float v) override;
    std::wstring paramText(int index, float v) const override;

private:
    void design(int band);

    std::array<DSPLib::ParamSpec, kNumParams> m_rows{};
    std::array<FiltBiquad, kBands> m_band;
    // Typed-in values jump a band across the range (a peak of Q 30 from 5 kHz to 20 Hz).
    std::array<BiquadJumpFade, kBands> m_fade;
    std::array<bool, kBands> m_bOn{};
    float m_fMix = 1.f;
    float m_fOut = 1.f;
    AutoBuffer m_dry;
};
