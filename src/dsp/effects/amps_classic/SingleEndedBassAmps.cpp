// The bass amps whose tube stage is two single-ended curves in series (the B15 also has an
// oversampled push-pull channel).
#include "dsp/effects/amps_classic/BassAmps.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>

namespace {
// Indices of the filter-modelled cabinets whose banks these amps run.
constexpr unsigned kCabSVT = 4, kCabSuperBassman = 5;
constexpr float kFirstBias = 0.53f, kSecondBias = 0.12328f;

const wchar_t* const kB15Names[] = {L"PreampVol", L"Treble", L"Bass", L"Channel"};

bool above(float v) { return v > 0.5f; }

// The blends in double, two samples at a time: each lane the scalar form's operations.
// DryFirst: (1 - s) dry - s out, the SuperBassman's; else s out - (1 - s) dry, the Acoustic360's.
template <bool DryFirst>
void blend(float* out, const float* dry, double s, int n) {
    const double r = 1.0 - s;
    const __m128d vs = _mm_set1_pd(s), vr = _mm_set1_pd(r);
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d o = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + i))));
        const __m128d d = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dry + i))));
        const __m128d y = DryFirst ? _mm_sub_pd(_mm_mul_pd(vr, d), _mm_mul_pd(vs, o)) : _mm_sub_pd(_mm_mul_pd(vs, o), _mm_mul_pd(vr, d));
        _mm_storel_pi(reinterpret_cast<__m64*>(out + i), _mm_cvtpd_ps(y));
    }
    for (; i < n; ++i) out[i] = DryFirst ? float(r * dry[i] - s * out[i]) : float(s * out[i] - r * dry[i]);
}
void blendDriven(float* out, const float* dry, double s, int n) { blend<false>(out, dry, s, n); }
void blendDry(float* out, const float* dry, double s, int n) { blend<true>(out, dry, s, n); }

// Both amps' DC blocks d1, the blend of each with its dry signal (mix sa, sb) and the DC blocks
// d2 (none when null) on one two-lane loop in place of three passes: each lane the passes' own
// operations, so the same bits, while the recursions overlap.
template <bool DryFirst>
void dcBlendDcPair(FiltOnePole& d1a, FiltOnePole& d1b, FiltOnePole* d2a, FiltOnePole* d2b, double sa, double sb,
                   float* outA, const float* dryA, float* outB, const float* dryB, int n) {
    using namespace ClassicLanes;
    eitherForm([&] {
        DcPair dc1(d1a, d1b);
        const __m128d vs = _mm_setr_pd(sa, sb), vr = _mm_setr_pd(1.0 - sa, 1.0 - sb);
        const auto mix = [&](__m128 x, int i) {
            const __m128d o = _mm_cvtps_pd(x);
            const __m128d d = _mm_cvtps_pd(two(dryA + i, dryB + i));
            return _mm_cvtpd_ps(DryFirst ? _mm_sub_pd(_mm_mul_pd(vr, d), _mm_mul_pd(vs, o))
                                         : _mm_sub_pd(_mm_mul_pd(vs, o), _mm_mul_pd(vr, d)));
        };
        if (d2a) {
            DcPair dc2(*d2a, *d2b);
            for (int i = 0; i < n; ++i) untwo(dc2(mix(dc1(two(outA + i, outB + i)), i)), outA + i, outB + i);
            dc2.keep();
        } else {
            for (int i = 0; i < n; ++i) untwo(mix(dc1(two(outA + i, outB + i)), i), outA + i, outB + i);
        }
        dc1.keep();
    });
}

std::wstring acoustic360PeakText(float v) {
    return wstringWithFormat(L"%d", int(ampAcoustic360::peakFrequencyOf(v)));
}
} // namespace

// ---- Acoustic360

