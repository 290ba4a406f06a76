/*
 * Builds two channel amps on GurusJcmAmpBase that share one voice apart from the input high-pass
 * corner. Each constructor sets its tube curves, then calls applyChannelDefaults(), which designs
 * the filters and applies the knobs.
 */
#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/GurusJcmAmps.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const wchar_t* const kNames[] = {L"PreampVol", L"Master", L"Bass", L"Middle", L"Treble", L"Freq", L"Presence"};

GurusJcmAmpBase::Voice voice(float inputHPHz) {
    using namespace ClassicAmpTables;
    // Value-initialised, so tables not assigned below stay null; the base picks in its two-rate
    // form, for which t44 and t32 are filled.
    GurusJcmAmpBase::Voice v{};
    v.supply[0] = 0.005f;
    v.supply[1] = 0.075f;
    v.supply[2] = 0.14962357f;
    v.supply[3] = 6.5f;
    v.inputEQ = false;
    v.inputHPHz = inputHPHz;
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

GurusChannelAmp::GurusChannelAmp(const Voice& v) : GurusJcmAmpBase(7, kNames, 7, v) {}

// Called from the final constructors, not from GurusChannelAmp's own: only there does the virtual
// designFilters() reach the model's override.
void GurusChannelAmp::applyChannelDefaults() {
    onSampleRateChanged();
    applyDefaults({{0, 0.7f}, {1, 0.4f}, {2, 0.5f}, {3, 0.5f}, {4, 0.5f}, {5, 0.f}, {6, 1.f}});
    m_outputGain = 0.8f;
}

void GurusChannelAmp::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_gainKnob.setKnob(v); break;
    case 1: m_master.setKnob(v); break;
    case 2:
    case 3:
    // Bass starts at index 2 in this layout.
    case 4: setTonestackFrom(2); break;
    case 5: setMidPeak(isOn(5)); break;
    // Presence is a switch here, with two fixed settings.
    case 6: m_presence.setKnob(isOn(6) ? 0.9f : 0.5f); break;
    default: break;
    }
}

ampGurusCrunch::ampGurusCrunch() : GurusChannelAmp(voice(154.f)) {
    setTubeCurve(m_tube1, 5.0118723f, 0.123f);
    setTubeCurve(m_tube2, 6.3095737f, 0.12f);
    applyChannelDefaults();
}

// Runs on each rate change, through the base class.
void ampGurusCrunch::designFilters() {
    m_voicing[0].setHS(2.5f, 3500.f, 2.f);
    m_voicing[1].setPK(7.f, 58.f, 6.f);
    m_voicing[2].setPK(4.5f, 100.f, 1.f);
}

ampGurusSexy::ampGurusSexy() : GurusChannelAmp(voice(54.f)) {
    setTubeCurve(m_tube1, 3.9810717f, 0.123f);
    setTubeCurve(m_tube2, 3.9810717f, 0.12f);
    applyChannelDefaults();
}

void ampGurusSexy::designFilters() {
    m_voicing[0].setHS(2.5f, 3500.f, 3.f);
    m_voicing[1].setPK(7.f, 58.f, 6.f);
    m_voicing[2].setPK(4.5f, 100.f, 1.f);
}

OV_REGISTER_FX(ampGurusCrunch);
OV_REGISTER_FX(ampGurusSexy);
