/*
 * Runs a twin-style amp as one chain: bright shelf, low shelf, gain knob, tone stack, a push-pull
 * pair at twice the rate, DC block, master, sag and voicing filters, then the cabinet FIR and
 * output gain. The voice given at construction decides the knob layout, filter settings and gain
 * table, and whether the chain is split into switchable sections without the cabinet. kernel()
 * runs one amp and kernelPair() two amps in step. Both work on the same filter states, so a change
 * to the stage order in one has to be made in the other.
 */
#include <algorithm>
#include <cstring>

#include "dsp/effects/amps_classic/BassAmps.h" // the push-pull pass
#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "dsp/effects/amps_classic/TwinAmps.h"

namespace {
const wchar_t* const kNames[] = {L"PreampVol", L"Treble", L"Middle", L"Bass"};
// Knobs 1 and 3 trade places against the list above, so the tone knobs have to be read by voice
// kind, as applyKnob does.
const wchar_t* const kNamesTaldo[] = {L"PreampVol", L"Bass", L"Middle", L"Treble"};
} // namespace

TwinAmpBase::TwinAmpBase(int numKnobs, const Voice& v)
    : ClassicAmpBase(numKnobs, v.kind == Kind::Taldo ? kNamesTaldo : kNames, 4), m_voice(v) {
    allocatePushPull();
    setPushPullCurve(m_tube1, 89.12509f, 0.205f);
    setPushPullCurve(m_tube2, 89.12509f, 0.205f);
    m_master.setType(0);
    // Has to come before the defaults: it hands the gain knob its table and the stack its type,
    // which the knob values then act on.
    onSampleRateChanged();
    if (v.kind == Kind::Taldo) {
        applyDefaults({{0, 0.6f}, {1, 0.6f}, {2, 0.6f}, {3, 0.63f}, {4, v.master}, {5, 0.f}});
        for (int i = 6; i < m_numKnobs; ++i) setParameter(i, 1.f);
    } else {
        // Knob 4 is the bright switch for Base, so 1 starts it on; for the other kind here it is
        // the master level.
        applyDefaults({{0, 0.6f}, {3, 0.6f}, {2, 0.6f}, {1, 0.63f}, {4, v.kind == Kind::Base ? 1.f : v.master}});
    }
    m_outputGain = v.outputGain;
}

void TwinAmpBase::onSampleRateChanged() {
    using namespace ClassicAmpTables;
    m_factor = 2;
    const bool taldo = m_voice.kind == Kind::Taldo;
    m_brightOn.setHS(taldo ? 6.f : 1.5f, taldo ? 2584.f : 3184.f, 2.f);
    m_brightOff.setHS(-3.5f, taldo ? 2584.f : 3184.f, 2.f);
    m_tonestack.setType(6);
    m_supply.setPowerSupplyHardKnee(0.005f, 0.2f, 0.35196543f, 3.5f);
    m_voicing[0].setPK(-1.5f, 504.f, 0.71f);
    m_voicing[1].setHS(3.1f, 3000.f, 2.f);
    if (taldo)
        m_voicing[2].setLS(-6.5f, 135.f, 3.f);
    else
        m_voicing[2].setHP(0.f, 95.f, 0.7f);
    m_lowShelf.setLS(-6.5f, 84.f, 4.f);
    m_dc.DCBlockSetFc(20.f);
    const float rate = LibCommon::sampleRate;
    m_cab.setType(taldo ? 32 : 30);
    // Taldo's FIR length grows with the rate to span about the same time: 512 taps at 44100, 557
    // at 48000. The other kinds stay at 512 taps at any rate.
    m_cab.setFirLength(taldo ? int(double(rate) * 512.0 / 44100.0) : 512);
    const ClassicAmpRateTables gain{twin65Vol_44, twin65Vol_32, twin65Vol_22, twin65Vol_48, twin65Vol_88, twin65Vol_96};
    const auto form = m_voice.kind == Kind::Base      ? ClassicAmpRateTables::Form::TwoRate
                      : m_voice.kind == Kind::NewCtrl ? ClassicAmpRateTables::Form::FiveRate
                                                      : ClassicAmpRateTables::Form::SixRate;
    m_gainKnob.setKnobData(gain.pick(form, rate));
    // The knobs go back in last, once the new gain table and stack type are in place.
    if (taldo)
        applyAgain({0, 1, 2, 3, 5});
    else
        applyAgain({0, 3, 2, 1, 4});
}

