/*
 * Reduces a signal's sample rate and restores it: two low-pass stages, a bridge down to the rate
 * in force and back up, then two more low-pass stages. The knob only sets a target; the rate in
 * force glides towards it per sample, while filters and bridge are retuned where m_phase stands at
 * 0. m_phase lives on between calls, so those points do not move with the block size. While the
 * rate in force equals the host's, the input is copied through instead. The pair entry does this
 * for two instances and shares vector registers where both stand alike.
 */
#include "dsp/effects/modulation/FxSampleRateChanger.h"

#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace {
using BiquadLanes::detail::TwoByTwo;

// BiquadLanes::detail::run2Two's steps with the input taken from src(t) (a, b in the low two
// lanes) and the output handed to sink(t, h) (in h's low two lanes), so that the bridge's steps
// run in the filters' loop with no store and load between.
template <class Src, class Sink>
__attribute__((target("avx"), always_inline)) inline void lowPassPair(const FiltBiquad* const* fa,
                                                                      BiquadLanes::Memory* const* ma,
                                                                      const FiltBiquad* const* fb,
                                                                      BiquadLanes::Memory* const* mb, int n,
                                                                      Src&& src, Sink&& sink)
{
    if (n <= 0) return;
    // Lanes 0 and 1 hold the first stage of a and b, lanes 2 and 3 the second stage. The second
    // stage works two samples behind the first, so n samples take n + 2 steps: with n = 32, sample
    // 0 leaves on the third step and sample 31 on the 34th.
    const __m256d s1in = _mm256_setr_pd(ma[0]->s1, mb[0]->s1, ma[1]->s1, mb[1]->s1);
    const __m256d s2in = _mm256_setr_pd(ma[0]->s2, mb[0]->s2, ma[1]->s2, mb[1]->s2);
    TwoByTwo w = BiquadLanes::detail::twoByTwoOf(fa, fb, s1in, s2in);
    const __m128 zero = _mm_setzero_ps();
    const auto out = [&](int i) __attribute__((target("avx"), always_inline)) {
        sink(i, _mm_movehl_ps(w.newer, w.newer));
    };
    __m256d k1, k2;
    if (n >= 2) {
        w.step(src(0));
        w.step(src(1));
        // Until here the upper lanes have worked on nothing real, so their memory goes back to its
        // starting values just before sample 0 reaches them.
        w.s1 = _mm256_blend_pd(w.s1, s1in, 0xc);
        w.s2 = _mm256_blend_pd(w.s2, s2in, 0xc);
        for (int t = 2; t < n; ++t) {
            w.step(src(t));
            out(t - 2);
        }
        // The first stages have taken their last sample. Their memory is kept now, because the two
        // zero steps that push the last samples through the second stages would alter it.
        k1 = w.s1, k2 = w.s2;
        w.step(zero);
        out(n - 2);
    } else {
        // With one sample the order shifts: the first stages' memory is kept before the zero step,
        // and the second stages' is restored after it, right before sample 0 arrives there.
        w.step(src(0));
        k1 = w.s1, k2 = w.s2;
        w.step(zero);
        w.s1 = _mm256_blend_pd(w.s1, s1in, 0xc);
        w.s2 = _mm256_blend_pd(w.s2, s2in, 0xc);
    }
    w.step(zero);
    out(n - 1);
    alignas(32) double v1[4], v2[4];
    // The memory handed back comes from two moments: lower lanes from before the zero steps, upper
    // lanes from after the last one. The next call then continues without a seam.
    _mm256_store_pd(v1, _mm256_blend_pd(k1, w.s1, 0xc));
    _mm256_store_pd(v2, _mm256_blend_pd(k2, w.s2, 0xc));
    ma[0]->s1 = v1[0], mb[0]->s1 = v1[1], ma[1]->s1 = v1[2], mb[1]->s1 = v1[3];
    ma[0]->s2 = v2[0], mb[0]->s2 = v2[1], ma[1]->s2 = v2[2], mb[1]->s2 = v2[3];
}

// Shows the rate the knob picks.
std::wstring rateText(float v) { return wstringWithFormat(L"FS %1.0f", double(FxSampleRateChanger::bandRate(v))); }
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.f, 0, rateText)};
} // namespace

FxSampleRateChanger::FxSampleRateChanger() : ParamFx(kParams) {
    m_target = 44100.f;
    m_rate = 44100.0;
    onSampleRateChanged();
    applyDefaults();
}

