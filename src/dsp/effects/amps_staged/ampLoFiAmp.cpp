// Lo-fi amp: a front compressor, an oversampled texture boost, the clean stage set with a
// sample-rate reducer between its multiband stage and its tone stack, the post compressor and
// low- and high-cut shelves at the end.
#include "dsp/blocks/gain/Taper.h"
#include "platform/vdsp/Lanes.h"
#include "dsp/blocks/dynamics/zemaOnePostComp.h"
#include "dsp/effects/amps_staged/CleanStages.h"
#include "dsp/effects/modulation/FxSampleRateChanger.h"
#include "dsp/framework/EmbeddedFx.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include <immintrin.h>

namespace {

using namespace Staged;

constexpr int kKnobs = 7;
constexpr int F = 4;

std::wstring noText(float) { return L""; }

const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.65f), DSPLib::knob(kIndexNames[1], 0.5f),  DSPLib::knob(kIndexNames[2], 0.5f),
    DSPLib::knob(kIndexNames[3], 0.37f), DSPLib::knob(kIndexNames[4], 0.37f), DSPLib::knob(kIndexNames[5], 0.65f),
    DSPLib::knob(kIndexNames[6], 0.5f, 0, noText),
};

namespace texture {
constexpr double pts[] = {0, 0.5, 1};
constexpr double hp[][2] = {{30, 0.7}, {72, 0.6}, {72, 0.6}};
constexpr double g100[] = {0, 2.5, 2.5};
constexpr double g200[] = {0, -2.5, -2.5};
constexpr double g5500[] = {0, -12, -12};
constexpr double g19000[] = {0, -18, -18};
constexpr double gainDb[] = {0, 6, 9};
} // namespace texture

namespace highPass {
constexpr double pts[] = {0, 0.25, 0.38, 0.5, 0.63, 0.75, 1};
constexpr double ls[][3] = {{0, 30, 2.5},   {-13, 45, 3}, {-17, 65, 3.5}, {-20, 78, 3.8},
                            {-22, 90, 4},   {-25, 100, 4}, {-27.5, 115, 4}};
} // namespace highPass

namespace lowPass {
constexpr double pts[] = {0, 0.3, 0.48, 0.57, 0.65, 0.75, 0.83, 1};
constexpr double hs1[][3] = {{-40, 3000, 4},    {-18, 3400, 4},    {-12, 7000, 4},   {-9, 9300, 3.8},
                             {-7, 11300, 3.4},  {-5, 12600, 3.2},  {-3, 14500, 2.6}, {0, 18500, 2}};
constexpr double hs2[][3] = {{-40, 8500, 3.5},  {-18, 9100, 3.5},  {-8, 12200, 3.5}, {-5, 14000, 2.6},
                             {-3, 15200, 2.4},  {-1, 17000, 2.4},  {0, 17000, 2.4},  {0, 17000, 2.4}};
} // namespace lowPass

constexpr RationalClipper kBoostClip =
    RationalClipper::general(0.3f, 0.84139514f, 6.f, 1.f, -0.7f, 0.84139514f, 6.f, 1.f);

// x[i] *= g, four at a time (the compiler leaves this loop scalar).
void scaleBy(float* x, int n, float g)
{
    const __m128 gv = _mm_set1_ps(g);
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(x + i, _mm_mul_ps(_mm_loadu_ps(x + i), gv));
    for (; i < n; ++i) x[i] *= g;
}

// The raised-rate stages of both channels with their curves taken on eight lanes as the serial
// steps give them, four steps of a pair at a time: no pair buffers and no separate curve passes.
// Each lane does the operations of the two-lane forms and of the curve passes in their order (the
// same bits). AVX2 only; the owners fall back to the shared twin forms elsewhere.
const bool g_avx2 = lanes::hasAvx2();

#define LOFI_AVX2 __attribute__((target("avx2"), always_inline)) inline

