/*
 * Runs a two-stage amp chain that has two forms, chosen by Voice. In the olvek form knob 6 sets
 * m_lead, which selects the filters before and between the tube curves; in the other form m_lead
 * stays true and the knob changes the curves only. Knob changes arrive in applyKnob(), audio in
 * kernel(), which chains the preamp, tonestack and power sections. processTwin() hands two amps in
 * the same state to kernelPair(), which has to follow any change made to kernel().
 */
#include <cstring>

#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "dsp/effects/amps_classic/EvhAmps.h"

namespace {
const wchar_t* const kNames[] = {L"PreampVol", L"Bass", L"Middle", L"Treble", L"Master", L"Presence"};
} // namespace

EvhAmpBase::EvhAmpBase(int numKnobs, const Voice& v) : ClassicAmpBase(numKnobs, kNames, 6), m_voice(v) {
    setTubeCurve(m_tube1, 43.651585f, 0.17f);
    setTubeCurve(m_tube2, 53.088444f, 0.15f);
    m_master.setType(3);
    // Run before the defaults, so that knob tables and tone stack type exist when the values are
    // applied. Knob 6 at 1 then selects the high setting.
    onSampleRateChanged();
    applyDefaults({{0, 0.6f}, {4, v.master}, {5, 0.64f}, {1, 0.6f}, {2, 0.3f}, {3, 0.7f}, {6, 1.f}});
    // Reaches only the 11-knob model, where it turns on the section switches 7 to 9 and sets the
    // inert knob 10; a count of 7 skips the loop.
    for (int i = 7; i < m_numKnobs; ++i) setParameter(i, 1.f);
    m_outputGain = v.outputGain;
}

void EvhAmpBase::onSampleRateChanged() {
    using namespace ClassicAmpTables;
    // Sets the factor that the inter-stage corners below are divided by, so it stays ahead of
    // them.
    setOversampling(2);
    m_tonestack.setType(2);
    m_supply.setPowerSupplyHardKnee(0.001f, 0.08f, 0.17988709f, 6.5f);
    const float rate = LibCommon::sampleRate;
    if (m_voice.olvek) {
        // The person-named variant keeps the 44100 Hz values at every rate.
        m_gainKnob.setKnobData(gainEVH_44);
        m_presence.setKnobData(presnEVH_44);
        m_cab.setType(20);
        // The tap count follows the rate although the tables do not: 512 at 44100 Hz, 557 at 48000
        // Hz.
        m_cab.setFirLength(int(double(rate) * 512.0 / 44100.0));
    } else {
        const ClassicAmpRateTables gain{gainEVH_44, gainEVH_32};
        const ClassicAmpRateTables presence{presnEVH_44, presnEVH_32};
        m_gainKnob.setKnobData(gain.pick(ClassicAmpRateTables::Form::TwoRate, rate));
        m_presence.setKnobData(presence.pick(ClassicAmpRateTables::Form::TwoRate, rate));
        m_cab.setType(32);
        m_cab.setFirLength(513);
        // Designed in this branch only, because kernel() runs the voicing filters only when olvek
        // is false.
        m_voicing[0].setLS(3.5f, 180.f, 3.f);
        m_voicing[1].setPK(-4.67f, 860.f, 0.67f);
    }
    m_inputLP.setLP(0.f, 1520.f, 0.7f);
    m_inputShelf.setLS(-6.f, 320.f, 2.f);
    m_inputHP2.setHP(0.f, 194.f, 0.7f);
    // Divided because the filter runs on oversampled data: at factor 2 it is given 1154, which
    // acts as 2308 Hz at the raised rate.
    m_interStage.setLP(0.f, float(2308 / m_factor), 0.7f);
    m_interLP2.setLP(0.f, float(2550 / m_factor), 0.7f);
    m_cleanShelf.setLS(-8.5f, float(2200 / m_factor), 2.f);
    m_dcOver.DCBlockSetFc(float(20 / m_factor));
    m_dcBase.DCBlockSetFc(20.f);
    // For olvek knob 6 must be applied again, because the code above has put back the lead tone
    // stack type and the 194 Hz high-pass. In the other form the switch sets tube curves alone,
    // which this method leaves untouched.
    if (m_voice.olvek)
        applyAgain({0, 4, 5, 1, 2, 3, 6});
    else
        applyAgain({0, 4, 5, 1, 2, 3});
}

