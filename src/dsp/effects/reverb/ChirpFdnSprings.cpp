/*
 * Renders a mono spring reverb in two parts, a chirp and a diffuse tail. The chirp loop runs
 * first, and its results in m_A and m_C feed the tail network. The tail then sits in m_G and the
 * chirp in m_F while each passes its own chain of peak filters, after which the two are summed by
 * level and, except in the bare stage, sent through the low and high tone filters. Two springs can
 * also be rendered together, sharing vector lanes but keeping separate state. The subclasses at
 * the end choose the knobs, the fixed settings and the shape of the high tone.
 */
#include "dsp/effects/reverb/ChirpFdnSprings.h"
#include "platform/vdsp/Lanes.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>

namespace {
// Gain, centre and Q in the order setPK takes them. The frequencies go through atInternal at
// design time, so the tables hold plain hertz.
struct Peak {
    float db, hz, q;
};
// The 0 dB entries keep the tail's chain as long as the chirp's: both run in neighbouring lanes,
// section against section, and need the same count.
constexpr Peak kTailVoicing[ChirpFdnSpring::kVoicing] = {{-15.f, 50.f, 0.7f},  {-15.f, 250.f, 0.7f}, {0.f, 500.f, 0.7f},
                                                         {-6.f, 1000.f, 0.7f}, {0.f, 2500.f, 0.7f},  {-15.f, 5000.f, 0.7f},
                                                         {-15.f, 8000.f, 0.7f}};
constexpr Peak kChirpVoicing[ChirpFdnSpring::kVoicing] = {{-15.f, 50.f, 0.7f},  {-12.f, 250.f, 1.f}, {-9.f, 500.f, 1.f},
                                                          {-10.5f, 2000.f, 1.f}, {-6.f, 3000.f, 1.f}, {3.f, 6000.f, 1.f},
                                                          {6.f, 8000.f, 0.7f}};
// Designed for every spring but run only by the bare stage, in afterVoicing, after the chirp's
// main voicing.
constexpr Peak kExtraChirpVoicing[ChirpFdnSpring::kExtraVoicing] = {
    {-15.f, 100.f, 0.8f}, {-12.f, 200.f, 0.8f}, {-3.2f, 2000.f, 0.8f}, {-6.f, 2500.f, 0.8f}};
constexpr float kTailFeedback = 0.15f;

// The text splits the knob linearly, while applyCommon sets the gains by another law: at 0.5 it
// reads 50% and 50%, with both gains at 1.
std::wstring mixText(float v) {
    return wstringWithFormat(L"Dry %1.0f%%  Wet %1.0f%%", 100.0 - 100.0 * double(v), 100.0 * double(v));
}
// Must follow the same mapping as applyCommon: 0 gives -15 dB, 0.5 gives 0 dB, 1 gives +15 dB.
std::wstring lowText(float v) { return wstringWithFormat(L"Low %1.1f dB", double(30.f * v - 15.f)); }
std::wstring highText(float v) { return wstringWithFormat(L"High %1.1f dB", double(30.f * v - 15.f)); }
std::wstring chirpText(float v) { return wstringWithFormat(L"chripLv %1.1f", double(10.f * v)); }
std::wstring tailText(float v) { return wstringWithFormat(L"verbLv %1.1f", double(10.f * v)); }

// The rows stand in the order of the indexes that onParameter switches on, so moving a row means
// renumbering the cases. The fourth default, 0.4, becomes a chirp level of 4.
const DSPLib::ParamSpec kDigitalParams[] = {
    DSPLib::knob(L"0", 0.5f, 1, mixText),   DSPLib::knob(L"1", 0.5f, 2, lowText),  DSPLib::knob(L"2", 0.5f, 3, highText),
    DSPLib::knob(L"3", 0.4f, 4, chirpText), DSPLib::knob(L"4", 0.3f, 5, tailText), DSPLib::knob(L"5", 0.8f, 6),
    DSPLib::knob(L"6", kTailFeedback, 7),
};
const DSPLib::ParamSpec k65Params[] = {DSPLib::knob(L"0", 0.5f, 1, mixText), DSPLib::knob(L"1", 0.f, 2, lowText),
                                       DSPLib::knob(L"2", 0.5f, 3, highText)};
} // namespace