// RationalClipper's lanes form on eight values, operation for operation.
typedef float V8 __attribute__((vector_size(32)));
struct Clip8 {
    V8 kHi, aHi, bHi, cHi, kLo, aLo, bLo, cLo;
    LOFI_AVX2 static V8 splat(float v) { return V8{v, v, v, v, v, v, v, v}; }
    LOFI_AVX2 static Clip8 of(const RationalClipper& r)
    {
        return {splat(r.kHi), splat(r.aHi), splat(r.bHi), splat(r.cHi),
                splat(r.kLo), splat(r.aLo), splat(r.bLo), splat(r.cLo)};
    }
    LOFI_AVX2 __m256 operator()(__m256 x) const
    {
        const V8 v = (V8)x;
        const auto hi = v > kHi;
        const auto lo = v < kLo;
        const V8 k = hi ? kHi : kLo;
        const V8 d = v - k;
        const V8 a = hi ? aHi : aLo;
        const V8 den = hi ? bHi * d + cHi : cLo - bLo * d;
        const V8 y = k + a * d / den;
        return (__m256)((hi | lo) ? y : v);
    }
};

// curvePass()'s (r(x) - rest) g on eight values.
LOFI_AVX2 __m256 curveOf(const Clip8& r, __m256 rest, __m256 g, __m256 v)
{
    return _mm256_mul_ps(_mm256_sub_ps(r(v), rest), g);
}

