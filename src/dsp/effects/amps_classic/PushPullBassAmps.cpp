// The bass amps whose tube stage is a push-pull pair at the base rate.
#include "dsp/effects/amps_classic/BassAmps.h"
#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "dsp/framework/FxRegistry.h"

#include <tuple>

using namespace ClassicAmpTables;

namespace {
// Indices of the filter-modelled cabinets whose banks the bass amps run.
constexpr unsigned kCabRedhead = 2, kCabGK800 = 3, kCabSVT = 4;

const wchar_t* const kSvtNames[] = {L"Bright ", L"Ultra High", L"Mid", L"Ultra Lo",
                                    L"PreampVol", L"Treble", L"Middle", L"Bass"};
const wchar_t* const kGk800Names[] = {L"Volume", L"Treble", L"HiMiddle", L"LoMiddle", L"Bass", L"LoCut", L"HiBoostSW"};
const wchar_t* const kRedheadNames[] = {L"Transency", L"Turbo", L"PreampVol", L"Aural",
                                        L"Bass", L"Mid", L"MidFreq", L"Treble"};
const wchar_t* const kPowerampNames[] = {L"PreampVol", L"Presence", L"Bass", L"Middle", L"Treble"};

// Switches act only above 0.5.
bool above(float v) { return v > 0.5f; }

// The Mid switch of the SVT: three positions, the middle one only at exactly 0.5.
float svtMidHz(float v) { return v < 0.5f ? 200.f : (v == 0.5f ? 400.f : 800.f); }
} // namespace

// ---- SVT

ampSVT::ampSVT() : BassAmpBase(8, kSvtNames, 8) {
    setBassRational(m_tube1, 4.466836f, 0.2f);
    setBassRational(m_tube2, 4.466836f, 0.2f);
    m_mid.freq = svtMidHz(0.f);
    onSampleRateChanged();
    applyDefaults({{0, 1.f}, {4, 0.7f}, {7, 0.6f}, {6, 0.4f}, {5, 0.6f}, {1, 0.5f}, {2, 0.5f}, {3, 0.5f}});
    m_outputGain = 1.5f;
}

void ampSVT::onSampleRateChanged() {
    m_bright.setHS(9.f, 3500.f, 4.f);
    m_ultraLoLow.setHP(0.f, 111.f, 0.48f);
    m_ultraLoHigh.setHP(0.f, 23.3f, 0.707f);
    m_ultraLoCut.setPK(-18.7f, 544.f, 0.99f);
    m_ultraHigh.setLS(12.f, 1000.f, 2.f);
    m_bass.setShape(82.f, 1.f);
    m_mid.setShape(m_mid.freq, 1.f);
    m_treble.setShape(4500.f, 0.5f);
    for (auto& f : m_dc) f.DCBlockSetFc(20.f);
    m_supply.setPowerSupplyHardKnee(0.05f, 0.2f, 0.4430982f, 3.f);
    m_post[0].setPK(4.5f, 200.f, 1.14f);
    m_post[1].setLP(0.f, 8130.f, 0.71f);
    designSharedBank(kCabSVT);
    m_preamp.setType(3);
    applyAgain({6, 7, 5, 4, 2});
}

void ampSVT::applyKnob(int index, float v) {
    switch (index) {
    case 2: m_mid.setShape(svtMidHz(v), 1.f); break;
    case 4: m_preamp.setKnob(v); break;
    case 5: m_treble.target = dbOf(v, 30.0); break;
    case 6: m_mid.target = dbOf(v, 30.0); break;
    case 7: m_bass.target = dbOf(v, 30.0); break;
    default: break; // switches 0, 1 and 3 are read by the kernel
    }
}

void ampSVT::controlTick() {
    m_bass.tick();
    m_mid.tick();
    m_treble.tick();
}

void ampSVT::settleControls() {
    m_bass.snap();
    m_mid.snap();
    m_treble.snap();
}

