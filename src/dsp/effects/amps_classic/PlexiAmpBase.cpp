/*
 * Runs the Plexi chain for one amp in kernel() or for two in kernelPair(), with the two curves at
 * the raised rate and everything else at the base rate. onSampleRateChanged() sets the
 * oversampling, filters and tables, then hands over to the derived class through afterTables() and
 * applyKnobsAgain(). Both kernels must keep the same stage order, since a block may take either.
 */
#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/PlexiAc30Amps.h"

#include "dsp/effects/amps_classic/ClassicLanes.h"

// The rate setup is not called here: it ends in the pure virtual applyKnobsAgain(), which can't be
// dispatched until the derived object is under construction.
PlexiAmpBase::PlexiAmpBase(int numKnobs, const wchar_t* const* names, ClassicAmpRateTables::Form form)
    : ClassicAmpBase(numKnobs, names, numKnobs), m_form(form) {
    setTubeCurve(m_tube1, 5.3088446f, 0.123f);
    setTubeCurve(m_tube2, 5.0118723f, 0.01369f);
    m_master.setType(0);
}

void PlexiAmpBase::onSampleRateChanged() {
    using namespace ClassicAmpTables;
    setOversampling(2);
    m_tonestack.setType(1);
    m_supply.setPowerSupplyHardKnee(0.005f, 0.065f, 0.26607251f, 6.5f); // -11.5 dB
    m_voicing[0].setLP(0.f, 7500.f, 0.95f);
    m_voicing[1].setHS(-4.f, 600.f, 0.54f);
    m_inputHP.setHPF(244.f);
    // This filter runs on oversampled data, so its corner is divided by the factor: 20 / 2 = 10 Hz
    // as designed at the base rate becomes 20 Hz at twice the rate. setOversampling() must
    // therefore come first.
    m_dcOver.DCBlockSetFc(float(20 / m_factor));
    m_dcBase.DCBlockSetFc(20.f);
    m_cab.setType(3);
    m_cab.setFirLength(512);
    const ClassicAmpRateTables gain{plexiVol_44, plexiVol_32, nullptr, plexiVol_48, plexiVol_88, plexiVol_96};
    const ClassicAmpRateTables presence{presnPlexi_44, presnPlexi_32, nullptr, presnPlexi_48, presnPlexi_88, presnPlexi_96};
    const float rate = LibCommon::sampleRate;
    m_gainKnob.setKnobData(gain.pick(m_form, rate));
    m_presence.setKnobData(presence.pick(m_form, rate));
    // The hook needs the presence table in place, as ampPlexiNewCtrl sets its fixed presence here.
    afterTables();
    applyKnobsAgain();
}

void PlexiAmpBase::kernel(const float* in, float* out, int n) {
    m_inputHP.HPF_Process(in, out, n);
    m_gainKnob.process(out, out, unsigned(n));
    const int N = n * m_factor;
    float* os = upSample(out, n);
    m_tube1.vDSP_poly4BiasProcess(os, os, N);
    // Removes the offset left by the first curve, which would otherwise shift the point at which
    // the second one works.
    m_dcOver.DCBlockProcess(os, os, N);
    m_tube2.vDSP_poly4BiasProcess(os, os, N);
    // No source buffer is passed, so the curves have to leave their result in the buffer that
    // upSample() returned.
    downSample(out, n);
    m_dcBase.DCBlockProcess(out, out, n);
    m_tonestack.process(out, out, unsigned(n));
    m_presence.process(out, out, unsigned(n));
    back(out, n);
}

void PlexiAmpBase::back(float* out, int n) {
    masterAndSupply(out, n);
    cascade({&m_voicing[0], &m_voicing[1]}, out, out, n);
    m_cab.vDSP_firProcess(out, out, unsigned(n));
    applyOutputGain(out, n);
}

// kernel() of a on its samples and of b on its own (n up to DSPLib::kMaxBlockSize): the
// recursions up to the curves, between them and after them each on one loop in two lanes (each
// lane the block calls' arithmetic), the other stages one amp after the other.
inline void PlexiAmpBase::kernelPair(PlexiAmpBase& a, PlexiAmpBase& b, const float* inA, float* outA, const float* inB,
                                     float* outB, int n) {
    using namespace ClassicLanes;
    {
        SplitPair<GainKnob> gain(a.m_gainKnob, b.m_gainKnob); // its glide step first: a call
        FiltOnePole::HpRun pa = a.m_inputHP.hpRun(), pb = b.m_inputHP.hpRun();
        HpLanes hp(pa, pb);
        pairLoop(inA, outA, inB, outB, n, [&](__m128 x) { return gain(hp(x)); });
        // State goes back in two steps, from the lanes to the runs and from the runs to the
        // filters; skipping either would lose it between blocks.
        hp.keep(pa, pb);
        a.m_inputHP.keep(pa);
        b.m_inputHP.keep(pb);
        gain.keep();
    }
    float *osA, *osB;
    // Covers both the upsampling and m_tube1, which is why only m_tube2 is applied below.
    const int N = upFirstCurvePair(a, b, outA, outB, n, osA, osB);
    within::dcPair(a.m_dcOver, b.m_dcOver, osA, osA, osB, osB, N);
    curve4Pair(a.m_tube2, osA, b.m_tube2, osB, N);
    downSamplePair(a, b, outA, outB, n);
    {
        SplitPair<GainKnob> presence(a.m_presence, b.m_presence);
        DcPair dc(a.m_dcBase, b.m_dcBase);
        SplitPair<Tonestack> tone(a.m_tonestack, b.m_tonestack);
        // The nesting gives the order, DC block, tonestack, presence, as in kernel(); the order of
        // the declarations does not.
        pairLoop(outA, outA, outB, outB, n, [&](__m128 x) { return presence(tone(dc(x))); });
        dc.keep();
        tone.keep();
        presence.keep();
    }
    FiltBiquad* const va[] = {&a.m_voicing[0], &a.m_voicing[1]};
    FiltBiquad* const vb[] = {&b.m_voicing[0], &b.m_voicing[1]};
    // Stands for masterAndSupply() and the voicing cascade of back().
    masterSupplyCascadePair(a, b, va, vb, 2, outA, outB, n);
    finishPair(a, b, outA, outB, n, true, true);
}

bool PlexiAmpBase::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& b = static_cast<PlexiAmpBase&>(twin);
    if (!canPair(b, mine, theirs)) return false;
    ClassicLanes::kernelChunks<&PlexiAmpBase::kernelPair>(*this, b, mine, theirs);
    return true;
}