// Four steps' pairs (lanes 0 and 1 of each) as one eight-lane value, and the halves of one as
// channel A's and channel B's four samples.
LOFI_AVX2 __m256 pairs4(__m128 s0, __m128 s1, __m128 s2, __m128 s3)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_movelh_ps(s0, s1)), _mm_movelh_ps(s2, s3), 1);
}
LOFI_AVX2 void storePairs4(float* a, float* b, __m256 v)
{
    const __m128 lo = _mm256_castps256_ps128(v), hi = _mm256_extractf128_ps(v, 1);
    _mm_storeu_ps(a, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(b, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
}

// The push-pull stage, its pair curve and the inner high-pass (pushPullHpTwin()'s arithmetic)
// on m raised samples of both channels, m a multiple of four. The high-pass runs a group behind
// the drive, so the two recursions overlap in each turn.
__attribute__((target("avx2"))) void pushPullHpFused(float* wa, float* wb, duo::PushPull& state, duo::Hp& hState,
                                                     const RationalClipper& c, float g, int m)
{
    duo::PushPull d = state;
    duo::Hp h = hState;
    const Clip8 clip = Clip8::of(c);
    const __m256 vg = _mm256_set1_ps(g);
    const auto group = [&](int i) __attribute__((target("avx2"), always_inline)) {
        __m128 p0, q0, p1, q1, p2, q2, p3, q3;
        d.drive(duo::load(wa, wb, i), p0, q0);
        d.drive(duo::load(wa, wb, i + 1), p1, q1);
        d.drive(duo::load(wa, wb, i + 2), p2, q2);
        d.drive(duo::load(wa, wb, i + 3), p3, q3);
        return _mm256_mul_ps(_mm256_sub_ps(clip(pairs4(p0, p1, p2, p3)), clip(pairs4(q0, q1, q2, q3))), vg);
    };
    const auto hp = [&](int i, __m256 y) __attribute__((target("avx2"), always_inline)) {
        const __m128 lo = _mm256_castps256_ps128(y), hi = _mm256_extractf128_ps(y, 1);
        const __m128 o0 = h(lo);
        const __m128 o1 = h(_mm_movehl_ps(lo, lo));
        const __m128 o2 = h(hi);
        const __m128 o3 = h(_mm_movehl_ps(hi, hi));
        storePairs4(wa + i, wb + i, pairs4(o0, o1, o2, o3));
    };
    __m256 y = group(0);
    for (int i = 4; i < m; i += 4) {
        const __m256 next = group(i);
        hp(i - 4, y);
        y = next;
    }
    hp(m - 4, y);
    state = d;
    hState = h;
}

// pushPullHpTwin() where both channels take one curve; false (nothing touched) where it does not run.
bool pushPullHpBoth(float* wa, NonLinearPushPull& stA, FiltOnePole& hpA, float* wb, NonLinearPushPull& stB,
                    FiltOnePole& hpB, int m)
{
    if (!g_avx2 || m < 4 || m % 4 != 0) return false;
    auto a = stA.run();
    auto b = stB.run();
    const RationalClipper ca = a.clipper(), cb = b.clipper();
    if (std::memcmp(&ca, &cb, sizeof ca) != 0 || std::memcmp(&a.post, &b.post, sizeof a.post) != 0) return false;
    auto ha = hpA.hpRun();
    auto hb = hpB.hpRun();
    duo::PushPull d(a, b);
    duo::Hp h(ha, hb);
    if (m > 0) pushPullHpFused(wa, wb, d, h, ca, a.post, m);
    d.keep(a, b);
    h.keep(ha, hb);
    stA.keep(a);
    stB.keep(b);
    hpA.keep(ha);
    hpB.keep(hb);
    return true;
}

// The preamp's two envelope-shifted stages with their curves (shiftedPairTwin()'s arithmetic) on
// m raised samples of both channels, m a multiple of four and at least eight. One register holds
// both stages' serial steps, the first stage eight samples ahead of the second: lanes 0-1 the
// first on samples i + 8 .. i + 11, lanes 2-3 the second on i .. i + 3, fed the first's curve of
// two groups before, so that curve's latency is not on the envelopes' chain.
LOFI_AVX2 __m128 feed(__m128 in, __m256 y, int t)
{
    const __m128 h = t < 2 ? _mm256_castps256_ps128(y) : _mm256_extractf128_ps(y, 1);
    return t % 2 == 0 ? _mm_movelh_ps(in, h) : _mm_shuffle_ps(in, h, _MM_SHUFFLE(3, 2, 1, 0));
}

// Shared: both stages take one clipper (fewer registers held).
template <bool Shared>
__attribute__((target("avx2"))) void shiftedPairFused(float* wa, float* wb, duo::Shifted& firstState,
                                                      duo::Shifted& secondState, const ShiftedStage& c1,
                                                      const ShiftedStage& c2, int m)
{
    duo::Shifted first = firstState, second = secondState;
    duo::Shifted both4 = first;
    both4.gIn = _mm_movelh_ps(first.gIn, second.gIn);
    both4.alpha = _mm_movelh_ps(first.alpha, second.alpha);
    both4.bias = _mm_movelh_ps(first.bias, second.bias);
    both4.beta = _mm_movelh_ps(first.beta, second.beta);
    const Clip8 clip1 = Clip8::of(c1.r), clip2 = Clip8::of(Shared ? c1.r : c2.r);
    const __m256 rest1 = _mm256_set1_ps(c1.rest), g1 = _mm256_set1_ps(c1.gOut);
    const __m256 rest2 = _mm256_set1_ps(c2.rest), g2 = _mm256_set1_ps(c2.gOut);
    // The first stage alone on the first eight samples.
    __m256 y1[2];
    for (int k = 0; k < 2; ++k) {
        const __m128 v0 = first.drive(duo::load(wa, wb, 4 * k));
        const __m128 v1 = first.drive(duo::load(wa, wb, 4 * k + 1));
        const __m128 v2 = first.drive(duo::load(wa, wb, 4 * k + 2));
        const __m128 v3 = first.drive(duo::load(wa, wb, 4 * k + 3));
        y1[k] = curveOf(clip1, rest1, g1, pairs4(v0, v1, v2, v3));
    }
    __m256 older = y1[0], newer = y1[1];
    both4.env = _mm_movelh_ps(first.env, second.env);
    int i = 0;
    for (; i + 8 < m; i += 4) {
        const __m128 z0 = both4.drive(feed(duo::load(wa, wb, i + 8), older, 0));
        const __m128 z1 = both4.drive(feed(duo::load(wa, wb, i + 9), older, 1));
        const __m128 z2 = both4.drive(feed(duo::load(wa, wb, i + 10), older, 2));
        const __m128 z3 = both4.drive(feed(duo::load(wa, wb, i + 11), older, 3));
        older = newer;
        newer = curveOf(clip1, rest1, g1, pairs4(z0, z1, z2, z3));
        const __m256 a2 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_movehl_ps(z1, z0)), _mm_movehl_ps(z3, z2), 1);
        storePairs4(wa + i, wb + i, curveOf(clip2, rest2, g2, a2));
    }
    // Lanes 2-3 of the two-lane forms are not kept (their alpha is 0, so they hold still).
    first.env = both4.env;
    second.env = _mm_movehl_ps(both4.env, both4.env);
    // The second stage alone on the last eight.
    for (const __m256 y : {older, newer}) {
        const __m128 lo = _mm256_castps256_ps128(y), hi = _mm256_extractf128_ps(y, 1);
        const __m128 w0 = second.drive(lo);
        const __m128 w1 = second.drive(_mm_movehl_ps(lo, lo));
        const __m128 w2 = second.drive(hi);
        const __m128 w3 = second.drive(_mm_movehl_ps(hi, hi));
        storePairs4(wa + i, wb + i, curveOf(clip2, rest2, g2, pairs4(w0, w1, w2, w3)));
        i += 4;
    }
    firstState = first;
    secondState = second;
}