void ampSVT::reset() {
    BassAmpBase::reset();
    for (FiltBiquad* f : {&m_bright, &m_ultraLoLow, &m_ultraLoHigh, &m_ultraLoCut, &m_ultraHigh, &m_bass.f, &m_mid.f,
                          &m_treble.f})
        f->clearState();
}

int ampSVT::switchedChain(FiltBiquad** chain) {
    int count = 0;
    const float ultraLo = m_value[3];
    if (ultraLo < 0.5f) {
        chain[count++] = &m_ultraLoLow;
    } else if (ultraLo > 0.5f) {
        chain[count++] = &m_ultraLoHigh;
        chain[count++] = &m_ultraLoCut;
    }
    if (above(m_value[1])) chain[count++] = &m_ultraHigh;
    return count;
}

void ampSVT::bassKernel(const float* in, float* out, int n) {
    m_dc[0].DCBlockProcess(in, out, n);
    if (above(m_value[0])) m_bright.process(out, out, n);
    // The switched filters in one cascade pass (each filter's vDSP_process arithmetic).
    FiltBiquad* chain[3];
    const int count = switchedChain(chain);
    if (count > 0) FiltBiquad::vDSP_processCascade(chain, count, out, out, n);
    m_preamp.process(out, out, unsigned(n));
    cascade({&m_bass.f, &m_mid.f, &m_treble.f}, out, out, n);
    pushPullBase(out, n);
    m_dc[1].DCBlockProcess(out, out, n);
    m_supply.processHardKnee(out, out, unsigned(n));
    cascade({&m_post[0], &m_post[1]}, out, out, n);
    cabinetBank(out, n);
    applyOutputGain(out, n);
}

// bassKernel of both: the DC blocks in two lanes, the filters side by side (each lane or filter
// the block calls' arithmetic), the other stages one amp after the other.
void ampSVT::bassKernelPair(BassAmpBase& twin, const float* inA, float* outA, const float* inB, float* outB, int n) {
    using namespace ClassicLanes;
    auto& b = static_cast<ampSVT&>(twin);
    const bool brightA = above(m_value[0]), brightB = above(b.m_value[0]);
    if (brightA && brightB) {
        // The DC blocks and the bright filters on one two-lane loop (in the processor's form).
        eitherForm([&] {
            DcPair dc(m_dc[0], b.m_dc[0]);
            FiltBiquad::Run ra = m_bright.run(), rb = b.m_bright.run();
            FiltBiquad::RunPair bright(ra, rb);
            pairLoop(inA, outA, inB, outB, n, [&](__m128 x) { return bright(dc(x)); });
            dc.keep();
            bright.store(ra, rb);
            m_bright.keep(ra);
            b.m_bright.keep(rb);
        });
    } else {
        dcPair(m_dc[0], b.m_dc[0], inA, outA, inB, outB, n);
        if (brightA) m_bright.process(outA, outA, n);
        if (brightB) b.m_bright.process(outB, outB, n);
    }
    FiltBiquad *chainA[3], *chainB[3];
    const int countA = switchedChain(chainA), countB = b.switchedChain(chainB);
    chainPair(chainA, countA, chainB, countB, outA, outB, n);
    preampPair(b, outA, outB, n);
    cascadePair({&m_bass.f, &m_mid.f, &m_treble.f}, {&b.m_bass.f, &b.m_mid.f, &b.m_treble.f}, outA, outA, outB, outB,
                n);
    pushPullBasePair(b, outA, outB, n);
    dcSupplyPostCabPair(b, 1, outA, outB, n);
}

// ---- GK800 and GK700

ampGK800::ampGK800(int numKnobs, const wchar_t* const* names, int namedCount)
    : BassAmpBase(numKnobs, names, namedCount) {}

