// Compiled with -ffp-contract=off (see CMakeLists.txt): the lanes round every multiply and add
// on its own, as the scalar path does.
#include "dsp/effects/synth/WaveGenerator.h"
#include "platform/vdsp/Lanes.h"

// GCC 12 takes the AVX-512 headers' own "undefined" placeholders for uninitialised values
// (_mm512_min_ps and others): a false warning inside the header, silenced there only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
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
using wavelanes::kWideLanes;
constexpr int kMaxLanes = kWideLanes * kMaxGroups;

const bool kHasAvx2 = lanes::hasAvx2();
const bool kHasAvx512 = lanes::hasAvx512();

bool runsInLanes(int type)
{
    return type == WaveGenerator::Triangle || type == WaveGenerator::Square || type == WaveGenerator::SawUp ||
           type == WaveGenerator::SawDown;
}

using vdsp::transpose8;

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

// Rows and columns turn in 8x8 tiles.
constexpr int kRows = 8;
enum { kAnyShape, kAllSquare, kAllSaws };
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
// The glides move monotonically from value to target, and the duties' targets never change
// while a bank is bound, so a mode found for one call holds for every later call until the
// targets are set again (a still duty glide stays still).
enum { kRateAny, kRateCalm, kRateScaled };
using wavelanes::GroupMode;
using wavelanes::Modes;

#define WL8 __attribute__((target("avx2"), always_inline)) static inline
// Eight lanes in AVX registers; masks are vectors of all-ones lanes.
struct Lanes8 {
    using F = __m256;
    using M = __m256;
    static constexpr int W = 8;
    static constexpr unsigned kAll = 0xffu;
    WL8 F load(const float* p) { return _mm256_load_ps(p); }
    WL8 void store(float* p, F v) { _mm256_store_ps(p, v); }
    WL8 F set1(float x) { return _mm256_set1_ps(x); }
    WL8 F add(F a, F b) { return _mm256_add_ps(a, b); }
    WL8 F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    WL8 F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    WL8 F div(F a, F b) { return _mm256_div_ps(a, b); }
    WL8 F min(F a, F b) { return _mm256_min_ps(a, b); }
    WL8 F max(F a, F b) { return _mm256_max_ps(a, b); }
    WL8 F floor(F a) { return _mm256_floor_ps(a); }
    WL8 F abs(F a) { return _mm256_and_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))); }
    template <int C>
    WL8 M cmp(F a, F b) { return _mm256_cmp_ps(a, b, C); }
    WL8 M mand(M a, M b) { return _mm256_and_ps(a, b); }
    WL8 M mor(M a, M b) { return _mm256_or_ps(a, b); }
    // ~a & b
    WL8 M mandnot(M a, M b) { return _mm256_andnot_ps(a, b); }
    WL8 unsigned bits(M m) { return unsigned(_mm256_movemask_ps(m)); }
    // Whether any lane of m is set (one test of the sign bits).
    WL8 bool any(M m) { return !_mm256_testz_ps(m, m); }
    // m ? b : a. Written out: GCC turns the intrinsic into a select on m < 0 and, where one
    // compare feeds two blends, spends an integer compare on remaking the mask it already is.
    WL8 F blend(F a, F b, M m)
    {
        F r;
        asm("vblendvps %3, %2, %1, %0" : "=x"(r) : "x"(a), "xm"(b), "x"(m));
        return r;
    }
    // Whether any lane of a or b is not below P. The counters are always finite (they only ever
    // step, wrap and fold by finite periods, or are zeroed), so the larger of the two decides.
    WL8 bool anyNotBelow(F a, F b, F P) { return any(cmp<_CMP_NLT_UQ>(_mm256_max_ps(a, b), P)); }
    // a - b in the lanes of m, a elsewhere: a - +0 is a for every float (-0 and NaN included), so
    // this is the blend of a and a - b with one operation fewer.
    WL8 F subWhere(F a, F b, M m) { return _mm256_sub_ps(a, _mm256_and_ps(m, b)); }
    WL8 F subWhereNot(F a, F b, M m) { return _mm256_sub_ps(a, _mm256_andnot_ps(m, b)); }
    // c >= P ? c - P : c, for a finite c and P > 0 (the calm steps' wrap): c - P is never -0 (two
    // different floats never differ by zero), so its sign alone tells the two apart.
    WL8 F wrapOnce(F c, F P)
    {
        const F t = _mm256_sub_ps(c, P);
        return blend(t, c, t);
    }
    WL8 F neg(F v) { return _mm256_xor_ps(v, _mm256_set1_ps(-0.f)); }
    // The lanes holding the same bits.
    WL8 unsigned sameBits(F a, F b)
    {
        return bits(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_castps_si256(a), _mm256_castps_si256(b))));
    }
    // Eight rows of eight lanes into eight columns of eight samples, from the rows' halves in
    // memory (no lane-crossing permutes).
    WL8 void columns(const F* rows, int, __m256* cols)
    {
        vdsp::transposeRows8(reinterpret_cast<const float (*)[8]>(rows), cols);
    }
};
#undef WL8

