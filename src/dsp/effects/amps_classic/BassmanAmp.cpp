#include "dsp/effects/amps_classic/BassmanAmp.h"
#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "dsp/framework/FxRegistry.h"

using namespace ClassicAmpTables;

namespace {
// Index 0 (the bright switch) has no name of its own.
const wchar_t* const kNames[] = {L"Knob", L"Presence", L"Middle", L"Bass", L"Treble", L"PreampVol"};

void setBassmanCurve(AudioNonLinearCurve& c) {
    const ClassicAmpBase::RationalTail& t = ClassicAmpBase::kPushPullTail;
    c.setRationalBias(177.82794f, 0.5f, 0.479f, t.clipLo, t.clipHi, t.a0, t.a1, t.b0, t.b1, t.b2);
}
} // namespace

ampBassman::ampBassman() : ClassicAmpBase(6, kNames, 6) {
    allocatePushPull();
    setBassmanCurve(m_tube1);
    setBassmanCurve(m_tube2);
    onSampleRateChanged();
    applyDefaults({{0, 1.f}, {5, 0.7f}, {1, 0.4f}, {3, 0.6f}, {2, 0.8f}, {4, 0.6f}});
}

void ampBassman::onSampleRateChanged() {
    setOversampling(2);
    m_tonestack.setType(0);
    m_supply.setPowerSupplyHardKnee(0.001f, 0.133f, 0.4466836f, 4.f);
    m_trebleCut.setLPF(2084.f);
    m_voicing[0].setPK(5.5f, 100.f, 0.96f);
    m_voicing[1].setPK(-4.67f, 202.f, 2.03f);
    m_voicing[2].setHS(4.18f, 2700.f, 2.f);
    m_inputDC.DCBlockSetFc(20.f);
    m_dcBase.DCBlockSetFc(20.f);
    // 32000 Hz has its own cabinet length, tables and output gain; every other rate takes the
    // 44100 Hz ones, so a model built at any rate has a cabinet, tables and an output gain.
    const bool at32 = LibCommon::sampleRate == 32000.f;
    m_cab.setType(19);
    m_cab.setFirLength(at32 ? 250 : 347);
    m_gainKnob.setKnobData(at32 ? gainBassmanBright_32 : gainBassmanBright_44);
    m_presence.setKnobData(at32 ? presnBassman_32 : presnBassman_44);
    m_outputGain = at32 ? 0.2f : 0.1f;
    applyAgain({0, 1, 2, 3, 4, 5});
}

void ampBassman::reset() {
    ClassicAmpBase::reset();
    m_inputDC.clearState();
    m_trebleCut.clearState();
}

void ampBassman::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_bright = int(v); break; // only a full 1.0 turns it on
    case 1: m_presence.setKnob(v); break;
    case 2:
    case 3:
    case 4: m_tonestack.setKnobs(m_value[3], m_value[2], m_value[4]); break;
    case 5: m_gainKnob.setKnob(v); break;
    default: break;
    }
}

void ampBassman::kernel(const float* in, float* out, int n) {
    m_inputDC.DCBlockProcess(in, out, n);
    m_gainKnob.process(out, out, unsigned(n));
    if (m_bright == 0) m_trebleCut.process(out, out, n);
    m_tonestack.process(out, out, unsigned(n));
    m_presence.process(out, out, unsigned(n));
    pushPull(out, n);
    m_dcBase.DCBlockProcess(out, out, n);
    m_supply.processHardKnee(out, out, unsigned(n));
    cascade({&m_voicing[0], &m_voicing[1], &m_voicing[2]}, out, out, n);
    m_cab.vDSP_firProcess(out, out, unsigned(n));
    applyOutputGain(out, n);
}

// kernel() of this amp and of its twin, each on its own samples (n up to DSPLib::kMaxBlockSize):
// each lane takes the arithmetic of the block calls, so each channel keeps its bits.
bool ampBassman::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    using namespace ClassicLanes;
    auto& b = static_cast<ampBassman&>(twin);
    if (!canPair(b, mine, theirs) || (m_bright == 0) != (b.m_bright == 0)) return false;
    twinChunks(mine, theirs, [&](const float* inA, float* outA, const float* inB, float* outB, int m) {
        eitherForm([&] {
            // The knobs' glide steps are calls: take them before the other lanes are live.
            SplitPair<GainKnob> gain(m_gainKnob, b.m_gainKnob);
            SplitPair<GainKnob> presence(m_presence, b.m_presence);
            DcPair dc(m_inputDC, b.m_inputDC);
            SplitPair<Tonestack> stack(m_tonestack, b.m_tonestack);
            if (m_bright == 0) {
                LpPair cut(m_trebleCut, b.m_trebleCut);
                pairLoop(inA, outA, inB, outB, m, [&](__m128 x) { return presence(stack(cut(gain(dc(x))))); });
                cut.keep();
            } else {
                pairLoop(inA, outA, inB, outB, m, [&](__m128 x) { return presence(stack(gain(dc(x)))); });
            }
            dc.keep();
            gain.keep();
            stack.keep();
            presence.keep();
        });
        tailFromPushPullPair(*this, b, outA, outB, m);
    });
    return true;
}

OV_REGISTER_FX(ampBassman);