bool sameCurve(const ShiftedStage& a, const ShiftedStage& b)
{
    return std::memcmp(&a.r, &b.r, sizeof a.r) == 0 && std::memcmp(&a.rest, &b.rest, sizeof a.rest) == 0 &&
           std::memcmp(&a.gOut, &b.gOut, sizeof a.gOut) == 0;
}

// shiftedTwin()'s arithmetic on m raised samples of both channels, m a multiple of four.
__attribute__((target("avx2"))) void shiftedFused(float* wa, float* wb, duo::Shifted& state, const ShiftedStage& c,
                                                  int m)
{
    duo::Shifted d = state;
    const Clip8 clip = Clip8::of(c.r);
    const __m256 rest = _mm256_set1_ps(c.rest), g = _mm256_set1_ps(c.gOut);
    for (int i = 0; i < m; i += 4) {
        const __m128 v0 = d.drive(duo::load(wa, wb, i));
        const __m128 v1 = d.drive(duo::load(wa, wb, i + 1));
        const __m128 v2 = d.drive(duo::load(wa, wb, i + 2));
        const __m128 v3 = d.drive(duo::load(wa, wb, i + 3));
        storePairs4(wa + i, wb + i, curveOf(clip, rest, g, pairs4(v0, v1, v2, v3)));
    }
    state = d;
}

// shiftedTwin() where both channels take one curve; false (nothing touched) where it does not run.
bool shiftedBoth(float* wa, ShiftedStage& sa, float* wb, ShiftedStage& sb, int m)
{
    if (!g_avx2 || m % 4 != 0 || !sameCurve(sa, sb)) return false;
    auto a = sa.run();
    auto b = sb.run();
    duo::Shifted d(a, b);
    if (m > 0) shiftedFused(wa, wb, d, a, m);
    d.keep(a, b);
    sa.keep(a);
    sb.keep(b);
    return true;
}

// shiftedPairTwin() where each stage takes one curve on both channels; false (nothing touched)
// where it does not run.
bool shiftedPairBoth(float* wa, ShiftedStage& a1, ShiftedStage& a2, float* wb, ShiftedStage& b1, ShiftedStage& b2,
                     int m)
{
    if (!g_avx2 || m < 8 || m % 4 != 0 || !sameCurve(a1, b1) || !sameCurve(a2, b2)) return false;
    auto ra = a1.run();
    auto sa = a2.run();
    auto rb = b1.run();
    auto sb = b2.run();
    duo::Shifted first(ra, rb), second(sa, sb);
    if (std::memcmp(&ra.r, &sa.r, sizeof ra.r) == 0)
        shiftedPairFused<true>(wa, wb, first, second, ra, sa, m);
    else
        shiftedPairFused<false>(wa, wb, first, second, ra, sa, m);
    first.keep(ra, rb);
    second.keep(sa, sb);
    a1.keep(ra);
    a2.keep(sa);
    b1.keep(rb);
    b2.keep(sb);
    return true;
}

} // namespace

class ampLoFiAmp : public StagedAmp {
public:
    ampLoFiAmp() : StagedAmp(kTable)
    {
        m_reducer.powerOn(true);
        m_reducer.setParameter(0, 0.f);
        m_front.powerOn(true);
        const float front[] = {0.4f, 0.f, 1.f, 0.f, 0.05f, 0.f};
        for (int i = 0; i < 6; ++i) m_front.setParameter(i, front[i]);
        m_post.powerOn(true);
        const float post[] = {0.1f, 0.05f, 1.f, 0.5f, 0.5f, 1.f / 6.f};
        for (int i = 0; i < 6; ++i) m_post.setParameter(i, post[i]);
        onSampleRateChanged();
        applyDefaults();
        completePowerSwitch(m_reducer);
    }

    void onSampleRateChanged() override
    {
        const float rate = LibCommon::sampleRate;
        m_boostHpIn.setHPF(10.f);
        m_boostHpOut.setHPF(10.f);
        m_boostSection.setFactor(F);
        m_boost.r = kBoostClip;
        m_boost.bias = 0.1f;
        // The bias's constant output is taken out at its source; the high-pass after the
        // section removes it anyway, and a start from silence then needs no time to settle.
        m_boost.rest = kBoostClip(0.1f);
        m_boost.beta = -0.25f;
        m_boost.alpha = sectionCoef(0.001f, F, rate);
        m_boost.gOut = 0.5011872f;
        m_stages.init(rate);
        m_stages.setPreGain(1.f);
        m_stages.brightOn = true;
        // The embedded effects take the rate as their own, fades included.
        for (FxCommon* fx : {static_cast<FxCommon*>(&m_reducer), static_cast<FxCommon*>(&m_front),
                             static_cast<FxCommon*>(&m_post)}) {
            fx->setSampleRate(rate);
            fx->fxOnSampleRateChanged();
        }
        clearState();
    }

