/*
 * Two mono chorus effects share one LFO-swept delay section that runs at its own rate, kBbdRate. A
 * block is filtered at the host rate, converted down, written to a ring, read back at a moving
 * position, converted up and filtered again. The first effect sends the sum of dry and wet through
 * a swept twelve-stage all-pass chain; the second just adds wet to dry. Depth and mix knobs set
 * targets that glide per sample, and a reset jumps straight to them. Two instances can also run
 * together in SIMD, each keeping its own state.
 */
#include "dsp/effects/modulation/BbdChorusZede2.h"

#include "dsp/framework/FxRegistry.h"
#include "platform/vdsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <immintrin.h>

// ---- the shared delay section ----

BbdDelaySection::BbdDelaySection() {
    m_lfo.reset();
    m_lfo.setSampleRate(kBbdRate);
    m_lfo.setType(0);
}

// Sets everything that depends on the host rate and empties the ring and the rate bridge. The
// filter histories and the depth glide keep their values here; restart() is what resets those.
void BbdDelaySection::prepare() {
    // The same three filters sit before the down-conversion and after the up-conversion, both
    // times at the host rate.
    for (auto* set : {m_inF, m_outF}) {
        set[0].setLP(0.f, 5000.f, 0.7f);
        set[1].setHP(0.f, 40.f, 0.7f);
        set[2].setPK(-25.f, 10000.f, 3.f);
    }
    clearRing();
    // The LFO is told kBbdRate, not the host rate, because sweep() takes one LFO value per
    // internal sample.
    m_lfo.reset();
    m_lfo.setSampleRate(kBbdRate);
    m_lfo.setType(0);
    // Host rates below the BBD rate are not supported; they run as if at the BBD rate, so one
    // host sample never brings more than one internal sample.
    m_bridge.setRates(std::max(LibCommon::sampleRate, kBbdRate), kBbdRate);
    m_bridge.clear();
}

void BbdDelaySection::clearRing() {
    std::memset(m_ring, 0, sizeof(m_ring));
    m_w = 0;
}

// Drops all signal history but keeps the filter tuning and the LFO settings made by the knobs.
void BbdDelaySection::restart() {
    clearRing();
    m_bridge.clear();
    for (auto* set : {m_inF, m_outF})
        for (int i = 0; i < 3; ++i) set[i].clearState();
    std::memset(m_inState, 0, sizeof(m_inState));
    std::memset(m_outState, 0, sizeof(m_outState));
    m_lfo.restart();
    // Starting at the target avoids a depth glide after a restart, which would bend the pitch of
    // the first samples.
    m_depth = m_depthTarget;
}

// Fills m_lfoBlock with one LFO value per internal sample and moves the LFO on by count, so it
// must run once before each ringRun() of the same length.
void BbdDelaySection::sweep(int count, Warp warp) {
    m_lfo.getVector(m_lfoBlock, count);
    for (int i = 0; i < count; ++i) {
        float& l = m_lfoBlock[i];
        // Both warps map -1..1 onto itself but bend the middle. For l = 0 the Ce1 curve gives
        // about -0.005, nearly straight, while the Clone curve gives (1.4142 - 1) * 2 - 1 = -0.17.
        // The odd factor 50.00005 scales the 0.02 span of 1.02^x back to about 1.
        if (warp == Warp::Ce1) l = (std::pow(1.02f, (l + 1.f) / 2.f) - 1.f) * 50.00005f * 2.f - 1.f;
        else if (warp == Warp::Clone) l = (std::exp2((l + 1.f) / 2.f) - 1.f) * 2.f - 1.f;
    }
}

// Writes each input sample to the ring and reads a linearly interpolated one behind it. It uses
// the values sweep() left in m_lfoBlock and advances m_w and m_depth.
void BbdDelaySection::ringRun(const float* in, float* out, int count) {
    for (int i = 0; i < count; ++i) {
        const float l = m_lfoBlock[i];
        // One percent of the remaining gap per internal sample, so a depth change slides instead
        // of jumping the read position, which would click.
        m_depth += (m_depthTarget - m_depth) * 0.01f;
        // Depth is in seconds: times kBbdRate it becomes samples, swung by the LFO around
        // kBaseDelay.
        const float d = m_depth * kBbdRate * l + kBaseDelay;
        float p = float(m_w) - d;
        if (p < 0.f) p += float(kRing);
        // A tiny negative p plus kRing can round up to exactly kRing, which would index past the
        // ring; slot 0 is the same place. Written as negated comparisons, the test also catches a
        // NaN, which would otherwise reach the cast to int.
        if (!(p < float(kRing)) || !(p >= 0.f)) p = 0.f;
        const int j = int(std::floor(p));
        const float f = p - float(j);
        const int next = j + 1 >= kRing ? 0 : j + 1;
        // The write comes before the read, so with a delay under one sample the upper neighbour is
        // the sample just stored rather than one a whole ring old.
        m_ring[m_w] = modfx::flush(in[i]);
        m_w = m_w + 1 >= kRing ? 0 : m_w + 1;
        out[i] = (1.f - f) * m_ring[j] + f * m_ring[next];
    }
}

