/*
 * Runs a two-stage amp chain whose Voice, fixed at construction, picks the knob order, cabinet,
 * tables and switches. The constructor sets what does not depend on the sample rate;
 * applyModelDefaults() then designs the filters and hands out the knob values. Audio goes through
 * kernel(), which calls the preamp, tonestack and power sections on the output buffer.
 * processTwin() runs two amps of like layout together through kernelPair(), which has to be kept
 * in step with kernel(), stage for stage.
 */
#include <cstring>

#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "dsp/effects/amps_classic/EnglAmps.h"

namespace {
// Master and Presence must sit where masterIndex() and presenceIndex() say: 4 and 5 in this list,
// 5 and 4 in the next.
const wchar_t* const kNamesBase[] = {L"PreampVol", L"Bass", L"Middle", L"Treble", L"Master", L"Presence"};
const wchar_t* const kNamesTarn[] = {L"PreampVol", L"Bass", L"Middle", L"Treble", L"Presence", L"Master"};
} // namespace

// The base class is built before m_voice, so the name list is chosen from the argument v.
EnglAmpBase::EnglAmpBase(int numKnobs, const Voice& v)
    : ClassicAmpBase(numKnobs, v.tarn ? kNamesTarn : kNamesBase, 6), m_voice(v) {
    setTubeCurve(m_tube1, 31.622776f, 0.123f);
    setTubeCurve(m_tube2, 53.088444f, 0.12f);
    m_master.setType(3);
}

// The rate-dependent setup comes first, so that the knob tables and tone stack type are in place
// when the defaults reach the knobs.
void EnglAmpBase::applyModelDefaults(float master) {
    onSampleRateChanged();
    if (m_voice.tarn) {
        applyDefaults({{0, 0.6f}, {5, master}, {4, 0.7f}, {1, 0.6f}, {2, 0.25f}, {3, 0.6f}, {6, 1.f}});
    } else {
        applyDefaults({{0, 0.7f}, {4, master}, {5, 0.6f}, {1, 0.6f}, {2, 0.6f}, {3, 0.4f}});
    }
    // Does nothing for the plain models, whose knobs end here. With 10 knobs it sets 6 to 9, which
    // turns the three sections on.
    for (int i = firstSectionIndex(); i < m_numKnobs; ++i) setParameter(i, 1.f);
    m_outputGain = m_voice.outputGain;
}

void EnglAmpBase::onSampleRateChanged() {
    using namespace ClassicAmpTables;
    // Has to precede the filter designs below, which divide by m_factor.
    setOversampling(2);
    m_tonestack.setType(m_voice.tarn ? 1 : 12);
    m_supply.setPowerSupplyHardKnee(0.005f, 0.075f, 0.14962357f, 6.5f);
    const float rate = LibCommon::sampleRate;
    m_cab.setType(m_voice.cabType);
    // Keeps the cabinet response about equally long in time: 512 taps at 44100 Hz, 557 at 48000
    // Hz.
    m_cab.setFirLength(m_voice.rateScaledCab ? int(double(rate) * 512.0 / 44100.0) : 512);
    const ClassicAmpRateTables gain{gainENGL_44, gainENGL_32, gainENGL_22, gainENGL_48, gainENGL_88, gainENGL_96};
    const ClassicAmpRateTables presence{presnENGL_44, presnENGL_32, presnENGL_22, presnENGL_48, presnENGL_88, presnENGL_96};
    const auto form = m_voice.sixRate ? ClassicAmpRateTables::Form::SixRate : ClassicAmpRateTables::Form::TwoRate;
    m_gainKnob.setKnobData(gain.pick(form, rate));
    m_presence.setKnobData(presence.pick(form, rate));
    m_voicing[0].setHS(-6.f, 4500.f, 4.f);
    m_voicing[1].setLS(m_voice.tarn ? 2.5f : 8.5f, 150.f, 3.f);
    // For tarn this shelf and the next two low-passes are provisional: applyKnobsAgain() ends with
    // knob 6, whose handler designs all three anew.
    m_inputShelf.setLS(-6.5f, 250.f, 4.f);
    m_interStage.setLP(0.f, float(2308 / m_factor), 0.7f);
    m_interLP2.setLP(0.f, float(2550 / m_factor), 0.7f);
    m_dcOver.DCBlockSetFc(20.f);
    m_dcBase.DCBlockSetFc(float(20 / m_factor));
    applyKnobsAgain();
}

// Knob 6 is listed for tarn alone; in the other layout that index is a section switch or does not
// exist.
void EnglAmpBase::applyKnobsAgain() {
    if (m_voice.tarn)
        applyAgain({0, 5, 4, 1, 2, 3, 6});
    else
        applyAgain({0, 4, 5, 1, 2, 3});
}

void EnglAmpBase::reset() {
    ClassicAmpBase::reset();
    m_inputShelf.clearState();
    m_interLP2.clearState();
}

// Off is any value up to and including 0.5. On raises the shelf corner, lowers both low-passes and
// drives both curves about twice as hard (39.8 against 19.95 in the first).
void EnglAmpBase::applyGainSwitch() {
    const bool on = m_value[6] > 0.5f;
    m_inputShelf.setLS(-6.5f, on ? 350.f : 150.f, 4.f);
    m_interStage.setLP(0.f, float((on ? 1900 : 2308) / m_factor), 0.7f);
    m_interLP2.setLP(0.f, float((on ? 1550 : 2550) / m_factor), 0.7f);
    setTubeCurve(m_tube1, on ? 39.81072f : 19.952623f, 0.123f);
    setTubeCurve(m_tube2, on ? 53.088444f : 26.60725f, 0.12f);
}

