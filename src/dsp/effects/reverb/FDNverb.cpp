#include "dsp/effects/reverb/FDNverb.h"
#include "platform/vdsp/Lanes.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "platform/vdsp/Transpose8.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

const int FDNverb::kLengths[2 * kLinesPerNet] = {
    1531, 1579, 1583, 1621, 1637, 1697, 1759, 1993, 2063, 2089, 2593, 2791,
    971, 1249, 1433, 1531, 1721, 1901, 1999, 2179, 2281, 2357, 2459, 2819,
};

const float FDNverb::kMatrix[kLinesPerNet * kLinesPerNet] = {
    0.39105f, 0.19408f, 0.75526f, 0.22117f, 0.14305f, -0.09921f, -0.23557f, -0.14514f, 0.20990f, -0.08663f, -0.08983f, 0.15359f,
    -0.35029f, 0.45350f, 0.31538f, 0.04589f, -0.59780f, -0.17525f, 0.13334f, -0.03104f, -0.33780f, -0.03967f, 0.16316f, -0.14468f,
    -0.24689f, -0.42354f, 0.31640f, -0.30485f, -0.29052f, 0.12590f, 0.36162f, -0.08020f, 0.27837f, -0.15785f, -0.45438f, 0.14245f,
    -0.54132f, -0.05732f, 0.03346f, 0.46473f, 0.44818f, -0.11997f, 0.01722f, -0.13525f, -0.10359f, -0.40709f, -0.20369f, -0.18658f,
    0.07121f, -0.28958f, 0.20474f, -0.47441f, 0.16673f, -0.40355f, -0.07937f, 0.30528f, -0.20741f, -0.42376f, 0.32941f, -0.15109f,
    -0.19273f, 0.39390f, 0.06586f, -0.48663f, 0.37156f, 0.41879f, 0.04751f, -0.28685f, -0.17241f, -0.13231f, 0.11971f, 0.32713f,
    0.14106f, 0.10295f, 0.07528f, 0.07106f, 0.32063f, -0.33898f, 0.76439f, 0.12451f, -0.14801f, 0.30035f, -0.02237f, 0.16931f,
    0.27373f, -0.17479f, 0.10163f, 0.31857f, -0.09823f, 0.57417f, 0.18936f, 0.33265f, -0.44074f, -0.30247f, 0.04939f, 0.09319f,
    -0.42792f, -0.05120f, 0.32300f, -0.01651f, 0.19051f, 0.20404f, -0.20709f, 0.58598f, 0.06391f, 0.48860f, 0.05169f, -0.00137f,
    -0.04019f, -0.48098f, 0.14605f, 0.02484f, -0.00031f, -0.08495f, -0.20186f, -0.45835f, -0.55774f, 0.38932f, 0.02357f, 0.15441f,
    -0.22041f, -0.15717f, -0.07476f, 0.25843f, -0.13138f, -0.13418f, 0.00943f, 0.01223f, 0.26184f, -0.14170f, 0.51613f, 0.68103f,
    0.00720f, 0.18753f, -0.18814f, -0.06308f, -0.07096f, -0.28201f, -0.28851f, 0.31306f, -0.28459f, -0.10546f, -0.56741f, 0.49551f,
};

namespace {
// Every line's write position one step on (wrapping at its size) and its read position its
// length behind, four lines to a vector; first and count are multiples of four.
template <class Lines>
inline void advanceLines(Lines& lines, int first, int count)
{
    const __m128i one = _mm_set1_epi32(1);
    for (int v = first; v < first + count; v += 4) {
        __m128i* wp = reinterpret_cast<__m128i*>(lines.write + v);
        const __m128i size = _mm_load_si128(reinterpret_cast<const __m128i*>(lines.size + v));
        const __m128i len = _mm_load_si128(reinterpret_cast<const __m128i*>(lines.length + v));
        __m128i wr = _mm_add_epi32(_mm_load_si128(wp), one);
        wr = _mm_andnot_si128(_mm_cmpeq_epi32(wr, size), wr);
        __m128i rd = _mm_sub_epi32(wr, len);
        rd = _mm_add_epi32(rd, _mm_and_si128(_mm_cmplt_epi32(rd, _mm_setzero_si128()), size));
        _mm_store_si128(wp, wr);
        _mm_store_si128(reinterpret_cast<__m128i*>(lines.read + v), rd);
    }
}

DSPLib::ParamSpec clearCommand() {
    DSPLib::ParamSpec s = DSPLib::knob(L"0", 1.f);
    s.command = true;
    return s;
}
const DSPLib::ParamSpec kKnobs[FDNverb::kNumParams] = {
    clearCommand(), DSPLib::knob(L"1", 0.f), DSPLib::knob(L"2", 1.f),
    DSPLib::knob(L"3", 1.f), DSPLib::knob(L"4", 1.f), DSPLib::knob(L"5", 0.4f),
};
} // namespace

FDNverb::FDNverb() : ParamFx(kKnobs) {
    for (int r = 0; r < kLinesPerNet; ++r)
        for (int c = 0; c < kLinesPerNet; ++c) m_matrixT[c * kLinesPerNet + r] = kMatrix[r * kLinesPerNet + c];
    for (int c = 0; c < kLinesPerNet; ++c)
        for (int j = 0; j < 2 * kLinesPerNet; ++j)
            m_mixRows[c * 2 * kLinesPerNet + j] = m_matrixT[c * kLinesPerNet + j % kLinesPerNet];
    for (int i = 0; i < 2 * kLinesPerNet; ++i) {
        m_rings[i].assign(kRingSize, 0.f);
        m_lines.ring[i] = m_rings[i].data();
    }
    clearLines();
    for (auto& m : m_shelfMax) m = 1.0;
    updateLineGains();
    applyDefaults();
}

void FDNverb::clearLines() {
    for (int i = 0; i < 2 * kLinesPerNet; ++i) {
        std::fill(m_rings[i].begin(), m_rings[i].end(), 0.f);
        m_lines.length[i] = kLengths[i];
        m_lines.size[i] = kLengths[i] + 1;
        m_lines.write[i] = 0;
        m_lines.read[i] = m_lines.size[i] - m_lines.length[i];
        m_shelves.state[i] = 0.f;
    }
    m_frac = 0.0;
    m_side[0] = Side{};
    m_side[1] = Side{};
}

void FDNverb::onParameter(int index, float value) {
    const double v = double(value);
    switch (index) {
    case 0:
        if (std::lround(v * 1000.0) == 0) clearLines();
        break;
    case 2:
        m_feedback = float(v * 0.2 + 0.8);
        updateLineGains();
        break;
    case 3:
        m_tLow = float(v * 9.99 + 0.01);
        redesign();
        break;
    case 4:
        m_tHigh = float(v * 5.99 + 0.01);
        redesign();
        break;
    case 5:
        m_crossover = float(v * 15950.0 + 50.0);
        redesign();
        break;
    default: break;
    }
}

void FDNverb::setSampleRate(float rate) {
    if (std::isfinite(rate) && rate > 0.f) m_hostRate = rate;
}

void FDNverb::designShelf(float* out, int length, float fc, float tLow, float tHigh) {
    const float fs = kInternalRate;
    const float twoPi = 6.2831855f;
    const float h = -60.f * float(length) / fs;
    const float gL = std::pow(10.f, h / (20.f * tLow));
    const float gH = std::pow(10.f, h / (20.f * tHigh));
    const float wc = 2.f * fs * std::tan(fc * twoPi / (2.f * fs));
    const float b = wc * std::sqrt(gH / gL);
    const float K = 2.f * fs / b;
    out[0] = (gH * K + gL) / (K + 1.f);
    out[1] = (gL - gH * K) / (K + 1.f);
    out[2] = (1.f - K) / (K + 1.f);
}

