/*
 * Sets up a ThreeBandGate in which the last knob works as a switch for the high-band mode and the
 * others go to the shared applyFirstGenKnob().
 */
#include "dsp/effects/dynamics/ThreeBandGate.h"
#include "dsp/framework/FxRegistry.h"

namespace {
std::wstring modeText(float v) { return v > 0.5f ? L"MUTE" : L"REDUC"; }
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.5f), DSPLib::knob(L"1", 0.5f),
                                     DSPLib::knob(L"2", 0.4f, 0, modeText)};
} // namespace

fxNoisegateOlvek::fxNoisegateOlvek() : ThreeBandGate(kParams, Detector::Symmetric, true, 1000.f, true) {
    onSampleRateChanged();
    applyDefaults();
}

void fxNoisegateOlvek::onSampleRateChanged() { setCorners(); }

// The test must match modeText(): exactly 0.5 still means off and REDUC.
void fxNoisegateOlvek::onParameter(int index, float k) {
    if (index == 2)
        m_bHighBandMode = k > 0.5f;
    else
        applyFirstGenKnob(index, k);
}

OV_REGISTER_FX(fxNoisegateOlvek);
