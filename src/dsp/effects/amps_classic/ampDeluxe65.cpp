/*
 * Models an amp whose volume and tone stack sit in front of a push-pull pair, followed by DC
 * blocker, supply knee, one high-pass filter and cabinet. The volume value reaches two places: the
 * gain table and the middle input of the tone stack. The bright switch has no step in applyKnob();
 * kernel() and processTwin() look it up through brightOn() as they run. Both paths must keep the
 * same stage order.
 */
#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "dsp/effects/amps_classic/TonestackFirstAmps.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const wchar_t* const kNames[] = {L"PreampVol", L"Treble", L"Bass"};
}

ampDeluxe65::ampDeluxe65() : TonestackFirstAmpBase(4, kNames, 3) {
    allocatePushPull();
    setPushPullCurve(m_tube1, 158.48932f, 0.205f); // +44 dB
    setPushPullCurve(m_tube2, 158.48932f, 0.205f);
    onSampleRateChanged();
    applyDefaults({{0, 0.6f}, {1, 0.7f}, {2, 0.4f}, {3, 0.f}});
    m_outputGain = 0.25f;
}

void ampDeluxe65::onSampleRateChanged() {
    setOversampling(2);
    // The two shelves share their corner and differ only in sign, so the switch moves the highs by
    // 7 dB, from -3.5 to 3.5.
    m_brightOn.setHS(3.5f, 3184.f, 2.f);
    m_brightOff.setHS(-3.5f, 3184.f, 2.f);
    m_tonestack.setType(6);
    m_supply.setPowerSupplyHardKnee(0.005f, 0.02f, 0.24266101f, 4.5f); // -12.3 dB
    m_voicing[0].setHP(0.f, 65.8f, 0.7f);
    m_inputDC.DCBlockSetFc(20.f);
    m_dcBase.DCBlockSetFc(20.f);
    m_cab.setType(33);
    m_cab.setFirLength(512);
    // The model's own tables: the Twin volume values but for row 4.
    const ClassicAmpRateTables gain{ClassicAmpTables::Deluxe65::twin65Vol_44, ClassicAmpTables::Deluxe65::twin65Vol_32};
    m_gainKnob.setKnobData(gain.pick(ClassicAmpRateTables::Form::TwoRate, LibCommon::sampleRate));
    applyAgain({0, 2, 1, 3});
}

void ampDeluxe65::reset() {
    ClassicAmpBase::reset();
    // Both shelves are cleared, since the switch may select either one for the next block.
    m_inputDC.clearState();
    m_brightOn.clearState();
    m_brightOff.clearState();
}

void ampDeluxe65::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_gainKnob.setKnob(v); break; // the stack takes the new value at its next setting
    case 1:
    // With no middle knob, the volume fills the stack's middle input: the defaults give
    // setKnobs(0.4, 0.6, 0.7).
    case 2: m_tonestack.setKnobs(m_value[2], m_value[0], m_value[1]); break;
    default: break; // the bright switch is read by the kernel
    }
}

void ampDeluxe65::kernel(const float* in, float* out, int n) {
    noteBlockLength(n);
    m_inputDC.DCBlockProcess(in, out, n);
    (brightOn() ? m_brightOn : m_brightOff).vDSP_process(out, out, n);
    m_gainKnob.process(out, out, unsigned(n));
    m_tonestack.process(out, out, unsigned(n));
    pushPull(out, n);
    m_dcBase.DCBlockProcess(out, out, n);
    m_supply.processHardKnee(out, out, unsigned(n));
    // This high-pass at 65.8 Hz is the one voicing filter the amp sets up, so it runs alone
    // instead of in a three-filter cascade.
    m_voicing[0].vDSP_process(out, out, n);
    m_cab.vDSP_firProcess(out, out, unsigned(n));
    applyOutputGain(out, n);
}

// kernel() of this amp and of its twin, each on its own samples (n up to DSPLib::kMaxBlockSize).
bool ampDeluxe65::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    using namespace ClassicLanes;
    auto& b = static_cast<ampDeluxe65&>(twin);
    if (!canPair(b, mine, theirs)) return false;
    twinChunks(mine, theirs, [&](const float* inA, float* outA, const float* inB, float* outB, int m) {
        noteBlockLength(m);
        b.noteBlockLength(m);
        dcPair(m_inputDC, b.m_inputDC, inA, outA, inB, outB, m);
        // Each amp picks its shelf by its own switch, so the pair may run a boost in one lane and
        // a cut in the other.
        FiltBiquad::vDSP_processPair(brightOn() ? m_brightOn : m_brightOff, b.brightOn() ? b.m_brightOn : b.m_brightOff,
                                     outA, outA, outB, outB, m);
        gainTonePair(*this, b, outA, outA, outB, outB, m);
        pushPullPair(*this, b, outA, outB, m);
        dcPair(m_dcBase, b.m_dcBase, outA, outA, outB, outB, m);
        PowerSupply::processHardKneePair(m_supply, b.m_supply, outA, outB, unsigned(m));
        FiltBiquad::vDSP_processPair(m_voicing[0], b.m_voicing[0], outA, outA, outB, outB, m);
        finishPair(*this, b, outA, outB, m, true, true);
    });
    return true;
}

OV_REGISTER_FX(ampDeluxe65);