void FDNverb::redesign() {
    for (int k = 0; k < kLinesPerNet; ++k) {
        float c[3];
        designShelf(c, kLengths[k], m_crossover, m_tLow, m_tHigh);
        // The right network shares the left lines' shelves.
        for (int s : {k, k + kLinesPerNet}) {
            m_shelves.b0[s] = c[0];
            m_shelves.b1[s] = c[1];
            m_shelves.a1[s] = c[2];
            // A first-order shelf's gain lies between its DC and Nyquist gains.
            const double dc = double(c[0] + c[1]) / (1.0 + c[2]);
            const double ny = double(c[0] - c[1]) / (1.0 - c[2]);
            m_shelfMax[s] = std::max(std::fabs(dc), std::fabs(ny));
        }
    }
    updateLineGains();
}

void FDNverb::updateLineGains() {
    // The longest decay on the shortest lines would put a loop at or above unity; hold it below.
    const double g = double(m_feedback) * 1.025;
    for (int i = 0; i < 2 * kLinesPerNet; ++i) {
        double gi = g;
        if (gi * m_shelfMax[i] > kMaxLoopGain) gi = kMaxLoopGain / m_shelfMax[i];
        m_lineGain[i] = gi;
    }
}

namespace {
// reverb::flush on four lanes.
inline __m128 flush4(__m128 v) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    return _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(v, absMask), _mm_set1_ps(1e-30f)), v);
}
// float(double(a) op double(b)) on four lanes, through two double pairs.
inline __m128 addWide(__m128 a, __m128d b) {
    return _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(a), b)),
                         _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(a, a)), b)));
}
inline __m128 mulWide(__m128 a, const double* g) {
    return _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(a), _mm_load_pd(g))),
                         _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(a, a)), _mm_load_pd(g + 2))));
}
} // namespace

float FDNverb::tick(int net, float x) {
    // Every line does the float and double operations of one line alone, four lines to a vector.
    const int o = net * kLinesPerNet;
    float* const* ring = m_lines.ring + o;
    alignas(16) float taps[kLinesPerNet];
    for (int k = 0; k < kLinesPerNet; ++k) taps[k] = ring[k][m_lines.read[o + k]];
    const __m128d in = _mm_set1_pd(double(m_inputGain) * 0.5 * double(x));
    alignas(16) float mixed[kLinesPerNet];
    reverb::mixRows12(m_matrixT, taps, mixed);
    float sum = 0.f;
    for (int n = 0; n < kLinesPerNet; ++n) sum += mixed[n];
    alignas(16) float w[kLinesPerNet];
    for (int v = 0; v < kLinesPerNet; v += 4) {
        const __m128 u = addWide(_mm_load_ps(mixed + v), in);
        float* state = m_shelves.state + o + v;
        const __m128 y = _mm_add_ps(_mm_mul_ps(_mm_load_ps(m_shelves.b0 + o + v), u), _mm_load_ps(state));
        _mm_store_ps(state, flush4(_mm_sub_ps(_mm_mul_ps(_mm_load_ps(m_shelves.b1 + o + v), u),
                                              _mm_mul_ps(_mm_load_ps(m_shelves.a1 + o + v), y))));
        _mm_store_ps(w + v, flush4(mulWide(y, m_lineGain + o + v)));
    }
    for (int k = 0; k < kLinesPerNet; ++k) ring[k][m_lines.write[o + k]] = w[k];
    advanceLines(m_lines, o, kLinesPerNet);
    return sum;
}

namespace {
const bool g_hasAvx = lanes::hasAvx();
} // namespace

// No FMA in this target, so every multiply and add rounds on its own as in tick.
__attribute__((target("avx"))) void FDNverb::tickPair(float xl, float xr, float* y) {
    constexpr int L = kLinesPerNet, N = 2 * kLinesPerNet;
    float* const* ring = m_lines.ring;
    alignas(32) float taps[N];
    for (int k = 0; k < N; ++k) taps[k] = ring[k][m_lines.read[k]];
    // Lanes: a0 left outputs 0-7, a1 left 8-11 and right 0-3, a2 right 4-11.
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0;
    for (int c = 0; c < L; ++c) {
        const float* row = m_mixRows + c * N;
        const __m128 l = _mm_set1_ps(taps[c]), r = _mm_set1_ps(taps[L + c]);
        a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_load_ps(row), _mm256_set_m128(l, l)));
        a1 = _mm256_add_ps(a1, _mm256_mul_ps(_mm256_load_ps(row + 8), _mm256_set_m128(r, l)));
        a2 = _mm256_add_ps(a2, _mm256_mul_ps(_mm256_load_ps(row + 16), _mm256_set_m128(r, r)));
    }
    alignas(32) float mixed[N];
    _mm256_store_ps(mixed, a0);
    _mm256_store_ps(mixed + 8, a1);
    _mm256_store_ps(mixed + 16, a2);
    float sl = 0.f, sr = 0.f;
    for (int n = 0; n < L; ++n) {
        sl += mixed[n];
        sr += mixed[L + n];
    }
    y[0] = sl;
    y[1] = sr;
    const __m256d inL = _mm256_set1_pd(double(m_inputGain) * 0.5 * double(xl));
    const __m256d inR = _mm256_set1_pd(double(m_inputGain) * 0.5 * double(xr));
    alignas(32) float u[N], ys[N], w[N];
    for (int g = 0; g < N; g += 4)
        _mm_store_ps(u + g, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm_load_ps(mixed + g)), g < L ? inL : inR)));
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 tiny = _mm256_set1_ps(1e-30f);
    for (int v = 0; v < N; v += 8) {
        const __m256 uv = _mm256_load_ps(u + v);
        float* state = m_shelves.state + v;
        const __m256 yv = _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(m_shelves.b0 + v), uv), _mm256_load_ps(state));
        const __m256 s = _mm256_sub_ps(_mm256_mul_ps(_mm256_load_ps(m_shelves.b1 + v), uv),
                                       _mm256_mul_ps(_mm256_load_ps(m_shelves.a1 + v), yv));
        _mm256_store_ps(state, _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(s, absMask), tiny, _CMP_LT_OS), s));
        _mm256_store_ps(ys + v, yv);
    }
    for (int g = 0; g < N; g += 4)
        _mm_store_ps(w + g, _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm_load_ps(ys + g)), _mm256_load_pd(m_lineGain + g))));
    for (int v = 0; v < N; v += 8) {
        const __m256 wv = _mm256_load_ps(w + v);
        _mm256_store_ps(w + v, _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(wv, absMask), tiny, _CMP_LT_OS), wv));
    }
    for (int k = 0; k < N; ++k) ring[k][m_lines.write[k]] = w[k];
    advanceLines(m_lines, 0, N);
}

__attribute__((target("avx"))) float FDNverb::tickLeft(float x) {
    constexpr int L = kLinesPerNet;
    float* const* ring = m_lines.ring;
    alignas(32) float taps[L];
    for (int k = 0; k < L; ++k) taps[k] = ring[k][m_lines.read[k]];
    __m256 a0 = _mm256_setzero_ps();
    __m128 a1 = _mm_setzero_ps();
    for (int c = 0; c < L; ++c) {
        const float* row = m_mixRows + c * 2 * L;
        const __m128 l = _mm_set1_ps(taps[c]);
        a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_load_ps(row), _mm256_set_m128(l, l)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_load_ps(row + 8), l));
    }
    alignas(32) float mixed[L];
    _mm256_store_ps(mixed, a0);
    _mm_store_ps(mixed + 8, a1);
    float sum = 0.f;
    for (int n = 0; n < L; ++n) sum += mixed[n];
    const __m256d in = _mm256_set1_pd(double(m_inputGain) * 0.5 * double(x));
    alignas(32) float u[L], ys[L], w[L];
    for (int g = 0; g < L; g += 4)
        _mm_store_ps(u + g, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm_load_ps(mixed + g)), in)));
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 tiny = _mm256_set1_ps(1e-30f);
    {
        const __m256 uv = _mm256_load_ps(u);
        const __m256 yv = _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(m_shelves.b0), uv), _mm256_load_ps(m_shelves.state));
        const __m256 st = _mm256_sub_ps(_mm256_mul_ps(_mm256_load_ps(m_shelves.b1), uv),
                                        _mm256_mul_ps(_mm256_load_ps(m_shelves.a1), yv));
        _mm256_store_ps(m_shelves.state, _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(st, absMask), tiny, _CMP_LT_OS), st));
        _mm256_store_ps(ys, yv);
    }
    {
        const __m128 uv = _mm_load_ps(u + 8);
        const __m128 yv = _mm_add_ps(_mm_mul_ps(_mm_load_ps(m_shelves.b0 + 8), uv), _mm_load_ps(m_shelves.state + 8));
        _mm_store_ps(m_shelves.state + 8, flush4(_mm_sub_ps(_mm_mul_ps(_mm_load_ps(m_shelves.b1 + 8), uv),
                                                            _mm_mul_ps(_mm_load_ps(m_shelves.a1 + 8), yv))));
        _mm_store_ps(ys + 8, yv);
    }
    for (int g = 0; g < L; g += 4)
        _mm_store_ps(w + g, flush4(_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm_load_ps(ys + g)), _mm256_load_pd(m_lineGain + g)))));
    for (int k = 0; k < L; ++k) ring[k][m_lines.write[k]] = w[k];
    advanceLines(m_lines, 0, L);
    return sum;
}

