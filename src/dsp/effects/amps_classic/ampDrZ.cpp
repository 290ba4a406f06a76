/*
 * Models a guitar amplifier with three knobs as one fixed chain: gain knob, tone stack, push-pull
 * curve, DC blocker, supply knee, three voicing filters, cabinet FIR and output gain. The
 * constructor sets up the curves, calls onSampleRateChanged() for the designs that follow the
 * rate, and then hands over the defaults. kernel() runs the chain for one amp and processTwin()
 * for two at once.
 */
#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "dsp/effects/amps_classic/TonestackFirstAmps.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const wchar_t* const kNames[] = {L"Treble", L"Bass", L"PreampVol"};
}

ampDrZ::ampDrZ() : TonestackFirstAmpBase(3, kNames, 3) {
    allocatePushPull();
    setPushPullCurve(m_tube1, 44.668358f, 0.205f); // +33 dB
    setPushPullCurve(m_tube2, 44.668358f, 0.205f);
    onSampleRateChanged();
    applyDefaults({{2, 0.5f}, {1, 0.6f}, {0, 0.7f}});
    m_outputGain = 0.3f;
}

void ampDrZ::onSampleRateChanged() {
    using namespace ClassicAmpTables;
    setOversampling(2);
    m_tonestack.setType(13);
    m_supply.setPowerSupplyHardKnee(0.005f, 0.2f, 0.23713738f, 5.5f); // -12.5 dB
    m_cab.setType(18);
    m_cab.setFirLength(512);
    const ClassicAmpRateTables gain{gainDrZ_44, gainDrZ_32};
    m_gainKnob.setKnobData(gain.pick(ClassicAmpRateTables::Form::TwoRate, LibCommon::sampleRate));
    m_voicing[0].setHS(6.5f, 2000.f, 2.7f);
    m_voicing[1].setPK(-2.95f, 470.f, 0.67f);
    m_voicing[2].setPK(8.f, 100.f, 1.f);
    m_dcBase.DCBlockSetFc(float(20 / m_factor));
    // Comes last, so that the knobs go in again once the gain table and tone stack type they act
    // on have been set.
    applyAgain({2, 1, 0});
}

void ampDrZ::applyKnob(int index, float v) {
    switch (index) {
    case 0:
    // The stack takes all its positions in one call, so either knob sends both from m_value, which
    // must already hold the new value; v is not read.
    case 1: m_tonestack.setKnobs(m_value[1], 0.5f, m_value[0]); break; // no Middle knob
    case 2: m_gainKnob.setKnob(v); break;
    default: break;
    }
}

void ampDrZ::kernel(const float* in, float* out, int n) {
    noteBlockLength(n);
    m_gainKnob.process(in, out, unsigned(n));
    m_tonestack.process(out, out, unsigned(n));
    pushPull(out, n);
    m_dcBase.DCBlockProcess(out, out, n);
    m_supply.processHardKnee(out, out, unsigned(n));
    cascade({&m_voicing[0], &m_voicing[1], &m_voicing[2]}, out, out, n);
    m_cab.vDSP_firProcess(out, out, unsigned(n));
    applyOutputGain(out, n);
}

// kernel() of this amp and of its twin, each on its own samples (n up to DSPLib::kMaxBlockSize).
bool ampDrZ::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    using namespace ClassicLanes;
    auto& b = static_cast<ampDrZ&>(twin);
    // Leaves before a single chunk is run, so on false the caller still has to process both amps.
    if (!canPair(b, mine, theirs)) return false;
    twinChunks(mine, theirs, [&](const float* inA, float* outA, const float* inB, float* outB, int m) {
        noteBlockLength(m);
        b.noteBlockLength(m);
        gainTonePair(*this, b, inA, outA, inB, outB, m);
        tailFromPushPullPair(*this, b, outA, outB, m);
    });
    return true;
}

OV_REGISTER_FX(ampDrZ);
