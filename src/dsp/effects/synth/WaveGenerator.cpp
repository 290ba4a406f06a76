#include "dsp/effects/synth/WaveGenerator.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

#include "dsp/framework/LibCommon.h"
#include "platform/vdsp/Transpose8.h"

namespace {
const wchar_t* const kNames[WaveGenerator::kTypeCount] = {
    L"Sine",     L"Cosine",  L"Triangle",    L"Square",     L"Rounded Square",
    L"Saw Up",   L"Saw Down", L"White Noise", L"Pink Noise", L"Random Level"};

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kNoiseLevel = 0.7586f;
constexpr float kPinkLevel = 18.197f;

uint32_t mix(uint32_t s)
{
    s ^= s >> 16;
    s *= 0x85EBCA6Bu;
    s ^= s >> 13;
    s *= 0xC2B2AE35u;
    s ^= s >> 16;
    return s ? s : 0x2545F491u;
}

// One glide step that lands on its target instead of creeping into subnormal range.
inline float glideTo(float v, float target, float coef)
{
    const float next = v + (target - v) * coef;
    return std::fabs(next - target) < 1e-20f ? target : next;
}
// Eight generators of one shape, one per lane. The kernel repeats the scalar path's float
// operations in its order (no fused multiply-add), so every lane gives the scalar values bit for
// bit.
using wavelanes::kLanes;
using wavelanes::kMaxGroups;
using wavelanes::Lanes;
constexpr int kChunk = 64;
constexpr int kMaxLanes = kLanes * kMaxGroups;

const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

bool runsInLanes(int type)
{
    return type == WaveGenerator::Triangle || type == WaveGenerator::Square || type == WaveGenerator::SawUp ||
           type == WaveGenerator::SawDown;
}

using vdsp::transpose8;

// outs[j] + i gets lane j's eight samples.
__attribute__((target("avx2"))) void storeColumns(const __m256* r, float* const* outs, int i)
{
    __m256 c[kLanes];
    transpose8(r, c);
    for (int j = 0; j < kLanes; ++j) _mm256_storeu_ps(outs[j] + i, c[j]);
}

// What to do with the rows: columns into outs, or (sum != nullptr) summed into sum in place of
// mixInto over outs[0], outs[half], outs[1], outs[half + 1], ... with gains lo and hi, where
// groups q and pairs + q hold partners of `size[q]` lanes each.
struct Mix {
    float* sum = nullptr;
    const int* size = nullptr;
    int pairs = 0;
    float lo = 0.f, hi = 0.f;
    // Partners whose depth (or duty) glides hold the same values and targets bit for bit: the
    // second half reads the first half's glide instead of repeating it.
    bool shareDepth = false, shareDuty = false;
};

// acc += the partners' columns a[j], b[j] times their gains, j = 0 .. size-1 in order; with
// Unit gains the products (x * 1 is x) are left out. Size is a constant for whole groups, so
// the columns stay in registers.
template <bool Unit>
__attribute__((target("avx2"), always_inline)) inline __m256 addColumns(__m256 acc, const __m256* a, const __m256* b, int size,
                                                                       __m256 lo, __m256 hi)
{
#pragma GCC unroll 8
    for (int j = 0; j < size; ++j) {
        acc = _mm256_add_ps(acc, Unit ? a[j] : _mm256_mul_ps(a[j], lo));
        acc = _mm256_add_ps(acc, Unit ? b[j] : _mm256_mul_ps(b[j], hi));
    }
    return acc;
}

template <bool Unit>
__attribute__((target("avx2"))) void mixRowsOf(const __m256 (*rows)[kLanes], const Mix& m, float* sum)
{
    const __m256 lo = _mm256_set1_ps(m.lo), hi = _mm256_set1_ps(m.hi);
    __m256 acc = _mm256_loadu_ps(sum);
    for (int q = 0; q < m.pairs; ++q) {
        __m256 a[kLanes], b[kLanes];
        transpose8(rows[q], a);
        transpose8(rows[m.pairs + q], b);
        if (m.size[q] == kLanes)
            acc = addColumns<Unit>(acc, a, b, kLanes, lo, hi);
        else
            acc = addColumns<Unit>(acc, a, b, m.size[q], lo, hi);
    }
    _mm256_storeu_ps(sum, acc);
}

// sum[0 .. 7] += the partners' samples times their gains, partner by partner in order.
__attribute__((target("avx2"))) void mixRows(const __m256 (*rows)[kLanes], const Mix& m, float* sum)
{
    if (m.lo == 1.f && m.hi == 1.f)
        mixRowsOf<true>(rows, m, sum);
    else
        mixRowsOf<false>(rows, m, sum);
}

// sum[i] += voices[v][i] * gains[v] for v in order, eight samples at a time; returns how many
// samples it did.
__attribute__((target("avx2"))) int mixLanes(float* sum, const float* const* voices, const float* gains, int count, int n)
{
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        __m256 acc = _mm256_loadu_ps(sum + i);
        for (int v = 0; v < count; ++v)
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(voices[v] + i), _mm256_set1_ps(gains[v])));
        _mm256_storeu_ps(sum + i, acc);
    }
    return i;
}

// outs[8 * g + j] gets lane j of group g, n values (eight rows at a time turned into columns).
// Every group of the call shares one pass over the samples: the groups' glide and counter chains
// are independent, so the processor overlaps them instead of waiting on each chain's latency.
// The state lives in s between samples (one store and load per value and sample, which the
// processor forwards).
enum { kAnyShape, kAllSquare, kAllSaws };

// a - b in the lanes of mask, a elsewhere: a - +0 is a for every float (-0 and NaN included), so
// this is the blend of a and a - b with one operation fewer.
__attribute__((target("avx2"), always_inline)) inline __m256 subWhere(__m256 a, __m256 b, __m256 mask)
{
    return _mm256_sub_ps(a, _mm256_and_ps(mask, b));
}

