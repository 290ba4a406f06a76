#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/TwinCurveAmps.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "dsp/framework/FxRegistry.h"

namespace {
// Knob 5 (the voicing switch) has no name of its own.
const wchar_t* const kNames[] = {L"Master", L"Treble", L"Middle", L"Bass", L"PreampVol"};
}

ampAD30::ampAD30() : TwinCurveAmpBase(6, kNames, 5) {
    m_interStageOn = true;
    setTubeCurve(m_tube1, 35.481339f, 0.07f);
    setTubeCurve(m_tube2, 9.440609f, 0.03f);
    m_master.setType(3);
    onSampleRateChanged();
    applyDefaults({{4, 0.6f}, {0, 0.7f}, {3, 0.6f}, {2, 0.4f}, {1, 0.7f}, {5, 1.f}});
    m_outputGain = 0.5f;
}

void ampAD30::setVoicing() {
    const bool drive = isOn(5);
    if (drive) {
        setTubeCurve(m_tube1, 35.481339f, 0.07f);
        setTubeCurve(m_tube2, 9.440609f, 0.03f);
    } else {
        setTubeCurve(m_tube1, 1.9952623f, 0.12f);
        setTubeCurve(m_tube2, 3.9810717f, 0.12f);
    }
    m_inputLS.setLS(-6.f, drive ? 320.f : 150.f, 2.f);
    // Given at the base rate, so it acts at twice this on the oversampled signal.
    m_interStage.setHS(drive ? -8.5f : -1.f, float((drive ? 2200 : 3500) / m_factor), 2.f);
    attachGainTable();
    m_gainKnob.setKnob(m_value[4]);
    m_outputGain = drive ? 0.5f : 0.8f;
}

void ampAD30::attachGainTable() {
    using namespace ClassicAmpTables;
    const ClassicAmpRateTables gain = isOn(5) ? ClassicAmpRateTables{gainAD30_44, gainAD30_32}
                                              : ClassicAmpRateTables{gainAD30_clean_44, gainAD30_clean_32};
    m_gainKnob.setKnobData(gain.pick(ClassicAmpRateTables::Form::TwoRate, LibCommon::sampleRate));
}

void ampAD30::onSampleRateChanged() {
    setOversampling(2);
    m_tonestack.setType(8);
    // A rate without a cabinet setting of its own takes the 44100 Hz one.
    m_cab.setType(25);
    m_cab.setFirLength(LibCommon::sampleRate == 32000.f ? 256 : 512);
    m_voicing[0].setHS(2.44f, 3000.f, 2.f);
    m_voicing[1].setPK(4.84f, 95.f, 1.f);
    m_voicing[2].setPK(-4.18f, 249.f, 0.52f);
    m_dcOver.DCBlockSetFc(float(20 / m_factor));
    m_dcBase.DCBlockSetFc(20.f);
    // The gain knob comes before the voicing switch that picks its table: it needs one already.
    attachGainTable();
    applyAgain({4, 0, 3, 2, 1, 5});
}

void ampAD30::reset() {
    ClassicAmpBase::reset();
    m_inputLS.clearState();
}

void ampAD30::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_master.setKnob(v); break;
    case 1:
    case 2:
    case 3: m_tonestack.setKnobs(m_value[3], m_value[2], m_value[1]); break;
    case 4: m_gainKnob.setKnob(v); break;
    case 5: setVoicing(); break;
    default: break;
    }
}

void ampAD30::front(const float* in, float* out, int n) {
    m_inputLS.process(in, out, n);
    m_gainKnob.process(out, out, unsigned(n));
}

void ampAD30::back(float* out, int n) {
    m_tonestack.process(out, out, unsigned(n));
    m_master.process(out, out, unsigned(n));
    cascade({&m_voicing[0], &m_voicing[1], &m_voicing[2]}, out, out, n);
    m_cab.vDSP_firProcess(out, out, unsigned(n));
    applyOutputGain(out, n); // no power-supply knee in this amp
}

// front() and back() of both amps: the input shelf and gain knob on one loop, the tone stack and
// voicing side by side (each lane the block calls' arithmetic).
void ampAD30::frontPair(TwinCurveAmpBase& twin, const float* inA, float* outA, const float* inB, float* outB, int n) {
    auto& b = static_cast<ampAD30&>(twin);
    ClassicLanes::eitherForm([&] {
        FiltBiquad::Run ra = m_inputLS.run(), rb = b.m_inputLS.run();
        FiltBiquad::RunPair shelf(ra, rb);
        ClassicLanes::SplitPair<GainKnob> gain(m_gainKnob, b.m_gainKnob);
        ClassicLanes::pairLoop(inA, outA, inB, outB, n, [&](__m128 x) { return gain(shelf(x)); });
        shelf.store(ra, rb);
        m_inputLS.keep(ra);
        b.m_inputLS.keep(rb);
        gain.keep();
    });
}

void ampAD30::backPair(TwinCurveAmpBase& twin, float* outA, float* outB, int n) {
    auto& b = static_cast<ampAD30&>(twin);
    ClassicLanes::splitPair(m_tonestack, b.m_tonestack, outA, outB, n);
    m_master.process(outA, outA, unsigned(n));
    b.m_master.process(outB, outB, unsigned(n));
    tailFromVoicingPair(*this, b, outA, outB, n);
}

OV_REGISTER_FX(ampAD30);
