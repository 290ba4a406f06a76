#include "dsp/effects/dynamics/ThreeBandGate.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

fxNoisegateBasic::fxNoisegateBasic() : ThreeBandGate(4, Detector::Floor, false, 1000.f, false) {
    const int order[4] = {3, 0, 1, 2};
    const float defaults[4] = {1.f, 0.01f, 0.7f, 0.7f};
    for (int i = 0; i < 4; ++i)
        setParameter(order[i], defaults[i]);
    onSampleRateChanged();
}

void fxNoisegateBasic::onSampleRateChanged() {
    setCorners();
    for (int i : {3, 0, 1, 2})
        setParameter(i, m_fKnobs[i]);
}

void fxNoisegateBasic::setParameter(int index, float value) {
    if (!storeKnob(index, value))
        return;
    const float k = m_fKnobs[index];
    switch (index) {
    case 0: {
        const float t = float(0.0001 + 0.0024 * double(taperP(k)));
        for (Band& b : m_band)
            b.threshold = t;
        break;
    }
    case 1:
        m_band[0].open = coefFreq(130.f * k + 15.f);
        m_band[1].open = coefFreq(70.f * k + 7.f);
        m_band[2].open = coefFreq(20.f * k + 2.f);
        break;
    case 2:
        for (Band& b : m_band)
            b.close = coefFreq(130.f * k + 15.f);
        break;
    case 3:
        for (Band& b : m_band)
            b.floor = k > 0.5f ? 0.f : 0.1f;
        break;
    }
}

std::wstring fxNoisegateBasic::getParameterText(int index) {
    return getParameterText(index, getParameter(index));
}

std::wstring fxNoisegateBasic::getParameterText(int index, float value) {
    const float k = DSPLib::clampParam(value);
    if (index == 3)
        return k > 0.5f ? L"MUTE" : L"REDUC";
    return wstringWithFormat(L"%1.1f", double(k) * 10.0);
}

ParameterTypeAndValueList fxNoisegateBasic::getParameterTypeAndValueList(int index) {
    if (index == 3)
        return {1, {0.f, 1.f}};
    return {0, {0.f, 1.f}};
}

OV_REGISTER_FX(fxNoisegateBasic);
