/*
 * Runs OctaveDivider with both divided voices in the mix; knob 0 sets m_two, knob 1 m_direct and
 * knob 2 m_one.
 */
#include "dsp/effects/utility/OctaveDivider.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.6f, 1), DSPLib::knob(L"1", 0.6f, 2), DSPLib::knob(L"2", 0.6f, 0)};
} // namespace

FxOctave::FxOctave() : OctaveDivider(false, kParams) {
    onSampleRateChanged();
    applyDefaults();
}

void FxOctave::onParameter(int index, float x) {
    Taper* t[3] = {&m_two, &m_direct, &m_one};
    t[index]->setKnob(x);
}

OV_REGISTER_FX(FxOctave);
