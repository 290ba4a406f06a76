#include "dsp/effects/dynamics/ThreeBandGate.h"
#include "dsp/framework/FxRegistry.h"

fxNoisegate::fxNoisegate() : ThreeBandGate(3, Detector::Symmetric, true, 1000.f, false) {
    setParameter(0, 0.3f);
    setParameter(1, 0.16f);
    onSampleRateChanged();
}

void fxNoisegate::onSampleRateChanged() {
    setCorners();
    setParameter(0, m_fKnobs[0]);
    setParameter(1, m_fKnobs[1]);
}

void fxNoisegate::setParameter(int index, float value) {
    if (!storeKnob(index, value))
        return;
    applyFirstGenKnob(index);
}

OV_REGISTER_FX(fxNoisegate);