namespace {
// The matrix entries, each in all eight lanes: m[c][r] = kMatrix[r][c].
struct Splat {
    alignas(32) float v[FDNverb::kLinesPerNet][FDNverb::kLinesPerNet][8];
    Splat() {
        constexpr int L = FDNverb::kLinesPerNet;
        for (int c = 0; c < L; ++c)
            for (int r = 0; r < L; ++r)
                for (float& x : v[c][r]) x = FDNverb::kMatrix[r * L + c];
    }
};
const Splat g_splatRows;
// Rows of the eight-lane mix summed side by side.
constexpr int kMixRows = 12;

// The mix's steps over all eight ticks (__m256) or only the first four (__m128: groups of up to
// four ticks, half the uops where 256-bit ops run as two halves). The same float operations per
// tick either way.
__attribute__((target("avx"), always_inline)) inline __m256 mixLoad(const float* p, __m256) { return _mm256_load_ps(p); }
__attribute__((target("avx"), always_inline)) inline __m128 mixLoad(const float* p, __m128) { return _mm_load_ps(p); }
__attribute__((target("avx"), always_inline)) inline __m256 mixMul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
__attribute__((target("avx"), always_inline)) inline __m128 mixMul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
__attribute__((target("avx"), always_inline)) inline __m256 mixAdd(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
__attribute__((target("avx"), always_inline)) inline __m128 mixAdd(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
__attribute__((target("avx"), always_inline)) inline __m256 mixWhole(__m256 v) { return v; }
__attribute__((target("avx"), always_inline)) inline __m256 mixWhole(__m128 v) { return _mm256_zextps128_ps256(v); }
// A mixed row plus the ticks' inputs, in halves (the transpose loads them as halves); ticks 4-7
// of a four-tick row are zero (never stepped).
__attribute__((target("avx"), always_inline)) inline void mixStore(float* row, __m256 acc, __m256d lo, __m256d hi) {
    _mm_store_ps(row, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(acc)), lo)));
    _mm_store_ps(row + 4, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(acc, 1)), hi)));
}
__attribute__((target("avx"), always_inline)) inline void mixStore(float* row, __m128 acc, __m256d lo, __m256d) {
    _mm_store_ps(row, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(acc), lo)));
    _mm_store_ps(row + 4, _mm_setzero_ps());
}
} // namespace

namespace {
// Lanes 0..m-1 of a vector all set, the rest clear (maskstore masks, m from 0 to 8).
struct LaneMasks {
    alignas(32) int v[9][8];
    LaneMasks() {
        for (int m = 0; m <= 8; ++m)
            for (int t = 0; t < 8; ++t) v[m][t] = t < m ? -1 : 0;
    }
};
const LaneMasks g_laneMasks;

// The first m (0 to 8) floats of v to at, in stores of four, two and one: a masked store is many
// times a plain one where 256-bit ops run as two halves.
__attribute__((target("avx"), always_inline)) inline void storeFirst(float* at, __m256 v, int m) {
    __m128 h = _mm256_castps256_ps128(v);
    if (m >= 4) {
        _mm_storeu_ps(at, h);
        h = _mm256_extractf128_ps(v, 1);
        at += 4, m -= 4;
    }
    if (m >= 2) {
        _mm_storel_pi(reinterpret_cast<__m64*>(at), h);
        h = _mm_movehl_ps(h, h);
        at += 2, m -= 2;
    }
    if (m) _mm_store_ss(at, h);
}

// Lines first..first+count-1 m steps on: the indices tick's steps leave after m ticks
// (m is at most eight and every line is longer).
template <class Lines>
inline void advanceLinesBy(Lines& lines, int first, int count, int m)
{
    const __m128i step = _mm_set1_epi32(m);
    for (int v = first; v < first + count; v += 4) {
        __m128i* wp = reinterpret_cast<__m128i*>(lines.write + v);
        const __m128i size = _mm_load_si128(reinterpret_cast<const __m128i*>(lines.size + v));
        const __m128i len = _mm_load_si128(reinterpret_cast<const __m128i*>(lines.length + v));
        __m128i wr = _mm_add_epi32(_mm_load_si128(wp), step);
        wr = _mm_sub_epi32(wr, _mm_andnot_si128(_mm_cmplt_epi32(wr, size), size));
        __m128i rd = _mm_sub_epi32(wr, len);
        rd = _mm_add_epi32(rd, _mm_and_si128(_mm_cmplt_epi32(rd, _mm_setzero_si128()), size));
        _mm_store_si128(wp, wr);
        _mm_store_si128(reinterpret_cast<__m128i*>(lines.read + v), rd);
    }
}
} // namespace

// GCC 12 takes the conversions' undefined pass-through operand for an uninitialised read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
namespace {
__attribute__((target("avx512f,avx512vl"), always_inline)) inline __m512 bothHalves(const float* lo, const float* hi) {
    return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castps_pd(_mm512_castps256_ps512(_mm256_load_ps(lo))),
                                               _mm256_castps_pd(_mm256_load_ps(hi)), 1));
}
__attribute__((target("avx512f,avx512vl"), always_inline)) inline __m256 upperHalf(__m512 v) {
    return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1));
}
} // namespace

namespace {
const bool g_hasAvx512 = lanes::hasAvx512();

// Both networks' mixes of one group at once, the left network's ticks in the low eight lanes
// and the right's in the high: per lane the products and sums of the eight-lane mix, in its
// order. Lanes holds the taps (line i, tick t) and takes the mixed inputs; y the row sums.
__attribute__((target("avx512f,avx512vl"))) void mixBoth16(float (*lanes)[8], const double* inL, const double* inR,
                                                            float* yl, float* yr, int m) {
    constexpr int L = FDNverb::kLinesPerNet;
    __m512 acc[L];
#pragma GCC unroll 12
    for (int r = 0; r < L; ++r) acc[r] = _mm512_setzero_ps();
#pragma GCC unroll 12
    for (int c = 0; c < L; ++c) {
        const __m512 x = bothHalves(lanes[c], lanes[L + c]);
#pragma GCC unroll 12
        for (int r = 0; r < L; ++r)
            acc[r] = _mm512_add_ps(acc[r], _mm512_mul_ps(_mm512_set1_ps(g_splatRows.v[c][r][0]), x));
    }
    __m512 sum = _mm512_setzero_ps();
#pragma GCC unroll 12
    for (int r = 0; r < L; ++r) sum = _mm512_add_ps(sum, acc[r]);
    const __m256 sl = _mm512_castps512_ps256(sum), sr = upperHalf(sum);
    if (m == 8) {
        _mm256_storeu_ps(yl, sl);
        _mm256_storeu_ps(yr, sr);
    } else {
        const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(g_laneMasks.v[m]));
        _mm256_maskstore_ps(yl, mask, sl);
        _mm256_maskstore_ps(yr, mask, sr);
    }
    const __m512d gl = _mm512_loadu_pd(inL), gr = _mm512_loadu_pd(inR);
#pragma GCC unroll 12
    for (int r = 0; r < L; ++r) {
        _mm256_store_ps(lanes[r], _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(acc[r])), gl)));
        _mm256_store_ps(lanes[L + r], _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(upperHalf(acc[r])), gr)));
    }
}
#pragma GCC diagnostic pop
} // namespace

