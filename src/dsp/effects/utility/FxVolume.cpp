#include "dsp/effects/utility/FxVolume.h"

#include "dsp/blocks/gain/KnobLaws.h"
#include "dsp/framework/FxRegistry.h"

namespace {
// The pedal starts fully open (its gain already there, so a new pedal does not fade in).
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 1.f)};
} // namespace

FxVolume::FxVolume() : ParamFx(kParams) { applyDefaults(); }

void FxVolume::onParameter(int, float k) { m_fTarget = KnobLaw::taperQuartic(k); }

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
