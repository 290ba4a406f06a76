#include "dsp/effects/utility/FxVolume.h"

#include "dsp/framework/FxRegistry.h"

void FxVolume::setParameter(int index, float value) {
    if (index != 0)
        return;
    const float k = DSPLib::clampParam(value);
    m_fKnob = k;
    m_fTarget = 0.1445363f * k * k * k * k + 0.16335705f * k * k * k + 0.31467932f * k * k + 0.37623838f * k;
}

void FxVolume::process(const ProcessParam& p) {
    if (p.iSamples <= 0 || !p.ppIn || !p.ppOut || p.iChannels < 1)
        return;
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        const float* x = p.ppIn[0];
        float* y = p.ppOut[0];
        const double t = m_fTarget;
        float g = m_fGain;
        for (int i = 0; i < p.iSamples; ++i) {
            g = float(double(g) + 0.001 * (t - double(g)));
            y[i] = g * x[i];
        }
        m_fGain = g;
    });
}

OV_REGISTER_FX(FxVolume);