using vdsp::transposeLanes4;
using vdsp::transposeRows8;

namespace {
// The stores of a group of m < 8 ticks (see groupOf), out of line so that the full groups' code
// stays as it was: blk holds Full blocks of eight lines in ticks; Quad, four more lines in top.
// Ticks back to lines as the full groups do it, each line's halves joined (no cross-lane
// permutes).
template <class Lines, int Full, bool Straight, bool Quad>
__attribute__((target("avx"), noinline)) void writeShort(Lines& rings, __m256 (*blk)[8], __m128* top, int m) {
    constexpr int N = 8 * Full + (Quad ? 4 : 0), T = 8;
    __m256 lines[N];
#pragma GCC unroll 3
    for (int b = 0; b < Full; ++b) {
        __m256 p[4], q[4];
        transposeLanes4(blk[b], p);
        transposeLanes4(blk[b] + 4, q);
#pragma GCC unroll 8
        for (int l = 0; l < 8; ++l) {
            const __m256 pv = p[l & 3], qv = q[l & 3];
            lines[8 * b + l] = l < 4 ? _mm256_set_m128(_mm256_castps256_ps128(qv), _mm256_castps256_ps128(pv))
                                     : _mm256_set_m128(_mm256_extractf128_ps(qv, 1), _mm256_extractf128_ps(pv, 1));
        }
    }
    if constexpr (Quad) {
        _MM_TRANSPOSE4_PS(top[0], top[1], top[2], top[3]);
        _MM_TRANSPOSE4_PS(top[4], top[5], top[6], top[7]);
        for (int l = 0; l < 4; ++l) lines[8 + l] = _mm256_set_m128(top[4 + l], top[l]);
    }
#pragma GCC unroll 24
    for (int i = 0; i < N; ++i) {
        float* ring = rings.ring[i];
        const int size = rings.size[i], w = rings.write[i];
        const __m256 wv = lines[i];
        if (Straight || w + m <= size) {
            // Nothing past the m values: the next group's taps start right after.
            storeFirst(ring + w, wv, m);
        } else {
            alignas(32) float tmp[T];
            _mm256_store_ps(tmp, wv);
            for (int t = 0; t < m; ++t) {
                const int p = w + t;
                ring[p >= size ? p - size : p] = tmp[t];
            }
        }
    }
}
} // namespace

bool FDNverb::s_wideMix = true;

template <int Nets, bool Straight>
__attribute__((target("avx"))) void FDNverb::groupOf(const float* xl, const float* xr, float* yl, float* yr, int m) {
    // With one network, lines 12-15 fill the second block's upper lanes with zeros and are
    // neither stored nor written back. With m below eight, lanes m..7 carry whatever the rings
    // hold there through the mix; the shelves step m times and only m ticks are written.
    constexpr int L = kLinesPerNet, N = Nets * kLinesPerNet, T = 8, Blocks = Nets == 2 ? 3 : 2;
    // Line i's taps of the eight ticks, then its inputs, then (transposed) tick t's values.
    alignas(32) float lanes[2 * kLinesPerNet][T];
    for (int i = N; i < 8 * Blocks; ++i) _mm256_store_ps(lanes[i], _mm256_setzero_ps());
    // The mixed inputs: in lanes where the wide mix runs, else here.
    alignas(32) float mixed[2 * kLinesPerNet][T];
    for (int i = N; i < 8 * Blocks; ++i) _mm256_store_ps(mixed[i], _mm256_setzero_ps());
    float(*u)[T] = lanes;
#pragma GCC unroll 24
    for (int i = 0; i < N; ++i) {
        const float* ring = m_lines.ring[i];
        const int size = m_lines.size[i], r = m_lines.read[i];
        // Two dozen lines are more streams than the hardware follows: ask for each line's
        // taps a few groups ahead (the rings are longer than any line, so the address is inside,
        // and so are the eight taps read from r when fewer are used).
        _mm_prefetch(reinterpret_cast<const char*>(ring + r + 64), _MM_HINT_T0);
        if (Straight || r + T <= size) {
            _mm256_store_ps(lanes[i], _mm256_loadu_ps(ring + r));
        } else {
            for (int t = 0; t < T; ++t) {
                const int p = r + t;
                lanes[i][t] = ring[p >= size ? p - size : p];
            }
        }
    }
    // The ticks' inputs g * double(x), ticks m..7 zero (their inputs are never read).
    const __m256i keep = _mm256_load_si256(reinterpret_cast<const __m256i*>(g_laneMasks.v[m]));
    const __m256d g = _mm256_set1_pd(double(m_inputGain) * 0.5);
    __m256d in[2][2];
    for (int net = 0; net < Nets; ++net) {
        const __m256 x = _mm256_maskload_ps(net ? xr : xl, keep);
        in[net][0] = _mm256_mul_pd(g, _mm256_cvtps_pd(_mm256_castps256_ps128(x)));
        in[net][1] = _mm256_mul_pd(g, _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)));
    }
    if (Nets == 2 && g_hasAvx512 && s_wideMix) {
        alignas(64) double inL[T], inR[T];
        _mm256_store_pd(inL, in[0][0]);
        _mm256_store_pd(inL + 4, in[0][1]);
        _mm256_store_pd(inR, in[1][0]);
        _mm256_store_pd(inR + 4, in[1][1]);
        mixBoth16(lanes, inL, inR, yl, yr, m);
    } else {
        for (int net = 0; net < Nets; ++net) {
            const int o = net * L;
            // Row r of the mix, summed from zero in column order as in tickPair, all twelve rows
            // at a time: the rows' sums in flight together, each column loaded once (with half
            // the rows, the columns kept across the halves spilled and were reloaded per row).
            // The compiler left alone folds every row into one chain of dependent adds and runs
            // the rows one after another; the empty asm keeps each column's step of the rows
            // together.
            // A row's sum starts at its first product rather than at zero: the two differ only
            // in the sign of an all-zero sum, which the output sum (from zero) and the shelves'
            // flushes do not carry on.
            const __m256d lo = in[net][0], hi = in[net][1];
            const auto mix = [&](auto zero) __attribute__((target("avx"), always_inline)) {
                using V = decltype(zero);
                V sum = zero;
                for (int r0 = 0; r0 < L; r0 += kMixRows) {
                    V acc[kMixRows];
                    {
                        const V x = mixLoad(lanes[o], zero);
#pragma GCC unroll 12
                        for (int r = 0; r < kMixRows; ++r) {
                            acc[r] = mixMul(mixLoad(g_splatRows.v[0][r0 + r], zero), x);
                            asm("" : "+x"(acc[r]));
                        }
                    }
#pragma GCC unroll 12
                    for (int c = 1; c < L; ++c) {
                        const V x = mixLoad(lanes[o + c], zero);
#pragma GCC unroll 12
                        for (int r = 0; r < kMixRows; ++r) {
                            acc[r] = mixAdd(acc[r], mixMul(mixLoad(g_splatRows.v[c][r0 + r], zero), x));
                            asm("" : "+x"(acc[r]));
                        }
                    }
#pragma GCC unroll 12
                    for (int r = 0; r < kMixRows; ++r) {
                        sum = mixAdd(sum, acc[r]);
                        mixStore(mixed[o + r0 + r], acc[r], lo, hi);
                    }
                }
                return mixWhole(sum);
            };
            const __m256 sum = m <= 4 ? mix(_mm_setzero_ps()) : mix(_mm256_setzero_ps());
            if (m == T)
                _mm256_storeu_ps(net ? yr : yl, sum);
            else
                storeFirst(net ? yr : yl, sum, m);
        }
        u = mixed;
    }
    // Lines to ticks: block b holds lines 8b..8b+7. With one network the second block's four
    // lines go as 128-bit vectors (top[t]: lines 8-11 at tick t): 256-bit ops run as two halves
    // here, so its empty upper lanes would cost as much as its lines.
    constexpr int Full = Nets == 2 ? 3 : 1;
    __m256 blk[3][8];
    for (int b = 0; b < Full; ++b) transposeRows8(u + 8 * b, blk[b]);
    __m128 top[8];
    if constexpr (Nets == 1) {
        for (int h = 0; h < 2; ++h) {
            __m128 r0 = _mm_load_ps(u[8] + 4 * h), r1 = _mm_load_ps(u[9] + 4 * h);
            __m128 r2 = _mm_load_ps(u[10] + 4 * h), r3 = _mm_load_ps(u[11] + 4 * h);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            top[4 * h] = r0, top[4 * h + 1] = r1, top[4 * h + 2] = r2, top[4 * h + 3] = r3;
        }
    }
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 tiny = _mm256_set1_ps(1e-30f);
    // The blocks' shelves are independent: one tick of every block at a time, so that their
    // recursions overlap.
    __m256 state[3];
    for (int b = 0; b < Full; ++b) state[b] = _mm256_load_ps(m_shelves.state + 8 * b);
    __m128 state4 = Nets == 1 ? _mm_load_ps(m_shelves.state + 8) : _mm_setzero_ps();
    for (int t = 0; t < m; ++t) {
        if constexpr (Nets == 1) {
            const __m128 uv = top[t];
            const __m128 yv = _mm_add_ps(_mm_mul_ps(_mm_load_ps(m_shelves.b0 + 8), uv), state4);
            state4 = flush4(_mm_sub_ps(_mm_mul_ps(_mm_load_ps(m_shelves.b1 + 8), uv),
                                       _mm_mul_ps(_mm_load_ps(m_shelves.a1 + 8), yv)));
            top[t] = flush4(_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(yv), _mm256_load_pd(m_lineGain + 8))));
        }