// With no internal samples nothing moves: neither the LFO, the ring nor the depth glide advances.
// The upper limit keeps sweep() and ringRun() within kInternal samples.
void BbdDelaySection::bbdProcess(const float* in, float* out, int count, Warp warp) {
    if (count < 1) return;
    count = std::min(count, kInternal);
    sweep(count, warp);
    ringRun(in, out, count);
}

// Three biquads in series in one pass, each step FiltBiquad::process's own arithmetic, so the
// three recursions overlap instead of running one after the other over the block.
void BbdDelaySection::cascade(const FiltBiquad* f, double (*s)[2], const float* in, float* out, int n) {
    // Coefficients and state are copied to locals for the loop; the state goes back to s at the
    // end, so the next block continues the same recursion.
    const float b0[3] = {f[0].getB0(), f[1].getB0(), f[2].getB0()};
    const float b1[3] = {f[0].getB1(), f[1].getB1(), f[2].getB1()};
    const float b2[3] = {f[0].getB2(), f[1].getB2(), f[2].getB2()};
    const float a1[3] = {f[0].getA1(), f[1].getA1(), f[2].getA1()};
    const float a2[3] = {f[0].getA2(), f[1].getA2(), f[2].getA2()};
    double y1[3] = {s[0][0], s[1][0], s[2][0]}, y2[3] = {s[0][1], s[1][1], s[2][1]};
    for (int i = 0; i < n; ++i) {
        float x = in[i];
        for (int k = 0; k < 3; ++k) {
            // The b products are formed in float and only then widened, while the feedback terms
            // stay in double. Changing either precision changes the output bits, and cascadePair()
            // must match this order. Each input sample is read before its output is written, so in
            // and out may be the same buffer.
            const double y = static_cast<double>(b0[k] * x) + y1[k];
            y1[k] = y2[k] + static_cast<double>(b1[k] * x) - a1[k] * y;
            y2[k] = static_cast<double>(b2[k] * x) - a2[k] * y;
            x = static_cast<float>(y);
        }
        out[i] = x;
    }
    for (int k = 0; k < 3; ++k) {
        s[k][0] = y1[k];
        s[k][1] = y2[k];
    }
}

// Two cascades side by side, each lane cascade()'s own operations: lane 0 one section's chain,
// lane 1 the other's.
void BbdDelaySection::cascadePair(const FiltBiquad* f0, double (*s0)[2], const float* in0, float* out0,
                                  const FiltBiquad* f1, double (*s1)[2], const float* in1, float* out1, int n) {
    auto pair = [](float a, float b) { return _mm_unpacklo_ps(_mm_set_ss(a), _mm_set_ss(b)); };
    __m128 b0[3], b1[3], b2[3];
    __m128d a1[3], a2[3], y1[3], y2[3];
    for (int k = 0; k < 3; ++k) {
        b0[k] = pair(f0[k].getB0(), f1[k].getB0());
        b1[k] = pair(f0[k].getB1(), f1[k].getB1());
        b2[k] = pair(f0[k].getB2(), f1[k].getB2());
        // _mm_set_pd takes the high lane first, so section 1 is named before section 0; pair()
        // above takes them in lane order.
        a1[k] = _mm_set_pd(double(f1[k].getA1()), double(f0[k].getA1()));
        a2[k] = _mm_set_pd(double(f1[k].getA2()), double(f0[k].getA2()));
        y1[k] = _mm_set_pd(s1[k][0], s0[k][0]);
        y2[k] = _mm_set_pd(s1[k][1], s0[k][1]);
    }
    for (int i = 0; i < n; ++i) {
        // Both inputs are read before either output is stored, which lets processPair() run the
        // output filters in place.
        __m128 x = pair(in0[i], in1[i]);
        for (int k = 0; k < 3; ++k) {
            const __m128d y = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0[k], x)), y1[k]);
            y1[k] = _mm_sub_pd(_mm_add_pd(y2[k], _mm_cvtps_pd(_mm_mul_ps(b1[k], x))), _mm_mul_pd(a1[k], y));
            y2[k] = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(b2[k], x)), _mm_mul_pd(a2[k], y));
            x = _mm_cvtpd_ps(y);
        }
        out0[i] = _mm_cvtss_f32(x);
        // Shuffle 0x55 copies lane 1 down to lane 0, where the scalar extract can reach it.
        out1[i] = _mm_cvtss_f32(_mm_shuffle_ps(x, x, 0x55));
    }
    for (int k = 0; k < 3; ++k) {
        s0[k][0] = _mm_cvtsd_f64(y1[k]);
        s1[k][0] = _mm_cvtsd_f64(_mm_unpackhi_pd(y1[k], y1[k]));
        s0[k][1] = _mm_cvtsd_f64(y2[k]);
        s1[k][1] = _mm_cvtsd_f64(_mm_unpackhi_pd(y2[k], y2[k]));
    }
}