#define WL16 __attribute__((target("avx512f,avx512vl"), always_inline)) static inline
// Sixteen lanes in AVX-512 registers; masks are mask registers. The same operations per lane as
// Lanes8, so both give the same values.
struct Lanes16 {
    using F = __m512;
    using M = __mmask16;
    static constexpr int W = 16;
    static constexpr unsigned kAll = 0xffffu;
    WL16 F load(const float* p) { return _mm512_load_ps(p); }
    WL16 void store(float* p, F v) { _mm512_store_ps(p, v); }
    WL16 F set1(float x) { return _mm512_set1_ps(x); }
    WL16 F add(F a, F b) { return _mm512_add_ps(a, b); }
    WL16 F sub(F a, F b) { return _mm512_sub_ps(a, b); }
    WL16 F mul(F a, F b) { return _mm512_mul_ps(a, b); }
    WL16 F div(F a, F b) { return _mm512_div_ps(a, b); }
    WL16 F min(F a, F b) { return _mm512_min_ps(a, b); }
    WL16 F max(F a, F b) { return _mm512_max_ps(a, b); }
    WL16 F floor(F a) { return _mm512_roundscale_ps(a, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
    WL16 F abs(F a)
    {
        return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(a), _mm512_set1_epi32(0x7fffffff)));
    }
    template <int C>
    WL16 M cmp(F a, F b) { return _mm512_cmp_ps_mask(a, b, C); }
    WL16 M mand(M a, M b) { return M(a & b); }
    WL16 M mor(M a, M b) { return M(a | b); }
    WL16 M mandnot(M a, M b) { return M(~a & b); }
    WL16 unsigned bits(M m) { return m; }
    WL16 bool any(M m) { return m != 0; }
    WL16 F blend(F a, F b, M m) { return _mm512_mask_blend_ps(m, a, b); }
    WL16 bool anyNotBelow(F a, F b, F P) { return any(mor(cmp<_CMP_NLT_UQ>(a, P), cmp<_CMP_NLT_UQ>(b, P))); }
    WL16 F subWhere(F a, F b, M m) { return _mm512_mask_sub_ps(a, m, a, b); }
    WL16 F subWhereNot(F a, F b, M m) { return _mm512_mask_sub_ps(a, M(~m), a, b); }
    WL16 F wrapOnce(F c, F P) { return subWhere(c, P, cmp<_CMP_GE_OQ>(c, P)); }
    WL16 F neg(F v) { return _mm512_castsi512_ps(_mm512_xor_epi32(_mm512_castps_si512(v), _mm512_set1_epi32(int(0x80000000u)))); }
    WL16 unsigned sameBits(F a, F b) { return _mm512_cmpeq_epi32_mask(_mm512_castps_si512(a), _mm512_castps_si512(b)); }
    // Eight rows of sixteen lanes: lanes 8 half .. 8 half + 7 into eight columns of eight samples.
    WL16 void columns(const F* rows, int half, __m256* cols)
    {
        __m256 r[kRows];
#pragma GCC unroll 8
        for (int i = 0; i < kRows; ++i) r[i] = _mm256_load_ps(reinterpret_cast<const float*>(rows + i) + 8 * half);
        vdsp::transpose8(r, cols);
    }
};
#undef WL16

namespace lanes8 {
using V = Lanes8;
#define WL_TARGET "avx2"
#include "dsp/effects/synth/WaveLaneKernel.inc"
#undef WL_TARGET
} // namespace lanes8

