/*
 * Models an amp with a gain knob, an oversampled section of two tube curves with a shelf between
 * them, then tone stack, master, presence, supply knee, voicing filters and cabinet. The boost
 * switch changes the sound both before the first curve and between the curves.
 * onSampleRateChanged() designs filters and picks tables, then puts the knob values back in.
 * kernel() handles one channel; processTwin() runs the same chain for two amps and keeps each
 * one's boost setting separate.
 */
#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "dsp/effects/amps_classic/PlexiAc30Amps.h"
#include "dsp/framework/FxRegistry.h"

namespace {
// "Swtich" is the name the product shows.
const wchar_t* const kNames[] = {L"PreampVol", L"Treble", L"Bass", L"Presence", L"Master", L"Boost Swtich"};
}

ampAC30TB::ampAC30TB() : ClassicAmpBase(6, kNames, 6) {
    // The pre-gains are +12 dB and +17 dB: 20 * log10(3.981) is 12 and 20 * log10(7.079) is 17.
    setTubeCurve(m_tube1, 3.9810717f, 0.53f);
    setTubeCurve(m_tube2, 7.0794578f, 0.12328f);
    m_master.setType(0);
    onSampleRateChanged();
    applyDefaults({{0, 0.55f}, {4, 0.7f}, {3, 0.05f}, {2, 0.45f}, {1, 0.65f}, {5, 1.f}});
    m_outputGain = 3.f;
}

void ampAC30TB::onSampleRateChanged() {
    using namespace ClassicAmpTables;
    // Comes first because the boost shelves below divide by m_factor.
    setOversampling(2);
    m_tonestack.setType(4);
    m_voicing[0].setPK(-3.33f, 500.f, 0.42f);
    m_voicing[1].setHS(8.18f, 3000.f, 2.f);
    m_voicing[2].setPK(2.86f, 100.f, 0.7f);
    m_supply.setPowerSupplyHardKnee(0.001f, 0.02f, 0.1428894f, 4.5f); // -16.9 dB
    // Designed as if at the base rate but run on oversampled samples: with a factor of 2, 3184 / 2
    // = 1592 Hz is asked for and the shelf acts at 3184 Hz.
    m_boostOnShelf.setHS(3.5f, float(3184 / m_factor), 2.f);
    m_boostOffShelf.setHS(-6.5f, float(3184 / m_factor), 2.f);
    m_dcOver.DCBlockSet(0.997f);
    m_dcBase.DCBlockSet(0.997f);
    m_boostPre.setLS(-6.f, 500.f, 4.f);
    m_cab.setType(18);
    m_cab.setFirLength(512);
    const ClassicAmpRateTables gain{gainAC30TB_44, gainAC30TB_32};
    const ClassicAmpRateTables cut{cutAC30_44, cutAC30_32};
    const float rate = LibCommon::sampleRate;
    m_gainKnob.setKnobData(gain.pick(ClassicAmpRateTables::Form::TwoRate, rate));
    m_presence.setKnobData(cut.pick(ClassicAmpRateTables::Form::TwoRate, rate));
    // The tables and the stack type have just been set, so the stored knob values are applied to
    // them again.
    applyAgain({0, 4, 3, 2, 1, 5});
}

void ampAC30TB::reset() {
    ClassicAmpBase::reset();
    m_boostPre.clearState();
    m_boostOnShelf.clearState();
    m_boostOffShelf.clearState();
}

void ampAC30TB::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_gainKnob.setKnob(v); break;
    case 1:
    // Either knob sets the whole stack from m_value, so the new value has to be stored there
    // before this call; the middle input stays at 0.5.
    case 2: m_tonestack.setKnobs(m_value[2], 0.5f, m_value[1]); break;
    case 3: m_presence.setKnob(v); break;
    case 4: m_master.setKnob(v); break;
    case 5: m_boost = int(v); break; // only a full 1.0 turns the boost on
    default: break;
    }
}

