/*
 * Configures the hum canceller base with a single working knob, whose value goes into the depth
 * unscaled.
 */
#include "dsp/effects/filter/HumCanceller.h"
#include "dsp/framework/FxRegistry.h"

namespace {
// Knob 1 is stored only.
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 1.f), DSPLib::knob(L"1", 0.f)};
} // namespace

fxHumReduction::fxHumReduction() : HumCanceller(true, kParams) { applyDefaults(); }

void fxHumReduction::onParameter(int index, float k) {
    if (index == 0)
        m_fDepth = k;
}

OV_REGISTER_FX(fxHumReduction);