void EvhAmpBase::reset() {
    ClassicAmpBase::reset();
    // These are the filters this class adds; a filter added to it later needs a place in this list
    // as well.
    for (FiltBiquad* f : {&m_inputLP, &m_inputShelf, &m_inputHP2, &m_interLP2, &m_cleanShelf}) f->clearState();
}

// Exactly 0.5 counts as high here, whereas sectionOn() needs more than 0.5.
void EvhAmpBase::applySwitch() {
    const bool high = m_value[6] >= 0.5f;
    setTubeCurve(m_tube1, high ? 43.651585f : 12.589254f, high ? 0.17f : 0.123f);
    setTubeCurve(m_tube2, high ? 53.088444f : 12.589254f, high ? 0.15f : 0.12f);
    // Leaves m_lead at its initial true, so the base model keeps the lead filter path at both
    // settings.
    if (!m_voice.olvek) return;
    m_lead = high;
    m_tonestack.setType(high ? 2 : 1);
    // The type has just changed, so the stored tone knobs are handed over again for the new one.
    m_tonestack.setKnobs(m_value[1], m_value[2], m_value[3]);
    m_inputHP2.setHP(0.f, high ? 194.f : 104.f, 0.7f);
}

void EvhAmpBase::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_gainKnob.setKnob(v); break;
    case 1:
    case 2:
    // Any one tone knob redesigns the stack from all three stored values, so m_value must be up to
    // date before this call.
    case 3: m_tonestack.setKnobs(m_value[1], m_value[2], m_value[3]); break;
    case 4: m_master.setKnob(v); break;
    case 5: m_presence.setKnob(v); break;
    case 6: applySwitch(); break;
    default: break; // section switches and the last knob are only stored
    }
}

// Only the first stage reads in, so in may equal out. On the clean channel the input low-pass and
// shelf drop out and one shelf replaces the two inter-stage low-passes.
void EvhAmpBase::preampSection(const float* in, float* out, int n) {
    if (m_lead) {
        cascade({&m_inputLP, &m_inputShelf, &m_inputHP2}, in, out, n);
    } else {
        m_inputHP2.vDSP_process(in, out, n);
    }
    m_gainKnob.process(out, out, unsigned(n));
    const int N = n * m_factor;
    // downSample() gets no pointer to this buffer, so all work at the raised rate has to stay in
    // place on os.
    float* os = upSample(out, n);
    m_tube1.vDSP_poly4BiasProcess(os, os, N);
    m_dcOver.DCBlockProcess(os, os, N);
    if (m_lead) {
        cascade({&m_interStage, &m_interLP2}, os, os, N);
    } else {
        m_cleanShelf.vDSP_process(os, os, N);
    }
    m_tube2.vDSP_poly4BiasProcess(os, os, N);
    downSample(out, n);
    // Repeats the DC block at the base rate, as the second curve can bring in an offset after the
    // first block.
    m_dcBase.DCBlockProcess(out, out, n);
}

void EvhAmpBase::tonestackSection(float* out, int n) {
    m_presence.process(out, out, unsigned(n));
    m_tonestack.process(out, out, unsigned(n));
}

void EvhAmpBase::powerSection(float* out, int n) {
    masterAndSupply(out, n);
}

void EvhAmpBase::kernel(const float* in, float* out, int n) {
    if (m_voice.za2) {
        // With the preamp switched off nothing else would bring the input into out; memmove copes
        // with overlap.
        if (in != out) std::memmove(out, in, sizeof(float) * size_t(n));
        if (sectionOn(0)) preampSection(out, out, n);
        if (sectionOn(1)) tonestackSection(out, n);
        if (sectionOn(2)) powerSection(out, n);
    } else {
        preampSection(in, out, n);
        tonestackSection(out, n);
        powerSection(out, n);
        // Kept outside powerSection(), so that section holds master and sag alone.
        if (!m_voice.olvek) {
            cascade({&m_voicing[0], &m_voicing[1]}, out, out, n);
        }
        m_cab.vDSP_firProcess(out, out, unsigned(n));
    }
    // Lies outside the section switches: with all three off, the ZA2 model still scales its input
    // by the output gain.
    applyOutputGain(out, n);
}