// Does for two sections what process() does for one, with the filter chains side by side. The
// rings and bridges stay separate, and the sections may get different numbers of internal samples.
void BbdDelaySection::processPair(BbdDelaySection& o, const float* in, float* wet, const float* otherIn,
                                  float* otherWet, int n, Warp warp, Warp otherWarp) {
    cascadePair(m_inF, m_inState, in, m_filtered, o.m_inF, o.m_inState, otherIn, o.m_filtered, n);
    const int m = m_bridge.down(m_filtered, n, m_down);
    const int mo = o.m_bridge.down(o.m_filtered, n, o.m_down);
    const int c = std::min(m, kInternal);
    // Sharing one sweep needs equal counts, equal warps and equal LFO states; otherwise each
    // section makes its own. Depths need not match, since ringRun() applies each section's own
    // m_depth to the shared values.
    if (m >= 1 && m == mo && warp == otherWarp && m_lfo.sameState(o.m_lfo)) {
        // The two sweeps are one: made once, the other section takes its samples and state.
        sweep(c, warp);
        std::memcpy(o.m_lfoBlock, m_lfoBlock, sizeof(float) * size_t(c));
        // The other LFO never ran for this block, so it takes the advanced state; without this it
        // would lag and the next comparison would fail.
        o.m_lfo = m_lfo;
        ringRun(m_down, m_delayed, c);
        o.ringRun(o.m_down, o.m_delayed, c);
    } else {
        bbdProcess(m_down, m_delayed, m, warp);
        o.bbdProcess(o.m_down, o.m_delayed, mo, otherWarp);
    }
    m_bridge.up(m_delayed, m, wet, n);
    o.m_bridge.up(o.m_delayed, mo, otherWet, n);
    cascadePair(m_outF, m_outState, wet, wet, o.m_outF, o.m_outState, otherWet, otherWet, n);
}

// The whole path for one section. The wet buffer first takes the up-converted signal and is then
// filtered in place.
void BbdDelaySection::process(const float* in, float* wet, int n, Warp warp) {
    cascade(m_inF, m_inState, in, m_filtered, n);
    // A host block that brings no BBD sample holds the last delayed sample (interpolated), so
    // the sound does not depend on how the host splits the stream.
    const int m = m_bridge.down(m_filtered, n, m_down);
    bbdProcess(m_down, m_delayed, m, warp);
    m_bridge.up(m_delayed, m, wet, n);
    cascade(m_outF, m_outState, wet, wet, n);
}

namespace {
// Exactly 0.5 counts as the lower choice. The result matches the order of the text tables: 0 is
// Vibrator or Low, 1 is Chorus or High.
int upperHalf(float v) { return v > 0.5f ? 1 : 0; }
const wchar_t* const kModeText[] = {L"Vibrator", L"Chorus"};
// Defaults applied 3, 1, 2, 0, 4.
const DSPLib::ParamSpec kCe1Params[] = {
    DSPLib::knob(L"0", 0.6f, 3), DSPLib::knob(L"1", 0.8f, 1), DSPLib::knob(L"2", 0.7f, 2), DSPLib::knob(L"3", 0.5f, 0),
    DSPLib::choice(L"4", 1.f, DSPLib::kOffOn, kModeText, 4, nullptr, upperHalf),
};
const wchar_t* const kDepthText[] = {L"Low", L"High"};
const DSPLib::ParamSpec kCloneParams[] = {
    DSPLib::knob(L"0", 0.5f, 0),
    DSPLib::choice(L"1", 1.f, DSPLib::kOffOn, kDepthText, 1, nullptr, upperHalf),
};
// Moves 0.1 percent of the gap per sample, about 63 percent after 1000 samples. Near the target
// the step becomes too small to change the rounded float, so the value stops there; mixIn() uses
// that standstill to detect a settled glide.
float slowGlide(float v, float t) { return float(double(v) + (double(t) - double(v)) * 0.001); }
} // namespace

// ---- fxBossCE1ChorusZede2 ----

fxBossCE1ChorusZede2::fxBossCE1ChorusZede2() : ParamFx(kCe1Params) {
    m_sweep.reset();
    m_sweep.setSampleRate(LibCommon::sampleRate);
    m_sweep.setType(1);
    m_sweep.setDepth(1.f);
    fxBossCE1ChorusZede2::onSampleRateChanged();
    applyDefaults();
}

// The delay section's LFO runs at kBbdRate, but m_sweep runs at the host rate, because the
// all-pass coefficients are needed for each host sample.
void fxBossCE1ChorusZede2::onSampleRateChanged() {
    m_bbd.prepare();
    m_sweep.reset();
    m_sweep.setSampleRate(LibCommon::sampleRate);
    m_sweep.setType(1);
    m_sweep.setDepth(1.f);
    m_apFilter.setLP(0.f, 5000.f, 0.7f);
}