ChirpFdnSpring::ChirpFdnSpring(bool highShelf, int reapplied, bool bare)
    : SpringChirpCore(2.825f, !bare, !bare), m_highShelf(highShelf), m_reapplied(reapplied), m_bare(bare) {
    // The work buffers hold kCoreBlock samples, which is therefore the largest n that the core
    // methods can take.
    for (auto* v : {&m_E, &m_F, &m_G}) v->assign(size_t(kCoreBlock), 0.f);
    m_feedback = 0.8f;
    m_inGainTarget = 0.5f;
    m_targetDelay = kTargetDelay;
    m_tail.setParameter(2, kTailFeedback);
    m_tail.setSampleRate(44100.f);
}

// Handles the three knobs shared by the effects; other indexes are ignored, so a subclass must
// catch its own before passing the rest here.
void ChirpFdnSpring::applyCommon(int index, float v) {
    switch (index) {
    case 0:
        // Dry stays at full level over the lower half and wet over the upper half. For example
        // 0.25 gives wet 0.5 and dry 1, and 0.75 gives wet 1 and dry 0.5.
        if (v <= 0.5f) {
            m_wetTarget = 2.f * v;
            m_dryTarget = 1.f;
        } else {
            m_wetTarget = 1.f;
            m_dryTarget = float(1.0 - 2.0 * (double(v) - 0.5));
        }
        break;
    case 1:
        m_lowGain = 30.f * v - 15.f;
        m_lowTone.setLS(m_lowGain, atInternal(120.f), 4.f);
        break;
    case 2:
        m_highGain = 30.f * v - 15.f;
        // The same gain drives either a shelf or a peak at 6000 Hz, fixed per subclass by the
        // constructor argument.
        if (m_highShelf)
            m_highTone.setHS(m_highGain, atInternal(6000.f), 2.2f);
        else
            m_highTone.setPK(m_highGain, atInternal(6000.f), 0.7f);
        break;
    default: break;
    }
}

void ChirpFdnSpring::onSampleRateChanged() {
    engineRateRatio();
    fixedSettings();
    m_tail.setSampleRate(44100.f);
    m_targetDelay = kTargetDelay;
    engineDesignFilters();
    m_tailPeak.setPK(-9.f, atInternal(3200.f), 0.7f);
    for (int k = 0; k < kVoicing; ++k) {
        m_tailVoicing[k].setPK(kTailVoicing[k].db, atInternal(kTailVoicing[k].hz), kTailVoicing[k].q);
        m_chirpVoicing[k].setPK(kChirpVoicing[k].db, atInternal(kChirpVoicing[k].hz), kChirpVoicing[k].q);
    }
    // The extra peaks share the chirp array, behind its first kVoicing slots; packVoicings and
    // voicingFilters stop before them.
    for (int k = 0; k < kExtraVoicing; ++k)
        m_chirpVoicing[kVoicing + k].setPK(kExtraChirpVoicing[k].db, atInternal(kExtraChirpVoicing[k].hz),
                                           kExtraChirpVoicing[k].q);
    // Has to come after the designs above: the AVX path reads only this packed copy, so a redesign
    // without repacking would leave it on the old coefficients.
    packVoicings();
    engineAntiAlias();
    if (m_bare) {
        // The stage starts over at a new rate: empty line, delay gliding in from its start.
        engineClearSignal();
        m_curDelay = 970.2f;
    }
    // Sending the knobs again redesigns the tone filters, whose frequencies depend on the rate.
    // With a count of 0 no parameter is sent.
    for (int i = 0; i < m_reapplied; ++i) onParameter(i, param(i));
}

// Lays out each section as runFour unpacks it: b as tail and chirp pairs of b0, b1, b2, and a as
// the tail's a1, a2 followed by the chirp's. The last two floats of a b row are loaded there but
// reach no result.
void ChirpFdnSpring::packVoicings() {
    for (int k = 0; k < kVoicing; ++k) {
        const FiltBiquad& t = m_tailVoicing[k];
        const FiltBiquad& c = m_chirpVoicing[k];
        float* b = m_voicingPack.b[k];
        b[0] = t.getB0(), b[1] = c.getB0(), b[2] = t.getB1(), b[3] = c.getB1(), b[4] = t.getB2(), b[5] = c.getB2();
        double* a = m_voicingPack.a[k];
        a[0] = t.getA1(), a[1] = t.getA2(), a[2] = c.getA1(), a[3] = c.getA2();
    }
}

