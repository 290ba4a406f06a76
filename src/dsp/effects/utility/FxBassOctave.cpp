#include "dsp/effects/utility/OctaveDivider.h"
#include "dsp/framework/FxRegistry.h"

FxBassOctave::FxBassOctave() : OctaveDivider(true) {
    setParameter(1, 0.5f);
    setParameter(2, 1.f);
    setParameter(0, 0.5f);
    onSampleRateChanged();
}

void FxBassOctave::reapplyKnobs() {
    for (int i : {1, 2, 0})
        setParameter(i, m_fKnobs[i]);
}

void FxBassOctave::setParameter(int index, float value) {
    if (index < 0 || index > 2)
        return;
    const float x = DSPLib::clampParam(value);
    m_fKnobs[index] = x;
    switch (index) {
    case 0: m_direct.setKnob(x); break;
    case 1:
        m_one.setKnob(x);
        m_two.setKnob(x);
        break;
    case 2:
        // Exactly the middle keeps whichever tone was set before (redesigned, for a new rate).
        if (x > 0.5f)
            m_iToneKind = 2;
        else if (x < 0.5f)
            m_iToneKind = 1;
        if (m_iToneKind == 2)
            m_tone.setPK(12.f, 3500.f, 1.f);
        else if (m_iToneKind == 1)
            m_tone.setLS(12.f, 150.f, 1.f);
        break;
    }
}

std::wstring FxBassOctave::getParameterText(int index) {
    if (index == 2) {
        const float x = m_fKnobs[2];
        if (x == 0.f)
            return L"LOW";
        return x < 0.51f ? L"MID" : L"HIGH";
    }
    return OctaveDivider::getParameterText(index);
}

OV_REGISTER_FX(FxBassOctave);
