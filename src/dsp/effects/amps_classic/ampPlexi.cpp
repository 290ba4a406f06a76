/*
 * Sets up a six-knob amplifier on PlexiAmpBase with the two-rate form of the tables; the class
 * itself adds the knob layout, the defaults and the output gain.
 */
#include "dsp/effects/amps_classic/PlexiAc30Amps.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const wchar_t* const kNames[] = {L"Presence", L"Bass", L"Middle", L"Treble", L"Master", L"PreampVol"};
}

ampPlexi::ampPlexi() : PlexiAmpBase(6, kNames, ClassicAmpRateTables::Form::TwoRate) {
    onSampleRateChanged();
    applyDefaults({{5, 0.6f}, {4, 0.7f}, {0, 0.64f}, {1, 0.6f}, {2, 0.4f}, {3, 0.6f}});
    m_outputGain = 1.5f;
}

void ampPlexi::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_presence.setKnob(v); break;
    case 1:
    case 2:
    // Whichever tone knob moved, all three are sent from m_value.
    case 3: m_tonestack.setKnobs(m_value[1], m_value[2], m_value[3]); break;
    case 4: m_master.setKnob(v); break;
    case 5: m_gainKnob.setKnob(v); break;
    default: break;
    }
}

OV_REGISTER_FX(ampPlexi);
