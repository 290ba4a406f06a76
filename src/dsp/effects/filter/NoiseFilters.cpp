/*
 * Maps one knob to the corner of a low-pass filter and runs channel 0 through it.
 */
#include "dsp/effects/filter/NoiseFilters.h"

#include "dsp/framework/FxRegistry.h"

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.6f)};
} // namespace

NoiseFilterBase::NoiseFilterBase(float lowestHz) : ParamFx(kParams), m_fLowest(lowestHz) { applyDefaults(); }

void NoiseFilterBase::onParameter(int, float knob) {
    // The default 0.6 gives 2900 Hz with a lowest corner of 1500 Hz, and 2420 Hz with 700 Hz.
    m_fCorner = (5000.f - m_fLowest) * (1.f - knob) + m_fLowest;
    m_lp.setLPF(m_fCorner);
}

void NoiseFilterBase::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] { m_lp.process(in[0], out[0], samples); });
}

OV_REGISTER_FX(FxNoiseFilterBasic);
OV_REGISTER_FX(FxNoiseFilter);
