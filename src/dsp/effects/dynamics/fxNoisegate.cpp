#include "dsp/effects/dynamics/ThreeBandGate.h"
#include "dsp/framework/FxRegistry.h"

namespace {
// The third knob is kept for stored presets; it acts on nothing.
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.3f), DSPLib::knob(L"1", 0.16f), DSPLib::knob(L"2", 0.f)};
} // namespace

fxNoisegate::fxNoisegate() : ThreeBandGate(kParams, Detector::Symmetric, true, 1000.f, false) {
    onSampleRateChanged();
    applyDefaults();
}

void fxNoisegate::onSampleRateChanged() { setCorners(); }

OV_REGISTER_FX(fxNoisegate);
