#include "dsp/effects/dynamics/ThreeBandGate.h"
#include "dsp/framework/FxRegistry.h"

fxNoisegateOlvek::fxNoisegateOlvek() : ThreeBandGate(3, Detector::Symmetric, true, 1000.f, true) {
    setParameter(0, 0.5f);
    setParameter(1, 0.5f);
    setParameter(2, 0.4f);
    onSampleRateChanged();
}

void fxNoisegateOlvek::onSampleRateChanged() {
    setCorners();
    setParameter(0, m_fKnobs[0]);
    setParameter(1, m_fKnobs[1]);
}

void fxNoisegateOlvek::setParameter(int index, float value) {
    if (!storeKnob(index, value))
        return;
    if (index == 2)
        m_bHighBandMode = m_fKnobs[2] > 0.5f;
    else
        applyFirstGenKnob(index);
}

std::wstring fxNoisegateOlvek::getParameterText(int index) {
    if (index == 2)
        return m_fKnobs[2] > 0.5f ? L"MUTE" : L"REDUC";
    return ThreeBandGate::getParameterText(index);
}

OV_REGISTER_FX(fxNoisegateOlvek);
