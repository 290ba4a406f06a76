#include "dsp/effects/filter/HumCanceller.h"
#include "dsp/framework/FxRegistry.h"

fxHumReduction::fxHumReduction() : HumCanceller(true) {
    m_fKnobs[0] = 1.f;
    m_fKnobs[1] = 0.f;
    m_fDepth = 1.f;
}

void fxHumReduction::setParameter(int index, float value) {
    if (index < 0 || index > 1)
        return;
    const float k = DSPLib::clampParam(value);
    m_fKnobs[index] = k;
    if (index == 0)
        m_fDepth = k;
}

OV_REGISTER_FX(fxHumReduction);