// Turns a sweep value into a first-order all-pass coefficient: -0.71 at zero, -0.86 at either
// extreme. mixIn() holds a vector form of the same arithmetic, so a change here must be made there
// too.
float fxBossCE1ChorusZede2::allPassCoef(float sweep, float fs) {
    float a = std::fabs(sweep) * -0.15f + -0.71f;
    // Rescales the coefficient so that the phase shift stays at about the same frequency at other
    // host rates. At 88200 Hz, -0.71 gives t = 5.897 * 2 = 11.79 and a = -0.844. At 44100 Hz the
    // formula would return a itself, so skipping it saves the rounding.
    if (fs != 44100.f) {
        const float t = fs * ((1.f - a) / (a + 1.f)) / 44100.f;
        a = (1.f - t) / (t + 1.f);
    }
    return a;
}

// Turns knob values into targets and LFO settings. Knobs 1, 2 and 3 mean different things in the
// two modes, so their cases depend on chorus.
void fxBossCE1ChorusZede2::apply(int index) {
    const float k = param(index);
    const bool chorus = chorusMode();
    switch (index) {
    case 0: m_levelTarget = k; break;
    case 1:
        if (chorus) {
            const double kd = k;
            // In chorus mode the knob drives two amounts. The default 0.8 gives a wet target of
            // 0.78, and the polynomial gives about 0.909, so the all-pass mix target is about
            // 0.273. At 0 the wet part is still 0.5 but the all-pass mix is 0.
            m_wetTarget = float(kd * 0.35 + 0.5);
            const float P = float(-0.221074510317038 * kd * kd * kd * kd + 0.941062816522106 * kd * kd * kd -
                                  1.83435992861297 * kd * kd + 2.11527060954362 * kd);
            m_apMixTarget = 0.3f * P;
        } else {
            m_wetTarget = k;
            m_apMixTarget = 0.f;
        }
        break;
    case 2:
        // Seconds of swing: 0.001 to 0.002 in chorus mode, 0.0001 to 0.0005 in the other. The
        // default 0.7 gives 0.0017 in chorus mode.
        m_bbd.setDepthTarget(chorus ? k * 0.001f + 0.001f : 0.0004f * k + 0.0001f);
        m_bbd.lfo().setType(chorus ? 0 : 1);
        m_bbd.lfo().setDepth(1.f);
        break;
    case 3: {
        const float s = modfx::taperP(k);
        // For a taper between 0 and 1 this spans 0.3 to 3.0 in chorus mode and 3 to 12 otherwise.
        // The all-pass sweep follows at half that rate.
        m_rate = chorus ? float(double(s) * 2.7 + 0.3) : float(double(s) * 9.0 + 3.0);
        m_bbd.lfo().setRate(m_rate);
        m_sweep.setRate(m_rate * 0.5f);
        break;
    }
    case 4:
        // The mode is stored before the three dependent knobs are worked out again. They go
        // through apply() because the local chorus was read before the change and would still hold
        // the old mode.
        m_mode = k;
        apply(3);
        apply(2);
        apply(1);
        break;
    default: break;
    }
}

// Everything that shapes the sound starts again (ring, LFOs, all-pass chain, glides at their
// targets), so a run after a reset repeats exactly.
void fxBossCE1ChorusZede2::reset() {
    m_bbd.restart();
    m_sweep.restart();
    for (auto& s : m_ap) s.x1 = s.y1 = 0.f;
    m_apFilter.clearState();
    // Setting the glides to their targets also makes mixIn() treat level and wet as settled from
    // the first sample.
    m_level = m_levelTarget;
    m_wet = m_wetTarget;
    m_apMix = m_apMixTarget;
}

