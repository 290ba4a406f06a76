#include <cmath>

#include "dsp/effects/dynamics/ThreeBandGate.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

fxISPDecimatorG::fxISPDecimatorG() : ThreeBandGate(1, Detector::Symmetric, false, 1000.f, false) {
    setParameter(0, 0.01f);
    onSampleRateChanged();
}

void fxISPDecimatorG::onSampleRateChanged() {
    setCorners();
    m_band[0].open = coefFreq(80.f);
    m_band[1].open = coefFreq(42.f);
    m_band[2].open = coefFreq(12.f);
    setParameter(0, m_fKnobs[0]);
}

void fxISPDecimatorG::setParameter(int index, float value) {
    if (!storeKnob(index, value))
        return;
    const float t = std::pow(10.f, (40.f * taperP(m_fKnobs[0]) - 100.f) / 20.f);
    for (Band& b : m_band)
        b.threshold = t;
}

// A label only: the threshold follows the map above.
std::wstring fxISPDecimatorG::getParameterText(int index) {
    if (index == 0)
        return wstringWithFormat(L"%1.0fdB", 80.0 * double(m_fKnobs[0]) - 70.0);
    return ThreeBandGate::getParameterText(index);
}

OV_REGISTER_FX(fxISPDecimatorG);