// Each bound belongs to the band above it, and the comparison in double decides for float knob
// values on a bound: 0.7f lies just below 0.7 and gives 6000, 0.8f lies just above 0.8 and gives
// 3000.
float FxSampleRateChanger::bandRate(float v) {
    const double d = v;
    if (d < 0.05) return 44100.f;
    if (d < 0.13) return 32000.f;
    if (d < 0.2) return 28000.f;
    if (d < 0.27) return 24000.f;
    if (d < 0.35) return 20000.f;
    if (d < 0.42) return 16000.f;
    if (v < 0.5f) return 12000.f;
    if (d < 0.6) return 8000.f;
    if (d < 0.7) return 6000.f;
    if (d < 0.8) return 4000.f;
    if (d < 0.9) return 3000.f;
    return 2000.f;
}

// About 3.93e-5 per sample, since 256 steps must leave 0.99 of the distance. Going from 44100 to
// 2000, the rate stands near 43679 after 256 samples.
const double FxSampleRateChanger::kGlidePerSample = 1.0 - std::pow(0.99, 1.0 / 256.0);

// All four stages share one cutoff: 1900 Hz at a rate of 2000, and 14400 Hz instead of 20845 for
// 44100 on a 32000 Hz host. The early return looks at the rate alone, so a change of host rate has
// to clear m_designed first.
void FxSampleRateChanger::designFilters(float rate) {
    if (rate == m_designed) return;
    m_designed = rate;
    // Kept below half the host rate (the 44100 Hz band at a 32000 Hz host would not be).
    const double nyq = 0.45 * double(LibCommon::sampleRate);
    const float fc = float(std::min(0.45 * double(rate) + 1000.0, nyq));
    for (auto& f : m_lp) f.setLP(0.f, fc, 0.85f);
}

// Zero is a rate that bandRate() does not return, so clearing both remembered rates forces
// control() to redo the filters and the bridge ratio even when the rate in force has not moved.
void FxSampleRateChanger::onSampleRateChanged() {
    m_designed = 0.f;
    m_bridgeRate = 0.f;
    m_phase = 0;
    control();
}

// Jumps to the target instead of gliding. With the phase at 0, the next processDirect() runs
// control() before any audio, which sets the bridge again and redesigns the filters if the jump
// changed the rate.
void FxSampleRateChanger::reset() {
    m_rate = m_target;
    for (auto& f : m_lp) f.clearState();
    for (auto& m : m_memory) m.clear();
    m_bridge.clear();
    m_phase = 0;
    m_bridgeRate = 0.f;
}

// Once per segment of the stream: filters and bridge follow the rate in force.
void FxSampleRateChanger::control() {
    const float fs = LibCommon::sampleRate;
    const float rate = float(m_rate);
    designFilters(rate);
    // The bridge holds at most twice the host rate per segment.
    const float internal = std::min(rate, 2.f * fs);
    if (internal != m_bridgeRate && fs > 0.f) {
        m_bridgeRate = internal;
        m_bridge.setRates(fs, internal);
    }
}

bool FxSampleRateChanger::settled() const {
    // As glideSegment's and control()'s tests.
    const float rate = float(m_rate);
    // The glide is tested in double and the settings in float, because a rate can still creep in
    // double while its float value already stands still. The last two tests catch a glide that
    // ended after the latest control().
    return m_rate + (double(m_target) - m_rate) * kGlidePerSample == m_rate && rate == m_designed &&
           std::min(rate, 2.f * LibCommon::sampleRate) == m_bridgeRate;
}

bool FxSampleRateChanger::glideSegment(int n) {
    const float fs = LibCommon::sampleRate;
    // Taken before the glide moves on, so the segment is judged by the rate it starts with.
    const bool same = fs == float(m_rate);
    // The rate in force glides per sample, so its timing does not depend on the block size.
    // A step that leaves the rate where it is leaves it there for good: the rest are skipped.
    for (int i = 0; i < n; ++i) {
        const double next = m_rate + (double(m_target) - m_rate) * kGlidePerSample;
        if (next == m_rate) break;
        m_rate = next;
    }
    return same;
}

void FxSampleRateChanger::passSegment(const float* in, float* out, int n) {
    // An in-place call skips the copy, as memcpy does not allow overlapping ranges. Filters and
    // bridge are left untouched, and every host sample counts as a reduced one.
    if (in != out) std::memcpy(out, in, sizeof(float) * size_t(n));
    m_lastReduced += n;
}

// Expects the pre-filtered segment in m_pre. At 2000 Hz on a 96000 Hz host, 32 samples amount to
// two thirds of a reduced sample, so m is 0 for some segments.
void FxSampleRateChanger::bridgeSegment(float* out, int n) {
    // The stream position sets the reduced count; a segment that gets none keeps restoring
    // between the last two reduced samples.
    const int m = m_bridge.down(m_pre, n, m_reduced);
    m_lastReduced += m;
    m_bridge.up(m_reduced, m, out, n);
}