namespace {
typedef int I4 __attribute__((vector_size(16)));

// The twelve stages as one wavefront over three registers: lane q of register g runs stage
// 4g + q on sample t - 4g - q, so the twelve recursions overlap instead of three passes of four.
// Every lane does the scalar stage's float operations in the same order (the bits of allPassWave
// three times over). One such front per channel; two channels' fronts step together.
struct Wave12 {
    using V4 = lanes::V4;
    // x1 and y1 are the stages' past input and output. v holds each stage's latest output on its
    // way to the next stage, and av carries the coefficient with it, so every stage applies a[s]
    // to sample s.
    V4 x1[3], y1[3], v[3], av[3];
    template <class Stage>
    __attribute__((always_inline)) void load(const Stage* st) {
        for (int g = 0; g < 3; ++g) {
            x1[g] = V4{st[4 * g].x1, st[4 * g + 1].x1, st[4 * g + 2].x1, st[4 * g + 3].x1};
            y1[g] = V4{st[4 * g].y1, st[4 * g + 1].y1, st[4 * g + 2].y1, st[4 * g + 3].y1};
            v[g] = av[g] = V4{0.f, 0.f, 0.f, 0.f};
        }
    }
    template <class Stage>
    __attribute__((always_inline)) void store(Stage* st, float aLast) const {
        for (int g = 0; g < 3; ++g)
            for (int q = 0; q < 4; ++q) {
                st[4 * g + q].x1 = x1[g][q];
                st[4 * g + q].y1 = y1[g][q];
                // Each stage is left with the coefficient of the block's last sample, as if the
                // stages had run one by one.
                st[4 * g + q].a = aLast;
            }
    }
    // Step t: x and a enter stage 0 (zeros past the end); full: every lane is inside its run.
    __attribute__((always_inline)) float step(int t, int n, float x, float a, bool full) {
        const V4 zero{0.f, 0.f, 0.f, 0.f};
        const V4 hi{1e-30f, 1e-30f, 1e-30f, 1e-30f}, lo = -hi;
        // Index 7 picks lane 3 of the second operand, so the last stage of one register feeds the
        // first stage of the next.
        const I4 carry{7, 0, 1, 2};
        const V4 vin{x, 0.f, 0.f, 0.f}, ain{a, 0.f, 0.f, 0.f};
        // Shift by one lane across the three registers (each takes the previous step's values).
        const V4 z0 = __builtin_shuffle(v[0], vin, I4{4, 0, 1, 2});
        const V4 z1 = __builtin_shuffle(v[1], v[0], carry);
        const V4 z2 = __builtin_shuffle(v[2], v[1], carry);
        const V4 b0 = __builtin_shuffle(av[0], ain, I4{4, 0, 1, 2});
        const V4 b1 = __builtin_shuffle(av[1], av[0], carry);
        const V4 b2 = __builtin_shuffle(av[2], av[1], carry);
        // All shifted inputs are taken before the loop, since it overwrites v and av; shifting
        // inside it would let a sample pass through several registers in one step.
        const V4 z[3] = {z0, z1, z2}, b[3] = {b0, b1, b2};
#pragma GCC unroll 3
        for (int g = 0; g < 3; ++g) {
            V4 r = b[g] * z[g] + x1[g] - y1[g] * b[g];
            // Results smaller than 1e-30 become zero, so a decaying tail doesn't sink into slow
            // denormal arithmetic.
            r = ((r < hi) & (r > lo)) ? zero : r;
            if (full) {
                x1[g] = z[g];
                y1[g] = r;
            } else {
                // Lanes before their first or after their last sample keep their state.
                const I4 k = I4{0, 1, 2, 3} + 4 * g;
                // Stage k handles this block's samples from step k to step k + n - 1. With n = 4
                // and t = 5, only stages 2 to 5 are live. Idle lanes still compute a value, but it
                // moves one lane per step along with this window and so never enters a live stage.
                const I4 live = (k <= t) & (k > t - n);
                x1[g] = live ? z[g] : x1[g];
                y1[g] = live ? r : y1[g];
            }
            v[g] = r;
            av[g] = b[g];
        }
        // Lane 3 of the last register is stage 11, whose result at step t belongs to sample t -
        // 11.
        return v[2][3];
    }
};

// Runs n samples through the twelve stages. Needs n of at least 1, because the last coefficient is
// read from a[n - 1].
template <class Stage>
void allPassWave12(Stage* st, const float* a, const float* in, float* out, int n) {
    Wave12 w;
    w.load(st);
    // The eleven extra steps drain the pipeline: the last sample enters at step n - 1 and leaves
    // at step n + 10. Blocks shorter than 12 never reach the full case and use the masked updates
    // throughout.
    for (int t = 0; t < n + 11; ++t) {
        const bool inside = t < n;
        const float y = w.step(t, n, inside ? in[t] : 0.f, inside ? a[t] : 0.f, t >= 11 && inside);
        if (t >= 11) out[t - 11] = y;
    }
    w.store(st, a[n - 1]);
}

template <class Stage>
void allPassWave12Pair(Stage* st0, const float* a0, const float* in0, float* out0, Stage* st1, const float* a1,
                       const float* in1, float* out1, int n) {
    Wave12 w0, w1;
    w0.load(st0);
    w1.load(st1);
    for (int t = 0; t < n + 11; ++t) {
        const bool inside = t < n;
        const bool full = t >= 11 && inside;
        const float y0 = w0.step(t, n, inside ? in0[t] : 0.f, inside ? a0[t] : 0.f, full);
        const float y1 = w1.step(t, n, inside ? in1[t] : 0.f, inside ? a1[t] : 0.f, full);
        if (t >= 11) {
            out0[t - 11] = y0;
            out1[t - 11] = y1;
        }
    }
    w0.store(st0, a0[n - 1]);
    w1.store(st1, a1[n - 1]);
}
// allPassWave12Pair in one set of AVX registers where the CPU has AVX2: channel 0 in the low four
// lanes of each register, channel 1 in the high four, the one-lane shift inside each half. The
// same float operations per lane, so the same bits.
const bool g_avx2 = lanes::hasAvx2();

// The byte shift works within each 128-bit half, so the two channels can't leak into each other.
__attribute__((target("avx2"), always_inline)) inline __m256 shiftIn(__m256 v, __m256 carry) {
    // Per half: {carry[3], v[0], v[1], v[2]}.
    return _mm256_castsi256_ps(_mm256_alignr_epi8(_mm256_castps_si256(v), _mm256_castps_si256(carry), 12));
}

// Lane 3 of the chosen half, which is stage 11 of that channel when applied to v[2].
__attribute__((target("avx2"), always_inline)) inline float laneOf(__m256 v, int half) {
    const __m128 h = half ? _mm256_extractf128_ps(v, 1) : _mm256_castps256_ps128(v);
    return _mm_cvtss_f32(_mm_shuffle_ps(h, h, 3));
}

template <class Stage>
__attribute__((target("avx2"))) void allPassWave12PairAvx(Stage* st0, const float* a0, const float* in0, float* out0,
                                                         Stage* st1, const float* a1, const float* in1, float* out1,
                                                         int n) {
    __m256 x1[3], y1[3], v[3], av[3];
    for (int g = 0; g < 3; ++g) {
        const Stage* p = st0 + 4 * g;
        const Stage* q = st1 + 4 * g;
        x1[g] = _mm256_setr_ps(p[0].x1, p[1].x1, p[2].x1, p[3].x1, q[0].x1, q[1].x1, q[2].x1, q[3].x1);
        y1[g] = _mm256_setr_ps(p[0].y1, p[1].y1, p[2].y1, p[3].y1, q[0].y1, q[1].y1, q[2].y1, q[3].y1);
        v[g] = av[g] = _mm256_setzero_ps();
    }
    const __m256 hi = _mm256_set1_ps(1e-30f), lo = _mm256_set1_ps(-1e-30f);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
    for (int t = 0; t < n + 11; ++t) {
        const bool inside = t < n;
        const bool full = t >= 11 && inside;
        // New samples go in lane 3 of each half, not lane 0 as in Wave12, because shiftIn() takes
        // the carry from there.
        const __m256 vin = _mm256_setr_ps(0.f, 0.f, 0.f, inside ? in0[t] : 0.f, 0.f, 0.f, 0.f, inside ? in1[t] : 0.f);
        const __m256 ain = _mm256_setr_ps(0.f, 0.f, 0.f, inside ? a0[t] : 0.f, 0.f, 0.f, 0.f, inside ? a1[t] : 0.f);
        const __m256 z[3] = {shiftIn(v[0], vin), shiftIn(v[1], v[0]), shiftIn(v[2], v[1])};
        const __m256 b[3] = {shiftIn(av[0], ain), shiftIn(av[1], av[0]), shiftIn(av[2], av[1])};
#pragma GCC unroll 3
        for (int g = 0; g < 3; ++g) {
            __m256 r = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(b[g], z[g]), x1[g]), _mm256_mul_ps(y1[g], b[g]));
            // The comparisons are ordered, so a NaN is not flushed, just as in the SSE form.
            const __m256 tiny = _mm256_and_ps(_mm256_cmp_ps(r, hi, _CMP_LT_OQ), _mm256_cmp_ps(r, lo, _CMP_GT_OQ));
            r = _mm256_andnot_ps(tiny, r);
            if (full) {
                x1[g] = z[g];
                y1[g] = r;
            } else {
                // Lanes before their first or after their last sample keep their state.
                const __m256i k = _mm256_add_epi32(lane, _mm256_set1_epi32(4 * g));
                // andnot inverts its first operand: the mask is k not above t, and k above t - n,
                // the same window as in Wave12::step().
                const __m256i live = _mm256_andnot_si256(_mm256_cmpgt_epi32(k, _mm256_set1_epi32(t)),
                                                         _mm256_cmpgt_epi32(k, _mm256_set1_epi32(t - n)));
                x1[g] = _mm256_blendv_ps(x1[g], z[g], _mm256_castsi256_ps(live));
                y1[g] = _mm256_blendv_ps(y1[g], r, _mm256_castsi256_ps(live));
            }
            v[g] = r;
            av[g] = b[g];
        }
        if (t >= 11) {
            out0[t - 11] = laneOf(v[2], 0);
            out1[t - 11] = laneOf(v[2], 1);
        }
    }
    alignas(32) float xs[8], ys[8];
    for (int g = 0; g < 3; ++g) {
        _mm256_store_ps(xs, x1[g]);
        _mm256_store_ps(ys, y1[g]);
        for (int q = 0; q < 4; ++q) {
            st0[4 * g + q].x1 = xs[q];
            st0[4 * g + q].y1 = ys[q];
            st0[4 * g + q].a = a0[n - 1];
            st1[4 * g + q].x1 = xs[4 + q];
            st1[4 * g + q].y1 = ys[4 + q];
            st1[4 * g + q].a = a1[n - 1];
        }
    }
}
} // namespace