namespace lanes16 {
using V = Lanes16;
#define WL_TARGET "avx512f,avx512vl"
#include "dsp/effects/synth/WaveLaneKernel.inc"
#undef WL_TARGET
} // namespace lanes16

// The bank's kernel for a lane width.
int runLanesOfWidth(int width, Lanes* s, int groups, float* const* outs, const Mix& mix, int n, Modes* modes)
{
    return width == 16 ? lanes16::runLanes(s, groups, outs, mix, n, modes) : lanes8::runLanes(s, groups, outs, mix, n, modes);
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

void WaveGenerator::setType(int type)
{
    m_type = (type < kTypeCount) ? type : 0;
    setSawSlopes();
}

void WaveGenerator::setSawSlopes()
{
    const double duty = m_type == SawUp ? double(0.9f) : double(0.1f);
    m_sawRise = float(1.0 / (duty * double(m_sampleRate)));
    m_sawFall = float(1.0 / ((1.0 - duty) * double(m_sampleRate)));
}

void WaveGenerator::onSampleRateChanged()
{
    m_rampStep = 2.f / (0.0001f * m_sampleRate);
    setSawSlopes();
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
    // The saws' fixed duties let the rate stand for the period: each part is its distance from
    // where it is 0 (the period's start rising, its end falling) times its slope, with no
    // division. It stays within a few float roundings of the double-precision shape, as the
    // quotients did.
    auto saw = [&](float d) {
        if (!std::isfinite(P)) return -1.f;
        const bool rising = t < d * P;
        const float u = (rising ? t : P - t) * (m_smoothRate * (rising ? m_sawRise : m_sawFall));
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
    case SawUp: return saw(0.9f);
    case SawDown: return saw(0.1f);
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
        // At rate 0 (no pitch yet) every phase is +0, whose sine is +0: only the counter moves.
        if (out && w == 0.f && fs > 0.f && std::isfinite(c) && !std::signbit(c)) {
            std::fill(out + i, out + count, 0.f * sd);
            out = nullptr;
        }
        // A still counter that holds a whole number gains exactly one a sample up to 2^24,
        // where adding one leaves it (and it never passes the reset).
        if (!out && still && c >= 0.f && c <= 16777216.f && c == std::floor(c)) {
            c = float(std::min(double(c) + double(count - i), 16777216.0));
            i = count;
        }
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
            lanes8::runLanes(s, groups, to, Mix{}, len, nullptr);
        }
        for (int q = 0; q < groups; ++q)
            for (int k = 0; k < size[q]; ++k) gens[first[q] + k]->takeLane(s[q], k);
    }
}

