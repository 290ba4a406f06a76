#include "dsp/effects/synth/WaveGenerator.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>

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

// sample()'s value of the lanes' shape at position t; `finite` lanes have a finite period and
// `all` says that every lane has one.
template <int Kind>
__attribute__((target("avx2"), always_inline)) inline __m256 shapeOf(Lanes& l, __m256 t, __m256 sdu, __m256 P, __m256 finite,
                                                                     bool all)
{
    const __m256 one = _mm256_set1_ps(1.f), minusOne = _mm256_set1_ps(-1.f), two = _mm256_set1_ps(2.f);
    if (Kind == kAllSquare || (Kind == kAnyShape && l.type == WaveGenerator::Square)) {
        const __m256 step = _mm256_load_ps(l.rampStep);
        const __m256 ramp = _mm256_load_ps(l.ramp);
        const __m256 low = _mm256_cmp_ps(t, _mm256_mul_ps(sdu, P), _CMP_LT_OQ);
        const __m256 down = _mm256_max_ps(_mm256_sub_ps(ramp, step), minusOne);
        const __m256 up = _mm256_min_ps(_mm256_add_ps(ramp, step), one);
        const __m256 v = _mm256_blendv_ps(up, down, low);
        _mm256_store_ps(l.ramp, v);
        return v;
    }
    const __m256 dutyOf = (Kind == kAnyShape && l.type == WaveGenerator::Triangle) ? sdu : _mm256_load_ps(l.fixedDuty);
    const __m256 D = _mm256_mul_ps(dutyOf, P);
    const __m256 rising = _mm256_cmp_ps(t, D, _CMP_LT_OQ);
    const __m256 num = _mm256_blendv_ps(_mm256_sub_ps(t, D), t, rising);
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
        _mm256_store_ps(l.counter, _mm256_blendv_ps(cn, _mm256_sub_ps(cn, P), _mm256_cmp_ps(cn, P, _CMP_GE_OQ)));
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
    cn = _mm256_blendv_ps(cn, _mm256_sub_ps(cn, P), _mm256_cmp_ps(cn, P, _CMP_GE_OQ));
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

// Which glides the partners of a mixed call share (see Mix).
enum { kShareNone, kShareDepth, kShareDepthDuty };

template <int Kind, int Share>
__attribute__((target("avx2"))) void runLanesOf(Lanes* s, int groups, float* const* outs, const Mix& mix, int n)
{
    const __m256 kRate = _mm256_set1_ps(0.0005f), kDepth = _mm256_set1_ps(0.01f), kDuty = _mm256_set1_ps(0.001f);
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
    for (int i = 0; i < n; ++i) {
        const int r = i & (kLanes - 1);
        if constexpr (Share == kShareNone) {
            for (int g = 0; g < groups; ++g) {
                Lanes& l = s[g];
                const __m256 sr = glideLanes(_mm256_load_ps(l.smoothRate), _mm256_load_ps(l.rate), kRate);
                const __m256 sd = glideLanes(_mm256_load_ps(l.smoothDepth), _mm256_load_ps(l.depth), kDepth);
                __m256 sdu = _mm256_load_ps(l.smoothDuty);
                if (!dutyStill[g]) {
                    sdu = glideLanes(sdu, _mm256_load_ps(l.duty), kDuty);
                    _mm256_store_ps(l.smoothDuty, sdu);
                }
                _mm256_store_ps(l.smoothRate, sr);
                _mm256_store_ps(l.smoothDepth, sd);
                stepGroup<Kind>(l, sr, sd, sdu, &rows[g][r]);
            }
        } else {
            // Partners side by side: the second of each pair takes the first's shared glides.
            for (int q = 0; q < pairs; ++q) {
                Lanes& a = s[q];
                const __m256 sr = glideLanes(_mm256_load_ps(a.smoothRate), _mm256_load_ps(a.rate), kRate);
                const __m256 sd = glideLanes(_mm256_load_ps(a.smoothDepth), _mm256_load_ps(a.depth), kDepth);
                __m256 sdu = _mm256_load_ps(a.smoothDuty);
                if (!dutyStill[q]) {
                    sdu = glideLanes(sdu, _mm256_load_ps(a.duty), kDuty);
                    _mm256_store_ps(a.smoothDuty, sdu);
                }
                _mm256_store_ps(a.smoothRate, sr);
                _mm256_store_ps(a.smoothDepth, sd);
                stepGroup<Kind>(a, sr, sd, sdu, &rows[q][r]);
                Lanes& b = s[pairs + q];
                const __m256 srB = glideLanes(_mm256_load_ps(b.smoothRate), _mm256_load_ps(b.rate), kRate);
                __m256 sduB = sdu;
                if constexpr (Share != kShareDepthDuty) {
                    sduB = _mm256_load_ps(b.smoothDuty);
                    if (!dutyStill[pairs + q]) {
                        sduB = glideLanes(sduB, _mm256_load_ps(b.duty), kDuty);
                        _mm256_store_ps(b.smoothDuty, sduB);
                    }
                }
                _mm256_store_ps(b.smoothRate, srB);
                stepGroup<Kind>(b, srB, sd, sduB, &rows[pairs + q][r]);
            }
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
// The shapes' branches chosen once for the call when every group has one kind.
void runLanes(Lanes* s, int groups, float* const* outs, const Mix& mix, int n)
{
    bool square = true, saws = true;
    for (int g = 0; g < groups; ++g) {
        square = square && s[g].type == WaveGenerator::Square;
        saws = saws && (s[g].type == WaveGenerator::SawUp || s[g].type == WaveGenerator::SawDown);
    }
    const int share = mix.pairs > 0 && 2 * mix.pairs == groups && mix.shareDepth ? (mix.shareDuty ? kShareDepthDuty : kShareDepth) : kShareNone;
    if (share == kShareDepthDuty) {
        if (square)
            runLanesOf<kAllSquare, kShareDepthDuty>(s, groups, outs, mix, n);
        else if (saws)
            runLanesOf<kAllSaws, kShareDepthDuty>(s, groups, outs, mix, n);
        else
            runLanesOf<kAnyShape, kShareDepthDuty>(s, groups, outs, mix, n);
    } else if (share == kShareDepth) {
        if (square)
            runLanesOf<kAllSquare, kShareDepth>(s, groups, outs, mix, n);
        else if (saws)
            runLanesOf<kAllSaws, kShareDepth>(s, groups, outs, mix, n);
        else
            runLanesOf<kAnyShape, kShareDepth>(s, groups, outs, mix, n);
    } else if (square) {
        runLanesOf<kAllSquare, kShareNone>(s, groups, outs, mix, n);
    } else if (saws) {
        runLanesOf<kAllSaws, kShareNone>(s, groups, outs, mix, n);
    } else {
        runLanesOf<kAnyShape, kShareNone>(s, groups, outs, mix, n);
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
        runLanes(m_lanes, m_groups, nullptr, mix, std::min(kChunk, n - pos));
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