ampGK800::ampGK800() : BassAmpBase(8, kGk800Names, 7) {
    setBassRational(m_tube1, 1.f, 0.2f);
    setBassRational(m_tube2, 1.f, 0.2f);
    m_preamp.setType(3);
    onSampleRateChanged();
    applyDefaults({{0, 0.7f}, {4, 0.6f}, {2, 0.4f}, {3, 0.4f}, {1, 0.6f}, {5, 0.f}, {6, 0.f}, {7, 1.f}});
    m_outputGain = 3.f;
}

void ampGK800::designChain() {
    m_bass.setShape(82.f, 1.f);
    m_mid700.setShape(700.f, 1.f);
    m_mid1000.setShape(1000.f, 1.f);
    m_treble.setShape(4000.f, 0.5f);
    for (auto& f : m_dc) f.DCBlockSetFc(20.f);
    m_post[0].setLS(3.5f, 150.f, 3.f);
    m_post[1].setPK(3.f, 200.f, 1.15f);
    m_post[2].setHS(-1.f, 2500.f, 2.f);
    designSharedBank(kCabGK800);
}

void ampGK800::onSampleRateChanged() {
    m_loCut.setHP(0.f, 55.f, 0.25f);
    m_scoop[0].setPK(-11.f, 600.f, 0.6f);
    m_scoop[1].setPK(2.5f, 50.f, 0.277f);
    m_scoop[2].setPK(3.f, 6400.f, 0.399f);
    m_hiBoost.setHS(6.f, 1200.f, 2.f);
    designChain();
    applyAgain({0, 3, 2, 4, 1, 5, 6, 7});
}

void ampGK800::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_preamp.setKnob(v); break;
    case 1: m_treble.target = dbOf(v, 24.0); break;
    case 2: m_mid700.target = dbOf(v, 24.0); break;
    case 3: m_mid1000.target = dbOf(v, 24.0); break;
    case 4: m_bass.target = dbOf(v, 24.0); break;
    default: break; // switches 5 to 7 are read by the kernel
    }
}

void ampGK800::controlTick() {
    m_bass.tick();
    m_mid700.tick();
    m_mid1000.tick();
    m_treble.tick();
}

void ampGK800::settleControls() {
    m_bass.snap();
    m_mid700.snap();
    m_mid1000.snap();
    m_treble.snap();
}

void ampGK800::reset() {
    BassAmpBase::reset();
    for (FiltBiquad* f : {&m_loCut, &m_scoop[0], &m_scoop[1], &m_scoop[2], &m_hiBoost, &m_bass.f, &m_mid700.f,
                          &m_mid1000.f, &m_treble.f})
        f->clearState();
}

// Tone peaks, the push-pull pair, its DC blocker, the post filters, the bank and the output gain.
void ampGK800::tonePeaksAndPower(float* out, int n) {
    cascade({&m_bass.f, &m_mid700.f, &m_mid1000.f, &m_treble.f}, out, out, n);
    pushPullBase(out, n);
    m_dc[1].DCBlockProcess(out, out, n);
    cascade({&m_post[0], &m_post[1], &m_post[2]}, out, out, n);
    cabinetBank(out, n);
    applyOutputGain(out, n);
}

void ampGK800::tonePeaksAndPowerPair(ampGK800& b, float* outA, float* outB, int n) {
    FiltBiquad::vDSP_processCascadePair(m_peakRefs, b.m_peakRefs, 4, outA, outA, outB, outB, n);
    pushPullBasePair(b, outA, outB, n);
    // The DC blocks as the post cascade's front where it can take them.
    if (!FiltBiquad::vDSP_dcCascadePair(m_dc[1], b.m_dc[1], m_postRefs, b.m_postRefs, 3, outA, outA, outB, outB,
                                        n)) {
        ClassicLanes::dcPair(m_dc[1], b.m_dc[1], outA, outA, outB, outB, n);
        FiltBiquad::vDSP_processCascadePair(m_postRefs, b.m_postRefs, 3, outA, outA, outB, outB, n);
    }
    cabAndGainPair(b, outA, outB, n);
}

