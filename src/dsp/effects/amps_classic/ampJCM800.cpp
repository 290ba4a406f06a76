/*
 * Sets up a seven-knob amplifier on GurusJcmAmpBase: voice() configures the base's chain, and the
 * class adds the curves, voicing filters and knob meanings.
 */
#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/GurusJcmAmps.h"
#include "dsp/framework/FxRegistry.h"

namespace {
// Knob 6 (the second curve's boost switch) has no name of its own.
const wchar_t* const kNames[] = {L"Presence", L"Bass", L"Middle", L"Treble", L"Master", L"PreampVol"};

// A free function, since its result is an argument to the base constructor, which runs before the
// amp's own members are constructed. The unnamed namespace lets several amps each have a voice().
GurusJcmAmpBase::Voice voice() {
    using namespace ClassicAmpTables;
    GurusJcmAmpBase::Voice v{};
    v.supply[0] = 0.005f;
    v.supply[1] = 0.075f;
    v.supply[2] = 0.14962357f;
    v.supply[3] = 6.5f;
    v.inputEQ = false;
    v.inputHPHz = 184.f;
    v.interLowPass = false;
    v.midPeak = false;
    v.cabType = 20;
    v.cabTaps = 512;
    v.gain.t44 = gainJCM800_44;
    v.gain.t32 = gainJCM800_32;
    v.presence.t44 = presnJCM800_44;
    v.presence.t32 = presnJCM800_32;
    return v;
}
} // namespace

// Seven knobs but six names: the last count covers kNames, which has no entry at index 6.
ampJCM800::ampJCM800() : GurusJcmAmpBase(7, kNames, 6, voice()) {
    setTubeCurve(m_tube1, 12.589254f, 0.123f);
    setTubeCurve(m_tube2, 5.0118723f, 0.12f);
    onSampleRateChanged();
    applyDefaults({{5, 0.7f}, {4, 0.7f}, {0, 0.64f}, {1, 0.6f}, {2, 0.4f}, {3, 0.7f}, {6, 0.f}});
    m_outputGain = 1.f;
}

void ampJCM800::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_presence.setKnob(v); break;
    case 1:
    case 2:
    case 3: setTonestackFrom(1); break;
    case 4: m_master.setKnob(v); break;
    case 5: m_gainKnob.setKnob(v); break;
    case 6:
        setTubeCurve(m_tube1, 12.589254f, 0.123f);
        // On raises the second curve from 14 dB to 22 dB (a ratio of 5.01 to 12.59); the first
        // curve is the same either way.
        setTubeCurve(m_tube2, isOn(6) ? 12.589254f : 5.0118723f, 0.12f);
        break;
    default: break;
    }
}

void ampJCM800::designFilters() {
    m_voicing[0].setHS(-1.44f, 2000.f, 2.f);
    m_voicing[1].setPK(7.f, 58.f, 6.f);
    m_voicing[2].setPK(8.5f, 100.f, 1.f);
}

OV_REGISTER_FX(ampJCM800);
