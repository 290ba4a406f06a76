#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/TwinCurveAmps.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "dsp/framework/FxRegistry.h"

namespace {
// Knob 6 (the gain switch) has no name of its own.
const wchar_t* const kNames[] = {L"PreampVol", L"Treble", L"Middle", L"Bass", L"Presence", L"Master"};
}

ampBogner::ampBogner() : TwinCurveAmpBase(7, kNames, 6) {
    m_interStageOn = true;
    setCurves();
    m_master.setType(3);
    onSampleRateChanged();
    applyDefaults({{0, 0.6f}, {5, 0.7f}, {4, 0.5f}, {3, 0.6f}, {2, 0.3f}, {1, 0.7f}, {6, 0.f}});
    m_outputGain = 2.f;
}

void ampBogner::setCurves() {
    // Below 0.5 is the hotter setting.
    const bool hot = !isOn(6);
    setTubeCurve(m_tube1, hot ? 17.782795f : 5.0118723f, 0.123f);
    setTubeCurve(m_tube2, hot ? 10.f : 5.0118723f, 0.12f);
}

void ampBogner::onSampleRateChanged() {
    using namespace ClassicAmpTables;
    setOversampling(2);
    m_tonestack.setType(1);
    m_supply.setPowerSupplyHardKnee(0.005f, 0.085f, 0.3548134f, 6.5f);
    const float rate = LibCommon::sampleRate;
    const ClassicAmpRateTables gain{gainBogner_44, gainBogner_32, gainBogner_22};
    const ClassicAmpRateTables presence{presnBogner_44, presnBogner_32, presnBogner_22};
    m_gainKnob.setKnobData(gain.pick(ClassicAmpRateTables::Form::ThreeRate, rate));
    m_presence.setKnobData(presence.pick(ClassicAmpRateTables::Form::ThreeRate, rate));
    // The same cabinet at every rate, so the sound never depends on the rates visited before.
    m_cab.setType(25);
    m_cab.setFirLength(513);
    m_voicing[0].setLP(0.f, 7000.f, 0.7f);
    m_voicing[1].setHS(4.18f, 1520.f, 2.f);
    m_voicing[2].setPK(6.5f, 90.f, 1.f);
    m_inputHP.setHPF(157.f);
    m_midPeak.setPK(-6.f, 430.f, 0.36f);
    // Given at the base rate, so it acts at twice this on the oversampled signal.
    m_interStage.setLP(0.f, float(2500 / m_factor), 0.7f);
    m_dcOver.DCBlockSetFc(20.f);
    m_dcBase.DCBlockSetFc(float(20 / m_factor));
    applyAgain({0, 5, 4, 3, 2, 1, 6});
}

void ampBogner::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_gainKnob.setKnob(v); break;
    case 1:
    case 2:
    case 3: m_tonestack.setKnobs(m_value[3], m_value[2], m_value[1]); break;
    case 4: m_presence.setKnob(v); break;
    case 5: m_master.setKnob(v); break;
    case 6: setCurves(); break;
    default: break;
    }
}

void ampBogner::front(const float* in, float* out, int n) {
    m_inputHP.HPF_Process(in, out, n);
    m_midPeak.vDSP_process(out, out, n);
    m_gainKnob.process(out, out, unsigned(n));
}

void ampBogner::back(float* out, int n) {
    m_supply.processHardKnee(out, out, unsigned(n));
    m_presence.process(out, out, unsigned(n));
    m_tonestack.process(out, out, unsigned(n));
    m_master.process(out, out, unsigned(n));
    cascade({&m_voicing[0], &m_voicing[1], &m_voicing[2]}, out, out, n);
    m_cab.vDSP_firProcess(out, out, unsigned(n));
    applyOutputGain(out, n);
}

// front() and back() of both amps: the input high-pass, mid peak and gain knob on one loop,
// presence with tone stack, and the voicing side by side (each lane the block calls' arithmetic).
void ampBogner::frontPair(TwinCurveAmpBase& twin, const float* inA, float* outA, const float* inB, float* outB, int n) {
    auto& b = static_cast<ampBogner&>(twin);
    ClassicLanes::eitherForm([&] {
        ClassicLanes::HpPair hp(m_inputHP, b.m_inputHP);
        BiquadVecLanes mid(m_midPeak, b.m_midPeak);
        ClassicLanes::SplitPair<GainKnob> gain(m_gainKnob, b.m_gainKnob);
        ClassicLanes::pairLoop(inA, outA, inB, outB, n, [&](__m128 x) { return gain(mid(hp(x))); });
        hp.keep();
        mid.keep();
        gain.keep();
    });
}

void ampBogner::backPair(TwinCurveAmpBase& twin, float* outA, float* outB, int n) {
    auto& b = static_cast<ampBogner&>(twin);
    PowerSupply::processHardKneePair(m_supply, b.m_supply, outA, outB, unsigned(n));
    ClassicLanes::presenceTonePair(m_presence, b.m_presence, m_tonestack, b.m_tonestack, outA, outB, n);
    m_master.process(outA, outA, unsigned(n));
    b.m_master.process(outB, outB, unsigned(n));
    tailFromVoicingPair(*this, b, outA, outB, n);
}

OV_REGISTER_FX(ampBogner);
