/*
 * Models an amplifier with six named knobs and an unnamed gain switch that sets the drive of both
 * tube curves. front() holds the input high-pass and preamp, back() everything from presence to
 * output gain. The pair forms repeat that order for two amps, sharing loops where a two-lane form
 * is used, so both forms must be changed together.
 */
#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/TwinCurveAmps.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "dsp/framework/FxRegistry.h"

namespace {
// Knob 6 (the gain switch) has no name of its own.
const wchar_t* const kNames[] = {L"Presence", L"Bass", L"Middle", L"Treble", L"Master", L"PreampVol"};
}

ampLaneyGH50::ampLaneyGH50() : TwinCurveAmpBase(7, kNames, 6) {
    // Knob 6 has not been given its default yet, so this is just a first setting; the default of 1
    // below selects the hotter one.
    setCurves();
    m_master.setType(3);
    m_preamp.setType(3);
    onSampleRateChanged();
    applyDefaults({{5, 0.6f}, {4, 0.7f}, {0, 0.64f}, {1, 0.6f}, {2, 0.4f}, {3, 0.7f}, {6, 1.f}});
    m_outputGain = 1.f;
}

void ampLaneyGH50::setCurves() {
    // The switch from 0.5 up is the hotter setting.
    const bool hot = isOn(6);
    // Hot doubles both ratios, about 6 dB each: 2.51 to 5.01 for the first curve and 5.01 to 10
    // for the second.
    setTubeCurve(m_tube1, hot ? 5.0118723f : 2.5118864f, 0.123f);
    setTubeCurve(m_tube2, hot ? 10.f : 5.0118723f, 0.12f);
}

void ampLaneyGH50::onSampleRateChanged() {
    using namespace ClassicAmpTables;
    setOversampling(2);
    m_tonestack.setType(1);
    setLowKnee();
    m_cab.setType(3);
    m_cab.setFirLength(512);
    const ClassicAmpRateTables presence{presnLaneyGH50_44, presnLaneyGH50_32};
    m_presence.setKnobData(presence.pick(ClassicAmpRateTables::Form::TwoRate, LibCommon::sampleRate));
    m_voicing[0].setHS(2.5f, 2000.f, 2.7f);
    m_voicing[1].setPK(-2.95f, 470.f, 0.67f);
    m_voicing[2].setPK(4.f, 100.f, 1.f);
    m_inputHP.setHPF(154.f);
    m_dcOver.DCBlockSetFc(30.f);
    // If m_factor is 2, this blocker is set to 15 where m_dcOver gets 30.
    m_dcBase.DCBlockSetFc(float(30 / m_factor));
    applyAgain({5, 4, 0, 1, 2, 3, 6});
}

void ampLaneyGH50::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_presence.setKnob(v); break;
    case 1:
    case 2:
    // Moving one tone knob resends all three from m_value, so the new value has to be stored
    // before the call.
    case 3: m_tonestack.setKnobs(m_value[1], m_value[2], m_value[3]); break;
    case 4: m_master.setKnob(v); break;
    case 5: m_preamp.setKnob(v); break;
    case 6: setCurves(); break;
    default: break;
    }
}

void ampLaneyGH50::front(const float* in, float* out, int n) {
    m_inputHP.HPF_Process(in, out, n);
    m_preamp.process(out, out, unsigned(n));
}

void ampLaneyGH50::back(float* out, int n) {
    m_presence.process(out, out, unsigned(n));
    m_tonestack.process(out, out, unsigned(n));
    masterAndSupply(out, n);
    cascade({&m_voicing[0], &m_voicing[1], &m_voicing[2]}, out, out, n);
    m_cab.vDSP_firProcess(out, out, unsigned(n));
    applyOutputGain(out, n);
}

// front() and back() of both amps: the input high-pass, presence with tone stack, and the voicing
// side by side (each lane the block calls' arithmetic).
void ampLaneyGH50::frontPair(TwinCurveAmpBase& twin, const float* inA, float* outA, const float* inB, float* outB,
                             int n) {
    auto& b = static_cast<ampLaneyGH50&>(twin);
    ClassicLanes::HpPair hp(m_inputHP, b.m_inputHP);
    ClassicLanes::pairLoop(inA, outA, inB, outB, n, hp);
    // Hands the filter state back to both amps for their next block, so it has to follow the loop
    // that changes it.
    hp.keep();
    // The preamp runs once per amp, each on its own state and buffer.
    m_preamp.process(outA, outA, unsigned(n));
    b.m_preamp.process(outB, outB, unsigned(n));
}

void ampLaneyGH50::backPair(TwinCurveAmpBase& twin, float* outA, float* outB, int n) {
    auto& b = static_cast<ampLaneyGH50&>(twin);
    ClassicLanes::presenceTonePair(m_presence, b.m_presence, m_tonestack, b.m_tonestack, outA, outB, n);
    masterAndSupplyPair(*this, b, outA, outB, n);
    // Takes over where back() starts its voicing cascade, and covers the cabinet and output gain
    // as well.
    tailFromVoicingPair(*this, b, outA, outB, n);
}

OV_REGISTER_FX(ampLaneyGH50);
