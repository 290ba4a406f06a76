#include "dsp/effects/dynamics/ThreeBandGate.h"
#include "dsp/framework/FxRegistry.h"

fxZemaAmpNoisegate::fxZemaAmpNoisegate() : ThreeBandGate(3, Detector::Leaky, true, 1400.f, false) {
    setParameter(0, 0.06f);
    setParameter(1, 0.16f);
    onSampleRateChanged();
}

void fxZemaAmpNoisegate::onSampleRateChanged() {
    setCorners();
    setParameter(0, m_fKnobs[0]);
    setParameter(1, m_fKnobs[1]);
}

void fxZemaAmpNoisegate::setParameter(int index, float value) {
    if (!storeKnob(index, value))
        return;
    const float k = m_fKnobs[index];
    if (index == 0) {
        const float p = taperP(k);
        const float a = 0.00003f + 0.00247f * p;
        m_band[0].threshold = a;
        m_band[2].threshold = a;
        m_band[1].threshold = 0.000015f + 0.002485f * p;
    } else if (index == 1) {
        m_band[0].open = coefFreq(130.f * k + 15.f, true);
        m_band[1].open = coefFreq(70.f * k + 7.5f, true);
        m_band[2].open = coefFreq(20.f * k + 2.5f, true);
        m_band[0].close = coefTime(0.1f);
        m_band[1].close = coefTime(0.13f);
        m_band[2].close = coefTime(0.15f);
    }
}

OV_REGISTER_FX(fxZemaAmpNoisegate);
