#include "dsp/effects/utility/OctaveDivider.h"
#include "dsp/framework/FxRegistry.h"

FxOctave::FxOctave() : OctaveDivider(false) {
    setParameter(2, 0.6f);
    setParameter(0, 0.6f);
    setParameter(1, 0.6f);
    onSampleRateChanged();
}

void FxOctave::reapplyKnobs() {
    for (int i : {2, 0, 1})
        setParameter(i, m_fKnobs[i]);
}

void FxOctave::setParameter(int index, float value) {
    if (index < 0 || index > 2)
        return;
    const float x = DSPLib::clampParam(value);
    m_fKnobs[index] = x;
    Taper* t[3] = {&m_two, &m_direct, &m_one};
    t[index]->setKnob(x);
}

OV_REGISTER_FX(FxOctave);
