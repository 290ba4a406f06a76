/*
 * Gives PlexiAmpBase a layout of five knobs without Presence, and the five-rate form of the
 * tables.
 */
#include "dsp/effects/amps_classic/PlexiAc30Amps.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const wchar_t* const kNames[] = {L"PreampVol", L"Treble", L"Middle", L"Bass", L"Master"};
}

ampPlexiNewCtrl::ampPlexiNewCtrl() : PlexiAmpBase(5, kNames, ClassicAmpRateTables::Form::FiveRate) {
    onSampleRateChanged();
    applyDefaults({{0, 0.6f}, {4, 0.7f}, {3, 0.6f}, {2, 0.4f}, {1, 0.6f}});
    m_outputGain = 1.5f;
}

void ampPlexiNewCtrl::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_gainKnob.setKnob(v); break;
    case 1:
    case 2:
    // Treble is knob 1 and Bass knob 3 here, so the indices run backwards to give the stack bass,
    // middle, treble.
    case 3: m_tonestack.setKnobs(m_value[3], m_value[2], m_value[1]); break;
    case 4: m_master.setKnob(v); break;
    default: break;
    }
}

OV_REGISTER_FX(ampPlexiNewCtrl);