#pragma GCC unroll 3
        for (int b = 0; b < Full; ++b) {
            const int v = 8 * b;
            const __m256 uv = blk[b][t];
            const __m256 yv = _mm256_add_ps(_mm256_mul_ps(_mm256_load_ps(m_shelves.b0 + v), uv), state[b]);
            const __m256 s = _mm256_sub_ps(_mm256_mul_ps(_mm256_load_ps(m_shelves.b1 + v), uv),
                                           _mm256_mul_ps(_mm256_load_ps(m_shelves.a1 + v), yv));
            state[b] = _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(s, absMask), tiny, _CMP_LT_OS), s);
            const __m128 wl = _mm256_cvtpd_ps(
                _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(yv)), _mm256_load_pd(m_lineGain + v)));
            const __m128 wh = _mm256_cvtpd_ps(
                _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(yv, 1)), _mm256_load_pd(m_lineGain + v + 4)));
            const __m256 w = _mm256_set_m128(wh, wl);
            blk[b][t] = _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(w, absMask), tiny, _CMP_LT_OS), w);
        }
    }
    for (int b = 0; b < Full; ++b) _mm256_store_ps(m_shelves.state + 8 * b, state[b]);
    if constexpr (Nets == 1) _mm_store_ps(m_shelves.state + 8, state4);
    if (m == T) {
        // Ticks back to lines in halves, stored as they come: ticks 0-3 and 4-7 of lines l and
        // l + 4 in the two lanes of p[l] and q[l]. A line that wraps within the group goes
        // through a buffer.
        const auto put = [&](int i, __m128 lo, __m128 hi) {
            float* ring = m_lines.ring[i];
            const int size = m_lines.size[i], w = m_lines.write[i];
            if (Straight || w + T <= size) {
                _mm_storeu_ps(ring + w, lo);
                _mm_storeu_ps(ring + w + 4, hi);
            } else {
                alignas(16) float tmp[T];
                _mm_store_ps(tmp, lo);
                _mm_store_ps(tmp + 4, hi);
                for (int t = 0; t < T; ++t) {
                    const int at = w + t;
                    ring[at >= size ? at - size : at] = tmp[t];
                }
            }
        };
#pragma GCC unroll 3
        for (int b = 0; b < Full; ++b) {
            __m256 p[4], q[4];
            transposeLanes4(blk[b], p);
            transposeLanes4(blk[b] + 4, q);
#pragma GCC unroll 8
            for (int l = 0; l < 8; ++l) {
                const __m256 pv = p[l & 3], qv = q[l & 3];
                put(8 * b + l, l < 4 ? _mm256_castps256_ps128(pv) : _mm256_extractf128_ps(pv, 1),
                    l < 4 ? _mm256_castps256_ps128(qv) : _mm256_extractf128_ps(qv, 1));
            }
        }
        if constexpr (Nets == 1) {
            _MM_TRANSPOSE4_PS(top[0], top[1], top[2], top[3]);
            _MM_TRANSPOSE4_PS(top[4], top[5], top[6], top[7]);
            for (int l = 0; l < 4; ++l) put(8 + l, top[l], top[4 + l]);
        }
        advanceLinesBy(m_lines, 0, N, m);
        return;
    }
    writeShort<Lines, Full, Straight, Nets == 1>(m_lines, blk, top, m);
    advanceLinesBy(m_lines, 0, N, m);
}

namespace {
// Whether lines 0..count-1 (a multiple of four) read and write eight samples on without wrapping.
template <class Lines>
inline bool straightFor8(const Lines& lines, int count) {
    const __m128i eight = _mm_set1_epi32(8);
    __m128i late = _mm_setzero_si128();
    for (int v = 0; v < count; v += 4) {
        const __m128i size = _mm_load_si128(reinterpret_cast<const __m128i*>(lines.size + v));
        const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(lines.read + v));
        const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(lines.write + v));
        late = _mm_or_si128(late, _mm_cmpgt_epi32(_mm_add_epi32(r, eight), size));
        late = _mm_or_si128(late, _mm_cmpgt_epi32(_mm_add_epi32(w, eight), size));
    }
    return _mm_movemask_epi8(late) == 0;
}
} // namespace

__attribute__((target("avx"))) void FDNverb::groupPair(const float* xl, const float* xr, float* yl, float* yr, int m) {
    if (straightFor8(m_lines, 2 * kLinesPerNet)) groupOf<2, true>(xl, xr, yl, yr, m);
    else groupOf<2, false>(xl, xr, yl, yr, m);
}