void ampGK800::bassKernel(const float* in, float* out, int n) {
    m_dc[0].DCBlockProcess(in, out, n);
    if (above(m_value[5])) m_loCut.vDSP_process(out, out, n);
    if (above(m_value[7]))
        cascade({&m_scoop[0], &m_scoop[1], &m_scoop[2]}, out, out, n);
    if (above(m_value[6])) m_hiBoost.vDSP_process(out, out, n);
    m_preamp.process(out, out, unsigned(n));
    tonePeaksAndPower(out, n);
}

// bassKernel of both: the DC blocks in two lanes, the switched filters as one cascade and the
// other filters side by side (each lane or filter the block calls' arithmetic), the other stages
// one amp after the other.
void ampGK800::bassKernelPair(BassAmpBase& twin, const float* inA, float* outA, const float* inB, float* outB,
                              int n) {
    auto& b = static_cast<ampGK800&>(twin);
    FiltBiquad *chainA[5], *chainB[5];
    int countA = 0, countB = 0;
    for (auto [x, chain, count] : {std::tuple{this, chainA, &countA}, std::tuple{&b, chainB, &countB}}) {
        if (above(x->m_value[5])) chain[(*count)++] = &x->m_loCut;
        if (above(x->m_value[7]))
            for (auto& f : x->m_scoop) chain[(*count)++] = &f;
        if (above(x->m_value[6])) chain[(*count)++] = &x->m_hiBoost;
    }
    // The DC blocks as the switched cascade's front where it can take them.
    if (countA != countB ||
        !FiltBiquad::vDSP_dcCascadePair(m_dc[0], b.m_dc[0], chainA, chainB, countA, inA, outA, inB, outB, n)) {
        ClassicLanes::dcPair(m_dc[0], b.m_dc[0], inA, outA, inB, outB, n);
        chainPair(chainA, countA, chainB, countB, outA, outB, n);
    }
    preampPair(b, outA, outB, n);
    tonePeaksAndPowerPair(b, outA, outB, n);
}

ampGK700::ampGK700() : ampGK800(7, nullptr, 0) {
    setBassRational(m_tube1, 3.9810717f, 0.2f);
    setBassRational(m_tube2, 3.9810717f, 0.2f);
    m_preamp.setType(3);
    onSampleRateChanged();
    applyDefaults({{0, 0.7f}, {6, 0.6f}, {4, 0.4f}, {5, 0.4f}, {3, 0.6f}, {2, 0.6f}, {1, 0.6f}});
    m_outputGain = 3.5f;
}

void ampGK700::onSampleRateChanged() {
    designChain();
    // A rate without a table of its own takes the 44100 Hz one.
    const ClassicAmpRateTables gain{presnGK700_44, presnGK700_32};
    m_gainKnob.setKnobData(gain.pick(ClassicAmpRateTables::Form::TwoRate, LibCommon::sampleRate));
    applyAgain({0, 1, 2, 3, 4, 5, 6});
}

void ampGK700::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_preamp.setKnob(v); break;
    case 1: m_cut1200.setPK(float(-14.0 * double(v)), 1200.f, 0.7f); break;
    case 2: m_gainKnob.setKnob(v); break;
    case 3: m_treble.target = dbOf(v, 24.0); break;
    case 4: m_mid700.target = dbOf(v, 24.0); break;
    case 5: m_mid1000.target = dbOf(v, 24.0); break;
    case 6: m_bass.target = dbOf(v, 24.0); break;
    default: break;
    }
}

void ampGK700::reset() {
    ampGK800::reset();
    m_cut1200.clearState();
}

void ampGK700::bassKernel(const float* in, float* out, int n) {
    m_dc[0].DCBlockProcess(in, out, n);
    m_preamp.process(out, out, unsigned(n));
    m_gainKnob.process(out, out, unsigned(n));
    m_cut1200.vDSP_process(out, out, n);
    tonePeaksAndPower(out, n);
}

