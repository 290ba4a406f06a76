#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/effects/pedal/PedalWaveshaper.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

#include <array>

namespace PedalDist {
// The TS9 tone table for the current rate (a rate without its own uses the 44.1 kHz one).
const float (*ts9Table())[5];
} // namespace PedalDist

// Clipping stage with its tone and output section: pad, one-pole filters, the shared
// waveshaper, a tilt or resonant tone, a three-band equaliser, level and dry/wet mix.
// One instance per channel.
class fxZemaDistPostDist : public ParamFx {
public:
    static constexpr int kNumParams = 13;

    fxZemaDistPostDist();
    void process(float** in, float** out, int frames) override;
    using FxCommon::process;
    std::wstring getParameterText(int index) override;
    void onSampleRateChanged() override;
    void reset() override;

    int shaperType() const { return m_shaper.type(); }
    float biasTarget() const { return m_shaper.biasTarget(); }
    const float (*toneTable() const)[5] { return m_table; }

protected:
    void onParameter(int index, float v) override;
    std::wstring paramText(int index, float v) const override;

private:
    void designBand(int b);
    void block(const float* x, float* y, int n);

    std::array<DSPLib::ParamSpec, kNumParams> m_rows{};
    PedalWaveshaper m_shaper;
    FiltOnePole m_hp, m_lp;
    bool m_bHp = true, m_bLp = false;
    FiltBiquad m_band[3];
    float m_fBandDb[3] = {1.f, 1.f, 1.f};
    float m_fBandTarget[3] = {0.f, 0.f, 0.f};
    FiltBiquad m_tiltLow, m_tiltHigh;
    GainKnob m_tone;
    const float (*m_table)[5] = nullptr;
    bool m_bResonant = false;
    float m_fLevel = 1.f, m_fLevelSmooth = 1.f;
    float m_fMix = 1.f, m_fMixSmooth = 1.f;
    AutoBuffer m_work;
};