// Builds the all-pass input in m_yBlock and turns m_sweepBlock from sweep values into coefficients
// in place. It therefore runs after the sweep is generated, once per block, and before the
// all-pass chain.
void fxBossCE1ChorusZede2::mixIn(int n, float fs) {
    // Settled glides (a step leaves them in place) stay constants for the block.
    float level = m_level, wet = m_wet;
    const bool levelMoves = slowGlide(level, m_levelTarget) != level;
    const bool wetMoves = slowGlide(wet, m_wetTarget) != wet;
    for (int i = 0; i < n; ++i) {
        if (levelMoves) level = slowGlide(level, m_levelTarget);
        if (wetMoves) wet = slowGlide(wet, m_wetTarget);
        m_yBlock[i] = (wet * m_wetBuf[i] + m_dry[i]) * level;
    }
    m_level = level;
    m_wet = wet;
    // allPassCoef four at a time: the same float operations per lane.
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        const T s = lanes::get<T>(m_sweepBlock + i);
        T mag;
        if constexpr (std::is_same_v<T, float>) {
            mag = std::fabs(s);
        } else {
            typedef int I4 __attribute__((vector_size(16)));
            // Clearing the sign bit gives the absolute value of all four lanes at once.
            mag = (T)((I4)s & 0x7fffffff);
        }
        T a = mag * -0.15f + -0.71f;
        if (fs != 44100.f) {
            const T t = fs * ((1.f - a) / (a + 1.f)) / 44100.f;
            a = (1.f - t) / (t + 1.f);
        }
        lanes::put(m_sweepBlock + i, a);
    });
}

