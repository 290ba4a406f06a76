#include "dsp/effects/filter/HumCanceller.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

fxHumReduct::fxHumReduct() : HumCanceller(false) {
    m_fKnobs[0] = 1.f;
    m_fKnobs[1] = 1.f;
    m_fDepth = 0.6f;
    setParameter(0, 1.f);
}

void fxHumReduct::setParameter(int index, float value) {
    if (index < 0 || index > 1)
        return;
    const float k = DSPLib::clampParam(value);
    m_fKnobs[index] = k;
    if (index == 0) {
        m_fHumFreq = k < 0.5f ? 50.f : 60.f;
        resetHumFreq();
    } else {
        m_fDepth = float(0.6 * double(k));
    }
}

std::wstring fxHumReduct::getParameterText(int index) { return getParameterText(index, getParameter(index)); }

std::wstring fxHumReduct::getParameterText(int index, float value) {
    const float k = DSPLib::clampParam(value);
    if (index == 0)
        return k < 0.5f ? L"50Hz" : L"60Hz";
    return wstringWithFormat(L"%1.1f", double(k) * 10.0);
}

ParameterTypeAndValueList fxHumReduct::getParameterTypeAndValueList(int index) {
    if (index == 0)
        return {1, {0.f, 1.f}};
    return {0, {0.f, 1.f}};
}

OV_REGISTER_FX(fxHumReduct);
