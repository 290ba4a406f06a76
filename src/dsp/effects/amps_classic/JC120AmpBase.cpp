/*
 * Runs the JC120 chain block by block, through kernel() for one amp or kernelPair() for two.
 * onSampleRateChanged() designs the filters, picks the gain table and then replays the knobs, so
 * construction and a rate change share one path. m_value is the common state: applyKnob() turns
 * some knobs into settings, while the kernels read the bright and section switches straight from
 * it. A block may go through either kernel, so the two must keep the same stages in the same
 * order.
 */
#include <cstring>

#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "dsp/effects/amps_classic/JC120Amps.h"

namespace {
const wchar_t* const kNames[] = {L"Bright", L"PreampVol", L"Treble", L"Middle", L"Bass"};
}

// The rate setup has to run before the defaults, because knobs 1 to 4 act on the gain table and
// tonestack type that it installs.
JC120AmpBase::JC120AmpBase(int numKnobs, const Voice& v) : ClassicAmpBase(numKnobs, kNames, 5), m_voice(v) {
    allocatePushPull();
    setPushPullCurve(m_tube1, 3.9810717f, 0.1369f);
    setPushPullCurve(m_tube2, 3.9810717f, 0.1369f);
    onSampleRateChanged();
    applyDefaults({{1, 0.6f}, {0, 0.f}, {4, 0.6f}, {3, 0.8f}, {2, 0.4f}});
    // With nine knobs this sets 5 to 8 to 1, so all three sections start switched on; with five
    // knobs the loop does nothing.
    for (int i = 5; i < m_numKnobs; ++i) setParameter(i, 1.f);
    m_outputGain = v.outputGain;
}

void JC120AmpBase::onSampleRateChanged() {
    using namespace ClassicAmpTables;
    setOversampling(2);
    m_tonestack.setType(6);
    m_supply.setPowerSupplyHardKnee(0.05f, 0.15f, 0.4466836f, 3.f); // -7 dB
    m_lowShelf.setLS(-15.f, 560.f, 2.f);
    m_bright.setHS(6.f, 1500.f, 2.f);
    m_voicing[0].setPK(-0.95f, 504.f, 0.71f);
    m_voicing[1].setHS(0.2f, 2700.f, 2.f);
    m_voicing[2].setHP(0.f, 94.f, 1.2f);
    m_inputDC.DCBlockSetFc(20.f);
    m_postDC.DCBlockSetFc(20.f);
    const float rate = LibCommon::sampleRate;
    m_cab.setType(m_voice.tarn ? 28 : 23);
    // The scaled length keeps the same duration at each rate: 44100 Hz gives 512 taps, 48000 Hz
    // gives 557 (557.28 truncated).
    m_cab.setFirLength(m_voice.tarn ? int(double(rate) * 512.0 / 44100.0) : 512);
    const ClassicAmpRateTables gain{volJC120_44, volJC120_32, volJC120_22, volJC120_48, volJC120_88, volJC120_96};
    m_gainKnob.setKnobData(
        gain.pick(m_voice.tarn ? ClassicAmpRateTables::Form::SixRate : ClassicAmpRateTables::Form::TwoRate, rate));
    applyAgain({1, 0, 4, 3, 2});
}

void JC120AmpBase::reset() {
    ClassicAmpBase::reset();
    m_inputDC.clearState();
    m_postDC.clearState();
    m_lowShelf.clearState();
    m_bright.clearState();
}

void JC120AmpBase::applyKnob(int index, float v) {
    // The tone branch ignores v and sends all three values from m_value, so m_value must already
    // hold the new setting when this runs.
    if (index == 1) m_gainKnob.setKnob(v);
    else if (index >= 2 && index <= 4) m_tonestack.setKnobs(m_value[4], m_value[3], m_value[2]);
    // Knob 0 (bright) and the section switches are read by the kernel.
}

void JC120AmpBase::powerSection(float* out, int n) {
    pushPull(out, n);
    // The offset has to go before the supply, whose envelope follows the absolute level and would
    // count it as signal.
    m_postDC.DCBlockProcess(out, out, n);
    m_supply.processHardKnee(out, out, unsigned(n));
    cascade({&m_voicing[0], &m_voicing[1], &m_voicing[2]}, out, out, n);
}