// bassKernel of both, as ampGK800's, with the gain knob in two lanes.
void ampGK700::bassKernelPair(BassAmpBase& twin, const float* inA, float* outA, const float* inB, float* outB,
                              int n) {
    using namespace ClassicLanes;
    auto& b = static_cast<ampGK700&>(twin);
    // The gain knobs and the cut filters on one loop; while both preamp gains stand still the DC
    // blocks and the gains' products (preampPair's) join it.
    float ga = 0.f, gb = 0.f;
    const bool settled = m_preamp.settled(ga) && b.m_preamp.settled(gb);
    if (!settled) {
        dcPair(m_dc[0], b.m_dc[0], inA, outA, inB, outB, n);
        preampPair(b, outA, outB, n);
    }
    eitherForm([&] {
        SplitPair<GainKnob> gain(m_gainKnob, b.m_gainKnob);
        BiquadVecLanes cut(m_cut1200, b.m_cut1200);
        if (settled) {
            DcPair dc(m_dc[0], b.m_dc[0]);
            const __m128 g = lanes(ga, gb);
            pairLoop(inA, outA, inB, outB, n, [&](__m128 x) { return cut(gain(_mm_mul_ps(g, dc(x)))); });
            dc.keep();
        } else {
            pairLoop(outA, outA, outB, outB, n, [&](__m128 x) { return cut(gain(x)); });
        }
        gain.keep();
        cut.keep();
    });
    tonePeaksAndPowerPair(b, outA, outB, n);
}

// ---- RedHead

ampRedhead::ampRedhead() : BassAmpBase(8, kRedheadNames, 8) {
    setBassRational(m_tube1, 1.9952623f, 0.2f);
    setBassRational(m_tube2, 1.9952623f, 0.2f);
    m_mid.freq = 200.f;
    onSampleRateChanged();
    applyDefaults({{0, 0.f}, {1, 1.f}, {2, 0.7f}, {3, 0.4f}, {4, 0.6f}, {5, 0.4f}, {6, 0.4f}, {7, 0.6f}});
    m_outputGain = 2.5f;
}

void ampRedhead::onSampleRateChanged() {
    m_transency.setHS(6.f, 1200.f, 2.f);
    m_turbo.setLS(6.f, 200.f, 2.f);
    m_bass.setShape(82.f, 1.f);
    m_mid.setShape(m_mid.freq, 1.f);
    m_treble.setShape(4500.f, 0.5f);
    for (auto& f : m_dc) f.DCBlockSetFc(20.f);
    m_post[0].setPK(4.5f, 200.f, 1.14f);
    designSharedBank(kCabRedhead);
    m_preamp.setType(3);
    // A rate without a table of its own takes the 44100 Hz one.
    const ClassicAmpRateTables gain{aural_44, aural_32};
    m_gainKnob.setKnobData(gain.pick(ClassicAmpRateTables::Form::TwoRate, LibCommon::sampleRate));
    applyAgain({3, 5, 6, 4, 7, 2});
}

void ampRedhead::applyKnob(int index, float v) {
    switch (index) {
    case 2: m_preamp.setKnob(v); break;
    case 3: m_gainKnob.setKnob(v); break;
    case 4: m_bass.target = dbOf(v, 30.0); break;
    case 5: m_mid.target = dbOf(v, 30.0); break;
    case 6: m_mid.setShape(float(600.0 * double(v) + 200.0), 1.f); break;
    case 7: m_treble.target = dbOf(v, 30.0); break;
    default: break; // switches 0 and 1 are read by the kernel
    }
}

void ampRedhead::controlTick() {
    m_bass.tick();
    m_mid.tick();
    m_treble.tick();
}

void ampRedhead::settleControls() {
    m_bass.snap();
    m_mid.snap();
    m_treble.snap();
}

void ampRedhead::reset() {
    BassAmpBase::reset();
    for (FiltBiquad* f : {&m_transency, &m_turbo, &m_bass.f, &m_mid.f, &m_treble.f}) f->clearState();
}