void ChirpFdnSpring::reset() {
    // A power cycle sounds like a fresh spring: every signal state is cleared and the glides
    // stand on their targets.
    engineClearSignal();
    m_tail.setParameter(0, 0.f);
    for (auto* f : {&m_lowTone, &m_highTone, &m_tailPeak}) f->clearState();
    for (auto& f : m_tailVoicing) f.clearState();
    for (auto& f : m_chirpVoicing) f.clearState();
    // The main voicings run on these memories rather than on the state inside the filter objects,
    // so clearing the designs alone would leave the old signal ringing here.
    for (auto& side : m_voicingMem)
        for (auto& m : side) m.clear();
    m_extraChain.clear();
    // Here the delay jumps to its target, whereas a rate change of the bare stage restarts it at
    // 970.2 to glide.
    m_curDelay = m_targetDelay;
    m_inGain = m_inGainTarget;
    m_wetGain = m_wetTarget;
    m_dryGain = m_dryTarget;
}

namespace {
// Tested once at start-up. runFour is compiled for AVX and may be entered only when this is true.
const bool g_avx = lanes::hasAvx();

// Blocks up to this long run runFour section by section.
constexpr int kShortFour = 32;

// runFour's state: coefficients, memories and every section's last output.
template <int K>
struct FourState {
    // These point at runFour's local arrays, so the state must not outlive that call.
    __m128 *b0, *b1, *b2;
    __m256d *a1, *a2, *s1, *s2;
    __m128 out[K];
};
// One biquad step in four lanes. Products with b are rounded to float before widening, while the
// memories and the feedback stay double; doing those products in double would change the output
// bits. s1 is updated before s2 because it needs the old s2.
template <int K>
__attribute__((target("avx"), always_inline)) inline void fourSection(FourState<K>& st, int k, __m128 v) {
    const __m256d y = _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(st.b0[k], v)), st.s1[k]);
    st.s1[k] = _mm256_sub_pd(_mm256_add_pd(st.s2[k], _mm256_cvtps_pd(_mm_mul_ps(st.b1[k], v))),
                             _mm256_mul_pd(st.a1[k], y));
    st.s2[k] = _mm256_sub_pd(_mm256_cvtps_pd(_mm_mul_ps(st.b2[k], v)), _mm256_mul_pd(st.a2[k], y));
    st.out[k] = _mm256_cvtpd_ps(y);
}
template <int K>
__attribute__((target("avx"), always_inline)) inline void fourEmit(FourState<K>& st, float* const* x, int i) {
    alignas(16) float o[4];
    _mm_store_ps(o, st.out[K - 1]);
    x[0][i] = o[0];
    x[1][i] = o[1];
    x[2][i] = o[2];
    x[3][i] = o[3];
}
// A filling or draining step: only the sections on a sample of the block run.
template <int K>
__attribute__((target("avx"), always_inline)) inline void fourEdge(FourState<K>& st, float* const* x, int t, int n) {
    // Sections run from last to first so that each reads its predecessor's output of the previous
    // step before it is overwritten. With K = 7 and n = 40, step 2 runs sections 2, 1, 0 on
    // samples 0, 1, 2, and step 42 runs sections 6 to 3 on samples 36 to 39.
    for (int k = K - 1; k >= 0; --k) {
        const int i = t - k;
        if (i < 0 || i >= n) continue;
        fourSection<K>(st, k, k == 0 ? _mm_setr_ps(x[0][i], x[1][i], x[2][i], x[3][i]) : st.out[k - 1]);
    }
    // A sample is finished K - 1 steps after it enters. Writing in place works because the input
    // at that position was read long before.
    if (t >= K - 1) fourEmit<K>(st, x, t - (K - 1));
}