void TwinAmpBase::reset() {
    ClassicAmpBase::reset();
    // Both bright filters are cleared, since just the selected one runs and the other still holds
    // the state from when it was last in use.
    m_brightOn.clearState();
    m_brightOff.clearState();
    m_lowShelf.clearState();
    m_dc.clearState();
}

bool TwinAmpBase::brightOn() const {
    switch (m_voice.kind) {
    case Kind::Base: return m_value[4] > 0.5f;
    case Kind::NewCtrl: return false;
    case Kind::Taldo: return m_value[5] > 0.5f;
    }
    return false;
}

// The stack takes its three tone values together from m_value, so m_value must already hold the
// new one when this is called.
void TwinAmpBase::applyKnob(int index, float v) {
    const bool taldo = m_voice.kind == Kind::Taldo;
    if (index == 0) {
        m_gainKnob.setKnob(v);
    } else if (index >= 1 && index <= 3) {
        // The shift of 0.1 is capped at 1: a knob at 0.63 gives 0.73, and from 0.9 up the stack
        // gets full treble.
        if (taldo) // the stack never sees a treble below 0.1
            m_tonestack.setKnobs(m_value[1], m_value[2], std::min(m_value[3] + 0.1f, 1.f));
        else
            m_tonestack.setKnobs(m_value[3], m_value[2], m_value[1]);
    } else if (index == 4 && m_voice.kind != Kind::Base) {
        m_master.setKnob(v);
    }
    // The bright switch and the section switches are read by the kernel.
}

void TwinAmpBase::preampSection(const float* in, float* out, int n) {
    (brightOn() ? m_brightOn : m_brightOff).vDSP_process(in, out, n);
    m_lowShelf.vDSP_process(out, out, n);
    m_gainKnob.process(out, out, unsigned(n));
}

void TwinAmpBase::powerSection(float* out, int n) {
    pushPullCurves(out, n);
    m_dc.DCBlockProcess(out, out, n);
    afterDc(out, n);
}

// The second scratch half starts kMaxBlockSize * kMaxFactor floats in, so n must not exceed
// kMaxBlockSize or the halves would overlap.
void TwinAmpBase::pushPullCurves(float* out, int n) {
    float* a = m_scratch.data;
    AudioUpDn::upSample(out, a, m_factor, n);
    // Both curves on one pass (pushPull's form); the scratch halves are apart from a.
    pushPullRational(m_tube1, m_tube2, a, m_negated.data, m_negated.data + DSPLib::kMaxBlockSize * kMaxFactor,
                     n * m_factor);
    AudioUpDn::dnSample(a, out, m_factor, n);
}

void TwinAmpBase::pushPullCurvesPair(TwinAmpBase& a, TwinAmpBase& b, float* outA, float* outB, int n) {
    float* osA = a.m_scratch.data;
    float* osB = b.m_scratch.data;
    AudioUpDn::upSample(outA, osA, a.m_factor, n);
    AudioUpDn::upSample(outB, osB, b.m_factor, n);
    // The one sample count, taken from a, serves both amps, so their oversampling factors must be
    // equal; onSampleRateChanged sets 2 in each.
    pushPullRationalPair(a.m_tube1, a.m_tube2, osA, b.m_tube1, b.m_tube2, osB, b.m_negated.data, a.m_negated.data,
                         n * a.m_factor);
    AudioUpDn::dnSample(osA, outA, a.m_factor, n);
    AudioUpDn::dnSample(osB, outB, b.m_factor, n);
}