__attribute__((target("avx"))) void FDNverb::groupLeft(const float* x, float* y, int m) {
    if (straightFor8(m_lines, kLinesPerNet)) groupOf<1, true>(x, nullptr, y, nullptr, m);
    else groupOf<1, false>(x, nullptr, y, nullptr, m);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// groupOf<1> sixteen ticks wide: the mix in sixteen-lane registers, the shelves eight ticks at
// a time as before; per tick the same operations in the same order.
__attribute__((target("avx512f,avx512vl"))) void FDNverb::groupLeft16(const float* x, float* y, int m) {
    constexpr int L = kLinesPerNet, T = 16;
    alignas(64) float lanes[16][T];
    for (int i = L; i < 16; ++i) _mm512_store_ps(lanes[i], _mm512_setzero_ps());
#pragma GCC unroll 12
    for (int i = 0; i < L; ++i) {
        const float* ring = m_lines.ring[i];
        const int size = m_lines.size[i], r = m_lines.read[i];
        _mm_prefetch(reinterpret_cast<const char*>(ring + r + 64), _MM_HINT_T0);
        if (r + T <= size) {
            _mm512_store_ps(lanes[i], _mm512_loadu_ps(ring + r));
        } else {
            for (int t = 0; t < T; ++t) {
                const int p = r + t;
                lanes[i][t] = ring[p >= size ? p - size : p];
            }
        }
    }
    const double g = double(m_inputGain) * 0.5;
    alignas(64) double in[T];
    for (int t = 0; t < T; ++t) in[t] = t < m ? g * double(x[t]) : 0.0;
    const __mmask16 keep = __mmask16((1u << m) - 1u);
    {
        __m512 acc[L];
#pragma GCC unroll 12
        for (int r = 0; r < L; ++r) acc[r] = _mm512_setzero_ps();
#pragma GCC unroll 12
        for (int c = 0; c < L; ++c) {
            const __m512 xc = _mm512_load_ps(lanes[c]);
#pragma GCC unroll 12
            for (int r = 0; r < L; ++r)
                acc[r] = _mm512_add_ps(acc[r], _mm512_mul_ps(_mm512_set1_ps(g_splatRows.v[c][r][0]), xc));
        }
        __m512 sum = _mm512_setzero_ps();
#pragma GCC unroll 12
        for (int r = 0; r < L; ++r) sum = _mm512_add_ps(sum, acc[r]);
        _mm512_mask_storeu_ps(y, keep, sum);
        const __m512d lo = _mm512_load_pd(in), hi = _mm512_load_pd(in + 8);
#pragma GCC unroll 12
        for (int r = 0; r < L; ++r) {
            _mm256_store_ps(lanes[r], _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(acc[r])), lo)));
            _mm256_store_ps(lanes[r] + 8, _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(upperHalf(acc[r])), hi)));
        }
    }
    // Lines 0-7 in eight lanes and lines 8-11 in four, one tick of both at a time so that the
    // two recursions overlap; lines 12-15 are padding and never step.
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 tiny = _mm256_set1_ps(1e-30f);
    const __m128 absMask4 = _mm256_castps256_ps128(absMask), tiny4 = _mm256_castps256_ps128(tiny);
    const __m256 b0 = _mm256_load_ps(m_shelves.b0), b1 = _mm256_load_ps(m_shelves.b1);
    const __m256 a1 = _mm256_load_ps(m_shelves.a1);
    const __m256d g0l = _mm256_load_pd(m_lineGain), g0h = _mm256_load_pd(m_lineGain + 4);
    const __m128 c0 = _mm_load_ps(m_shelves.b0 + 8), c1 = _mm_load_ps(m_shelves.b1 + 8);
    const __m128 d1 = _mm_load_ps(m_shelves.a1 + 8);
    const __m256d h0 = _mm256_load_pd(m_lineGain + 8);
    __m256 state = _mm256_load_ps(m_shelves.state);
    __m128 state4 = _mm_load_ps(m_shelves.state + 8);
    for (int h = 0; h < 2 && 8 * h < m; ++h) {
        __m256 blk[8], top[8];
        for (int j = 0; j < 8; ++j) {
            blk[j] = _mm256_load_ps(lanes[j] + 8 * h);
            top[j] = _mm256_load_ps(lanes[8 + j] + 8 * h);
        }
        vdsp::transpose8(blk, blk);
        vdsp::transpose8(top, top);
        const int steps = std::min(8, m - 8 * h);
        for (int t = 0; t < steps; ++t) {
            {
                const __m256 uv = blk[t];
                const __m256 yv = _mm256_add_ps(_mm256_mul_ps(b0, uv), state);
                const __m256 sv = _mm256_sub_ps(_mm256_mul_ps(b1, uv), _mm256_mul_ps(a1, yv));
                state = _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(sv, absMask), tiny, _CMP_LT_OS), sv);
                const __m128 wl = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(yv)), g0l));
                const __m128 wh = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(yv, 1)), g0h));
                const __m256 w = _mm256_set_m128(wh, wl);
                blk[t] = _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(w, absMask), tiny, _CMP_LT_OS), w);
            }
            {
                const __m128 uv = _mm256_castps256_ps128(top[t]);
                const __m128 yv = _mm_add_ps(_mm_mul_ps(c0, uv), state4);
                const __m128 sv = _mm_sub_ps(_mm_mul_ps(c1, uv), _mm_mul_ps(d1, yv));
                state4 = _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(sv, absMask4), tiny4), sv);
                const __m128 w = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(yv), h0));
                top[t] = _mm256_zextps128_ps256(_mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(w, absMask4), tiny4), w));
            }
        }
        vdsp::transpose8(blk, blk);
        vdsp::transpose8(top, top);
        for (int j = 0; j < 8; ++j) _mm256_store_ps(lanes[j] + 8 * h, blk[j]);
        for (int j = 0; j < 4; ++j) _mm256_store_ps(lanes[8 + j] + 8 * h, top[j]);
    }
    _mm256_store_ps(m_shelves.state, state);
    _mm_store_ps(m_shelves.state + 8, state4);
#pragma GCC unroll 12
    for (int i = 0; i < L; ++i) {
        float* ring = m_lines.ring[i];
        const int size = m_lines.size[i], w = m_lines.write[i];
        if (w + m <= size) {
            _mm512_mask_storeu_ps(ring + w, keep, _mm512_load_ps(lanes[i]));
        } else {
            for (int t = 0; t < m; ++t) {
                const int p = w + t;
                ring[p >= size ? p - size : p] = lanes[i][t];
            }
        }
    }
    advanceLinesBy(m_lines, 0, L, m);
}
#pragma GCC diagnostic pop

void FDNverb::ticksLeft(int count) {
    int k = 0;
    if (g_hasAvx512 && s_wideMix) {
        for (; k + 16 <= count; k += 16) groupLeft16(m_tickIn[0] + k, m_tickOut[0] + k, 16);
        if (count - k >= kMinGroup) {
            groupLeft16(m_tickIn[0] + k, m_tickOut[0] + k, count - k);
            return;
        }
    }
    for (; k + 8 <= count; k += 8) groupLeft(m_tickIn[0] + k, m_tickOut[0] + k, 8);
    if (count - k >= kMinGroup8) {
        groupLeft(m_tickIn[0] + k, m_tickOut[0] + k, count - k);
        return;
    }
    for (; k < count; ++k) m_tickOut[0][k] = tickLeft(m_tickIn[0][k]);
}

void FDNverb::ticksPair(int count) {
    int k = 0;
    for (; k + 8 <= count; k += 8)
        groupPair(m_tickIn[0] + k, m_tickIn[1] + k, m_tickOut[0] + k, m_tickOut[1] + k, 8);
    if (count - k >= (g_hasAvx512 && s_wideMix ? kMinGroup : kMinGroup8)) {
        groupPair(m_tickIn[0] + k, m_tickIn[1] + k, m_tickOut[0] + k, m_tickOut[1] + k, count - k);
        return;
    }
    for (; k < count; ++k) {
        float y[2];
        tickPair(m_tickIn[0][k], m_tickIn[1][k], y);
        m_tickOut[0][k] = y[0];
        m_tickOut[1][k] = y[1];
    }
}

namespace {
const bool g_hasAvx2 = lanes::hasAvx2();

// stereoInBlocks' output steps for host samples from..m-1, four at a time where AVX2 runs: sample
// i's ya and yb are ticks ends[i] - 2 and ends[i] - 1 of this pass (ends[i], the pass's ticks up to
// and with sample i, is 2 or more from `from` on). Per lane the double steps of the plain loop.
// Returns the first sample not done.
// Where the four samples' ticks lie within four of each other (every host rate above the
// internal one) and inside the cap, two loads a side and in-register picks replace the gathers.
__attribute__((target("avx2"))) int interpolateOut4(const float* t0, const float* t1, const int* ends,
                                                    const double* fracs, float* o0, float* o1, int from, int m,
                                                    int cap) {
    int i = from;
    const __m128i one = _mm_set1_epi32(1), two = _mm_set1_epi32(2);
    for (; i + 4 <= m; i += 4) {
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ends + i));
        const __m256d f = _mm256_loadu_pd(fracs + i);
        const int e0 = ends[i];
        __m128 al4, bl4, ar4, br4;
        if (ends[i + 3] - e0 <= 3 && e0 + 3 <= cap) {
            const __m128i rel = _mm_sub_epi32(e, _mm_set1_epi32(e0));
            const float* p0 = t0 + e0 - 2;
            const float* p1 = t1 + e0 - 2;
            al4 = _mm_permutevar_ps(_mm_loadu_ps(p0), rel);
            bl4 = _mm_permutevar_ps(_mm_loadu_ps(p0 + 1), rel);
            ar4 = _mm_permutevar_ps(_mm_loadu_ps(p1), rel);
            br4 = _mm_permutevar_ps(_mm_loadu_ps(p1 + 1), rel);
        } else {
            const __m128i ia = _mm_sub_epi32(e, two), ib = _mm_sub_epi32(e, one);
            al4 = _mm_i32gather_ps(t0, ia, 4);
            bl4 = _mm_i32gather_ps(t0, ib, 4);
            ar4 = _mm_i32gather_ps(t1, ia, 4);
            br4 = _mm_i32gather_ps(t1, ib, 4);
        }
        const __m256d al = _mm256_cvtps_pd(al4);
        const __m256d bl = _mm256_cvtps_pd(bl4);
        const __m256d ar = _mm256_cvtps_pd(ar4);
        const __m256d br = _mm256_cvtps_pd(br4);
        _mm_storeu_ps(o0 + i, _mm256_cvtpd_ps(_mm256_add_pd(al, _mm256_mul_pd(_mm256_sub_pd(bl, al), f))));
        _mm_storeu_ps(o1 + i, _mm256_cvtpd_ps(_mm256_add_pd(ar, _mm256_mul_pd(_mm256_sub_pd(br, ar), f))));
    }
    return i;
}
} // namespace