void fxBossCE1ChorusZede2::run(float* const* in, float* const* out, int off, int n) {
    // Works on a copy of the input, so the host may pass the same buffer for input and output.
    std::memcpy(m_dry, in[0] + off, sizeof(float) * size_t(n));
    m_bbd.process(m_dry, m_wetBuf, n, warp());
    m_sweep.getVector(m_sweepBlock, n);
    const float fs = LibCommon::sampleRate;
    const bool chorus = chorusMode();
    float* o = out[0] + off;
    // The dry-and-wet sum and the coefficients first, then the all-pass chain over the block
    // (the stages feed nothing back), then the filter and the mix.
    mixIn(n, fs);
    // The wavefront code is laid out for exactly three registers of four stages; another stage
    // count needs new code, not just a new constant.
    static_assert(kStages == 12);
    allPassWave12(m_ap, m_sweepBlock, m_yBlock, m_apBlock, n);
    // Whether the all-pass mix is still gliding is decided once, before the loop, by testing if a
    // further step would change it.
    const bool moves = apMixStep() != m_apMix;
    for (int i = 0; i < n; ++i) o[i] = mixOut(i, chorus, moves);
}

// Both instances of a stereo holder: the delay sections' filter chains side by side, the
// all-pass waves and the output filters interleaved, each instance with its own state and knobs.
void fxBossCE1ChorusZede2::runPair(fxBossCE1ChorusZede2& b, const float* in0, float* out0, const float* in1,
                                   float* out1, int n) {
    // Both inputs are copied before either output is written, so the two instances' buffers may
    // overlap.
    std::memcpy(m_dry, in0, sizeof(float) * size_t(n));
    std::memcpy(b.m_dry, in1, sizeof(float) * size_t(n));
    m_bbd.processPair(b.m_bbd, m_dry, m_wetBuf, b.m_dry, b.m_wetBuf, n, warp(), b.warp());
    LFO::getVectorPair(m_sweep, m_sweepBlock, b.m_sweep, b.m_sweepBlock, n);
    const float fs = LibCommon::sampleRate;
    mixIn(n, fs);
    b.mixIn(n, fs);
    if (g_avx2)
        allPassWave12PairAvx(m_ap, m_sweepBlock, m_yBlock, m_apBlock, b.m_ap, b.m_sweepBlock, b.m_yBlock, b.m_apBlock, n);
    else
        allPassWave12Pair(m_ap, m_sweepBlock, m_yBlock, m_apBlock, b.m_ap, b.m_sweepBlock, b.m_yBlock, b.m_apBlock, n);
    const bool chorus = chorusMode(), chorusB = b.chorusMode();
    const bool moves = apMixStep() != m_apMix, movesB = b.apMixStep() != b.m_apMix;
    for (int i = 0; i < n; ++i) {
        out0[i] = mixOut(i, chorus, moves);
        out1[i] = b.mixOut(i, chorusB, movesB);
    }
}

