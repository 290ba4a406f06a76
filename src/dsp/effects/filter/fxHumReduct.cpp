/*
 * Configures the hum canceller base with a 50/60 Hz mains switch and a depth knob scaled so that a
 * knob at 1 gives 0.6.
 */
#include "dsp/effects/filter/HumCanceller.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
const wchar_t* const kMainsText[] = {L"50Hz", L"60Hz"};
const DSPLib::ParamSpec kParams[] = {DSPLib::choice(L"0", 1.f, DSPLib::kOffOn, kMainsText), DSPLib::knob(L"1", 1.f)};
} // namespace

fxHumReduct::fxHumReduct() : HumCanceller(false, kParams) { applyDefaults(); }

void fxHumReduct::onParameter(int index, float k) {
    if (index == 0) {
        // Exactly 0.5 selects 60 Hz; only values below it give 50.
        m_fHumFreq = k < 0.5f ? 50.f : 60.f;
        resetHumFreq();
    } else {
        m_fDepth = float(0.6 * double(k));
    }
}

OV_REGISTER_FX(fxHumReduct);
