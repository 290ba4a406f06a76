/*
 * Sets up a ThreeBandGate whose knobs give the bands a common threshold, separate opening
 * coefficients, a common closing coefficient and a floor. The band fields carry these settings to
 * the base class.
 */
#include "dsp/effects/dynamics/ThreeBandGate.h"
#include "dsp/framework/FxRegistry.h"

namespace {
// The floor switch mutes above half way, as its knob always did.
int floorItem(float v) { return v > 0.5f ? 1 : 0; }
const wchar_t* const kFloorText[] = {L"REDUC", L"MUTE"};
// First application: floor, threshold, opening, closing.
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.01f, 1),
    DSPLib::knob(L"1", 0.7f, 2),
    DSPLib::knob(L"2", 0.7f, 3),
    DSPLib::choice(L"3", 1.f, DSPLib::kOffOn, kFloorText, 0, nullptr, floorItem),
};
} // namespace

fxNoisegateBasic::fxNoisegateBasic() : ThreeBandGate(kParams, Detector::Floor, false, 1000.f, false) {
    onSampleRateChanged();
    applyDefaults();
}

void fxNoisegateBasic::onSampleRateChanged() { setCorners(); }

void fxNoisegateBasic::onParameter(int index, float k) {
    switch (index) {
    case 0: {
        // The threshold runs linearly with the taper from 0.0001 to 0.0025, about -80 to -52 dB.
        const float t = float(0.0001 + 0.0024 * double(taperP(k)));
        for (Band& b : m_band)
            b.threshold = t;
        break;
    }
    case 1:
        // One knob drives three scaled laws; at 0.7 they give 106, 56 and 16 Hz.
        m_band[0].open = coefFreq(130.f * k + 15.f);
        m_band[1].open = coefFreq(70.f * k + 7.f);
        m_band[2].open = coefFreq(20.f * k + 2.f);
        break;
    case 2:
        for (Band& b : m_band)
            b.close = coefFreq(130.f * k + 15.f);
        break;
    case 3:
        // The floor is either zero or 0.1, which is 20 dB down.
        for (Band& b : m_band)
            b.floor = k > 0.5f ? 0.f : 0.1f;
        break;
    }
}

OV_REGISTER_FX(fxNoisegateBasic);