void TwinAmpBase::afterDc(float* out, int n) {
    // The master sits ahead of the supply, so its setting also changes how hard the sag stage is
    // driven. Base has no master because its knob 4 is the bright switch.
    if (m_voice.kind != Kind::Base) m_master.process(out, out, unsigned(n));
    m_supply.processHardKnee(out, out, unsigned(n));
    cascade({&m_voicing[0], &m_voicing[1], &m_voicing[2]}, out, out, n);
}

void TwinAmpBase::kernel(const float* in, float* out, int n) {
    if (m_voice.za2) {
        // The copy comes first so that a section switched off passes its input through; with all
        // three off, out is the input times the output gain.
        if (in != out) std::memmove(out, in, sizeof(float) * size_t(n));
        if (sectionOn(0)) preampSection(out, out, n);
        if (sectionOn(1)) m_tonestack.process(out, out, unsigned(n));
        if (sectionOn(2)) powerSection(out, n);
    } else {
        preampSection(in, out, n);
        m_tonestack.process(out, out, unsigned(n));
        powerSection(out, n);
        m_cab.vDSP_firProcess(out, out, unsigned(n));
    }
    applyOutputGain(out, n);
}

// kernel() of a on its samples and of b on its own (n up to DSPLib::kMaxBlockSize), with the
// same sections on: the gain knob with the tone stack, and the DC blocker, each on one loop in
// two lanes (each lane the block calls' arithmetic), the other stages one amp after the other.
inline void TwinAmpBase::kernelPair(TwinAmpBase& a, TwinAmpBase& b, const float* inA, float* outA, const float* inB,
                                    float* outB, int n) {
    using namespace ClassicLanes;
    const bool za2 = a.m_voice.za2;
    if (za2) inPlace(inA, outA, inB, outB, n);
    // The sections are asked of a alone, so processTwin must have checked that b has the same ones
    // on.
    const bool pre = !za2 || a.sectionOn(0), tone = !za2 || a.sectionOn(1);
    if (pre) {
        // The bright filter and the low shelf as one cascade per channel, both channels side by side.
        cascadePair({a.brightOn() ? &a.m_brightOn : &a.m_brightOff, &a.m_lowShelf},
                    {b.brightOn() ? &b.m_brightOn : &b.m_brightOff, &b.m_lowShelf}, inA, outA, inB, outB, n);
    }
    within::gainTonePair(a.m_gainKnob, b.m_gainKnob, a.m_tonestack, b.m_tonestack, pre, tone, outA, outA, outB, outB,
                         n);
    if (!za2 || a.sectionOn(2)) {
        pushPullCurvesPair(a, b, outA, outB, n);
        within::dcPair(a.m_dc, b.m_dc, outA, outA, outB, outB, n);
        // These are afterDc's stages, written out here so that the voicing filters of both amps
        // can run side by side below.
        for (auto [x, out] : {std::pair{&a, outA}, std::pair{&b, outB}}) {
            if (x->m_voice.kind != Kind::Base) x->m_master.process(out, out, unsigned(n));
            x->m_supply.processHardKnee(out, out, unsigned(n));
        }
        cascadePair({&a.m_voicing[0], &a.m_voicing[1], &a.m_voicing[2]},
                    {&b.m_voicing[0], &b.m_voicing[1], &b.m_voicing[2]}, outA, outA, outB, outB, n);
    }
    finishPair(a, b, outA, outB, n, !za2, true);
}

bool TwinAmpBase::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& b = static_cast<TwinAmpBase&>(twin);
    // canPair is tested first, and b's voice is read only if it passes. Kind and za2 must match
    // because kernelPair takes its chain layout from a.
    if (!canPair(b, mine, theirs) || m_voice.za2 != b.m_voice.za2 || m_voice.kind != b.m_voice.kind) return false;
    if (m_voice.za2 && !sameSections<&TwinAmpBase::sectionOn>(*this, b)) return false;
    ClassicLanes::kernelChunks<&TwinAmpBase::kernelPair>(*this, b, mine, theirs);
    return true;
}
