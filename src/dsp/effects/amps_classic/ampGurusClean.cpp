/*
 * Sets up an eight-knob amplifier on GurusJcmAmpBase. voice() hands the base the supply figures,
 * filter choices and knob tables, while the curves, voicing filters and knob meanings are given by
 * the class. Lead, Freq and Presence act as switches.
 */
#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/GurusJcmAmps.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const wchar_t* const kNames[] = {L"PreampVol", L"Master", L"Bass", L"Middle", L"Treble", L"Lead", L"Freq", L"Presence"};

GurusJcmAmpBase::Voice voice() {
    using namespace ClassicAmpTables;
    GurusJcmAmpBase::Voice v{};
    v.supply[0] = 0.005f;
    v.supply[1] = 0.075f;
    v.supply[2] = 0.14962357f; // -16.5 dB
    v.supply[3] = 6.5f;
    v.inputEQ = false;
    v.inputHPHz = 184.f;
    v.interLowPass = false;
    v.midPeak = true;
    v.cabType = 20;
    v.cabTaps = 512;
    v.gain.t44 = gainJCM800_44;
    v.gain.t32 = gainJCM800_32;
    v.presence.t44 = presnJCM800_44;
    v.presence.t32 = presnJCM800_32;
    return v;
}
} // namespace

ampGurusClean::ampGurusClean() : GurusJcmAmpBase(8, kNames, 8, voice()) {
    setTubeCurve(m_tube1, 17.782795f, 0.123f);
    setTubeCurve(m_tube2, 10.f, 0.12f);
    onSampleRateChanged();
    applyDefaults({{0, 0.7f}, {1, 0.6f}, {2, 0.6f}, {3, 0.4f}, {4, 0.7f}, {6, 0.f}, {7, 0.64f}, {5, 1.f}});
    m_outputGain = 0.8f;
}

void ampGurusClean::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_gainKnob.setKnob(v); break;
    case 1: m_master.setKnob(v); break;
    case 2:
    case 3:
    // 2 is the index of Bass, with Middle and Treble next at 3 and 4, so these three must stay
    // adjacent.
    case 4: setTonestackFrom(2); break;
    case 5: {
        const bool lead = isOn(5);
        // As amplitude ratios, lead gives the curves 25 dB and 20 dB against 16 dB for both when
        // off, so it adds 9 dB and 4 dB.
        setTubeCurve(m_tube1, lead ? 17.782795f : 6.3095737f, 0.123f);
        setTubeCurve(m_tube2, lead ? 10.f : 6.3095737f, 0.12f);
        break;
    }
    case 6: setMidPeak(isOn(6)); break;
    // The stage gets 0.9 or 0.5, whatever the exact knob value.
    case 7: m_presence.setKnob(isOn(7) ? 0.9f : 0.5f); break;
    default: break;
    }
}

void ampGurusClean::designFilters() {
    m_voicing[0].setHS(2.5f, 3500.f, 2.f);
    m_voicing[1].setPK(7.f, 58.f, 6.f);
    m_voicing[2].setPK(8.5f, 100.f, 1.f);
}

OV_REGISTER_FX(ampGurusClean);