// sample()'s value of the lanes' shape at position t; `finite` lanes have a finite period and
// `all` says that every lane has one.
template <int Kind>
__attribute__((target("avx2"), always_inline)) inline __m256 shapeOf(Lanes& l, __m256 t, __m256 sdu, __m256 P, __m256 finite,
                                                                     bool all)
{
    const __m256 one = _mm256_set1_ps(1.f), minusOne = _mm256_set1_ps(-1.f), two = _mm256_set1_ps(2.f);
    if (Kind == kAllSquare || (Kind == kAnyShape && l.type == WaveGenerator::Square)) {
        const __m256 ramp = _mm256_load_ps(l.ramp);
        const __m256 low = _mm256_cmp_ps(t, _mm256_mul_ps(sdu, P), _CMP_LT_OQ);
        // The ramp stays inside [-1, 1], so a step down cannot pass 1 nor a step up -1: both
        // bounds on the one sum give the branch's value (ramp + -step is ramp - step).
        // The step with its sign flipped where low: -step exactly (rampDown's value).
        const __m256 step = _mm256_xor_ps(_mm256_load_ps(l.rampStep), _mm256_and_ps(low, _mm256_set1_ps(-0.f)));
        const __m256 stepped = _mm256_add_ps(ramp, step);
        const __m256 v = _mm256_min_ps(_mm256_max_ps(stepped, minusOne), one);
        _mm256_store_ps(l.ramp, v);
        return v;
    }
    const __m256 dutyOf = (Kind == kAnyShape && l.type == WaveGenerator::Triangle) ? sdu : _mm256_load_ps(l.fixedDuty);
    const __m256 D = _mm256_mul_ps(dutyOf, P);
    const __m256 rising = _mm256_cmp_ps(t, D, _CMP_LT_OQ);
    const __m256 num = _mm256_sub_ps(t, _mm256_andnot_ps(rising, D));
    const __m256 den = _mm256_blendv_ps(_mm256_sub_ps(P, D), D, rising);
    const __m256 q = _mm256_div_ps(num, den);
    const __m256 u = _mm256_blendv_ps(_mm256_sub_ps(one, q), q, rising);
    const __m256 v = _mm256_sub_ps(_mm256_mul_ps(two, u), one);
    return all ? v : _mm256_blendv_ps(minusOne, v, finite);
}

// One glide step of eight lanes (glideTo lane by lane).
__attribute__((target("avx2"), always_inline)) inline __m256 glideLanes(__m256 v, __m256 target, __m256 coef)
{
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 next = _mm256_add_ps(v, _mm256_mul_ps(_mm256_sub_ps(target, v), coef));
    return _mm256_blendv_ps(next, target, _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(next, target), absMask), _mm256_set1_ps(1e-20f), _CMP_LT_OQ));
}

// One sample of a group after its glides: the value into row, the counter moved on.
template <int Kind>
__attribute__((target("avx2"), always_inline)) inline void stepGroup(Lanes& l, __m256 sr, __m256 sd, __m256 sdu, __m256* row)
{
    const __m256 inf = _mm256_set1_ps(INFINITY);
    const __m256 one = _mm256_set1_ps(1.f), two = _mm256_set1_ps(2.f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 stillRate = _mm256_set1_ps(1e-6f), stillBound = _mm256_set1_ps(16777216.f);
    const __m256 fs = _mm256_load_ps(l.sampleRate);
    // period()
    const __m256 P = _mm256_blendv_ps(inf, _mm256_div_ps(fs, sr), _mm256_cmp_ps(sr, stillRate, _CMP_GT_OQ));
    const __m256 c = _mm256_load_ps(l.counter);
    __m256 cn = _mm256_add_ps(c, one);
    // With the counter inside a period of at least two samples, no lane folds, wraps more than
    // once or holds still.
    const __m256 plain = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(c, P, _CMP_LT_OQ), _mm256_cmp_ps(P, two, _CMP_GE_OQ)),
                                       _mm256_cmp_ps(P, inf, _CMP_LT_OQ));
    if (_mm256_movemask_ps(plain) == 0xff) {
        *row = _mm256_mul_ps(shapeOf<Kind>(l, c, sdu, P, plain, true), sd);
        _mm256_store_ps(l.counter, subWhere(cn, P, _mm256_cmp_ps(cn, P, _CMP_GE_OQ)));
        return;
    }
    const __m256 finite = _mm256_cmp_ps(P, inf, _CMP_LT_OQ);
    // sample(): the counter folded into the period when a falling period left it behind.
    __m256 t = c;
    const __m256 fold = _mm256_and_ps(_mm256_cmp_ps(t, P, _CMP_GE_OQ), finite);
    if (_mm256_movemask_ps(fold)) {
        const __m256 whole = _mm256_floor_ps(_mm256_div_ps(t, P));
        t = _mm256_blendv_ps(t, _mm256_sub_ps(t, _mm256_mul_ps(whole, P)), fold);
    }
    *row = _mm256_mul_ps(shapeOf<Kind>(l, t, sdu, P, finite, false), sd);
    // updateCnt()
    cn = subWhere(cn, P, _mm256_cmp_ps(cn, P, _CMP_GE_OQ));
    const __m256 behind = _mm256_cmp_ps(cn, P, _CMP_GE_OQ);
    if (_mm256_movemask_ps(behind)) {
        alignas(32) float cs[kLanes], ps[kLanes];
        _mm256_store_ps(cs, cn);
        _mm256_store_ps(ps, P);
        for (int j = 0; j < kLanes; ++j)
            if (cs[j] >= ps[j]) cs[j] = std::fmod(cs[j], ps[j]);
        cn = _mm256_load_ps(cs);
    }
    _mm256_store_ps(l.counter, _mm256_blendv_ps(cn, zero, _mm256_andnot_ps(finite, _mm256_cmp_ps(cn, stillBound, _CMP_GT_OQ))));
}

// The glide step without glideTo's landing test, for lanes whose value and target both lie above
// 1e-12 for the whole call: the step keeps the value between the two, where distinct floats lie
// more than 1e-20 apart, so the test could only pick a target the step already gave.
__attribute__((target("avx2"), always_inline)) inline __m256 glideCalm(__m256 v, __m256 target, __m256 coef)
{
    return _mm256_add_ps(v, _mm256_mul_ps(_mm256_sub_ps(target, v), coef));
}

