#include "dsp/effects/filter/NoiseFilters.h"

#include "dsp/framework/FxRegistry.h"

NoiseFilterBase::NoiseFilterBase(float lowestHz) : m_fLowest(lowestHz) { setParameter(0, 0.6f); }

void NoiseFilterBase::setParameter(int index, float value) {
    if (index != 0)
        return;
    m_fKnob = DSPLib::clampParam(value);
    m_fCorner = (5000.f - m_fLowest) * (1.f - m_fKnob) + m_fLowest;
    m_lp.setLPF(m_fCorner);
}

void NoiseFilterBase::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] { m_lp.process(in[0], out[0], samples); });
}

OV_REGISTER_FX(FxNoiseFilterBasic);
OV_REGISTER_FX(FxNoiseFilter);