void WaveGenerator::fillLanes(Lanes& l, WaveGenerator* const* gens, int count)
{
    l.type = gens[0]->m_type;
    for (int k = 0; k < kWideLanes; ++k) {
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
        l.sawRise[k] = w.m_sawRise;
        l.sawFall[k] = w.m_sawFall;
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

int WaveBank::laneWidth = kHasAvx512 ? kWideLanes : kLanes;

int WaveBank::widestLanes() { return kHasAvx512 ? kWideLanes : kLanes; }

bool WaveBank::bind(WaveGenerator* const* gens, int count, bool pairs)
{
    sync();
    if (!kHasAvx2 || !gens || count <= 0 || count > kMaxGenerators) return false;
    const int half = pairs ? count / 2 : count;
    // Groups of up to `width` lanes, at most kMaxGroups * 8 / width of them (the kernels' room).
    int groups = 0;
    const auto group = [&](int width) {
        groups = 0;
        for (int g = 0; g < count;) {
            if (!gens[g] || !runsInLanes(gens[g]->m_type) || groups == kMaxGroups * kLanes / width) return false;
            // No group spans the two halves.
            const int end = g < half ? half : count;
            int lanes = 1;
            while (lanes < width && g + lanes < end && gens[g + lanes] && gens[g + lanes]->m_type == gens[g]->m_type)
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
        return true;
    };
    int width = laneWidth == kWideLanes && kHasAvx512 ? kWideLanes : kLanes;
    // A list that breaks into too many wide groups runs in narrow ones.
    if (!group(width) && (width == kLanes || !group(width = kLanes))) return false;
    m_groups = groups;
    m_count = count;
    m_width = width;
    m_modes.known = false;
    m_modes.kind = -1;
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
        m_scaledPairs = runLanesOfWidth(m_width, m_lanes, m_groups, nullptr, mix, std::min(kChunk, n - pos), &m_modes);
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
    m_modes.known = false;
    m_modes.kind = -1;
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
// dst[k] = src[k] for the lanes 0 .. size-1 whose src is finite, reading no further than those
// (size below eight); then lanes size .. 7 take lane 0.
__attribute__((target("avx2"))) void takeFirst(float* dst, const float* src, int size)
{
    const __m256i mask = firstLanes(size);
    const __m256 v = _mm256_maskload_ps(src, mask);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 finite = _mm256_cmp_ps(_mm256_and_ps(v, absMask), _mm256_set1_ps(INFINITY), _CMP_LT_OQ);
    const __m256 taken = _mm256_blendv_ps(_mm256_load_ps(dst), v, _mm256_and_ps(finite, _mm256_castsi256_ps(mask)));
    const __m256 first = _mm256_permutevar8x32_ps(taken, _mm256_setzero_si256());
    _mm256_store_ps(dst, _mm256_blendv_ps(first, taken, _mm256_castsi256_ps(mask)));
}
// checkShares' and setTargets' loops in AVX registers, their helpers inlined (only bound banks,
// so machines with lanes, get here).
__attribute__((target("avx2"))) void shareLanes(const Lanes* lanes, const int* sizes, int pairs, bool& depthOut,
                                                bool& dutyOut)
{
    bool depth = pairs > 0, duty = pairs > 0;
    for (int q = 0; q < pairs && (depth || duty); ++q) {
        const Lanes &a = lanes[q], &b = lanes[pairs + q];
        // Eight lanes at a time (the storage holds sixteen).
        for (int k = 0; k < sizes[q]; k += kLanes) {
            const int size = std::min(kLanes, sizes[q] - k);
            depth = depth && sameLanes(a.smoothDepth + k, b.smoothDepth + k, size) && sameLanes(a.depth + k, b.depth + k, size);
            duty = duty && sameLanes(a.smoothDuty + k, b.smoothDuty + k, size) && sameLanes(a.duty + k, b.duty + k, size);
        }
    }
    depthOut = depth;
    dutyOut = duty;
}

__attribute__((target("avx2"))) void targetLanes(Lanes* lanes, const int* first, const int* sizes, int groups, int width,
                                                 const float* rates, const float* depths)
{
    for (int q = 0; q < groups; ++q) {
        Lanes& l = lanes[q];
        const float* r = rates + first[q];
        const float* d = depths + first[q];
        if (sizes[q] == width) {
            // Whole groups in vector steps (reading a group's targets is in bounds then).
            for (int k = 0; k < width; k += kLanes) {
                takeFinite(l.rate + k, r + k, kLanes);
                takeFinite(l.depth + k, d + k, kLanes);
            }
            continue;
        }
        // The spare lanes go on as copies of the first (their values are dropped), so they never
        // hold the group off the calm modes with the targets they were bound with.
        if (width == kLanes) {
            // Masked reads: the targets end with the group.
            takeFirst(l.rate, r, sizes[q]);
            takeFirst(l.depth, d, sizes[q]);
            continue;
        }
        for (int k = 0; k < sizes[q]; ++k) {
            if (std::isfinite(r[k])) l.rate[k] = r[k];
            if (std::isfinite(d[k])) l.depth[k] = d[k];
        }
        std::fill(l.rate + sizes[q], l.rate + width, l.rate[0]);
        std::fill(l.depth + sizes[q], l.depth + width, l.depth[0]);
    }
}
} // namespace

void WaveBank::checkShares()
{
    bool depth = false, duty = false;
    if (m_pairs > 0) shareLanes(m_lanes, m_size, m_pairs, depth, duty);
    m_shareDepth = depth;
    m_shareDuty = duty;
}

void WaveBank::setTargets(const float* rates, const float* depths)
{
    if (m_groups > 0) targetLanes(m_lanes, m_first, m_size, m_groups, m_width, rates, depths);
    m_modes.known = false;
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
            for (int k = 0; k < m_width; ++k) to[m_width * q + k] = k < m_size[q] ? outs[m_first[q] + k] + pos : spare;
        runLanesOfWidth(m_width, m_lanes, m_groups, to, Mix{}, len, &m_modes);
    }
}