// stepGroup for lanes whose rate lies in (1e-6, fs / 2] for the whole call, with P = fs / sr:
// the period is finite and at least two samples, so only a counter left behind by a falling
// period needs more than the plain step (stepGroup then, which finds the same period).
template <int Kind>
__attribute__((target("avx2"), always_inline)) inline void stepCalm(Lanes& l, __m256 sr, __m256 P, __m256 sd, __m256 sdu,
                                                                    __m256* row)
{
    const __m256 c = _mm256_load_ps(l.counter);
    const __m256 inside = _mm256_cmp_ps(c, P, _CMP_LT_OQ);
    if (_mm256_movemask_ps(inside) != 0xff) {
        stepGroup<Kind>(l, sr, sd, sdu, row);
        return;
    }
    const __m256 cn = _mm256_add_ps(c, _mm256_set1_ps(1.f));
    *row = _mm256_mul_ps(shapeOf<Kind>(l, c, sdu, P, inside, true), sd);
    _mm256_store_ps(l.counter, subWhere(cn, P, _mm256_cmp_ps(cn, P, _CMP_GE_OQ)));
}

// Which glides the partners of a mixed call share (see Mix).
enum { kShareNone, kShareDepth, kShareDepthDuty };
// How a group's glides run for a call, chosen per group at the call's start (the glides move
// monotonically from value to target, so bounds on both hold for the whole call):
// - rates any: glideTo and period() as they stand;
// - rates calm: every lane's rate and target in (1e-6, fs / 2], one sample rate for all groups;
// - rates scaled (second-half partners): both partners calm and this one's rate and target a
//   power-of-two multiple k of its partner's, bit for bit. Its glide is then k times the
//   partner's and its period the partner's over k, exactly: scaling by a power of two commutes
//   with rounding while nothing leaves the normal range.
// - depth calm: every lane's depth and target above 1e-12.
enum { kRateAny, kRateCalm, kRateScaled };
struct GroupMode {
    unsigned char rate = kRateAny;
    bool depth = false;
};

// The glides of one group for the sample: rate (with its period when calm) and depth.
template <int Rate, bool DepthCalm>
__attribute__((target("avx2"), always_inline)) inline void glides(Lanes& l, __m256 fs, __m256* sr, __m256* P, __m256* sd)
{
    const __m256 kRate = _mm256_set1_ps(0.0005f), kDepth = _mm256_set1_ps(0.01f);
    *sr = Rate == kRateAny ? glideLanes(_mm256_load_ps(l.smoothRate), _mm256_load_ps(l.rate), kRate)
                           : glideCalm(_mm256_load_ps(l.smoothRate), _mm256_load_ps(l.rate), kRate);
    if (Rate != kRateAny) *P = _mm256_div_ps(fs, *sr);
    _mm256_store_ps(l.smoothRate, *sr);
    *sd = DepthCalm ? glideCalm(_mm256_load_ps(l.smoothDepth), _mm256_load_ps(l.depth), kDepth)
                    : glideLanes(_mm256_load_ps(l.smoothDepth), _mm256_load_ps(l.depth), kDepth);
    _mm256_store_ps(l.smoothDepth, *sd);
}

template <int Kind, int Rate>
__attribute__((target("avx2"), always_inline)) inline void stepAs(Lanes& l, __m256 sr, __m256 P, __m256 sd, __m256 sdu, __m256* row)
{
    if constexpr (Rate == kRateAny)
        stepGroup<Kind>(l, sr, sd, sdu, row);
    else
        stepCalm<Kind>(l, sr, P, sd, sdu, row);
}

// The group's duty glide for the sample (none while it stands still).
__attribute__((target("avx2"), always_inline)) inline __m256 dutyGlide(Lanes& l, bool still)
{
    __m256 sdu = _mm256_load_ps(l.smoothDuty);
    if (!still) {
        sdu = glideLanes(sdu, _mm256_load_ps(l.duty), _mm256_set1_ps(0.001f));
        _mm256_store_ps(l.smoothDuty, sdu);
    }
    return sdu;
}

template <int Kind, int Rate, bool DepthCalm>
__attribute__((target("avx2"), always_inline)) inline void soloStep(Lanes& l, __m256 fs, bool dutyStill, __m256* row)
{
    __m256 sr, P = fs, sd;
    glides<Rate, DepthCalm>(l, fs, &sr, &P, &sd);
    stepAs<Kind, Rate>(l, sr, P, sd, dutyGlide(l, dutyStill), row);
}

// Partners a and b: b takes a's depth glide (and duty glide with kShareDepthDuty); RateB is
// b's own rate mode (kRateScaled: k times a's, a being calm).
template <int Kind, int Share, int RateA, int RateB, bool DepthCalm>
__attribute__((target("avx2"), always_inline)) inline void pairStep(Lanes& a, Lanes& b, __m256 fs, __m256 k, __m256 kInv,
                                                                    bool stillA, bool stillB, __m256* rowA, __m256* rowB)
{
    __m256 sr, P = fs, sd;
    glides<RateA, DepthCalm>(a, fs, &sr, &P, &sd);
    const __m256 sdu = dutyGlide(a, stillA);
    stepAs<Kind, RateA>(a, sr, P, sd, sdu, rowA);
    __m256 srB, PB = fs;
    if constexpr (RateB == kRateScaled) {
        // Its record is written once after the call's loop.
        srB = _mm256_mul_ps(sr, k);
        PB = _mm256_mul_ps(P, kInv);
    } else {
        srB = RateB == kRateAny ? glideLanes(_mm256_load_ps(b.smoothRate), _mm256_load_ps(b.rate), _mm256_set1_ps(0.0005f))
                                : glideCalm(_mm256_load_ps(b.smoothRate), _mm256_load_ps(b.rate), _mm256_set1_ps(0.0005f));
        if (RateB != kRateAny) PB = _mm256_div_ps(fs, srB);
        _mm256_store_ps(b.smoothRate, srB);
    }
    const __m256 sduB = Share == kShareDepthDuty ? sdu : dutyGlide(b, stillB);
    stepAs<Kind, RateB == kRateScaled ? kRateCalm : RateB>(b, srB, PB, sd, sduB, rowB);
}

