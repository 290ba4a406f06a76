/*
 * Runs OctaveDivider in its bass form, where one knob sets the taper of both divided voices and
 * another picks the filter design for m_tone. The rate-dependent filters are set up before the
 * defaults go in.
 */
#include "dsp/effects/utility/OctaveDivider.h"
#include "dsp/framework/FxRegistry.h"

namespace {
std::wstring toneText(float x) {
    if (x == 0.f)
        return L"LOW";
    // At 0.5 the text is still MID, while 0.51 already reads HIGH.
    return x < 0.51f ? L"MID" : L"HIGH";
}
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.5f, 2), DSPLib::knob(L"1", 0.5f, 0),
                                     DSPLib::knob(L"2", 1.f, 1, toneText)};
} // namespace

FxBassOctave::FxBassOctave() : OctaveDivider(true, kParams) {
    onSampleRateChanged();
    applyDefaults();
}

void FxBassOctave::onParameter(int index, float x) {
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

OV_REGISTER_FX(FxBassOctave);