// Two springs' voicings, four chains of K sections: lanes (a's tail, b's tail, a's chirp, b's
// chirp) on x[0..3], from each spring's packed coefficients and its memories [k][tail, chirp].
// BiquadLanes::run's arithmetic in each lane, so each chain gives the bits it gives alone.
// In place.
template <int K>
__attribute__((target("avx"))) void runFour(const float (*ba)[8], const double (*aa)[4], BiquadLanes::Memory (*ma)[2],
                                            const float (*bb)[8], const double (*ab)[4], BiquadLanes::Memory (*mb)[2],
                                            float* const* x, int n) {
    __m128 b0[K], b1[K], b2[K];
    __m256d a1[K], a2[K], s1[K], s2[K];
    for (int k = 0; k < K; ++k) {
        const __m128 pa = _mm_loadu_ps(ba[k]), pb = _mm_loadu_ps(bb[k]);
        // Interleaving the two packs gives the lane order a's tail, b's tail, a's chirp, b's
        // chirp, which must match the order of the buffers in x.
        b0[k] = _mm_unpacklo_ps(pa, pb);
        b1[k] = _mm_unpackhi_ps(pa, pb);
        b2[k] = _mm_unpacklo_ps(_mm_loadu_ps(ba[k] + 4), _mm_loadu_ps(bb[k] + 4));
        const __m256d ca = _mm256_loadu_pd(aa[k]), cb = _mm256_loadu_pd(ab[k]);
        a1[k] = _mm256_unpacklo_pd(ca, cb);
        a2[k] = _mm256_unpackhi_pd(ca, cb);
        // One load takes four doubles, the tail's s1 and s2 and then the chirp's, so Memory must
        // stay two adjacent doubles in that order with no padding.
        const __m256d ma4 = _mm256_loadu_pd(&ma[k][0].s1), mb4 = _mm256_loadu_pd(&mb[k][0].s1);
        s1[k] = _mm256_unpacklo_pd(ma4, mb4);
        s2[k] = _mm256_unpackhi_pd(ma4, mb4);
    }
    float* const x0 = x[0];
    float* const x1 = x[1];
    float* const x2 = x[2];
    float* const x3 = x[3];
    // As a wavefront: at step t section k takes sample t - k from section k - 1's output of the
    // last step, so the sections' recursions run side by side instead of one after another.
    // The outputs start as zeros one register at a time: zeroing the whole state as one
    // aggregate compiled to a string store, whose start-up every short call paid.
    FourState<K> st;
    st.b0 = b0, st.b1 = b1, st.b2 = b2, st.a1 = a1, st.a2 = a2, st.s1 = s1, st.s2 = s2;
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) st.out[k] = _mm_setzero_ps();
    if (n <= kShortFour) {
        // A short block is mostly the wavefront's filling and draining steps: each section over
        // the whole block in turn instead (each section sees the same samples in the same order).
        __m128 v[kShortFour];
        for (int i = 0; i < n; ++i) v[i] = _mm_setr_ps(x0[i], x1[i], x2[i], x3[i]);
        for (int k = 0; k < K; ++k)
            for (int i = 0; i < n; ++i) {
                fourSection<K>(st, k, v[i]);
                v[i] = st.out[k];
            }
        for (int i = 0; i < n; ++i) {
            alignas(16) float o[4];
            _mm_store_ps(o, v[i]);
            x0[i] = o[0], x1[i] = o[1], x2[i] = o[2], x3[i] = o[3];
        }
    } else {
        // With K = 7 and n = 40 there are 46 steps: 6 filling, 34 with all sections busy and 6
        // draining. The middle loop skips the range checks, which holds because n exceeds K - 1
        // here.
        const int steps = n + K - 1;
        int t = 0;
        for (; t < K - 1; ++t) fourEdge<K>(st, x, t, n);
        for (; t < n; ++t) {
#pragma GCC unroll 8
            for (int k = K - 1; k > 0; --k) fourSection<K>(st, k, st.out[k - 1]);
            fourSection<K>(st, 0, _mm_setr_ps(x0[t], x1[t], x2[t], x3[t]));
            fourEmit<K>(st, x, t - (K - 1));
        }
        for (; t < steps; ++t) fourEdge<K>(st, x, t, n);
    }
    // The same interleaving undoes itself: the low halves give back a's tail and chirp memories,
    // the high halves b's.
    for (int k = 0; k < K; ++k) {
        _mm256_storeu_pd(&ma[k][0].s1, _mm256_unpacklo_pd(s1[k], s2[k]));
        _mm256_storeu_pd(&mb[k][0].s1, _mm256_unpackhi_pd(s1[k], s2[k]));
    }
}
} // namespace

void ChirpFdnSpring::core_process(float* in, float* out, int n) {
    chirpLoop(in, n);
    beforeVoicing(n);
    FiltBiquad *tailF[kVoicing], *chirpF[kVoicing];
    BiquadLanes::Memory *tailM[kVoicing], *chirpM[kVoicing];
    voicingFilters(tailF, chirpF, tailM, chirpM);
    // The tail's and the chirp's voicings are independent: one in each lane.
    reverb::biquadWave2<kVoicing>(tailF, tailM, chirpF, chirpM, m_G.data(), m_F.data(), n);
    afterVoicing(out, n);
}

