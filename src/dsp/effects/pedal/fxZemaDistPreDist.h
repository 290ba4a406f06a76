#pragma once
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/pedal/PedalWaveshaper.h"
#include "dsp/framework/ParamFx.h"

#include <array>

namespace PedalDist {
// The one-pole corner laws of the distortion stages: high-pass 20 .. 1250 Hz, low-pass
// 500 .. 8000 Hz with 1250 Hz at the middle.
float highPassHz(float x);
float lowPassHz(float x);
// The JCM800 gain table for the current rate (a rate without its own uses the 44.1 kHz one).
const float (*jcm800Table())[5];
} // namespace PedalDist

// Clipping stage: switchable one-pole filters round a "Modern" (taper) or "Vintage" (three-band
// table) gain and the shared waveshaper. One instance per channel.
class fxZemaDistPreDist : public ParamFx {
public:
    static constexpr int kNumParams = 13;

    fxZemaDistPreDist();
    void process(float** in, float** out, int frames) override;
    using FxCommon::process;
    std::wstring getParameterText(int index) override;
    void onSampleRateChanged() override;
    void reset() override;

    int shaperType() const { return m_shaper.type(); }
    float filterHz(int k) const { return m_fHz[size_t(k)]; }

protected:
    void onParameter(int index, float v) override;
    std::wstring paramText(int index, float v) const override;

private:
    std::array<DSPLib::ParamSpec, kNumParams> m_rows{};
    Taper m_taper;
    GainKnob m_gain;
    PedalWaveshaper m_shaper;
    // High-pass 1, low-pass 1, high-pass 2, low-pass 2.
    std::array<FiltOnePole, 4> m_filter;
    std::array<bool, 4> m_bOn{};
    std::array<float, 4> m_fHz{20.f, 8000.f, 20.f, 8000.f};
    bool m_bVintage = true;
};
