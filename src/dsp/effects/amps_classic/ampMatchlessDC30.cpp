/*
 * Models a five-knob amplifier whose front() is the gain knob alone. back() runs tone stack,
 * master, presence, supply knee, voicing, cabinet and output gain, with the master between tone
 * stack and presence. The pair forms follow the same order for two amps, so a stage moved in one
 * form has to move in the other.
 */
#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/TwinCurveAmps.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const wchar_t* const kNames[] = {L"PreampVol", L"Bass", L"Treble", L"Presence", L"Master"};
}

ampMatchlessDC30::ampMatchlessDC30() : TwinCurveAmpBase(5, kNames, 5) {
    // As amplitude ratios, the first curve gets 4 dB and the second 14 dB.
    setTubeCurve(m_tube1, 1.5848932f, 0.53f);
    setTubeCurve(m_tube2, 5.0118723f, 0.12328f);
    m_master.setType(3);
    onSampleRateChanged();
    applyDefaults({{0, 0.6f}, {4, 0.6f}, {3, 0.1f}, {1, 0.6f}, {2, 0.7f}});
    m_outputGain = 2.f;
}

void ampMatchlessDC30::onSampleRateChanged() {
    using namespace ClassicAmpTables;
    setOversampling(2);
    m_tonestack.setType(10);
    setLowKnee();
    m_cab.setType(38);
    m_cab.setFirLength(512);
    const float rate = LibCommon::sampleRate;
    const ClassicAmpRateTables gain{gainMatchlessDC30_44, gainMatchlessDC30_32};
    const ClassicAmpRateTables presence{presnMatchlessDC30_44, presnMatchlessDC30_32};
    m_gainKnob.setKnobData(gain.pick(ClassicAmpRateTables::Form::TwoRate, rate));
    m_presence.setKnobData(presence.pick(ClassicAmpRateTables::Form::TwoRate, rate));
    m_voicing[0].setHS(6.5f, 2000.f, 2.7f);
    m_voicing[1].setPK(-2.95f, 470.f, 0.67f);
    m_voicing[2].setPK(3.f, 100.f, 1.f);
    m_dcOver.DCBlockSetFc(20.f);
    m_dcBase.DCBlockSetFc(float(20 / m_factor));
    // Knob 0 goes before 1 and 2, since setting those also passes knob 0 to the tone stack.
    applyAgain({0, 4, 3, 1, 2});
}

void ampMatchlessDC30::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_gainKnob.setKnob(v); break; // the stack takes the new value at its next setting
    case 1:
    // The preamp volume fills the stack's middle position, so moving Bass or Treble also brings in
    // the latest value of knob 0.
    case 2: m_tonestack.setKnobs(m_value[1], m_value[0], m_value[2]); break; // no Middle knob
    case 3: m_presence.setKnob(v); break;
    case 4: m_master.setKnob(v); break;
    default: break;
    }
}

void ampMatchlessDC30::front(const float* in, float* out, int n) {
    m_gainKnob.process(in, out, unsigned(n));
}

void ampMatchlessDC30::back(float* out, int n) {
    m_tonestack.process(out, out, unsigned(n));
    m_master.process(out, out, unsigned(n));
    m_presence.process(out, out, unsigned(n));
    m_supply.processHardKnee(out, out, unsigned(n));
    cascade({&m_voicing[0], &m_voicing[1], &m_voicing[2]}, out, out, n);
    m_cab.vDSP_firProcess(out, out, unsigned(n));
    applyOutputGain(out, n);
}

// front() and back() of both amps, the knob stages, tone stack and voicing side by side.
void ampMatchlessDC30::frontPair(TwinCurveAmpBase& twin, const float* inA, float* outA, const float* inB, float* outB,
                                 int n) {
    auto& b = static_cast<ampMatchlessDC30&>(twin);
    ClassicLanes::splitPair(m_gainKnob, b.m_gainKnob, inA, outA, inB, outB, n);
}

void ampMatchlessDC30::backPair(TwinCurveAmpBase& twin, float* outA, float* outB, int n) {
    auto& b = static_cast<ampMatchlessDC30&>(twin);
    // Tone stack and presence are paired one by one: the master runs between them, so the joint
    // loop of presenceTonePair() would change the order.
    ClassicLanes::splitPair(m_tonestack, b.m_tonestack, outA, outB, n);
    m_master.process(outA, outA, unsigned(n));
    b.m_master.process(outB, outB, unsigned(n));
    ClassicLanes::splitPair(m_presence, b.m_presence, outA, outB, n);
    // Covers the rest of back(), from the supply knee on.
    tailFromSagPair(*this, b, outA, outB, n);
}

OV_REGISTER_FX(ampMatchlessDC30);
