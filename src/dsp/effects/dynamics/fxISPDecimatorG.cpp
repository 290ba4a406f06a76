/*
 * Sets up a ThreeBandGate with a single knob, which moves one threshold shared by its bands. The
 * opening coefficients depend on the sample rate and not on the knob.
 */
#include <cmath>

#include "dsp/effects/dynamics/ThreeBandGate.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
// A label only: the threshold follows the taper below.
std::wstring thresholdText(float v) { return wstringWithFormat(L"%1.0fdB", 80.0 * double(v) - 70.0); }
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.01f, 0, thresholdText)};
} // namespace

fxISPDecimatorG::fxISPDecimatorG() : ThreeBandGate(kParams, Detector::Symmetric, false, 1000.f, false) {
    onSampleRateChanged();
    applyDefaults();
}

void fxISPDecimatorG::onSampleRateChanged() {
    setCorners();
    m_band[0].open = coefFreq(80.f);
    m_band[1].open = coefFreq(42.f);
    m_band[2].open = coefFreq(12.f);
}

void fxISPDecimatorG::onParameter(int, float k) {
    // Taper 0 gives -100 dB, a threshold of 0.00001; taper 1 gives -60 dB, or 0.001.
    const float t = std::pow(10.f, (40.f * taperP(k) - 100.f) / 20.f);
    for (Band& b : m_band)
        b.threshold = t;
}

OV_REGISTER_FX(fxISPDecimatorG);