    std::wstring getParameterText(int index) override
    {
        return index == 6 ? m_reducer.getParameterText(0) : StagedAmp::getParameterText(index);
    }
    std::wstring getParameterText(int index, float value) override
    {
        // The text of the value asked about, not of the stored one.
        return index == 6 ? m_reducer.getParameterText(0, 1.f - DSPLib::clampParam(value))
                          : StagedAmp::getParameterText(index, value);
    }

protected:
    void onParameter(int index, float v) override
    {
        switch (index) {
        case 0: {
            using namespace texture;
            m_boost.gIn = gain(map(v, pts, gainDb));
            // The high-pass's table holds frequency and Q.
            double f[3], q[3];
            for (int i = 0; i < 3; ++i) f[i] = hp[i][0], q[i] = hp[i][1];
            m_texture.set({{Kind::HP, 0.f, map(v, pts, f), map(v, pts, q)},
                           {Kind::HS, map(v, pts, g100), 100.f, 3.f},
                           {Kind::HS, map(v, pts, g200), 200.f, 2.65f},
                           {Kind::HS, map(v, pts, g5500), 5500.f, 2.5f},
                           {Kind::HS, map(v, pts, g19000), 19000.f, 2.f}});
            break;
        }
        case 1:
            m_front.setParameter(1, v);
            m_front.setParameter(5, float(double(v) * 2.5 / 12.0));
            break;
        case 2:
            m_stages.setBass(float((1.0 - v) * 0.5 + 0.25));
            m_stages.setTreble(float(double(v) * 0.5 + 0.25));
            m_stages.setMiddle(0.5f);
            break;
        case 3: m_highCut.set({tri(Kind::LS, Taper::curve(5, v), highPass::pts, highPass::ls)}); break;
        case 4: {
            const float x = 1.f - Taper::curve(5, v);
            m_lowCut.set({tri(Kind::HS, x, lowPass::pts, lowPass::hs1), tri(Kind::HS, x, lowPass::pts, lowPass::hs2)});
            break;
        }
        case 5: m_stages.setVolume(v); break;
        case 6: m_reducer.setParameter(0, 1.f - v); break;
        default: break;
        }
    }

    void clearState() override
    {
        m_front.reset();
        m_boostHpIn.clearState();
        m_boostSection.clear();
        m_boost.env = 0.f;
        m_boostHpOut.clearState();
        m_texture.clear();
        m_stages.clear();
        m_reducer.reset();
        m_post.reset();
        m_highCut.clear();
        m_lowCut.clear();
    }

    void kernel(const float* in, float* out, int n) override
    {
        float* x = m_mono.data;
        m_front.processBlock(in, x, n);
        // Texture boost.
        m_boostHpIn.HPF_Process(x, x, n);
        m_boostSection.process(x, x, n, [this](float* w, int m) { m_boost.process(w, m); });
        m_boostHpOut.HPF_Process(x, x, n);
        m_texture.process(x, n);
        m_stages.front(x, x, n);
        reduce(x, n);
        m_stages.back(x, n);
        scaleBy(x, n, 3.981072f);
        m_post.processBlock(x, x, n);
        m_highCut.process(x, n);
        m_lowCut.process(x, n);
        std::copy(x, x + n, out);
    }