// Two springs at once, with the stages in the order of core_process. The cast is unchecked, so
// other must be a ChirpFdnSpring, and since only this spring's m_bare picks the ending, both must
// be of the same kind.
void ChirpFdnSpring::core_processPair(SpringChirpCore& other, float* inA, float* outA, float* inB, float* outB, int n) {
    auto& b = static_cast<ChirpFdnSpring&>(other);
    chirpLoopPair(*this, b, inA, inB, n);
    // Both tails' networks in one pass.
    tailInput(n);
    b.tailInput(n);
    FDNverb::coreMonoPair(m_tail, b.m_tail, m_E.data(), b.m_E.data(), n);
    // afterTail of both: the two peaks' recursions side by side, straight into G.
    FiltBiquad::vDSP_processPair(m_tailPeak, b.m_tailPeak, m_E.data(), m_G.data(), b.m_E.data(), b.m_G.data(), n);
    // The voicing works in place, so the chirp is copied and m_C keeps the loop's own output.
    std::memcpy(m_F.data(), m_C.data(), sizeof(float) * size_t(n));
    std::memcpy(b.m_F.data(), b.m_C.data(), sizeof(float) * size_t(n));
    if (g_avx) {
        // Both springs' four voicings, one in each lane.
        float* const x[4] = {m_G.data(), b.m_G.data(), m_F.data(), b.m_F.data()};
        // Both branches carry their state in m_voicingMem; they differ in where coefficients come
        // from, the pack here and the filter objects below.
        runFour<kVoicing>(m_voicingPack.b, m_voicingPack.a, m_voicingMem, b.m_voicingPack.b, b.m_voicingPack.a,
                          b.m_voicingMem, x, n);
    } else {
        FiltBiquad* f[4][kVoicing];
        BiquadLanes::Memory* m[4][kVoicing];
        voicingFilters(f[0], f[1], m[0], m[1]);
        b.voicingFilters(f[2], f[3], m[2], m[3]);
        reverb::biquadWave2<kVoicing>(f[0], m[0], f[1], m[1], m_G.data(), m_F.data(), n);
        reverb::biquadWave2<kVoicing>(f[2], m[2], f[3], m[3], b.m_G.data(), b.m_F.data(), n);
    }
    if (m_bare) {
        afterVoicing(outA, n);
        b.afterVoicing(outB, n);
        return;
    }
    // afterVoicing of both, the two tone cascades on one front.
    reverb::flushedSum(m_chirpLevel, m_F.data(), m_tailLevel, m_G.data(), outA, n);
    reverb::flushedSum(b.m_chirpLevel, b.m_F.data(), b.m_tailLevel, b.m_G.data(), outB, n);
    FiltBiquad* const toneA[2] = {&m_lowTone, &m_highTone};
    FiltBiquad* const toneB[2] = {&b.m_lowTone, &b.m_highTone};
    FiltBiquad::vDSP_processCascadePair(toneA, toneB, 2, outA, outA, outB, outB, n);
}

// The memory index, 0 for tail and 1 for chirp, is the one runFour relies on, so both paths
// continue from the same state.
void ChirpFdnSpring::voicingFilters(FiltBiquad** tail, FiltBiquad** chirp, BiquadLanes::Memory** tailMem,
                                    BiquadLanes::Memory** chirpMem) {
    for (int k = 0; k < kVoicing; ++k) {
        tail[k] = &m_tailVoicing[k];
        chirp[k] = &m_chirpVoicing[k];
        tailMem[k] = &m_voicingMem[k][0];
        chirpMem[k] = &m_voicingMem[k][1];
    }
}

// Leaves the tail in m_G and the untouched chirp in m_F, ready for voicing. It needs m_A and m_C
// of the current block.
void ChirpFdnSpring::beforeVoicing(int n) {
    tailInput(n);
    // Host rate and internal rate of the tail are both 44100: its network runs directly.
    m_tail.core_process_mono(m_E.data(), m_E.data(), n);
    afterTail(n);
}

void ChirpFdnSpring::tailInput(int n) {
    const float* A = m_A.data();
    const float* C = m_C.data();
    float* E = m_E.data();
    int i = 0;
    // Whole groups of four, then the rest one by one: n = 10 takes two groups and samples 8 and 9.
    // Both loops sum in double and round to float once, so a sample's value doesn't depend on
    // which loop handles it. C = 0.4 with A = 0.2 gives about 0.32.
    for (; i + 4 <= n; i += 4) {
        const reverb::V4d c = __builtin_convertvector(reverb::load4(C + i), reverb::V4d);
        const reverb::V4d a = __builtin_convertvector(reverb::load4(A + i), reverb::V4d);
        reverb::store4(E + i, __builtin_convertvector(0.75 * c + 0.1 * a, reverb::V4));
    }
    for (; i < n; ++i) E[i] = float(0.75 * double(C[i]) + 0.1 * double(A[i]));
}