// The model compares with 0.5 in single precision and with the other steps in double, so the
// stored 0.3, 0.4 and 0.6 fall just above their steps and 0.7 just below.
float ampAcoustic360::peakFrequencyOf(float v) {
    const double d = v;
    if (d < 0.3) return 50.f;
    if (d < 0.4) return 100.f;
    if (v < 0.5f) return 200.f;
    if (d < 0.6) return 400.f;
    if (d < 0.7) return 1000.f;
    return 2200.f;
}

ampAcoustic360::ampAcoustic360() : BassAmpBase(7, nullptr, 0) {
    m_specs[5].text = acoustic360PeakText;
    setBassPoly4(m_tube1, 1.f, kFirstBias);
    setBassPoly4(m_tube2, 3.9810717f, kSecondBias);
    onSampleRateChanged();
    applyDefaults({{0, 0.6f}, {1, 0.5f}, {2, 0.5f}, {4, 0.6f}, {3, 0.6f}, {5, 0.5f}, {6, 0.3f}});
    m_outputGain = 2.5f;
}

void ampAcoustic360::onSampleRateChanged() {
    for (auto& f : m_dc) f.DCBlockSetFc(20.f);
    // The stack's table follows the rate (type 1, the model's only stack).
    m_tonestack.setType(1);
    m_supply.setPowerSupplyHardKnee(0.05f, 0.2f, 0.4430982f, 3.f);
    m_post[0].setPK(4.5f, 200.f, 1.14f);
    m_post[1].setLP(0.f, 8130.f, 0.71f);
    designSharedBank(kCabSuperBassman);
    m_preamp.setType(3);
    applyAgain({0, 1, 2, 3, 4, 5, 6});
}

void ampAcoustic360::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_preamp.setKnob(v); break;
    case 1: setBassPoly4(m_tube1, float(std::pow(10.0, 12.0 * double(v) / 20.0)), kFirstBias); break;
    case 2: m_blend.target = v; break;
    case 3:
    case 4: m_tonestack.setKnobs(m_value[4], 0.8f, m_value[3]); break;
    case 5:
    case 6:
        m_peakHz = peakFrequencyOf(m_value[5]);
        m_peakDb = dbOf(m_value[6], 24.0);
        m_peak.setPK(m_peakDb, m_peakHz, 1.f);
        break;
    default: break;
    }
}

void ampAcoustic360::reset() {
    BassAmpBase::reset();
    m_peak.clearState();
}

void ampAcoustic360::bassKernel(const float* in, float* out, int n) {
    float* dry = m_negated.data;
    m_dc[0].DCBlockProcess(in, out, n);
    m_preamp.process(out, out, unsigned(n));
    m_tonestack.process(out, out, unsigned(n));
    m_peak.vDSP_process(out, out, n);
    std::memcpy(dry, out, sizeof(float) * size_t(n));
    m_tube1.vDSP_poly4BiasProcess(out, out, n);
    m_dc[1].DCBlockProcess(out, out, n);
    blendDriven(out, dry, m_blend.mix, n);
    m_dc[2].DCBlockProcess(out, out, n);
    m_tube2.vDSP_poly4BiasProcess(out, out, n);
    m_dc[3].DCBlockProcess(out, out, n);
    m_supply.processHardKnee(out, out, unsigned(n));
    cascade({&m_post[0], &m_post[1]}, out, out, n);
    cabinetBank(out, n);
    applyOutputGain(out, n);
}