template <int Kind, int Share>
__attribute__((target("avx2"))) void runLanesOf(Lanes* s, int groups, float* const* outs, const Mix& mix, const GroupMode* mode,
                                                const float* scale, float rate, int n)
{
    const __m256 kDuty = _mm256_set1_ps(0.001f);
    const __m256 fs = _mm256_set1_ps(rate);
    alignas(32) __m256 rows[kMaxGroups][kLanes];
    // A duty glide that no longer moves (its step rounds away, the target held for the call)
    // stays where it is: such groups skip it.
    bool dutyStill[kMaxGroups];
    for (int g = 0; g < groups; ++g) {
        const __m256 sdu = _mm256_load_ps(s[g].smoothDuty);
        const __m256 to = glideLanes(sdu, _mm256_load_ps(s[g].duty), kDuty);
        dutyStill[g] = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_castps_si256(to), _mm256_castps_si256(sdu)))) == 0xff;
    }
    const int pairs = mix.pairs;
    // Groups (or pairs) listed by their modes, so that each mode runs as one loop per sample:
    // solo 0 any, 1 calm, 2 calm with calm depths; pairs 0 any, then 1 + the second partner's
    // mode (any, calm, scaled) beside a calm first, plus 3 with calm depths.
    constexpr int kModes = Share == kShareNone ? 3 : 7;
    // One entry per group (solo) or pair: what a step needs, found once for the call.
    struct Entry {
        Lanes *a, *b;
        __m256 *rowA, *rowB;
        __m256 k, kInv;
        bool stillA, stillB;
    };
    alignas(32) Entry list[kModes][kMaxGroups];
    int count[kModes] = {};
    for (int g = 0; g < (Share == kShareNone ? groups : pairs); ++g) {
        int m;
        if constexpr (Share == kShareNone)
            m = mode[g].rate == kRateAny ? 0 : 1 + mode[g].depth;
        else
            m = mode[g].rate == kRateAny ? 0 : 1 + mode[pairs + g].rate + 3 * mode[g].depth;
        Entry& e = list[m][count[m]++];
        e.a = &s[g];
        e.rowA = rows[g];
        e.stillA = dutyStill[g];
        if constexpr (Share != kShareNone) {
            e.b = &s[pairs + g];
            e.rowB = rows[pairs + g];
            e.stillB = dutyStill[pairs + g];
            e.k = _mm256_set1_ps(scale[g]);
            e.kInv = _mm256_set1_ps(1.f / scale[g]);
        }
    }
    for (int i = 0; i < n; ++i) {
        const int r = i & (kLanes - 1);
        if constexpr (Share == kShareNone) {
            const auto solo = [&](auto rate, auto depth, int m) __attribute__((target("avx2"), always_inline)) {
                for (const Entry* e = list[m]; e != list[m] + count[m]; ++e)
                    soloStep<Kind, decltype(rate)::value, decltype(depth)::value>(*e->a, fs, e->stillA, e->rowA + r);
            };
            solo(std::integral_constant<int, kRateAny>{}, std::false_type{}, 0);
            solo(std::integral_constant<int, kRateCalm>{}, std::false_type{}, 1);
            solo(std::integral_constant<int, kRateCalm>{}, std::true_type{}, 2);
        } else {
            // Partners side by side: the second of each pair takes the first's shared glides.
            const auto pair = [&](auto rateA, auto rateB, auto depth, int m) __attribute__((target("avx2"), always_inline)) {
                for (const Entry* e = list[m]; e != list[m] + count[m]; ++e)
                    pairStep<Kind, Share, decltype(rateA)::value, decltype(rateB)::value, decltype(depth)::value>(
                        *e->a, *e->b, fs, e->k, e->kInv, e->stillA, e->stillB, e->rowA + r, e->rowB + r);
            };
            using Any = std::integral_constant<int, kRateAny>;
            using Calm = std::integral_constant<int, kRateCalm>;
            using Scaled = std::integral_constant<int, kRateScaled>;
            pair(Any{}, Any{}, std::false_type{}, 0);
            pair(Calm{}, Any{}, std::false_type{}, 1);
            pair(Calm{}, Calm{}, std::false_type{}, 2);
            pair(Calm{}, Scaled{}, std::false_type{}, 3);
            pair(Calm{}, Any{}, std::true_type{}, 4);
            pair(Calm{}, Calm{}, std::true_type{}, 5);
            pair(Calm{}, Scaled{}, std::true_type{}, 6);
        }
        if ((i & (kLanes - 1)) == kLanes - 1) {
            if (mix.sum)
                mixRows(rows, mix, mix.sum + i - (kLanes - 1));
            else
                for (int g = 0; g < groups; ++g) storeColumns(rows[g], outs + kLanes * g, i - (kLanes - 1));
        }
    }
    // The second half's own records follow the glides they shared.
    if constexpr (Share != kShareNone)
        for (int q = 0; q < pairs; ++q) {
            if (mode[pairs + q].rate == kRateScaled)
                _mm256_store_ps(s[pairs + q].smoothRate, _mm256_mul_ps(_mm256_load_ps(s[q].smoothRate), _mm256_set1_ps(scale[q])));
            std::copy(s[q].smoothDepth, s[q].smoothDepth + kLanes, s[pairs + q].smoothDepth);
            if (Share == kShareDepthDuty) std::copy(s[q].smoothDuty, s[q].smoothDuty + kLanes, s[pairs + q].smoothDuty);
        }
    const int tail = n & (kLanes - 1);
    if (mix.sum) {
        for (int r = 0; r < tail; ++r) {
            float acc = mix.sum[n - tail + r];
            for (int q = 0; q < mix.pairs; ++q) {
                alignas(32) float a[kLanes], b[kLanes];
                _mm256_store_ps(a, rows[q][r]);
                _mm256_store_ps(b, rows[mix.pairs + q][r]);
                for (int j = 0; j < mix.size[q]; ++j) {
                    acc += a[j] * mix.lo;
                    acc += b[j] * mix.hi;
                }
            }
            mix.sum[n - tail + r] = acc;
        }
        return;
    }
    for (int g = 0; g < groups && tail > 0; ++g) {
        alignas(32) float last[kLanes * kLanes];
        for (int r = 0; r < tail; ++r) _mm256_store_ps(last + r * kLanes, rows[g][r]);
        for (int j = 0; j < kLanes; ++j)
            for (int r = 0; r < tail; ++r) outs[kLanes * g + j][n - tail + r] = last[r * kLanes + j];
    }
}
// Each group's mode for the call (see GroupMode), with partners' scales in scale[0 .. pairs-1].
__attribute__((target("avx2"))) void modesOf(const Lanes* s, int groups, int pairs, GroupMode* mode, float* scale)
{
    const float fs = s[0].sampleRate[0];
    for (int g = 0; g < groups; ++g) mode[g] = GroupMode{};
    for (int q = 0; q < pairs; ++q) scale[q] = 1.f;
    if (!(fs > 0.f && fs <= 1e7f)) return;
    const __m256 fsv = _mm256_set1_ps(fs), half = _mm256_set1_ps(0.5f * fs);
    const __m256 low = _mm256_set1_ps(1e-6f), tiny = _mm256_set1_ps(1e-12f);
    for (int g = 0; g < groups; ++g) {
        const Lanes& l = s[g];
        __m256 rates = _mm256_cmp_ps(_mm256_load_ps(l.sampleRate), fsv, _CMP_EQ_OQ);
        for (const float* v : {l.smoothRate, l.rate}) {
            const __m256 x = _mm256_load_ps(v);
            rates = _mm256_and_ps(rates, _mm256_and_ps(_mm256_cmp_ps(x, low, _CMP_GT_OQ), _mm256_cmp_ps(x, half, _CMP_LE_OQ)));
        }
        if (_mm256_movemask_ps(rates) != 0xff) continue;
        mode[g].rate = kRateCalm;
        mode[g].depth = _mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(_mm256_load_ps(l.smoothDepth), tiny, _CMP_GT_OQ),
                                                          _mm256_cmp_ps(_mm256_load_ps(l.depth), tiny, _CMP_GT_OQ))) == 0xff;
    }
    for (int q = 0; q < pairs; ++q) {
        const Lanes &a = s[q], &b = s[pairs + q];
        // The second partner runs calm only beside a calm first (whose depth glide both use).
        if (mode[q].rate == kRateAny) {
            mode[pairs + q].rate = kRateAny;
            continue;
        }
        if (mode[pairs + q].rate == kRateAny) continue;
        // A power of two from 1/256 to 256 (positive, no mantissa bits).
        const float k = b.rate[0] / a.rate[0];
        const uint32_t bits = std::bit_cast<uint32_t>(k);
        const uint32_t exponent = bits >> 23;
        if ((bits & 0x7fffffu) != 0 || exponent < 127 - 8 || exponent > 127 + 8) continue;
        const __m256 kv = _mm256_set1_ps(k);
        const __m256 same = _mm256_and_ps(
            _mm256_cmp_ps(_mm256_load_ps(b.rate), _mm256_mul_ps(_mm256_load_ps(a.rate), kv), _CMP_EQ_OQ),
            _mm256_cmp_ps(_mm256_load_ps(b.smoothRate), _mm256_mul_ps(_mm256_load_ps(a.smoothRate), kv), _CMP_EQ_OQ));
        if (_mm256_movemask_ps(same) != 0xff) continue;
        mode[pairs + q].rate = kRateScaled;
        scale[q] = k;
    }
}