// GCC 12 takes the conversions' undefined pass-through operand for an uninitialised read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
namespace {
__attribute__((target("avx512f,avx512vl"), always_inline)) inline __m256 tickInput8(__m256 c, __m256 p, __m512d back) {
    const __m512d a = _mm512_cvtps_pd(c), b = _mm512_cvtps_pd(p);
    return _mm512_cvtpd_ps(_mm512_add_pd(a, _mm512_mul_pd(_mm512_sub_pd(b, a), back)));
}
// stereoInBlocks' tick inputs above the internal rate, eight host samples a step: sample i
// (phase Ts[i], a tick where Ts[i] >= 1) gives x + (prev - x) * ((T - 1) / ratio) for each side,
// the plain loop's double steps per lane; the ticking samples' values are packed in order from
// tick ends[i - 1]. prev holds both sides' sample before x0[0] and x1[0].
__attribute__((target("avx512f,avx512vl"))) void ticksInWide(const float* x0, const float* x1, __m128d prev,
                                                              const double* Ts, const int* ends, double ratio, int m,
                                                              float* d0, float* d1) {
    const __m512d one = _mm512_set1_pd(1.0), r = _mm512_set1_pd(ratio);
    __m256 last0 = _mm256_set1_ps(float(_mm_cvtsd_f64(prev)));
    __m256 last1 = _mm256_set1_ps(float(_mm_cvtsd_f64(_mm_unpackhi_pd(prev, prev))));
    for (int i = 0; i < m; i += 8) {
        const int k = std::min(8, m - i);
        const __mmask8 live = __mmask8((1u << k) - 1u);
        const __m256 c0 = _mm256_maskz_loadu_ps(live, x0 + i), c1 = _mm256_maskz_loadu_ps(live, x1 + i);
        const __m256 p0 = _mm256_castsi256_ps(_mm256_alignr_epi32(_mm256_castps_si256(c0), _mm256_castps_si256(last0), 7));
        const __m256 p1 = _mm256_castsi256_ps(_mm256_alignr_epi32(_mm256_castps_si256(c1), _mm256_castps_si256(last1), 7));
        last0 = c0;
        last1 = c1;
        const __m512d T = _mm512_maskz_loadu_pd(live, Ts + i);
        const __mmask8 tick = _mm512_cmp_pd_mask(T, one, _CMP_GE_OQ) & live;
        const __m512d back = _mm512_div_pd(_mm512_sub_pd(T, one), r);
        const int base = i == 0 ? 0 : ends[i - 1];
        const __mmask8 packed = __mmask8((1u << (ends[i + k - 1] - base)) - 1u);
        // Packed in a register and stored under a mask (Zen 4 runs a compressing store slowly).
        _mm256_mask_storeu_ps(d0 + base, packed, _mm256_maskz_compress_ps(tick, tickInput8(c0, p0, back)));
        _mm256_mask_storeu_ps(d1 + base, packed, _mm256_maskz_compress_ps(tick, tickInput8(c1, p1, back)));
    }
}
} // namespace
#pragma GCC diagnostic pop

void FDNverb::stereoInBlocks(float** in, float** out, int n, double ratio) {
    // At most floor(ratio) + 1 ticks per host sample.
    const int piece = std::max(1, kTickCap / (int(ratio) + 1));
    Side& sl = m_side[0];
    Side& sr = m_side[1];
    // Both sides' interpolations in the two lanes of one register, each lane the scalar
    // arithmetic of one side (floats widen exactly, so the lanes carry them as doubles).
    __m128d prev = _mm_setr_pd(double(sl.xPrev), double(sr.xPrev));
    __m128d ya = _mm_setr_pd(double(sl.yA), double(sr.yA));
    __m128d yb = _mm_setr_pd(double(sl.yB), double(sr.yB));
    const auto put = [](__m128d v, float* a, float* b) {
        const __m128 f = _mm_cvtpd_ps(v);
        *a = _mm_cvtss_f32(f);
        *b = _mm_cvtss_f32(_mm_shuffle_ps(f, f, _MM_SHUFFLE(1, 1, 1, 1)));
    };
    // Every host sample's tick count and interpolation point, found once for both passes.
    int counts[kTickCap], ends[kTickCap];
    double fracs[kTickCap];
    for (int pos = 0; pos < n; pos += piece) {
        const int m = std::min(piece, n - pos);
        // The ticks' inputs first (the piece's input is all read before its output is written).
        double f = m_frac;
        int ticks = 0;
        if (ratio < 1.0 && g_hasAvx512) {
            // The phases alone on the serial chain; the ticks' inputs then eight samples at a
            // time (ticksInWide).
            alignas(64) double Ts[kTickCap];
            for (int i = 0; i < m; ++i) {
                const double T = f + ratio;
                const bool one = T >= 1.0;
                Ts[i] = T;
                ticks += int(one);
                f = one ? T - 1.0 : T;
                counts[i] = int(one);
                ends[i] = ticks;
                fracs[i] = f;
            }
            ticksInWide(in[0] + pos, in[1] + pos, prev, Ts, ends, ratio, m, m_tickIn[0], m_tickIn[1]);
            prev = _mm_setr_pd(double(in[0][pos + m - 1]), double(in[1][pos + m - 1]));
        } else if (ratio < 1.0) {
            // Above the internal rate a host sample takes one tick or none (f + ratio < 2): the
            // same values without the round trip through an integer on the chain from one
            // sample's phase to the next, and without a branch on the count.
            for (int i = 0; i < m; ++i) {
                const double T = f + ratio;
                const bool one = T >= 1.0;
                const __m128d x = _mm_setr_pd(double(in[0][pos + i]), double(in[1][pos + i]));
                const double back = (T - 1.0) / ratio;
                put(_mm_add_pd(x, _mm_mul_pd(_mm_sub_pd(prev, x), _mm_set1_pd(back))), &m_tickIn[0][ticks],
                    &m_tickIn[1][ticks]);
                ticks += int(one);
                prev = x;
                f = one ? T - 1.0 : T;
                counts[i] = int(one);
                ends[i] = ticks;
                fracs[i] = f;
            }
        } else {
            for (int i = 0; i < m; ++i) {
                const double T = f + ratio;
                const int count = int(T); // T is positive: its floor
                const __m128d x = _mm_setr_pd(double(in[0][pos + i]), double(in[1][pos + i]));
                const __m128d step = _mm_sub_pd(prev, x);
                for (int k = 1; k <= count; ++k) {
                    const double back = (T - double(k)) / ratio;
                    put(_mm_add_pd(x, _mm_mul_pd(step, _mm_set1_pd(back))), &m_tickIn[0][ticks], &m_tickIn[1][ticks]);
                    ++ticks;
                }
                prev = x;
                f = T - double(count);
                counts[i] = count;
                ends[i] = ticks;
                fracs[i] = f;
            }
        }
        ticksPair(ticks);
        int j = 0, i = 0;
        const auto step = [&](int i) {
            const int count = counts[i];
            if (count > 0) {
                ya = count > 1 ? _mm_setr_pd(double(m_tickOut[0][j + count - 2]), double(m_tickOut[1][j + count - 2]))
                               : yb;
                yb = _mm_setr_pd(double(m_tickOut[0][j + count - 1]), double(m_tickOut[1][j + count - 1]));
                j += count;
            }
            put(_mm_add_pd(ya, _mm_mul_pd(_mm_sub_pd(yb, ya), _mm_set1_pd(fracs[i]))), &out[0][pos + i], &out[1][pos + i]);
        };
        // Until this pass has two ticks, ya or yb comes from an earlier pass.
        for (; i < m && ends[i] < 2; ++i) step(i);
        if (g_hasAvx2 && i < m) {
            const int k = interpolateOut4(m_tickOut[0], m_tickOut[1], ends, fracs, out[0] + pos, out[1] + pos, i, m, kTickCap);
            if (k > i) {
                j = ends[k - 1];
                ya = _mm_setr_pd(double(m_tickOut[0][j - 2]), double(m_tickOut[1][j - 2]));
                yb = _mm_setr_pd(double(m_tickOut[0][j - 1]), double(m_tickOut[1][j - 1]));
                i = k;
            }
        }
        for (; i < m; ++i) step(i);
        m_frac = f;
    }
    sl.xPrev = float(_mm_cvtsd_f64(prev));
    sr.xPrev = float(_mm_cvtsd_f64(_mm_unpackhi_pd(prev, prev)));
    sl.yA = float(_mm_cvtsd_f64(ya));
    sr.yA = float(_mm_cvtsd_f64(_mm_unpackhi_pd(ya, ya)));
    sl.yB = float(_mm_cvtsd_f64(yb));
    sr.yB = float(_mm_cvtsd_f64(_mm_unpackhi_pd(yb, yb)));
}