// bassKernel of both: the DC blocks and the tone stack in two lanes, the filters side by side
// (each lane or filter the block calls' arithmetic), the other stages one amp after the other.
void ampAcoustic360::bassKernelPair(BassAmpBase& twin, const float* inA, float* outA, const float* inB, float* outB,
                                    int n) {
    using namespace ClassicLanes;
    auto& b = static_cast<ampAcoustic360&>(twin);
    float* dryA = m_negated.data;
    float* dryB = b.m_negated.data;
    // The tone stacks and the peak filters on one loop; while both preamp gains stand still the
    // DC blocks and the gains' products (preampPair's) join it.
    float ga = 0.f, gb = 0.f;
    const bool settled = m_preamp.settled(ga) && b.m_preamp.settled(gb);
    if (!settled) {
        dcPair(m_dc[0], b.m_dc[0], inA, outA, inB, outB, n);
        preampPair(b, outA, outB, n);
    }
    eitherForm([&] {
        SplitPair<Tonestack> stack(m_tonestack, b.m_tonestack);
        BiquadVecLanes peak(m_peak, b.m_peak);
        if (settled) {
            DcPair dc(m_dc[0], b.m_dc[0]);
            const __m128 g = lanes(ga, gb);
            pairLoop(inA, outA, inB, outB, n, [&](__m128 x) { return peak(stack(_mm_mul_ps(g, dc(x)))); });
            dc.keep();
        } else {
            pairLoop(outA, outA, outB, outB, n, [&](__m128 x) { return peak(stack(x)); });
        }
        stack.keep();
        peak.keep();
    });
    std::memcpy(dryA, outA, sizeof(float) * size_t(n));
    std::memcpy(dryB, outB, sizeof(float) * size_t(n));
    const BassDcBlend mid{&m_dc[2], &b.m_dc[2], dryA, dryB, m_blend.mix, b.m_blend.mix};
    if (!poly4DcPair(m_tube1, b.m_tube1, m_dc[1], b.m_dc[1], &mid, m_tube2, b.m_tube2, outA, outB, n)) {
        poly4BiasPair(m_tube1, outA, b.m_tube1, outB, n);
        dcBlendDcPair<false>(m_dc[1], b.m_dc[1], &m_dc[2], &b.m_dc[2], m_blend.mix, b.m_blend.mix, outA, dryA, outB,
                             dryB, n);
        poly4BiasPair(m_tube2, outA, b.m_tube2, outB, n);
    }
    dcSupplyPostCabPair(b, 3, outA, outB, n);
}

// ---- SuperBassman

ampSuperBassman::ampSuperBassman() : BassAmpBase(7, nullptr, 0) {
    setBassPoly4(m_tube1, 1.9952623f, kFirstBias);
    setBassPoly4(m_tube2, 3.9810717f, kSecondBias);
    m_mid.freq = 200.f;
    onSampleRateChanged();
    applyDefaults({{0, 0.5f}, {1, 0.5f}, {2, 0.6f}, {4, 0.4f}, {3, 0.4f}, {5, 0.6f}, {6, 0.f}});
    m_outputGain = 2.5f;
}

void ampSuperBassman::onSampleRateChanged() {
    m_dc[0].DCBlockSetFc(20.f);
    m_dc[1].DCBlockSetFc(20.f);
    m_dc[2].DCBlockSetFc(50.f);
    m_dc[3].DCBlockSetFc(20.f);
    m_hp588.setHPF(588.f);
    m_bright.setHS(6.f, 925.f, 2.f);
    m_bass.setShape(82.f, 1.f);
    m_mid.setShape(m_mid.freq, 1.f);
    m_treble.setShape(4500.f, 0.5f);
    designSharedBank(kCabSuperBassman);
    m_preamp.setType(3);
    applyAgain({0, 1, 2, 3, 4, 5, 6});
}

void ampSuperBassman::applyKnob(int index, float v) {
    const double x = v;
    switch (index) {
    case 0: m_preamp.setKnob(v); break;
    case 1: // the soft-start taper of the value
        m_blend.target = float(0.37623838 * x + 0.31467932 * x * x + 0.16335705 * x * x * x + 0.1445363 * x * x * x * x);
        break;
    case 2: m_bass.target = dbOf(v, 30.0); break;
    case 3: m_mid.setShape(float(600.0 * x + 200.0), 1.f); break;
    case 4: m_mid.target = dbOf(v, 30.0); break;
    case 5: m_treble.target = dbOf(v, 30.0); break;
    default: break; // the bright switch is read by the kernel
    }
}