void ChirpFdnSpring::afterTail(int n) {
    float* E = m_E.data();
    m_tailPeak.vDSP_process(E, E, n);
    std::memcpy(m_G.data(), E, sizeof(float) * size_t(n));
    std::memcpy(m_F.data(), m_C.data(), sizeof(float) * size_t(n));
}

// Overwrites m_F in the bare stage, where the extra peaks shape the chirp before the sum, and
// returns there without the tone filters.
void ChirpFdnSpring::afterVoicing(float* out, int n) {
    float* F = m_F.data();
    const float* G = m_G.data();
    if (m_bare) {
        FiltBiquad* extra[kExtraVoicing];
        for (int k = 0; k < kExtraVoicing; ++k) extra[k] = &m_chirpVoicing[kVoicing + k];
        m_extraChain.processMono(extra, F, n);
    }
    reverb::flushedSum(m_chirpLevel, F, m_tailLevel, G, out, n);
    if (m_bare) return;
    FiltBiquad* const tone[2] = {&m_lowTone, &m_highTone};
    FiltBiquad::vDSP_processCascade(tone, 2, out, out, n);
}

// One-entry channel arrays let the mono call use the same fade wrapper as the multichannel one.
void ChirpFdnSpring::process(float** in, float** out, int frames) {
    if (frames <= 0) return;
    float* i0[1] = {in[0]};
    float* o0[1] = {out[0]};
    processWithFade(i0, o0, frames, 1, [&] { wrapperProcess(in[0], out[0], frames); });
}

// Only the first input channel is heard; its result is copied to the other outputs inside the
// callback, so the copying belongs to the processing that the fade wraps.
void ChirpFdnSpring::process(const ProcessParam& p) {
    if (p.iSamples <= 0 || p.iChannels <= 0) return;
    processWithFade(p.ppIn, p.ppOut, p.iSamples, p.iChannels, [&] {
        wrapperProcess(p.ppIn[0], p.ppOut[0], p.iSamples);
        for (int c = 1; c < p.iChannels; ++c)
            std::memcpy(p.ppOut[c], p.ppOut[0], sizeof(float) * size_t(p.iSamples));
    });
}

// Five parameters are sent again on a rate change, indexes 0 to 4; feedback and the tail's setting
// are stored as given and don't depend on the rate.
FxDigitalSpringReverb::FxDigitalSpringReverb() : ChirpFdnSpring(true, 5) {
    setTable(kDigitalParams);
    applyDefaults();
    // Called from the subclass, after the base is built, because a virtual call made in a base
    // constructor would not reach an override in the derived class.
    onSampleRateChanged();
}

// The level knobs scale by 10, matching the figures shown in chirpText and tailText; feedback
// takes the knob value directly.
void FxDigitalSpringReverb::onParameter(int index, float v) {
    switch (index) {
    case 3: m_chirpLevel = 10.f * v; break;
    case 4: m_tailLevel = 10.f * v; break;
    case 5: m_feedback = v; break;
    case 6: m_tail.setParameter(2, v); break;
    default: applyCommon(index, v); break;
    }
}

Fx65SpringReverb::Fx65SpringReverb() : ChirpFdnSpring(false, 3) {
    m_aheadCascade = true;
    setTable(k65Params);
    applyDefaults();
    onSampleRateChanged();
}

// Values without a knob in this effect, set again on each rate change.
void Fx65SpringReverb::fixedSettings() {
    m_feedback = 0.8f;
    m_tail.setParameter(2, kTailFeedback);
}

// Has no parameter table and a reapply count of 0, so its sound comes from fixedSettings and the
// constructor defaults.
SpringChirpStage::SpringChirpStage() : ChirpFdnSpring(true, 0, true) {
    m_aheadCascade = true;
    onSampleRateChanged();
}

void SpringChirpStage::fixedSettings() {
    m_feedback = 0.65f;
    m_chirpLevel = 3.5f;
    m_tailLevel = 3.f;
    // Replaces the kTailFeedback value that the base constructor gave the tail.
    m_tail.setParameter(2, 0.3f);
}

OV_REGISTER_FX(FxDigitalSpringReverb);
OV_REGISTER_FX(Fx65SpringReverb);