int ampRedhead::toneChain(FiltBiquad** chain) {
    int count = 0;
    if (above(m_value[0])) chain[count++] = &m_transency;
    if (above(m_value[1])) chain[count++] = &m_turbo;
    chain[count++] = &m_bass.f;
    chain[count++] = &m_mid.f;
    chain[count++] = &m_treble.f;
    return count;
}

void ampRedhead::bassKernel(const float* in, float* out, int n) {
    m_dc[0].DCBlockProcess(in, out, n);
    m_gainKnob.process(out, out, unsigned(n));
    m_preamp.process(out, out, unsigned(n));
    // The switched filters and the tone filters in one cascade pass (each filter's
    // vDSP_process arithmetic).
    FiltBiquad* chain[5];
    const int count = toneChain(chain);
    FiltBiquad::vDSP_processCascade(chain, count, out, out, n);
    pushPullBase(out, n);
    m_dc[1].DCBlockProcess(out, out, n);
    m_post[0].vDSP_process(out, out, n);
    cabinetBank(out, n);
    applyOutputGain(out, n);
}

// bassKernel of both: the DC block and the gain knob in one two-lane loop, the filters side by
// side (each lane or filter the block calls' arithmetic), the other stages one amp after the other.
void ampRedhead::bassKernelPair(BassAmpBase& twin, const float* inA, float* outA, const float* inB, float* outB,
                                int n) {
    using namespace ClassicLanes;
    auto& b = static_cast<ampRedhead&>(twin);
    eitherForm([&] {
        SplitPair<GainKnob> gain(m_gainKnob, b.m_gainKnob);
        DcPair dc(m_dc[0], b.m_dc[0]);
        pairLoop(inA, outA, inB, outB, n, [&](__m128 x) { return gain(dc(x)); });
        dc.keep();
        gain.keep();
    });
    preampPair(b, outA, outB, n);
    FiltBiquad *chainA[5], *chainB[5];
    const int countA = toneChain(chainA), countB = b.toneChain(chainB);
    chainPair(chainA, countA, chainB, countB, outA, outB, n);
    pushPullBasePair(b, outA, outB, n);
    // The DC blocks and the post filter inside the bank's pass where it runs in lanes, else on
    // one loop where the machine takes it.
    FiltBiquad* const postA[] = {&m_post[0]};
    FiltBiquad* const postB[] = {&b.m_post[0]};
    if (frontCabAndGainPair(b, 1, postA, postB, 1, outA, outB, n)) return;
    if (!FiltBiquad::vDSP_dcCascadePair(m_dc[1], b.m_dc[1], postA, postB, 1, outA, outA, outB, outB, n)) {
        dcPair(m_dc[1], b.m_dc[1], outA, outA, outB, outB, n);
        FiltBiquad::vDSP_processPair(m_post[0], b.m_post[0], outA, outA, outB, outB, n);
    }
    cabAndGainPair(b, outA, outB, n);
}

// ---- PowerAmp

ampPoweramp::ampPoweramp() : BassAmpBase(5, kPowerampNames, 5) {
    m_ticked = false;
    setBassRational(m_tube1, 1.9952623f, 0.2f);
    setBassRational(m_tube2, 1.9952623f, 0.2f);
    onSampleRateChanged();
    applyDefaults({{0, 0.7f}, {1, 0.4f}, {2, 0.6f}, {3, 0.4f}, {4, 0.6f}});
    m_outputGain = 2.f;
}

namespace {
constexpr float kPowerampPeakHz[3] = {82.f, 700.f, 4500.f};
}