void ampSuperBassman::controlTick() {
    m_blend.tick();
    m_bass.tick();
    m_mid.tick();
    m_treble.tick();
}

void ampSuperBassman::settleControls() {
    m_blend.mix = m_blend.target;
    m_bass.snap();
    m_mid.snap();
    m_treble.snap();
}

void ampSuperBassman::reset() {
    BassAmpBase::reset();
    m_hp588.clearState();
    for (FiltBiquad* f : {&m_bright, &m_bass.f, &m_mid.f, &m_treble.f}) f->clearState();
}

void ampSuperBassman::bassKernel(const float* in, float* out, int n) {
    float* dry = m_negated.data;
    m_dc[0].DCBlockProcess(in, out, n);
    std::memcpy(dry, out, sizeof(float) * size_t(n));
    m_hp588.HPF_Process(out, out, n);
    m_tube1.vDSP_poly4BiasProcess(out, out, n);
    m_dc[1].DCBlockProcess(out, out, n);
    blendDry(out, dry, m_blend.mix, n);
    m_dc[2].DCBlockProcess(out, out, n);
    if (above(m_value[6])) cascade({&m_bright, &m_bass.f, &m_mid.f, &m_treble.f}, out, out, n);
    else cascade({&m_bass.f, &m_mid.f, &m_treble.f}, out, out, n);
    m_preamp.process(out, out, unsigned(n));
    m_tube2.vDSP_poly4BiasProcess(out, out, n);
    m_dc[3].DCBlockProcess(out, out, n);
    cabinetBank(out, n);
    applyOutputGain(out, n);
}

// bassKernel of both: the DC blocks and the high-pass in two lanes, the tone peaks side by side
// when both have the same bright switch (each lane or filter the block calls' arithmetic), the
// other stages one amp after the other.
void ampSuperBassman::bassKernelPair(BassAmpBase& twin, const float* inA, float* outA, const float* inB, float* outB,
                                     int n) {
    using namespace ClassicLanes;
    auto& b = static_cast<ampSuperBassman&>(twin);
    float* dryA = m_negated.data;
    float* dryB = b.m_negated.data;
    dcPair(m_dc[0], b.m_dc[0], inA, outA, inB, outB, n);
    std::memcpy(dryA, outA, sizeof(float) * size_t(n));
    std::memcpy(dryB, outB, sizeof(float) * size_t(n));
    eitherForm([&] {
        HpPair hp(m_hp588, b.m_hp588);
        pairLoop(outA, outA, outB, outB, n, hp);
        hp.keep();
    });
    poly4BiasPair(m_tube1, outA, b.m_tube1, outB, n);
    dcBlendDcPair<true>(m_dc[1], b.m_dc[1], nullptr, nullptr, m_blend.mix, b.m_blend.mix, outA, dryA, outB, dryB, n);
    const bool brightA = above(m_value[6]), brightB = above(b.m_value[6]);
    FiltBiquad* const toneA[] = {&m_bright, &m_bass.f, &m_mid.f, &m_treble.f};
    FiltBiquad* const toneB[] = {&b.m_bright, &b.m_bass.f, &b.m_mid.f, &b.m_treble.f};
    // With the switches alike, the DC blocks as the tone cascade's front where it can take them.
    const int skip = brightA ? 0 : 1, count = 4 - skip;
    if (brightA == brightB) {
        if (!FiltBiquad::vDSP_dcCascadePair(m_dc[2], b.m_dc[2], toneA + skip, toneB + skip, count, outA, outA, outB,
                                            outB, n)) {
            dcPair(m_dc[2], b.m_dc[2], outA, outA, outB, outB, n);
            FiltBiquad::vDSP_processCascadePair(toneA + skip, toneB + skip, count, outA, outA, outB, outB, n);
        }
    } else {
        dcPair(m_dc[2], b.m_dc[2], outA, outA, outB, outB, n);
        for (auto [x, out] : {std::pair{this, outA}, std::pair{&b, outB}}) {
            if (above(x->m_value[6])) cascade({&x->m_bright, &x->m_bass.f, &x->m_mid.f, &x->m_treble.f}, out, out, n);
            else cascade({&x->m_bass.f, &x->m_mid.f, &x->m_treble.f}, out, out, n);
        }
    }
    preampPair(b, outA, outB, n);
    poly4BiasPair(m_tube2, outA, b.m_tube2, outB, n);
    dcCabAndGainPair(b, 3, outA, outB, n);
}