void FDNverb::core_process_mono(float* in, float* out, int n) {
    if (g_hasAvx) {
        for (int pos = 0; pos < n; pos += kTickCap) {
            const int m = std::min(kTickCap, n - pos);
            std::copy(in + pos, in + pos + m, m_tickIn[0]);
            ticksLeft(m);
            std::copy(m_tickOut[0], m_tickOut[0] + m, out + pos);
        }
        return;
    }
    else
        for (int i = 0; i < n; ++i) out[i] = tick(0, in[i]);
}

void FDNverb::core_process_stereo(float** in, float** out, int n) {
    if (g_hasAvx) {
        for (int pos = 0; pos < n; pos += kTickCap) {
            const int m = std::min(kTickCap, n - pos);
            std::copy(in[0] + pos, in[0] + pos + m, m_tickIn[0]);
            std::copy(in[1] + pos, in[1] + pos + m, m_tickIn[1]);
            ticksPair(m);
            std::copy(m_tickOut[0], m_tickOut[0] + m, out[0] + pos);
            std::copy(m_tickOut[1], m_tickOut[1] + m, out[1] + pos);
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        const float l = in[0][i], r = in[1][i];
        out[0][i] = tick(0, l);
        out[1][i] = tick(1, r);
    }
}

namespace {
// Swaps two runs of a network's worth of entries, as whole blocks (they never overlap).
template <class T>
inline void swapNet(T* x, T* y) {
    T t[FDNverb::kLinesPerNet];
    std::memcpy(t, x, sizeof t);
    std::memcpy(x, y, sizeof t);
    std::memcpy(y, t, sizeof t);
}
} // namespace

void FDNverb::swapRightWith(FDNverb& b) {
    constexpr int i = kLinesPerNet;
    swapNet(m_lines.write + i, b.m_lines.write);
    swapNet(m_lines.read + i, b.m_lines.read);
    swapNet(m_lines.length + i, b.m_lines.length);
    swapNet(m_lines.size + i, b.m_lines.size);
    swapNet(m_lines.ring + i, b.m_lines.ring);
    swapNet(m_shelves.a1 + i, b.m_shelves.a1);
    swapNet(m_shelves.b0 + i, b.m_shelves.b0);
    swapNet(m_shelves.b1 + i, b.m_shelves.b1);
    swapNet(m_shelves.state + i, b.m_shelves.state);
    swapNet(m_lineGain + i, b.m_lineGain);
}

void FDNverb::coreMonoPair(FDNverb& a, FDNverb& b, float* xa, float* xb, int n) {
    if (!g_hasAvx || &a == &b) {
        a.core_process_mono(xa, xa, n);
        b.core_process_mono(xb, xb, n);
        return;
    }
    a.swapRightWith(b);
    for (int pos = 0; pos < n; pos += kTickCap) {
        const int m = std::min(kTickCap, n - pos);
        std::copy(xa + pos, xa + pos + m, a.m_tickIn[0]);
        std::copy(xb + pos, xb + pos + m, a.m_tickIn[1]);
        a.ticksPair(m);
        std::copy(a.m_tickOut[0], a.m_tickOut[0] + m, xa + pos);
        std::copy(a.m_tickOut[1], a.m_tickOut[1] + m, xb + pos);
    }
    a.swapRightWith(b);
}

void FDNverb::process_mono(float* in, float* out, int n) {
    float* ins[2] = {in, nullptr};
    float* outs[2] = {out, nullptr};
    if (m_hostRate == kInternalRate) {
        core_process_mono(in, out, n);
        return;
    }
    const double ratio = double(kInternalRate) / double(m_hostRate);
    for (int i = 0; i < n; ++i) {
        const double T = m_frac + ratio;
        const int count = int(std::floor(T));
        for (int c = 0; c < 1; ++c) {
            Side& s = m_side[c];
            const float x = ins[c][i];
            for (int k = 1; k <= count; ++k) {
                const double back = (T - double(k)) / ratio; // host samples before this one
                const float xi = float(double(x) + (double(s.xPrev) - double(x)) * back);
                s.yA = s.yB;
                s.yB = g_hasAvx ? tickLeft(xi) : tick(c, xi);
            }
            s.xPrev = x;
            outs[c][i] = float(double(s.yA) + (double(s.yB) - double(s.yA)) * (T - double(count)));
        }
        m_frac = T - double(count);
    }
}

void FDNverb::process_stereo(float** in, float** out, int n) {
    if (m_hostRate == kInternalRate) {
        core_process_stereo(in, out, n);
        return;
    }
    const double ratio = double(kInternalRate) / double(m_hostRate);
    if (g_hasAvx && int(ratio) + 1 <= kTickCap) {
        stereoInBlocks(in, out, n, ratio);
        return;
    }
    if (g_hasAvx) {
        // The two networks are independent: their ticks pair up in time order.
        Side& sl = m_side[0];
        Side& sr = m_side[1];
        for (int i = 0; i < n; ++i) {
            const double T = m_frac + ratio;
            const int count = int(std::floor(T));
            const double frac = T - double(count);
            const float xl = in[0][i], xr = in[1][i];
            for (int k = 1; k <= count; ++k) {
                const double back = (T - double(k)) / ratio;
                const float il = float(double(xl) + (double(sl.xPrev) - double(xl)) * back);
                const float ir = float(double(xr) + (double(sr.xPrev) - double(xr)) * back);
                float y[2];
                tickPair(il, ir, y);
                sl.yA = sl.yB;
                sl.yB = y[0];
                sr.yA = sr.yB;
                sr.yB = y[1];
            }
            sl.xPrev = xl;
            sr.xPrev = xr;
            out[0][i] = float(double(sl.yA) + (double(sl.yB) - double(sl.yA)) * frac);
            out[1][i] = float(double(sr.yA) + (double(sr.yB) - double(sr.yA)) * frac);
            m_frac = frac;
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        const double T = m_frac + ratio;
        const int count = int(std::floor(T));
        const double frac = T - double(count);
        for (int c = 0; c < 2; ++c) {
            Side& s = m_side[c];
            const float x = in[c][i];
            for (int k = 1; k <= count; ++k) {
                const double back = (T - double(k)) / ratio;
                const float xi = float(double(x) + (double(s.xPrev) - double(x)) * back);
                s.yA = s.yB;
                s.yB = tick(c, xi);
            }
            s.xPrev = x;
            out[c][i] = float(double(s.yA) + (double(s.yB) - double(s.yA)) * frac);
        }
        m_frac = frac;
    }
}