void ampPoweramp::onSampleRateChanged() {
    for (int k = 0; k < 3; ++k) m_peaks[k].setPK(0.f, kPowerampPeakHz[k], 1.f);
    for (auto& f : m_dc) f.DCBlockSetFc(20.f);
    m_supply.setPowerSupplyHardKnee(0.05f, 0.2f, 0.4430982f, 3.f);
    m_post[0].setPK(6.5f, 100.f, 1.f);
    m_post[1].setPK(-2.5f, 500.f, 0.7f);
    m_post[2].setHS(3.5f, 2500.f, 2.f);
    m_cab.setType(22);
    m_cab.setFirLength(512);
    m_preamp.setType(3);
    // The Bassman presence voicing; a rate without a table of its own takes the 44100 Hz one.
    const ClassicAmpRateTables gain{presnBassman_44, presnBassman_32, presnBassman_22};
    m_gainKnob.setKnobData(gain.pick(ClassicAmpRateTables::Form::ThreeRate, LibCommon::sampleRate));
    applyAgain({1, 3, 2, 4, 0});
}

void ampPoweramp::applyKnob(int index, float v) {
    if (index == 0) m_preamp.setKnob(v);
    else if (index == 1) m_gainKnob.setKnob(v);
    else if (index >= 2 && index <= 4) m_peaks[index - 2].setPK(dbOf(v, 30.0), kPowerampPeakHz[index - 2], 1.f);
}

void ampPoweramp::reset() {
    BassAmpBase::reset();
    for (auto& f : m_peaks) f.clearState();
}

void ampPoweramp::bassKernel(const float* in, float* out, int n) {
    m_dc[0].DCBlockProcess(in, out, n);
    cascade({&m_peaks[0], &m_peaks[1], &m_peaks[2]}, out, out, n);
    m_gainKnob.process(out, out, unsigned(n));
    m_preamp.process(out, out, unsigned(n));
    pushPullBase(out, n);
    m_dc[1].DCBlockProcess(out, out, n);
    m_supply.processHardKnee(out, out, unsigned(n));
    cascade({&m_post[0], &m_post[1], &m_post[2]}, out, out, n);
    m_cab.vDSP_firProcess(out, out, unsigned(n));
    applyOutputGain(out, n);
}

// bassKernel of both: the DC blocks and the gain knob in two lanes, the filters, the preamp
// tapers and the push-pull pairs side by side (each lane or filter the block calls' arithmetic),
// the other stages one amp after the other.
void ampPoweramp::bassKernelPair(BassAmpBase& twin, const float* inA, float* outA, const float* inB, float* outB,
                                 int n) {
    using namespace ClassicLanes;
    auto& b = static_cast<ampPoweramp&>(twin);
    FiltBiquad* const peaksA[] = {&m_peaks[0], &m_peaks[1], &m_peaks[2]};
    FiltBiquad* const peaksB[] = {&b.m_peaks[0], &b.m_peaks[1], &b.m_peaks[2]};
    if (!FiltBiquad::vDSP_dcCascadePair(m_dc[0], b.m_dc[0], peaksA, peaksB, 3, inA, outA, inB, outB, n)) {
        dcPair(m_dc[0], b.m_dc[0], inA, outA, inB, outB, n);
        FiltBiquad::vDSP_processCascadePair(peaksA, peaksB, 3, outA, outA, outB, outB, n);
    }
    splitPair(m_gainKnob, b.m_gainKnob, outA, outB, n);
    preampPair(b, outA, outB, n);
    pushPullBasePair(b, outA, outB, n);
    dcPair(m_dc[1], b.m_dc[1], outA, outA, outB, outB, n);
    PowerSupply::processHardKneePair(m_supply, b.m_supply, outA, outB, unsigned(n));
    FiltBiquad::vDSP_processCascadePair(m_postRefs, b.m_postRefs, 3, outA, outA, outB, outB, n);
    CabSim::vDSP_firProcessPair(m_cab, b.m_cab, outA, outB, unsigned(n));
    applyOutputGain(outA, n);
    b.applyOutputGain(outB, n);
}

OV_REGISTER_FX(ampSVT);
OV_REGISTER_FX(ampGK800);
OV_REGISTER_FX(ampGK700);
OV_REGISTER_FX(ampRedhead);
OV_REGISTER_FX(ampPoweramp);
