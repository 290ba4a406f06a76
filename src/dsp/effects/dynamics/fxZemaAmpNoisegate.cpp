/*
 * Sets up a ThreeBandGate whose first knob sets the thresholds and whose second sets the opening
 * coefficients.
 */
#include "dsp/effects/dynamics/ThreeBandGate.h"
#include "dsp/framework/FxRegistry.h"

namespace {
// The third knob is kept for stored presets; it acts on nothing.
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.06f), DSPLib::knob(L"1", 0.16f), DSPLib::knob(L"2", 0.f)};
} // namespace

fxZemaAmpNoisegate::fxZemaAmpNoisegate() : ThreeBandGate(kParams, Detector::Leaky, true, 1400.f, false) {
    onSampleRateChanged();
    applyDefaults();
}

void fxZemaAmpNoisegate::onSampleRateChanged() { setCorners(); }

void fxZemaAmpNoisegate::onParameter(int index, float k) {
    if (index == 0) {
        const float p = taperP(k);
        // The middle band starts at half the outer bands' threshold, 0.000015 against 0.00003, and
        // all meet at 0.0025 at full taper.
        const float a = 0.00003f + 0.00247f * p;
        m_band[0].threshold = a;
        m_band[2].threshold = a;
        m_band[1].threshold = 0.000015f + 0.002485f * p;
    } else if (index == 1) {
        m_band[0].open = coefFreq(130.f * k + 15.f, true);
        m_band[1].open = coefFreq(70.f * k + 7.5f, true);
        m_band[2].open = coefFreq(20.f * k + 2.5f, true);
        // These times ignore the knob value, but the coefficients are set only when knob 1 is
        // applied.
        m_band[0].close = coefTime(0.1f);
        m_band[1].close = coefTime(0.13f);
        m_band[2].close = coefTime(0.15f);
    }
}

OV_REGISTER_FX(fxZemaAmpNoisegate);