// kernel() of a on its samples and of b on its own (n up to DSPLib::kMaxBlockSize), both on the
// same channel with the same sections on: the gain knob, the DC block at the raised rate, and
// the base-rate DC block with presence and tone stack each on one loop in two lanes (each lane
// the block calls' arithmetic), the other stages one amp after the other.
inline void EvhAmpBase::kernelPair(EvhAmpBase& a, EvhAmpBase& b, const float* inA, float* outA, const float* inB,
                                   float* outB, int n) {
    using namespace ClassicLanes;
    // Only a is asked for voice, channel and switches, here and below; the checks in processTwin()
    // make the answers hold for b.
    const bool za2 = a.m_voice.za2;
    // Puts the input into the output buffers first, which matters when the preamp is off and
    // nothing below reads inA or inB.
    if (za2) inPlace(inA, outA, inB, outB, n);
    const bool pre = !za2 || a.sectionOn(0), tone = !za2 || a.sectionOn(1);
    if (pre) {
        if (a.m_lead) {
            cascadePair({&a.m_inputLP, &a.m_inputShelf, &a.m_inputHP2}, {&b.m_inputLP, &b.m_inputShelf, &b.m_inputHP2},
                        inA, outA, inB, outB, n);
        } else {
            FiltBiquad::vDSP_processPair(a.m_inputHP2, b.m_inputHP2, inA, outA, inB, outB, n);
        }
        within::splitPair(a.m_gainKnob, b.m_gainKnob, outA, outB, n);
        float *osA, *osB;
        const int N = upFirstCurvePair(a, b, outA, outB, n, osA, osB);
        within::dcPair(a.m_dcOver, b.m_dcOver, osA, osA, osB, osB, N);
        if (a.m_lead) {
            cascadePair({&a.m_interStage, &a.m_interLP2}, {&b.m_interStage, &b.m_interLP2}, osA, osA, osB, osB, N);
        } else {
            FiltBiquad::vDSP_processPair(a.m_cleanShelf, b.m_cleanShelf, osA, osA, osB, osB, N);
        }
        curve4Pair(a.m_tube2, osA, b.m_tube2, osB, N);
        downSamplePair(a, b, outA, outB, n);
    }
    // The base-rate DC block (the preamp's last stage), then presence and tone stack.
    within::dcPresenceTonePair(a.m_dcBase, b.m_dcBase, a.m_presence, b.m_presence, a.m_tonestack, b.m_tonestack, pre,
                               tone, outA, outB, n);
    if (!za2 || a.sectionOn(2)) {
        masterAndSupplyPair(a, b, outA, outB, n); // powerSection of each
    }
    if (!za2) {
        if (!a.m_voice.olvek)
            cascadePair({&a.m_voicing[0], &a.m_voicing[1]}, {&b.m_voicing[0], &b.m_voicing[1]}, outA, outA, outB, outB,
                        n);
        CabSim::vDSP_firProcessPair(a.m_cab, b.m_cab, outA, outB, unsigned(n));
    }
    a.applyOutputGain(outA, n);
    b.applyOutputGain(outB, n);
}

// The cast is unchecked, so twin must be an EvhAmpBase. A false return comes before any sample is
// processed here.
bool EvhAmpBase::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& b = static_cast<EvhAmpBase&>(twin);
    // Channel and form each select a different filter chain, and the paired loops can follow only
    // one chain for both amps.
    if (!canPair(b, mine, theirs) || m_lead != b.m_lead || m_voice.za2 != b.m_voice.za2 ||
        m_voice.olvek != b.m_voice.olvek)
        return false;
    // Only the ZA2 model has knobs 7 to 9, so other models must not get as far as this comparison.
    if (m_voice.za2 && !sameSections<&EvhAmpBase::sectionOn>(*this, b)) return false;
    ClassicLanes::kernelChunks<&EvhAmpBase::kernelPair>(*this, b, mine, theirs);
    return true;
}