void EnglAmpBase::applyKnob(int index, float v) {
    // The tone knobs share one design call that reads all three from m_value, so a new value must
    // be stored before this method runs.
    if (index == 0) m_gainKnob.setKnob(v);
    else if (index >= 1 && index <= 3) m_tonestack.setKnobs(m_value[1], m_value[2], m_value[3]);
    else if (index == masterIndex()) m_master.setKnob(v);
    else if (index == presenceIndex()) m_presence.setKnob(v);
    else if (index == 6 && m_voice.tarn) applyGainSwitch();
    // Section switches and the last knob are only stored; the kernel reads the switches.
}

// Only the first filter reads in, so in and out may be the same buffer, as in the ZA2 path.
void EnglAmpBase::preampSection(const float* in, float* out, int n) {
    m_inputShelf.vDSP_process(in, out, n);
    m_gainKnob.process(out, out, unsigned(n));
    const int N = n * m_factor;
    float* os = upSample(out, n);
    m_tube1.vDSP_poly4BiasProcess(os, os, N);
    m_dcOver.DCBlockProcess(os, os, N);
    cascade({&m_interStage, &m_interLP2}, os, os, N);
    m_tube2.vDSP_poly4BiasProcess(os, os, N);
    // Takes no pointer to the raised-rate data, so the stages above must leave their result in the
    // buffer that upSample() returned.
    downSample(out, n);
    m_dcBase.DCBlockProcess(out, out, n);
}

void EnglAmpBase::tonestackSection(float* out, int n) {
    m_presence.process(out, out, unsigned(n));
    m_tonestack.process(out, out, unsigned(n));
}

// The two voicing shelves belong to this section, so the ZA2 power switch drops them together with
// master and sag.
void EnglAmpBase::powerSection(float* out, int n) {
    masterAndSupply(out, n);
    cascade({&m_voicing[0], &m_voicing[1]}, out, out, n);
}

void EnglAmpBase::kernel(const float* in, float* out, int n) {
    if (m_voice.za2) {
        // Each section works on out, so the input must be there even when the preamp is off;
        // memmove also allows overlapping buffers.
        if (in != out) std::memmove(out, in, sizeof(float) * size_t(n));
        if (sectionOn(0)) preampSection(out, out, n);
        if (sectionOn(1)) tonestackSection(out, n);
        if (sectionOn(2)) powerSection(out, n);
    } else {
        preampSection(in, out, n);
        tonestackSection(out, n);
        powerSection(out, n);
        m_cab.vDSP_firProcess(out, out, unsigned(n));
    }
    applyOutputGain(out, n);
}

// kernel() of a on its samples and of b on its own (n up to DSPLib::kMaxBlockSize), with the
// same sections on: the gain knob, the DC block at the raised rate, and the base-rate DC block
// with presence and tone stack each on one loop in two lanes (each lane the block calls'
// arithmetic), the other stages one amp after the other.
inline void EnglAmpBase::kernelPair(EnglAmpBase& a, EnglAmpBase& b, const float* inA, float* outA, const float* inB,
                                    float* outB, int n) {
    using namespace ClassicLanes;
    // Voice and switches are read from a alone; processTwin() has checked that b agrees.
    const bool za2 = a.m_voice.za2;
    if (za2) inPlace(inA, outA, inB, outB, n);
    const bool pre = !za2 || a.sectionOn(0), tone = !za2 || a.sectionOn(1);
    if (pre) {
        FiltBiquad::vDSP_processPair(a.m_inputShelf, b.m_inputShelf, inA, outA, inB, outB, n);
        within::splitPair(a.m_gainKnob, b.m_gainKnob, outA, outB, n);
        float *osA, *osB;
        const int N = upFirstCurvePair(a, b, outA, outB, n, osA, osB);
        within::dcPair(a.m_dcOver, b.m_dcOver, osA, osA, osB, osB, N);
        cascadePair({&a.m_interStage, &a.m_interLP2}, {&b.m_interStage, &b.m_interLP2}, osA, osA, osB, osB, N);
        curve4Pair(a.m_tube2, osA, b.m_tube2, osB, N);
        downSamplePair(a, b, outA, outB, n);
    }
    // The base-rate DC block (the preamp's last stage), then presence and tone stack.
    within::dcPresenceTonePair(a.m_dcBase, b.m_dcBase, a.m_presence, b.m_presence, a.m_tonestack, b.m_tonestack, pre,
                               tone, outA, outB, n);
    if (!za2 || a.sectionOn(2)) {
        masterAndSupplyPair(a, b, outA, outB, n);
        cascadePair({&a.m_voicing[0], &a.m_voicing[1]}, {&b.m_voicing[0], &b.m_voicing[1]}, outA, outA, outB, outB, n);
    }
    finishPair(a, b, outA, outB, n, !za2, true);
}

bool EnglAmpBase::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& b = static_cast<EnglAmpBase&>(twin);
    // Cabinet type and output gain may differ, since each amp brings its own.
    if (!canPair(b, mine, theirs) || m_voice.za2 != b.m_voice.za2 || m_voice.tarn != b.m_voice.tarn) return false;
    // Asked for ZA2 only: the other models have no knobs at the switch indices.
    if (m_voice.za2 && !sameSections<&EnglAmpBase::sectionOn>(*this, b)) return false;
    ClassicLanes::kernelChunks<&EnglAmpBase::kernelPair>(*this, b, mine, theirs);
    return true;
}
