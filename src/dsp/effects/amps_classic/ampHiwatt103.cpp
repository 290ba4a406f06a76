/*
 * Splits an amplifier's chain into front(), with the input filters, gain knob and bright filter,
 * and back(), with make-up gain, presence, tone stack, master and supply, voicing and cabinet.
 * frontPair() and backPair() run these stages in the same order for two amps at once, so a change
 * to one form has to be made in the other too. The Bright switch bypasses applyKnob(): its stored
 * value is read for each block.
 */
#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/TwinCurveAmps.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const wchar_t* const kNames[] = {L"PreampVol", L"Bass", L"Treble", L"Middle", L"Master", L"Presence", L"Bright"};
}

ampHiwatt103::ampHiwatt103() : TwinCurveAmpBase(7, kNames, 7) {
    setTubeCurve(m_tube1, 3.9810717f, 0.123f);
    setTubeCurve(m_tube2, 3.9810717f, 0.12f);
    m_master.setType(3);
    onSampleRateChanged();
    applyDefaults({{0, 0.6f}, {4, 0.7f}, {5, 0.64f}, {1, 0.6f}, {3, 0.4f}, {2, 0.7f}, {6, 0.f}});
    m_outputGain = 3.f;
}

void ampHiwatt103::onSampleRateChanged() {
    using namespace ClassicAmpTables;
    setOversampling(2);
    m_tonestack.setType(11);
    setLowKnee();
    m_cab.setType(39);
    m_cab.setFirLength(512);
    const float rate = LibCommon::sampleRate;
    const ClassicAmpRateTables gain{gainHiwatt103_44, gainHiwatt103_32};
    const ClassicAmpRateTables presence{presnHiwatt103_44, presnHiwatt103_32};
    m_gainKnob.setKnobData(gain.pick(ClassicAmpRateTables::Form::TwoRate, rate));
    m_presence.setKnobData(presence.pick(ClassicAmpRateTables::Form::TwoRate, rate));
    m_voicing[0].setLS(5.f, 180.f, 3.f);
    m_brightOn.setHS(6.f, 3500.f, 4.f);
    // Off is a filter too, a low-pass at 2300, and not a bypass. A stored value of exactly 0.5
    // counts as off.
    m_brightOff.setLP(0.f, 2300.f, 0.7f);
    m_inputHP.setHPF(194.f);
    m_inputLP.setLPF(3800.f);
    m_dcOver.DCBlockSetFc(20.f);
    m_dcBase.DCBlockSetFc(float(20 / m_factor));
    // Bright, index 6, is left out because applyKnob() does nothing for it.
    applyAgain({0, 4, 5, 1, 3, 2});
}

void ampHiwatt103::reset() {
    ClassicAmpBase::reset();
    m_inputLP.clearState();
    // A block runs just one of the two bright filters, so the idle one can still hold old history;
    // both are cleared.
    m_brightOn.clearState();
    m_brightOff.clearState();
}

void ampHiwatt103::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_gainKnob.setKnob(v); break;
    case 1:
    case 2:
    // The stack takes bass, middle, treble, while Treble is knob 2 and Middle knob 3 here, hence
    // the order 1, 3, 2.
    case 3: m_tonestack.setKnobs(m_value[1], m_value[3], m_value[2]); break;
    case 4: m_master.setKnob(v); break;
    case 5: m_presence.setKnob(v); break;
    default: break; // Bright is read by the kernel
    }
}

void ampHiwatt103::front(const float* in, float* out, int n) {
    m_inputHP.HPF_Process(in, out, n);
    m_inputLP.LPF_Process(out, out, n);
    m_gainKnob.process(out, out, unsigned(n));
    (m_value[6] > 0.5f ? m_brightOn : m_brightOff).vDSP_process(out, out, n);
}

void ampHiwatt103::back(float* out, int n) {
    applyOutputGain(out, n); // the make-up gain sits in front of the presence stage
    m_presence.process(out, out, unsigned(n));
    m_tonestack.process(out, out, unsigned(n));
    masterAndSupply(out, n);
    m_voicing[0].vDSP_process(out, out, n);
    m_cab.vDSP_firProcess(out, out, unsigned(n));
}

// front() and back() of both amps: the input filters and the gain knob on one loop in two lanes
// (each lane the block calls' arithmetic), presence with tone stack on another, the biquads
// side by side.
void ampHiwatt103::frontPair(TwinCurveAmpBase& twin, const float* inA, float* outA, const float* inB, float* outB,
                             int n) {
    using namespace ClassicLanes;
    auto& b = static_cast<ampHiwatt103&>(twin);
    eitherForm([&] {
        SplitPair<GainKnob> gain(m_gainKnob, b.m_gainKnob); // its glide step first: a call
        HpPair hp(m_inputHP, b.m_inputHP);
        LpPair lp(m_inputLP, b.m_inputLP);
        // The innermost call runs first, so each sample passes high-pass, low-pass and gain as in
        // front().
        pairLoop(inA, outA, inB, outB, n, [&](__m128 x) { return gain(lp(hp(x))); });
        // Hands the state changed by the loop back to the two amps; without it the next block
        // would go on from old history.
        hp.keep();
        lp.keep();
        gain.keep();
    });
    // Each amp picks its filter by its own switch, so the two may differ.
    FiltBiquad::vDSP_processPair(m_value[6] > 0.5f ? m_brightOn : m_brightOff,
                                 b.m_value[6] > 0.5f ? b.m_brightOn : b.m_brightOff, outA, outA, outB, outB, n);
}

void ampHiwatt103::backPair(TwinCurveAmpBase& twin, float* outA, float* outB, int n) {
    auto& b = static_cast<ampHiwatt103&>(twin);
    applyOutputGain(outA, n);
    b.applyOutputGain(outB, n);
    ClassicLanes::presenceTonePair(m_presence, b.m_presence, m_tonestack, b.m_tonestack, outA, outB, n);
    masterAndSupplyPair(*this, b, outA, outB, n);
    FiltBiquad::vDSP_processPair(m_voicing[0], b.m_voicing[0], outA, outA, outB, outB, n);
    // Stands where back() runs the cabinet FIR; the output gain has already been applied at the
    // top.
    finishPair(*this, b, outA, outB, n, true, false);
}

OV_REGISTER_FX(ampHiwatt103);
