/*
 * Sets up a six-knob amplifier on GurusJcmAmpBase. Its voice() turns on the input equaliser and
 * interLowPass, so designFilters() supplies three input filters besides the three voicing filters.
 */
#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/GurusJcmAmps.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const wchar_t* const kNames[] = {L"Presence", L"Bass", L"Middle", L"Treble", L"Master", L"PreampVol"};

GurusJcmAmpBase::Voice voice() {
    using namespace ClassicAmpTables;
    GurusJcmAmpBase::Voice v{};
    v.supply[0] = 0.01f;
    v.supply[1] = 0.085f;
    v.supply[2] = 0.12302688f; // -18.2 dB
    v.supply[3] = 3.5f;
    v.inputEQ = true;
    // With the input equaliser on, no high-pass frequency is given.
    v.inputHPHz = 0.f;
    v.interLowPass = true;
    v.midPeak = false;
    v.cabType = 24;
    v.cabTaps = 513;
    v.gain.t44 = gainJCM900_44;
    v.gain.t32 = gainJCM900_32;
    // The JCM900 presence stage has the JCM800 values.
    v.presence.t44 = presnJCM800_44;
    v.presence.t32 = presnJCM800_32;
    return v;
}
} // namespace

ampJCM900::ampJCM900() : GurusJcmAmpBase(6, kNames, 6, voice()) {
    setTubeCurve(m_tube1, 12.589254f, 0.12f);
    setTubeCurve(m_tube2, 10.f, 0.123f);
    onSampleRateChanged();
    applyDefaults({{5, 0.65f}, {4, 0.7f}, {0, 0.64f}, {1, 0.6f}, {2, 0.4f}, {3, 0.7f}});
    m_outputGain = 0.8f;
}

void ampJCM900::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_presence.setKnob(v); break;
    case 1:
    case 2:
    // 1 is the index of Bass; Middle and Treble follow at 2 and 3.
    case 3: setTonestackFrom(1); break;
    case 4: m_master.setKnob(v); break;
    case 5: m_gainKnob.setKnob(v); break;
    default: break;
    }
}

void ampJCM900::designFilters() {
    // These three belong to inputEQ = true in voice(). All have negative gain, so they take level
    // away: a shelf at each end and a very broad dip (Q of 0.13) around 1000.
    m_inputEQ[0].setLS(-6.64f, 739.f, 4.f);
    m_inputEQ[1].setPK(-5.f, 1000.f, 0.13f);
    m_inputEQ[2].setHS(-5.9f, 4100.f, 4.f);
    m_voicing[0].setLP(0.f, 7800.f, 0.95f);
    m_voicing[1].setHS(4.2f, 3000.f, 2.f);
    m_voicing[2].setPK(3.5f, 100.f, 1.f);
}

OV_REGISTER_FX(ampJCM900);