// Returns how many partners ran scaled.
template <int Kind, int Share>
int runLanesModes(Lanes* s, int groups, float* const* outs, const Mix& mix, int n)
{
    GroupMode mode[kMaxGroups];
    float scale[kMaxGroups];
    const int pairs = Share == kShareNone ? 0 : mix.pairs;
    modesOf(s, groups, pairs, mode, scale);
    runLanesOf<Kind, Share>(s, groups, outs, mix, mode, scale, s[0].sampleRate[0], n);
    int scaled = 0;
    for (int q = 0; q < pairs; ++q) scaled += mode[pairs + q].rate == kRateScaled;
    return scaled;
}

// The shapes' branches chosen once for the call when every group has one kind.
// Returns how many partners ran scaled.
int runLanes(Lanes* s, int groups, float* const* outs, const Mix& mix, int n)
{
    if (groups <= 0) return 0;
    bool square = true, saws = true;
    for (int g = 0; g < groups; ++g) {
        square = square && s[g].type == WaveGenerator::Square;
        saws = saws && (s[g].type == WaveGenerator::SawUp || s[g].type == WaveGenerator::SawDown);
    }
    const int share = mix.pairs > 0 && 2 * mix.pairs == groups && mix.shareDepth ? (mix.shareDuty ? kShareDepthDuty : kShareDepth) : kShareNone;
    if (share == kShareDepthDuty) {
        if (square)
            return runLanesModes<kAllSquare, kShareDepthDuty>(s, groups, outs, mix, n);
        else if (saws)
            return runLanesModes<kAllSaws, kShareDepthDuty>(s, groups, outs, mix, n);
        else
            return runLanesModes<kAnyShape, kShareDepthDuty>(s, groups, outs, mix, n);
    } else if (share == kShareDepth) {
        if (square)
            return runLanesModes<kAllSquare, kShareDepth>(s, groups, outs, mix, n);
        else if (saws)
            return runLanesModes<kAllSaws, kShareDepth>(s, groups, outs, mix, n);
        else
            return runLanesModes<kAnyShape, kShareDepth>(s, groups, outs, mix, n);
    } else if (square) {
        return runLanesModes<kAllSquare, kShareNone>(s, groups, outs, mix, n);
    } else if (saws) {
        return runLanesModes<kAllSaws, kShareNone>(s, groups, outs, mix, n);
    } else {
        return runLanesModes<kAnyShape, kShareNone>(s, groups, outs, mix, n);
    }
}
} // namespace

