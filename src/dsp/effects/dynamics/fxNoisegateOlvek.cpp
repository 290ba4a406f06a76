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
    const float k = m_fKnobs[index];
    if (index == 0) {
        const float t = float(0.0001 + 0.0024 * double(taperP(k)));
        for (Band& b : m_band)
            b.threshold = t;
    } else if (index == 1) {
        m_band[0].open = coefFreq(130.f * k + 15.f);
        m_band[1].open = coefFreq(70.f * k + 7.f);
        m_band[2].open = coefFreq(20.f * k + 2.f);
    } else {
        m_bHighBandMode = k > 0.5f;
    }
}

std::wstring fxNoisegateOlvek::getParameterText(int index) {
    if (index == 2)
        return m_fKnobs[2] > 0.5f ? L"MUTE" : L"REDUC";
    return ThreeBandGate::getParameterText(index);
}

OV_REGISTER_FX(fxNoisegateOlvek);