void ampAC30TB::kernel(const float* in, float* out, int n) {
    m_gainKnob.process(in, out, unsigned(n));
    // Boost on cuts 6 dB of lows ahead of the first curve and lifts the highs by 3.5 dB after it;
    // boost off skips the first filter and cuts the highs by 6.5 dB.
    const bool boost = m_boost == 1;
    if (boost) m_boostPre.vDSP_process(out, out, n);
    const int N = n * m_factor;
    float* os = upSample(out, n);
    m_tube1.vDSP_poly4BiasProcess(os, os, N);
    m_dcOver.DCBlockProcess(os, os, N);
    (boost ? m_boostOnShelf : m_boostOffShelf).vDSP_process(os, os, N);
    m_tube2.vDSP_poly4BiasProcess(os, os, N);
    downSample(out, n);
    m_dcBase.DCBlockProcess(out, out, n);
    m_tonestack.process(out, out, unsigned(n));
    m_master.process(out, out, unsigned(n));
    m_presence.process(out, out, unsigned(n));
    m_supply.processHardKnee(out, out, unsigned(n));
    cascade({&m_voicing[0], &m_voicing[1], &m_voicing[2]}, out, out, n);
    m_cab.vDSP_firProcess(out, out, unsigned(n));
    applyOutputGain(out, n);
}

// kernel() of this amp and of its twin, each on its own samples (n up to DSPLib::kMaxBlockSize):
// the gain knob, the DC blockers with the tone stack after the second, and presence each on one
// loop in two lanes (each lane the block calls' arithmetic), both tube curves of both channels on
// one pass each, the other stages one amp after the other.
bool ampAC30TB::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    using namespace ClassicLanes;
    auto& b = static_cast<ampAC30TB&>(twin);
    if (!canPair(b, mine, theirs)) return false;
    ampAC30TB* const amp[2] = {this, &b};
    twinChunks(mine, theirs, [&](const float* inA, float* outA, const float* inB, float* outB, int m) {
        float* const out[2] = {outA, outB};
        splitPair(m_gainKnob, b.m_gainKnob, inA, outA, inB, outB, m);
        const int N = m * m_factor;
        if (m_boost == 1 && b.m_boost == 1) {
            FiltBiquad::vDSP_processPair(m_boostPre, b.m_boostPre, outA, outA, outB, outB, m);
        } else {
            // At most one amp gets here with boost on; the other's signal must pass untouched.
            for (int c = 0; c < 2; ++c)
                if (amp[c]->m_boost == 1) amp[c]->m_boostPre.vDSP_process(out[c], out[c], m);
        }
        float* os[2];
        upFirstCurvePair(*this, b, outA, outB, m, os[0], os[1]);
        dcPair(m_dcOver, b.m_dcOver, os[0], os[0], os[1], os[1], N);
        // Each amp runs exactly one of its two shelves, so this stage can be paired even when the
        // boosts differ.
        FiltBiquad::vDSP_processPair(m_boost == 1 ? m_boostOnShelf : m_boostOffShelf,
                                     b.m_boost == 1 ? b.m_boostOnShelf : b.m_boostOffShelf, os[0], os[0], os[1], os[1],
                                     N);
        curve4Pair(m_tube2, os[0], b.m_tube2, os[1], N);
        downSamplePair(*this, b, outA, outB, m);
        eitherForm([&] {
            DcPair dc(m_dcBase, b.m_dcBase);
            SplitPair<Tonestack> stack(m_tonestack, b.m_tonestack);
            pairLoop(outA, outA, outB, outB, m, [&](__m128 x) { return stack(dc(x)); });
            dc.keep();
            stack.keep();
        });
        m_master.process(outA, outA, unsigned(m));
        b.m_master.process(outB, outB, unsigned(m));
        splitPair(m_presence, b.m_presence, outA, outB, m);
        tailFromSagPair(*this, b, outA, outB, m);
    });
    return true;
}

OV_REGISTER_FX(ampAC30TB);