// ---- OrangeAD200

ampAD200::ampAD200() : BassAmpBase(5, nullptr, 0) {
    m_ticked = false;
    setBassPoly4(m_tube1, 2.818383f, kFirstBias);
    setBassPoly4(m_tube2, 5.623413f, kSecondBias);
    m_master.setType(0);
    onSampleRateChanged();
    applyDefaults({{4, 0.7f}, {0, 0.6f}, {3, 0.6f}, {2, 0.4f}, {1, 0.6f}});
    m_outputGain = 6.5f;
}

void ampAD200::onSampleRateChanged() {
    for (auto& f : m_dc) f.DCBlockSetFc(20.f);
    m_tonestack.setType(6);
    m_supply.setPowerSupplyHardKnee(0.05f, 0.2f, 0.4430982f, 3.f);
    m_post[0].setPK(6.5f, 100.f, 1.f);
    m_post[1].setPK(-2.5f, 500.f, 0.7f);
    m_post[2].setHS(3.5f, 2500.f, 2.f);
    designSharedBank(kCabSVT);
    m_preamp.setType(3);
    m_master.setType(0);
    applyAgain({0, 1, 2, 3, 4});
}

void ampAD200::applyKnob(int index, float v) {
    if (index == 0) m_master.setKnob(v);
    else if (index >= 1 && index <= 3) m_tonestack.setKnobs(m_value[3], m_value[2], m_value[1]);
    else if (index == 4) m_preamp.setKnob(v);
}

void ampAD200::reset() { BassAmpBase::reset(); }

void ampAD200::bassKernel(const float* in, float* out, int n) {
    m_dc[0].DCBlockProcess(in, out, n);
    m_tonestack.process(out, out, unsigned(n));
    m_preamp.process(out, out, unsigned(n));
    m_tube1.vDSP_poly4BiasProcess(out, out, n);
    m_dc[1].DCBlockProcess(out, out, n);
    m_tube2.vDSP_poly4BiasProcess(out, out, n);
    m_dc[2].DCBlockProcess(out, out, n);
    m_master.process(out, out, unsigned(n));
    m_supply.processHardKnee(out, out, unsigned(n));
    cascade({&m_post[0], &m_post[1], &m_post[2]}, out, out, n);
    cabinetBank(out, n);
    applyOutputGain(out, n);
}

// bassKernel of both: the recursions in two lanes (each lane the block calls' arithmetic), the
// post filters side by side, master and sag on one pass while both tapers stand still, the
// other stages one amp after the other.
void ampAD200::bassKernelPair(BassAmpBase& twin, const float* inA, float* outA, const float* inB, float* outB, int n) {
    using namespace ClassicLanes;
    auto& b = static_cast<ampAD200&>(twin);
    eitherForm([&] {
        DcPair dc(m_dc[0], b.m_dc[0]);
        SplitPair<Tonestack> stack(m_tonestack, b.m_tonestack);
        pairLoop(inA, outA, inB, outB, n, [&](__m128 x) { return stack(dc(x)); });
        dc.keep();
        stack.keep();
    });
    preampPair(b, outA, outB, n);
    if (!poly4DcPair(m_tube1, b.m_tube1, m_dc[1], b.m_dc[1], nullptr, m_tube2, b.m_tube2, outA, outB, n)) {
        poly4BiasPair(m_tube1, outA, b.m_tube1, outB, n);
        dcPair(m_dc[1], b.m_dc[1], outA, outA, outB, outB, n);
        poly4BiasPair(m_tube2, outA, b.m_tube2, outB, n);
    }
    // While both masters stand still, the DC blocks and the knees (the master gain their
    // pre-gain, as masterAndSupplyPair takes it) on one loop.
    float ga = 0.f, gb = 0.f;
    if (!m_master.settled(ga) || !b.m_master.settled(gb) ||
        !supplyPostPair(&m_dc[2], &b.m_dc[2], m_supply, b.m_supply, nullptr, nullptr, 0, outA, outB, n, ga, gb)) {
        dcPair(m_dc[2], b.m_dc[2], outA, outA, outB, outB, n);
        masterAndSupplyPair(*this, b, outA, outB, n);
    }
    FiltBiquad::vDSP_processCascadePair(m_postRefs, b.m_postRefs, 3, outA, outA, outB, outB, n);
    cabAndGainPair(b, outA, outB, n);
}