WaveGenerator::WaveGenerator() : m_serial(DSPLib::ChannelScope::nextSource()) { m_seed = mix(m_serial * 0x9E3779B9u); }

const wchar_t* WaveGenerator::typeName(int type) { return (type >= 0 && type < kTypeCount) ? kNames[type] : L"??"; }

const wchar_t* WaveGenerator::getTypeName() const { return typeName(m_type); }

void WaveGenerator::setSampleRate(float rate)
{
    if (std::isfinite(rate) && rate > 0.f) m_sampleRate = rate;
    onSampleRateChanged();
}

void WaveGenerator::onSampleRateChanged()
{
    m_rampStep = 2.f / (0.0001f * m_sampleRate);
    setPinkNoiseFilterBank(m_sampleRate);
}

void WaveGenerator::setPinkNoiseFilterBank(float rate)
{
    for (float& s : m_pinkState) s = 0.f;
    int n = 0;
    if (std::isfinite(rate) && rate > 0.f) {
        float a = rate / kTwoPi - 1.f;
        while (a > 1.f && n < kMaxPinkBands) {
            m_pinkCoef[n++] = a * kTwoPi / rate;
            a *= 0.25f;
        }
    }
    m_bands = n;
    float sum = 0.f;
    for (int k = 0; k < n; ++k) {
        m_pinkGain[k] = std::pow(10.f, -6.f * float(n - 1 - k) / 20.f);
        sum += m_pinkGain[k];
    }
    // Below about 13 Hz no band is built: the pink shape is silent rather than infinite.
    m_pinkNorm = sum > 0.f ? 1.f / sum : 0.f;
}

void WaveGenerator::reset()
{
    m_counter = 0.f;
    m_smoothRate = 1.f;
    m_smoothDepth = 0.f;
    // The duty glides from its start value again too, as in a new generator.
    m_smoothDuty = 0.5f;
    m_ramp = 0.f;
    m_seed = mix(m_serial * 0x9E3779B9u);
    setPinkNoiseFilterBank(m_sampleRate);
}

void WaveGenerator::setRate(float hz)
{
    if (std::isfinite(hz)) m_rate = hz;
}

void WaveGenerator::setDepth(float amp)
{
    if (std::isfinite(amp)) m_depth = amp;
}

void WaveGenerator::setDuty(float x)
{
    if (std::isfinite(x)) m_duty = 0.6f * x + 0.2f;
}

float WaveGenerator::noise()
{
    m_seed ^= m_seed << 13;
    m_seed ^= m_seed >> 17;
    m_seed ^= m_seed << 5;
    return 2.f * float(double(m_seed & 0x7fffffffu) * (1.0 / 2147483648.0)) - 1.f;
}

void WaveGenerator::glide()
{
    m_smoothRate = glideTo(m_smoothRate, m_rate, 0.0005f);
    m_smoothDepth = glideTo(m_smoothDepth, m_depth, 0.01f);
    m_smoothDuty = glideTo(m_smoothDuty, m_duty, 0.001f);
}

// A rate at or below zero (an owner with no pitch yet) holds the oscillator still.
float WaveGenerator::period() const
{
    return m_smoothRate > 1e-6f ? m_sampleRate / m_smoothRate : INFINITY;
}

float WaveGenerator::sample(float P)
{
    const float c = m_counter;
    float t = c;
    if (m_type >= Triangle && m_type <= SawDown && c >= P && std::isfinite(P)) t = c - std::floor(c / P) * P;
    auto tri = [&](float d) {
        if (!std::isfinite(P)) return -1.f;
        const float D = d * P;
        const float u = t < D ? t / D : 1.f - (t - D) / (P - D);
        return 2.f * u - 1.f;
    };
    auto square = [&](bool rounded) {
        float step = m_rampStep;
        if (rounded && !(m_ramp > -0.8f && m_ramp < 0.8f)) step *= 0.02f;
        if (t < m_smoothDuty * P)
            m_ramp = std::fmax(m_ramp - step, -1.f);
        else
            m_ramp = std::fmin(m_ramp + step, 1.f);
        return m_ramp;
    };
    const float rate = m_smoothRate > 0.f ? m_smoothRate : 0.f;
    switch (m_type) {
    case Cosine: return std::cos(kTwoPi * rate * c / m_sampleRate);
    case Triangle: return tri(m_smoothDuty);
    case Square: return square(false);
    case RoundedSquare: return square(true);
    case SawUp: return tri(0.9f);
    case SawDown: return tri(0.1f);
    case WhiteNoise: return kNoiseLevel * noise();
    case PinkNoise: {
        const float r = noise();
        float sum = 0.f;
        for (int k = 0; k < m_bands; ++k) {
            m_pinkState[k] = m_pinkCoef[k] * r + (1.f - m_pinkCoef[k]) * m_pinkState[k];
            sum += m_pinkGain[k] * m_pinkState[k];
        }
        return sum * m_pinkNorm * kPinkLevel;
    }
    case RandomLevel:
        if (c < 1.f) m_ramp = noise();
        return kNoiseLevel * m_ramp;
    default: return std::sin(kTwoPi * rate * c / m_sampleRate);
    }
}

void WaveGenerator::updateCnt()
{
    m_counter += 1.f;
    const float P = period();
    if (m_counter >= P) m_counter -= P;
    // A rate glide can leave the counter several periods behind; never let it run away.
    if (m_counter >= P) m_counter = std::fmod(m_counter, P);
    // A still oscillator (rate 0) keeps its counter bounded.
    if (!std::isfinite(P) && m_counter > 16777216.f) m_counter = 0.f;
}

float WaveGenerator::getValue()
{
    glide();
    return sample(period()) * m_smoothDepth;
}

void WaveGenerator::getVector(float* out, int count)
{
    if (!out) return;
    if (m_type == Sine) {
        glideAndCount(out, count);
        return;
    }
    for (int i = 0; i < count; ++i) {
        out[i] = getValue();
        updateCnt();
    }
}

bool WaveGenerator::advance(int count)
{
    // Shapes whose value is a function of the counter and the glides alone.
    if (m_type != Sine && m_type != Cosine && m_type != Triangle && m_type != SawUp && m_type != SawDown) return false;
    glideAndCount(nullptr, count);
    return true;
}