void fxBossCE1ChorusZede2::process(const ProcessParam& p) {
    // Only channel 0 is read and written. Work is cut into pieces of at most modfx::kChunk
    // samples, the most run() is given for the member block buffers.
    processWithFade(p, [&] {
        if (p.iChannels < 1) return;
        for (int off = 0; off < p.iSamples; off += modfx::kChunk)
            run(p.ppIn, p.ppOut, off, std::min(modfx::kChunk, p.iSamples - off));
    });
}

bool fxBossCE1ChorusZede2::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    // The twin must be the same class, as the cast isn't checked, and both sides need a channel 0.
    // Unequal lengths are refused before any state or output has changed.
    auto& b = static_cast<fxBossCE1ChorusZede2&>(twin);
    if (mine.iSamples != theirs.iSamples) return false;
    for (int off = 0; off < mine.iSamples; off += modfx::kChunk) {
        const int n = std::min(modfx::kChunk, mine.iSamples - off);
        runPair(b, mine.ppIn[0] + off, mine.ppOut[0] + off, theirs.ppIn[0] + off, theirs.ppOut[0] + off, n);
    }
    return true;
}

// ---- FxSmallCloneChorusZede2 ----

FxSmallCloneChorusZede2::FxSmallCloneChorusZede2() : ParamFx(kCloneParams) {
    FxSmallCloneChorusZede2::onSampleRateChanged();
    applyDefaults();
}

void FxSmallCloneChorusZede2::onSampleRateChanged() { m_bbd.prepare(); }

// Rate and depth come from one formula over both knobs, so the switch at index 1 simply runs case
// 0 again.
void FxSmallCloneChorusZede2::apply(int index) {
    switch (index) {
    case 0: {
        const float k = param(0);
        // The two weights add up to 1, so s runs from 0 to 1 with most of its rise near the top.
        // The default 0.5 gives 0.109 + 0.049 = 0.158 and a rate of about 1.92; the full range is
        // 0.5 to 9.5.
        float s = 0.21805714f * k + 0.78194284f * k * k * k * k;
        s = std::clamp(s, 0.f, 1.f);
        m_rate = float(double(s) * 9.0 + 0.5);
        m_bbd.lfo().setRate(m_rate);
        const bool high = param(1) > 0.5f;
        // Depth shrinks as the rate grows, which holds back the pitch swing at fast settings. High
        // goes from 0.002 down to 0.001 seconds, Low from 0.001 to 0.0005; the default knobs give
        // about 0.00184.
        m_bbd.setDepthTarget(high ? (1.f - s) * 0.001f + 0.001f : (1.f - s) * 0.0005f + 0.0005f);
        m_bbd.lfo().setDepth(1.f);
        m_bbd.lfo().setType(0);
        break;
    }
    case 1: apply(0); break;
    default: break;
    }
}

// The wet gain has a fixed target and no knob, so after a reset it starts where it would settle.
void FxSmallCloneChorusZede2::reset() {
    m_bbd.restart();
    m_gain = kGainTarget;
}

void FxSmallCloneChorusZede2::mix(float* o, int n) {
    for (int i = 0; i < n; ++i) {
        m_gain = slowGlide(m_gain, kGainTarget);
        o[i] = m_gain * m_wetBuf[i] + m_dry[i];
    }
}

void FxSmallCloneChorusZede2::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1) return;
        for (int off = 0; off < p.iSamples; off += modfx::kChunk) {
            const int n = std::min(modfx::kChunk, p.iSamples - off);
            // mix() still needs the dry signal after the delay has run, and the output may share
            // the input's buffer, so a copy is kept.
            std::memcpy(m_dry, p.ppIn[0] + off, sizeof(float) * size_t(n));
            m_bbd.process(m_dry, m_wetBuf, n, warp());
            mix(p.ppOut[0] + off, n);
        }
    });
}

// Both instances of a stereo holder: the delay sections' filter chains side by side.
bool FxSmallCloneChorusZede2::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    // The same conditions hold as for the other effect's twin path: same class, a channel 0 on
    // each side and equal lengths. Only the delay sections are paired; each instance then mixes
    // with its own gain.
    auto& b = static_cast<FxSmallCloneChorusZede2&>(twin);
    if (mine.iSamples != theirs.iSamples) return false;
    for (int off = 0; off < mine.iSamples; off += modfx::kChunk) {
        const int n = std::min(modfx::kChunk, mine.iSamples - off);
        std::memcpy(m_dry, mine.ppIn[0] + off, sizeof(float) * size_t(n));
        std::memcpy(b.m_dry, theirs.ppIn[0] + off, sizeof(float) * size_t(n));
        m_bbd.processPair(b.m_bbd, m_dry, m_wetBuf, b.m_dry, b.m_wetBuf, n, warp(), b.warp());
        mix(mine.ppOut[0] + off, n);
        b.mix(theirs.ppOut[0] + off, n);
    }
    return true;
}

OV_REGISTER_FX(fxBossCE1ChorusZede2);
OV_REGISTER_FX(FxSmallCloneChorusZede2);