void FxSampleRateChanger::bridgeSegmentPair(FxSampleRateChanger& a, float* outA, FxSampleRateChanger& b,
                                            float* outB, int n) {
    // The shared path steps one position for both bridges, which only holds while they stand at
    // the same place. Otherwise each side uses its own m_reduced.
    if (!a.m_bridge.inLockstep(b.m_bridge)) {
        a.bridgeSegment(outA, n);
        b.bridgeSegment(outB, n);
        return;
    }
    // Only a's m_duo serves the pair. Its first four floats stay free for the bridges' kept pairs,
    // so new samples start at offset 4 while the way up reads from the start.
    const int m = RateBridge::downPair(a.m_bridge, a.m_pre, b.m_bridge, b.m_pre, n, a.m_duo + 4);
    a.m_lastReduced += m;
    b.m_lastReduced += m;
    RateBridge::upPair(a.m_bridge, b.m_bridge, a.m_duo, m, outA, outB, n);
}

__attribute__((target("avx"))) void FxSampleRateChanger::fusedSegmentPair(FxSampleRateChanger& a, const float* inA,
                                                                           float* outA, FxSampleRateChanger& b,
                                                                           const float* inB, float* outB, int n) {
    // The caller must have checked for AVX and for bridges in lockstep. The way down reads all
    // input before the way up writes the first output, so in-place buffers work. m_pre is not
    // used, which is why n may reach kRun here.
    const FiltBiquad* const preA[2] = {&a.m_lp[0], &a.m_lp[1]};
    const FiltBiquad* const preB[2] = {&b.m_lp[0], &b.m_lp[1]};
    BiquadLanes::Memory* const memA[2] = {&a.m_memory[0], &a.m_memory[1]};
    BiquadLanes::Memory* const memB[2] = {&b.m_memory[0], &b.m_memory[1]};
    RateBridge::DownPair down(a.m_bridge, b.m_bridge, a.m_duo + 4);
    const auto in = [&](int t) __attribute__((target("avx"), always_inline)) { return TwoByTwo::in(inA, inB, t); };
    if (down.sparse())
        lowPassPair(preA, memA, preB, memB, n, in, [&](int i, __m128 h) __attribute__((target("avx"), always_inline)) {
            down.step<true>(i, _mm_cvtps_pd(h));
        });
    else
        lowPassPair(preA, memA, preB, memB, n, in, [&](int i, __m128 h) __attribute__((target("avx"), always_inline)) {
            down.step(i, _mm_cvtps_pd(h));
        });
    const int m = down.finish(n);
    a.m_lastReduced += m;
    b.m_lastReduced += m;
    const FiltBiquad* const postA[2] = {&a.m_lp[2], &a.m_lp[3]};
    const FiltBiquad* const postB[2] = {&b.m_lp[2], &b.m_lp[3]};
    BiquadLanes::Memory* const pmA[2] = {&a.m_memory[2], &a.m_memory[3]};
    BiquadLanes::Memory* const pmB[2] = {&b.m_memory[2], &b.m_memory[3]};
    RateBridge::UpPair up(a.m_bridge, b.m_bridge, a.m_duo, m);
    lowPassPair(
        postA, pmA, postB, pmB, n, [&](int t) __attribute__((target("avx"), always_inline)) { return up.step(t); },
        [&](int i, __m128 h) __attribute__((target("avx"), always_inline)) {
            // Lane 0 carries side a and lane 1 side b; the shuffle brings b's sample down for the
            // scalar store.
            _mm_store_ss(outA + i, h);
            _mm_store_ss(outB + i, _mm_movehdup_ps(h));
        });
    up.finish();
}

// n may not exceed kSegment, the length of m_pre. The glide comes first on either path, so the
// rate keeps moving while audio is passed through.
void FxSampleRateChanger::runSegment(const float* in, float* out, int n) {
    if (glideSegment(n)) {
        passSegment(in, out, n);
        return;
    }
    // Scratch copy: the caller's input stays as it was.
    FiltBiquad* const pre[2] = {&m_lp[0], &m_lp[1]};
    BiquadLanes::Memory* const preMemory[2] = {&m_memory[0], &m_memory[1]};
    BiquadLanes::run<2>(pre, preMemory, in, m_pre, n);
    bridgeSegment(out, n);
    FiltBiquad* const post[2] = {&m_lp[2], &m_lp[3]};
    BiquadLanes::Memory* const postMemory[2] = {&m_memory[2], &m_memory[3]};
    BiquadLanes::run<2>(post, postMemory, out, out, n);
}