// ---- B15

ampB15::ampB15() : BassAmpBase(4, kB15Names, 4) {
    setBassPoly4(m_tube1, 1.4125376f, kFirstBias);
    setBassPoly4(m_tube2, 3.9810717f, kSecondBias);
    setBassRational(m_pp1, 7.943282f, 0.205f);
    setBassRational(m_pp2, 10.f, 0.205f);
    m_preamp.setType(1);
    onSampleRateChanged();
    applyDefaults({{0, 0.7f}, {2, 0.6f}, {1, 0.6f}, {3, 1.f}});
    m_outputGain = 1.f;
}

void ampB15::onSampleRateChanged() {
    setOversampling(2);
    for (auto& f : m_dc) f.DCBlockSetFc(20.f);
    m_supply.setPowerSupplyHardKnee(0.05f, 0.2f, 0.4430982f, 3.f);
    m_post[0].setPK(3.5f, 200.f, 1.1f);
    m_bank[0].setHP(0.f, 81.f, 0.7f);
    m_bank[1].setPK(-10.f, 541.f, 1.5f);
    m_bank[2].setPK(3.f, 140.f, 1.f);
    m_bank[3].setHS(-11.f, 4000.f, 4.f);
    m_bank[4].setPK(-4.f, 300.f, 2.f);
    m_bank[5].setPK(6.f, 2900.f, 1.f);
    m_bank[6].setHS(-5.f, 8870.f, 4.f);
    m_bank[7].setLP(0.f, 10000.f, 0.7f);
    bankDesigned();
    m_bass.setShape(82.f, 1.f);
    m_treble.setShape(4000.f, 0.5f);
    m_preamp.setType(1);
    applyAgain({2, 1, 0});
}

void ampB15::applyKnob(int index, float v) {
    if (index == 0) m_preamp.setKnob(v);
    else if (index == 1) m_treble.target = dbOf(v, 24.0);
    else if (index == 2) m_bass.target = dbOf(v, 24.0);
    // The Channel switch is read by the kernel.
}

void ampB15::controlTick() {
    m_bass.tick();
    m_treble.tick();
}

void ampB15::settleControls() {
    m_bass.snap();
    m_treble.snap();
}

void ampB15::reset() {
    BassAmpBase::reset();
    m_bass.f.clearState();
    m_treble.f.clearState();
}

void ampB15::bassKernel(const float* in, float* out, int n) {
    m_dc[0].DCBlockProcess(in, out, n);
    m_preamp.process(out, out, unsigned(n));
    cascade({&m_bass.f, &m_treble.f}, out, out, n);
    tubeStage(out, n);
    m_dc[2].DCBlockProcess(out, out, n);
    m_supply.processHardKnee(out, out, unsigned(n));
    m_post[0].vDSP_process(out, out, n);
    cabinetBank(out, n);
    applyOutputGain(out, n);
}