// getValue and updateCnt term for term with the state in locals (the members would be stored
// and reloaded around every write to out): the sine's values into out, or none.
void WaveGenerator::glideAndCount(float* out, int count)
{
    float c = m_counter, sr = m_smoothRate, sd = m_smoothDepth, sdu = m_smoothDuty;
    const float rate = m_rate, depth = m_depth, duty = m_duty, fs = m_sampleRate;
    auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
    int i = 0;
    for (; i < count; ++i) {
        const float sr1 = glideTo(sr, rate, 0.0005f);
        const float sd1 = glideTo(sd, depth, 0.01f);
        const float sdu1 = glideTo(sdu, duty, 0.001f);
        // Glides that leave all three values as they were will do so on every later sample (on
        // the target or a step too small to move the value): the rest runs with them fixed.
        const bool settled = same(sr1, sr) && same(sd1, sd) && same(sdu1, sdu);
        sr = sr1;
        sd = sd1;
        sdu = sdu1;
        if (settled) break;
        const float P = sr > 1e-6f ? fs / sr : INFINITY;
        if (out) {
            const float r = sr > 0.f ? sr : 0.f;
            out[i] = std::sin(kTwoPi * r * c / fs) * sd;
        }
        c += 1.f;
        if (c >= P) c -= P;
        if (c >= P) c = std::fmod(c, P);
        if (!std::isfinite(P) && c > 16777216.f) c = 0.f;
    }
    if (i < count) {
        const float P = sr > 1e-6f ? fs / sr : INFINITY;
        const bool still = !std::isfinite(P);
        const float w = kTwoPi * (sr > 0.f ? sr : 0.f);
        for (; i < count; ++i) {
            if (out) out[i] = std::sin(w * c / fs) * sd;
            c += 1.f;
            if (c >= P) c -= P;
            if (c >= P) c = std::fmod(c, P);
            if (still && c > 16777216.f) c = 0.f;
        }
    }
    m_counter = c;
    m_smoothRate = sr;
    m_smoothDepth = sd;
    m_smoothDuty = sdu;
}

void WaveGenerator::getVectors(WaveGenerator* const* gens, float* const* outs, int count, int n)
{
    if (!gens || !outs || n <= 0) return;
    // Runs of one lane shape are cut into groups of up to eight; as many groups as fit run in one
    // pass. Generators of other shapes run alone.
    Lanes s[kMaxGroups];
    int first[kMaxGroups], size[kMaxGroups];
    for (int g = 0; g < count;) {
        int groups = 0;
        while (g < count && groups < kMaxGroups) {
            WaveGenerator& w0 = *gens[g];
            if (!kHasAvx2 || !runsInLanes(w0.m_type) || !outs[g]) {
                w0.getVector(outs[g], n);
                ++g;
                continue;
            }
            int lanes = 1;
            while (lanes < kLanes && g + lanes < count && gens[g + lanes]->m_type == w0.m_type && outs[g + lanes])
                ++lanes;
            fillLanes(s[groups], gens + g, lanes);
            first[groups] = g;
            size[groups] = lanes;
            ++groups;
            g += lanes;
        }
        if (groups == 0) continue;
        float spare[kChunk];
        for (int pos = 0; pos < n; pos += kChunk) {
            const int len = std::min(kChunk, n - pos);
            float* to[kMaxLanes];
            for (int q = 0; q < groups; ++q)
                for (int k = 0; k < kLanes; ++k) to[kLanes * q + k] = k < size[q] ? outs[first[q] + k] + pos : spare;
            runLanes(s, groups, to, Mix{}, len);
        }
        for (int q = 0; q < groups; ++q)
            for (int k = 0; k < size[q]; ++k) gens[first[q] + k]->takeLane(s[q], k);
    }
}

void WaveGenerator::fillLanes(Lanes& l, WaveGenerator* const* gens, int count)
{
    l.type = gens[0]->m_type;
    for (int k = 0; k < kLanes; ++k) {
        const WaveGenerator& w = *gens[k < count ? k : 0];
        l.counter[k] = w.m_counter;
        l.smoothRate[k] = w.m_smoothRate;
        l.smoothDepth[k] = w.m_smoothDepth;
        l.smoothDuty[k] = w.m_smoothDuty;
        l.ramp[k] = w.m_ramp;
        l.rate[k] = w.m_rate;
        l.depth[k] = w.m_depth;
        l.duty[k] = w.m_duty;
        l.sampleRate[k] = w.m_sampleRate;
        l.rampStep[k] = w.m_rampStep;
        l.fixedDuty[k] = w.m_type == SawUp ? 0.9f : 0.1f;
    }
}

void WaveGenerator::takeLane(const Lanes& l, int k)
{
    m_counter = l.counter[k];
    m_smoothRate = l.smoothRate[k];
    m_smoothDepth = l.smoothDepth[k];
    m_smoothDuty = l.smoothDuty[k];
    m_ramp = l.ramp[k];
}

void WaveGenerator::mixInto(float* sum, const float* const* voices, const float* gains, int count, int n)
{
    if (!sum || !voices || !gains || n <= 0) return;
    int i = 0;
    if (kHasAvx2) i = mixLanes(sum, voices, gains, count, n);
    for (; i < n; ++i) {
        float acc = sum[i];
        for (int v = 0; v < count; ++v) acc += voices[v][i] * gains[v];
        sum[i] = acc;
    }
}