void FxSampleRateChanger::processDirect(const float* in, float* out, int n) {
    m_lastReduced = 0;
    for (int pos = 0; pos < n;) {
        if (m_phase == 0) control();
        // Cuts at segment borders as well as at the block's end. A block of 48 from phase 0 runs
        // as 32 and 16, and the next block first finishes the remaining 16 without a new
        // control().
        const int len = std::min(kSegment - m_phase, n - pos);
        runSegment(in + pos, out + pos, len);
        m_phase = (m_phase + len) % kSegment;
        pos += len;
    }
}

void FxSampleRateChanger::processDirectPair(FxSampleRateChanger& a, const float* inA, float* outA,
                                            FxSampleRateChanger& b, const float* inB, float* outB, int n) {
    // The loop below steers both sides by a's phase, so unequal phases send each side through its
    // own processDirect().
    if (a.m_phase != b.m_phase || !s_pairs) {
        a.processDirect(inA, outA, n);
        b.processDirect(inB, outB, n);
        return;
    }
    a.m_lastReduced = b.m_lastReduced = 0;
    for (int pos = 0; pos < n;) {
        if (a.m_phase == 0) {
            a.control();
            b.control();
        }
        int len = std::min(kSegment - a.m_phase, n - pos);
        const float* ia = inA + pos;
        const float* ib = inB + pos;
        float* oa = outA + pos;
        float* ob = outB + pos;
        // Both glides run before any branch, so neither side's rate can miss its steps.
        const bool sameA = a.glideSegment(len), sameB = b.glideSegment(len);
        if (sameA) a.passSegment(ia, oa, len);
        if (sameB) b.passSegment(ib, ob, len);
        if (!sameA && !sameB && BiquadLanes::detail::avx && a.m_bridge.inLockstep(b.m_bridge)) {
            // Settled, the next segments' starts change nothing: they run on in one go.
            if (a.settled() && b.settled()) len = std::min(n - pos, kRun);
            fusedSegmentPair(a, ia, oa, b, ib, ob, len);
        } else if (!sameA && !sameB) {
            // Both sides' filters in the two lanes of one register.
            FiltBiquad* const preA[2] = {&a.m_lp[0], &a.m_lp[1]};
            FiltBiquad* const preB[2] = {&b.m_lp[0], &b.m_lp[1]};
            BiquadLanes::Memory* const memA[2] = {&a.m_memory[0], &a.m_memory[1]};
            BiquadLanes::Memory* const memB[2] = {&b.m_memory[0], &b.m_memory[1]};
            // Both inputs are copied before either output is written, and the pair filter then
            // works on the copies. Here len stays within one segment, as m_pre requires.
            std::memcpy(a.m_pre, ia, sizeof(float) * size_t(len));
            std::memcpy(b.m_pre, ib, sizeof(float) * size_t(len));
            BiquadLanes::run2<2>(preA, memA, preB, memB, a.m_pre, b.m_pre, len);
            bridgeSegmentPair(a, oa, b, ob, len);
            FiltBiquad* const postA[2] = {&a.m_lp[2], &a.m_lp[3]};
            FiltBiquad* const postB[2] = {&b.m_lp[2], &b.m_lp[3]};
            BiquadLanes::Memory* const pmA[2] = {&a.m_memory[2], &a.m_memory[3]};
            BiquadLanes::Memory* const pmB[2] = {&b.m_memory[2], &b.m_memory[3]};
            BiquadLanes::run2<2>(postA, pmA, postB, pmB, oa, ob, len);
        } else if (!sameA || !sameB) {
            // One side stands at the host rate and has been copied already; c is the other one and
            // takes the single-side path of runSegment(), its glide being done.
            FxSampleRateChanger& c = sameA ? b : a;
            FiltBiquad* const pre[2] = {&c.m_lp[0], &c.m_lp[1]};
            BiquadLanes::Memory* const preMemory[2] = {&c.m_memory[0], &c.m_memory[1]};
            BiquadLanes::run<2>(pre, preMemory, sameA ? ib : ia, c.m_pre, len);
            c.bridgeSegment(sameA ? ob : oa, len);
            FiltBiquad* const post[2] = {&c.m_lp[2], &c.m_lp[3]};
            BiquadLanes::Memory* const postMemory[2] = {&c.m_memory[2], &c.m_memory[3]};
            BiquadLanes::run<2>(post, postMemory, sameA ? ob : oa, sameA ? ob : oa, len);
        }
        a.m_phase = b.m_phase = (a.m_phase + len) % kSegment;
        pos += len;
    }
}

void FxSampleRateChanger::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        // Only the first channel is processed. An empty block leaves m_lastReduced at its previous
        // value.
        if (p.iChannels < 1 || p.iSamples < 1) return;
        processDirect(p.ppIn[0], p.ppOut[0], p.iSamples);
    });
}