void JC120AmpBase::kernel(const float* in, float* out, int n) {
    if (m_voice.za2) {
        // Any section may be skipped, so out must hold the input first; with everything off the
        // block is only scaled by the output gain. memmove allows the two buffers to overlap.
        if (in != out) std::memmove(out, in, sizeof(float) * size_t(n));
        if (sectionOn(0)) {
            m_inputDC.DCBlockProcess(out, out, n);
            m_lowShelf.vDSP_process(out, out, n);
            m_gainKnob.process(out, out, unsigned(n));
        }
        if (sectionOn(1)) m_tonestack.process(out, out, unsigned(n));
        if (brightOn()) m_bright.vDSP_process(out, out, n);
        if (sectionOn(2)) powerSection(out, n);
    } else {
        m_inputDC.DCBlockProcess(in, out, n);
        m_lowShelf.vDSP_process(out, out, n);
        m_gainKnob.process(out, out, unsigned(n));
        m_tonestack.process(out, out, unsigned(n));
        if (brightOn()) m_bright.vDSP_process(out, out, n);
        powerSection(out, n);
        m_cab.vDSP_firProcess(out, out, unsigned(n));
    }
    applyOutputGain(out, n);
}

// kernel() of a on its samples and of b on its own (n up to DSPLib::kMaxBlockSize), with the
// same sections on: the input DC block, the gain knob with the tone stack, and the DC block
// after the push-pull pair each on one loop in two lanes (each lane the block calls'
// arithmetic), the other stages one amp after the other.
inline void JC120AmpBase::kernelPair(JC120AmpBase& a, JC120AmpBase& b, const float* inA, float* outA, const float* inB,
                                     float* outB, int n) {
    using namespace ClassicLanes;
    const bool za2 = a.m_voice.za2;
    if (za2) inPlace(inA, outA, inB, outB, n);
    // Only a's switches are read here and for the power section, so b must have the same ones on;
    // processTwin() checks that beforehand.
    const bool pre = !za2 || a.sectionOn(0), tone = !za2 || a.sectionOn(1);
    if (pre) {
        within::dcPair(a.m_inputDC, b.m_inputDC, inA, outA, inB, outB, n);
        FiltBiquad::vDSP_processPair(a.m_lowShelf, b.m_lowShelf, outA, outA, outB, outB, n);
    }
    within::gainTonePair(a.m_gainKnob, b.m_gainKnob, a.m_tonestack, b.m_tonestack, pre, tone, outA, outA, outB, outB,
                         n);
    // Bright is not part of that check, so one amp may have it on and the other off; each then
    // filters its own buffer alone.
    if (a.brightOn() && b.brightOn()) {
        FiltBiquad::vDSP_processPair(a.m_bright, b.m_bright, outA, outA, outB, outB, n);
    } else {
        if (a.brightOn()) a.m_bright.vDSP_process(outA, outA, n);
        if (b.brightOn()) b.m_bright.vDSP_process(outB, outB, n);
    }
    if (!za2 || a.sectionOn(2)) {
        pushPullPair(a, b, outA, outB, n);
        within::dcPair(a.m_postDC, b.m_postDC, outA, outA, outB, outB, n);
        PowerSupply::processHardKneePair(a.m_supply, b.m_supply, outA, outB, unsigned(n));
        cascadePair({&a.m_voicing[0], &a.m_voicing[1], &a.m_voicing[2]},
                    {&b.m_voicing[0], &b.m_voicing[1], &b.m_voicing[2]}, outA, outA, outB, outB, n);
    }
    finishPair(a, b, outA, outB, n, !za2, true);
}

bool JC120AmpBase::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& b = static_cast<JC120AmpBase&>(twin);
    if (!canPair(b, mine, theirs) || m_voice.za2 != b.m_voice.za2) return false;
    // The switches matter only in the ZA2 form: with five knobs m_value has no section entries to
    // compare.
    if (m_voice.za2 && !sameSections<&JC120AmpBase::sectionOn>(*this, b)) return false;
    ClassicLanes::kernelChunks<&JC120AmpBase::kernelPair>(*this, b, mine, theirs);
    return true;
}