bool WaveBank::bind(WaveGenerator* const* gens, int count, bool pairs)
{
    sync();
    if (!kHasAvx2 || !gens || count <= 0 || count > kMaxGenerators) return false;
    const int half = pairs ? count / 2 : count;
    int groups = 0;
    for (int g = 0; g < count;) {
        if (!gens[g] || !runsInLanes(gens[g]->m_type) || groups == kMaxGroups) return false;
        // No group spans the two halves.
        const int end = g < half ? half : count;
        int lanes = 1;
        while (lanes < kLanes && g + lanes < end && gens[g + lanes] && gens[g + lanes]->m_type == gens[g]->m_type)
            ++lanes;
        WaveGenerator::fillLanes(m_lanes[groups], gens + g, lanes);
        m_first[groups] = g;
        m_size[groups] = lanes;
        for (int k = 0; k < lanes; ++k) {
            m_gens[g + k] = gens[g + k];
            m_group[g + k] = static_cast<unsigned char>(groups);
            m_lane[g + k] = static_cast<unsigned char>(k);
        }
        ++groups;
        g += lanes;
    }
    m_groups = groups;
    m_count = count;
    // Partners line up when both halves fall into groups of the same sizes.
    m_pairs = 0;
    if (pairs && count % 2 == 0 && groups % 2 == 0) {
        bool same = true;
        for (int q = 0; q < groups / 2; ++q) same = same && m_size[q] == m_size[groups / 2 + q];
        if (same) m_pairs = groups / 2;
    }
    checkShares();
    return true;
}

void WaveBank::renderMix(float* sum, float gainLo, float gainHi, int n)
{
    if (m_count <= 0 || !sum || n <= 0) return;
    if (m_pairs == 0) {
        m_scaledPairs = 0;
        // Partners that do not line up: rendered into columns, then summed as mixInto does.
        const int half = m_count / 2;
        constexpr int kPiece = 16;
        for (int pos = 0; pos < n; pos += kPiece) {
            const int len = std::min(kPiece, n - pos);
            float cols[kMaxGenerators][kPiece];
            float* outs[kMaxGenerators];
            const float* voices[kMaxGenerators];
            float gains[kMaxGenerators];
            for (int g = 0; g < m_count; ++g) outs[g] = cols[g];
            render(outs, len);
            for (int k = 0; k < half; ++k) {
                voices[2 * k] = cols[k];
                gains[2 * k] = gainLo;
                voices[2 * k + 1] = cols[half + k];
                gains[2 * k + 1] = gainHi;
            }
            WaveGenerator::mixInto(sum + pos, voices, gains, 2 * half, len);
        }
        return;
    }
    Mix mix;
    mix.size = m_size;
    mix.pairs = m_pairs;
    mix.lo = gainLo;
    mix.hi = gainHi;
    mix.shareDepth = m_shareDepth;
    mix.shareDuty = m_shareDuty;
    for (int pos = 0; pos < n; pos += kChunk) {
        mix.sum = sum + pos;
        m_scaledPairs = runLanes(m_lanes, m_groups, nullptr, mix, std::min(kChunk, n - pos));
    }
}

void WaveBank::sync()
{
    for (int g = 0; g < m_count; ++g) {
        WaveGenerator& w = *m_gens[g];
        const Lanes& l = m_lanes[m_group[g]];
        const int k = m_lane[g];
        w.takeLane(l, k);
        w.m_rate = l.rate[k];
        w.m_depth = l.depth[k];
    }
    m_count = m_groups = m_pairs = 0;
}

namespace {
// Lanes 0 .. size-1 set.
__attribute__((target("avx2"), always_inline)) inline __m256i firstLanes(int size)
{
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(size), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}
// Whether a and b hold the same bits in lanes 0 .. size-1.
__attribute__((target("avx2"))) bool sameLanes(const float* a, const float* b, int size)
{
    const __m256i mask = firstLanes(size);
    const __m256i eq = _mm256_cmpeq_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(a)),
                                          _mm256_load_si256(reinterpret_cast<const __m256i*>(b)));
    return _mm256_testc_si256(eq, mask) != 0;
}
// dst[k] = src[k] for the lanes 0 .. size-1 whose src is finite (src holds eight values).
__attribute__((target("avx2"))) void takeFinite(float* dst, const float* src, int size)
{
    const __m256i mask = firstLanes(size);
    const __m256 v = _mm256_loadu_ps(src);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 finite = _mm256_cmp_ps(_mm256_and_ps(v, absMask), _mm256_set1_ps(INFINITY), _CMP_LT_OQ);
    const __m256 take = _mm256_and_ps(finite, _mm256_castsi256_ps(mask));
    _mm256_store_ps(dst, _mm256_blendv_ps(_mm256_load_ps(dst), v, take));
}
} // namespace

void WaveBank::checkShares()
{
    // Only bound banks (machines with lanes) get here.
    bool depth = m_pairs > 0, duty = m_pairs > 0;
    for (int q = 0; q < m_pairs && (depth || duty); ++q) {
        const Lanes &a = m_lanes[q], &b = m_lanes[m_pairs + q];
        const int size = m_size[q];
        depth = depth && sameLanes(a.smoothDepth, b.smoothDepth, size) && sameLanes(a.depth, b.depth, size);
        duty = duty && sameLanes(a.smoothDuty, b.smoothDuty, size) && sameLanes(a.duty, b.duty, size);
    }
    m_shareDepth = depth;
    m_shareDuty = duty;
}

void WaveBank::setTargets(const float* rates, const float* depths)
{
    for (int q = 0; q < m_groups; ++q) {
        Lanes& l = m_lanes[q];
        const float* r = rates + m_first[q];
        const float* d = depths + m_first[q];
        if (m_size[q] == kLanes) {
            // Whole groups in vector steps (reading eight targets is in bounds then).
            takeFinite(l.rate, r, kLanes);
            takeFinite(l.depth, d, kLanes);
            continue;
        }
        for (int k = 0; k < m_size[q]; ++k) {
            if (std::isfinite(r[k])) l.rate[k] = r[k];
            if (std::isfinite(d[k])) l.depth[k] = d[k];
        }
    }
    checkShares();
}

void WaveBank::render(float* const* outs, int n)
{
    if (m_count <= 0 || !outs || n <= 0) return;
    float spare[kChunk];
    for (int pos = 0; pos < n; pos += kChunk) {
        const int len = std::min(kChunk, n - pos);
        float* to[kMaxLanes];
        for (int q = 0; q < m_groups; ++q)
            for (int k = 0; k < kLanes; ++k) to[kLanes * q + k] = k < m_size[q] ? outs[m_first[q] + k] + pos : spare;
        runLanes(m_lanes, m_groups, to, Mix{}, len);
    }
}