    bool kernelTwin(StagedAmp& other, const float* inA, float* outA, const float* inB, float* outB, int n) override
    {
        auto& o = static_cast<ampLoFiAmp&>(other);
        if (m_boostSection.factor() != o.m_boostSection.factor() ||
            m_stages.preSection.factor() != o.m_stages.preSection.factor() ||
            m_stages.powerSection.factor() != o.m_stages.powerSection.factor())
            return false;
        float* x = m_mono.data;
        float* y = o.m_mono.data;
        m_front.processBlockTwin(o.m_front, inA, x, inB, y, n);
        hpTwin(m_boostHpIn, x, o.m_boostHpIn, y, n);
        m_boostSection.processTwin(o.m_boostSection, x, x, y, y, n,
                                   [&](float* wa, float* wb, int m) {
                                       if (!shiftedBoth(wa, m_boost, wb, o.m_boost, m))
                                           shiftedTwin(wa, m_boost, wb, o.m_boost, m);
                                   });
        frontTwin(o, x, y, n);
        reduceTwin(o, x, y, n);
        backTwin(o, x, y, n);
        scaleBy(x, n, 3.981072f);
        scaleBy(y, n, 3.981072f);
        m_post.processBlockTwin(o.m_post, x, x, y, y, n);
        // The last line writes the outputs.
        lineTwin(x, outA, y, outB, n, stages(m_highCut, m_lowCut), stages(o.m_highCut, o.m_lowCut));
        return true;
    }

private:
    // The reducer counts its control segments and glides on the stream itself, so it runs
    // straight on the host's pieces: no frame buffer and no added latency. Its power fade is
    // split at its own switch sample.
    void reduce(float* x, int n)
    {
        splitAtSwitch(m_reducer, n, [&](int pos, int len) {
            float* io[1] = {x + pos};
            IFxCommon::ProcessParam p{1, len, io, io, nullptr};
            m_reducer.process(p);
        });
    }

    // reduce(x, n) here and o.reduce(y, n): with both reducers on and no fade or switch due,
    // a process call is the kernel alone, so both run as a pair (the filters in two lanes).
    void reduceTwin(ampLoFiAmp& o, float* x, float* y, int n)
    {
        if (m_reducer.steadyOn() && o.m_reducer.steadyOn()) {
            FxSampleRateChanger::processDirectPair(m_reducer, x, x, o.m_reducer, y, y, n);
            return;
        }
        reduce(x, n);
        o.reduce(y, n);
    }

    // The texture line, then m_stages.frontTwin(o.m_stages, x, x, y, y, n) with the preamp's
    // fused form where it runs. The texture and the preamp's input filters run as one line.
    void frontTwin(ampLoFiAmp& o, float* x, float* y, int n)
    {
        CleanStages& s = m_stages;
        CleanStages& t = o.m_stages;
        lineTwin(x, x, y, y, n, stages(m_boostHpOut, m_texture, s.preHpIn, s.preShelves),
                 stages(o.m_boostHpOut, o.m_texture, t.preHpIn, t.preShelves));
        s.preSection.processTwin(t.preSection, x, x, y, y, n, [&](float* wa, float* wb, int m) {
            if (shiftedPairBoth(wa, s.stage1, s.stage2, wb, t.stage1, t.stage2, m)) return;
            shiftedPairTwin(wa, s.stage1, s.stage2, wb, t.stage1, t.stage2, m);
        });
        s.mb.processTwin(t.mb, s.preHpOut, t.preHpOut, x, y, n);
    }

    // m_stages.backTwin(o.m_stages, x, y, n) with the power stage's fused form where it runs.
    void backTwin(ampLoFiAmp& o, float* x, float* y, int n)
    {
        CleanStages& s = m_stages;
        CleanStages& t = o.m_stages;
        bankTwin(s.stack, x, t.stack, y, n);
        if (s.brightOn && t.brightOn) {
            biquadTwin(s.bright.f[0], x, t.bright.f[0], y, n);
        } else {
            if (s.brightOn) s.bright.process(x, n);
            if (t.brightOn) t.bright.process(y, n);
        }
        s.powerSection.processTwin(t.powerSection, x, x, y, y, n, [&](float* wa, float* wb, int m) {
            if (pushPullHpBoth(wa, s.push, s.powerInnerHp, wb, t.push, t.powerInnerHp, m)) return;
            pushPullHpTwin(wa, s.powerSection.scratch(), s.push, s.powerInnerHp, wb, t.powerSection.scratch(), t.push,
                           t.powerInnerHp, m);
        });
        hpTwin(s.powerOutHp, x, t.powerOutHp, y, n);
        TransformerStage::processTwin(s.transformer, x, x, t.transformer, y, y, n);
    }

    zemaOnePostComp m_front, m_post;
    FiltOnePole m_boostHpIn, m_boostHpOut;
    OversampledSection m_boostSection;
    ShiftedStage m_boost;
    Bank<5> m_texture;
    CleanStages m_stages;
    FxSampleRateChanger m_reducer;
    Bank<1> m_highCut;
    Bank<2> m_lowCut;
};

OV_REGISTER_FX(ampLoFiAmp);
