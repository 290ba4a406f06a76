#include "dsp/effects/amps_designer/zemaTonestackReorderParameter.h"

#include <cmath>
#include <vector>

#include "dsp/framework/FxRegistry.h"

namespace {
// Per layout: the knob count, then the tone-stack knob behind each of knobs 1..6.
constexpr int kMappingTables[zemaTonestackReorderParameter::kRows][7] = {
    {3, 1, 2, 3, 0, 0, 0}, {3, 4, 6, 10, 0, 0, 0}, {4, 4, 7, 6, 10, 0, 0}, {4, 4, 6, 8, 10, 0, 0}, {6, 4, 5, 6, 7, 10, 11},
};
constexpr int kTypeToLayout[zemaTonestackReorderParameter::kTypes] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 2, 0, 1, 1, 4, 0, 0, 0, 0, 0, 2, 0,
};
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"Type", 0.f),   DSPLib::knob(L"Knob 1", 0.5f), DSPLib::knob(L"Knob 2", 0.5f),
    DSPLib::knob(L"Knob 3", 0.5f), DSPLib::knob(L"Knob 4", 0.5f), DSPLib::knob(L"Knob 5", 0.5f),
    DSPLib::knob(L"Knob 6", 0.5f),
};
} // namespace

zemaTonestackReorderParameter::zemaTonestackReorderParameter() : ParamFx(kParams), m_row(kMappingTables[0]) {
    // The owned stage runs switched on from the start; its power fade is spent here, on
    // silence, so that only this stage's own fades are ever heard.
    m_stack.powerOn(true);
    std::vector<float> z(1024, 0.f);
    float* p = z.data();
    m_stack.process(&p, &p, 1024);
    m_stack.reset();
}

int zemaTonestackReorderParameter::translatedIndexOfOriginalIndex(int index) const {
    return index >= 1 && index <= m_row[0] ? m_row[index] : 0;
}

void zemaTonestackReorderParameter::setParameter(int index, float value) {
    if (!std::isfinite(value)) return;
    value = value < 0.f ? 0.f : (value > 1.f ? 1.f : value);
    DSPLib::RateScope scope(dspRate());
    if (index == 0) {
        const int t = int(double(1000.f * value) + 0.5);
        if (t >= 0 && t < kTypes) m_row = kMappingTables[kTypeToLayout[t]];
        m_stack.setParameter(0, value);
    } else if (index >= 1 && index <= m_row[0]) {
        m_stack.setParameter(m_row[index], value);
    }
}

float zemaTonestackReorderParameter::getParameter(int index) {
    if (index < 0 || index > m_row[0]) return 0.f;
    return m_stack.getParameter(translatedIndexOfOriginalIndex(index));
}

std::wstring zemaTonestackReorderParameter::paramText(int index, float value) const {
    auto& stack = const_cast<zemaTonestack&>(m_stack);
    if (index < 0 || index > m_row[0]) return L"";
    const int k = translatedIndexOfOriginalIndex(index);
    // The stack names its knobs' current values; another value gets the plain knob form.
    if (value == stack.getParameter(k)) return stack.getParameterText(k);
    return static_cast<FxCommon&>(stack).getParameterText(k, value);
}

void zemaTonestackReorderParameter::fxOnSampleRateChanged() {
    FxCommon::fxOnSampleRateChanged();
    m_stack.fxOnSampleRateChanged();
}

void zemaTonestackReorderParameter::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] { m_stack.process(in, out, frames); });
}

OV_REGISTER_FX(zemaTonestackReorderParameter);