// bassKernel of both: the DC blocks in two lanes, the filters side by side (each lane or filter
// the block calls' arithmetic), the other stages one amp after the other.
void ampB15::bassKernelPair(BassAmpBase& twin, const float* inA, float* outA, const float* inB, float* outB, int n) {
    auto& b = static_cast<ampB15&>(twin);
    ClassicLanes::dcPair(m_dc[0], b.m_dc[0], inA, outA, inB, outB, n);
    preampPair(b, outA, outB, n);
    cascadePair({&m_bass.f, &m_treble.f}, {&b.m_bass.f, &b.m_treble.f}, outA, outA, outB, outB, n);
    tubeStagePair(b, outA, outB, n);
    FiltBiquad* const postA[] = {&m_post[0]};
    FiltBiquad* const postB[] = {&b.m_post[0]};
    if (!supplyPostPair(&m_dc[2], &b.m_dc[2], m_supply, b.m_supply, postA, postB, 1, outA, outB, n)) {
        ClassicLanes::dcPair(m_dc[2], b.m_dc[2], outA, outA, outB, outB, n);
        PowerSupply::processHardKneePair(m_supply, b.m_supply, outA, outB, unsigned(n));
        FiltBiquad::vDSP_processPair(m_post[0], b.m_post[0], outA, outA, outB, outB, n);
    }
    cabAndGainPair(b, outA, outB, n);
}

// The channel's tube pair at twice the rate (neither when the switch sits at its middle).
void ampB15::tubeStage(float* out, int n) {
    const float channel = m_value[3];
    const int N = 2 * n;
    if (channel < 0.5f) {
        float* u = upSample(out, n);
        m_tube1.vDSP_poly4BiasProcess(u, u, N);
        m_dc[1].DCBlockProcess(u, u, N);
        m_tube2.vDSP_poly4BiasProcess(u, u, N);
        downSample(out, n);
    } else if (channel > 0.5f) {
        float* u = upSample(out, n);
        float* b = m_negated.data;
        for (int i = 0; i < N; ++i) b[i] = -u[i];
        m_pp1.vDSP_rationalBiasProcess(u, u, N);
        m_pp2.vDSP_rationalBiasProcess(b, b, N);
        for (int i = 0; i < N; ++i) u[i] -= b[i];
        downSample(out, n);
    }
}

// tubeStage of this amp on outA and of b on outB: both anti-alias FIRs' short calls side by side
// and both channels' curves on one pass (each channel the arithmetic of its own calls).
void ampB15::tubeStagePair(ampB15& b, float* outA, float* outB, int n) {
    const auto mode = [](float channel) { return channel < 0.5f ? -1 : (channel > 0.5f ? 1 : 0); };
    const int m = mode(m_value[3]);
    if (m != mode(b.m_value[3])) {
        tubeStage(outA, n);
        b.tubeStage(outB, n);
        return;
    }
    if (m == 0) return;
    const int N = 2 * n;
    float* osB;
    float* osA = upSamplePair(*this, b, outA, outB, n, osB);
    if (m > 0) {
        pushPullRationalPair(m_pp1, m_pp2, osA, b.m_pp1, b.m_pp2, osB, m_negated.data, b.m_negated.data, N);
    } else if (!poly4DcPair(m_tube1, b.m_tube1, m_dc[1], b.m_dc[1], nullptr, m_tube2, b.m_tube2, osA, osB, N)) {
        poly4BiasPair(m_tube1, osA, b.m_tube1, osB, N);
        ClassicLanes::dcPair(m_dc[1], b.m_dc[1], osA, osA, osB, osB, N);
        poly4BiasPair(m_tube2, osA, b.m_tube2, osB, N);
    }
    downSamplePair(*this, b, outA, outB, n);
}

OV_REGISTER_FX(ampAcoustic360);
OV_REGISTER_FX(ampSuperBassman);
OV_REGISTER_FX(ampAD200);
OV_REGISTER_FX(ampB15);
