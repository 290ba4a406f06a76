#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/filters/BiquadLanes8.h"
#include "dsp/blocks/filters/BiquadWaveStep.h"
#include "dsp/blocks/filters/BiquadWave8Wide.h"
#include "dsp/blocks/filters/CascadePairWave.h"
#include "platform/vdsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include <immintrin.h>

#include "platform/vdsp/vDSP.h"

namespace {
bool finite(float v) { return std::isfinite(v); }

// Keeps Q away from 0, where alpha would be infinite.
double limitQ(float Q) { return std::max(double(Q), 0.01); }

// Keeps gains where 10^(gain/40) stays finite in single precision.
double limitGain(float gain) { return std::clamp(double(gain), -120.0, 120.0); }

} // namespace

// Design terms in double precision: at low frequencies and high rates the single-precision
// cosine alone would move a shelf's gain by tenths of a dB. Only the stored coefficients are
// single precision.
FiltBiquad::Terms FiltBiquad::terms(float gain, float freq)
{
    const double w0 = 2.0 * double(LibCommon::pi) * limitFreq(freq) / LibCommon::sampleRate;
    return {std::sin(w0), std::cos(w0), std::pow(10.0, limitGain(gain) / 40.0)};
}

FiltBiquad::FiltBiquad() = default;
FiltBiquad::~FiltBiquad() = default;

float FiltBiquad::limitFreq(float freq)
{
    const float fs = LibCommon::sampleRate;
    if (freq >= 0.5f * fs)
        return 0.45f * fs;
    return std::max(freq, 0.01f);
}

void FiltBiquad::clear()
{
    a1 = a2 = 0.f;
    b0 = 1.f;
    b1 = b2 = 0.f;
    s1 = s2 = 0.0;
    fixOmega = fixAlpha = fixCos = 0.0;
    fixGain = 0.f;
    vecCoefs = {1.f, 0.f, 0.f, 0.f, 0.f};
    vecHistory.fill(0.f);
}

void FiltBiquad::clearBuffer()
{
    s1 = s2 = 0.0;
}

void FiltBiquad::setCoeffs(float nb0, float nb1, float nb2, float na1, float na2)
{
    if (!finite(nb0) || !finite(nb1) || !finite(nb2) || !finite(na1) || !finite(na2))
        return;
    b0 = nb0;
    b1 = nb1;
    b2 = nb2;
    a1 = na1;
    a2 = na2;
    setBiQuadCoefForVDSP();
}

void FiltBiquad::setBiQuadCoefForVDSP()
{
    vecCoefs = {b0, b1, b2, a1, a2};
}

void FiltBiquad::store(double nb0, double nb1, double nb2, double a0, double na1, double na2)
{
    b0 = static_cast<float>(nb0 / a0);
    b1 = static_cast<float>(nb1 / a0);
    b2 = static_cast<float>(nb2 / a0);
    a1 = static_cast<float>(na1 / a0);
    a2 = static_cast<float>(na2 / a0);
    setBiQuadCoefForVDSP();
}

void FiltBiquad::designPeak(double A, double alpha, double c)
{
    store(1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A);
}

void FiltBiquad::setPK(float gain, float freq, float Q)
{
    if (!finite(gain) || !finite(freq) || !finite(Q))
        return;
    const auto [s, c, A] = terms(gain, freq);
    designPeak(A, s / (2.0 * limitQ(Q)), c);
}

void FiltBiquad::setLP(float gain, float freq, float Q)
{
    if (!finite(gain) || !finite(freq) || !finite(Q))
        return;
    const auto [s, c, A] = terms(gain, freq);
    const double alpha = s / (2.0 * limitQ(Q));
    const double nb0 = A * (1.0 - c) / 2.0;
    store(nb0, A * (1.0 - c), nb0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void FiltBiquad::setHP(float gain, float freq, float Q)
{
    if (!finite(gain) || !finite(freq) || !finite(Q))
        return;
    const auto [s, c, A] = terms(gain, freq);
    const double alpha = s / (2.0 * limitQ(Q));
    const double nb0 = A * (1.0 + c) / 2.0;
    store(nb0, -A * (1.0 + c), nb0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void FiltBiquad::setBP(float gain, float freq, float Q)
{
    if (!finite(gain) || !finite(freq) || !finite(Q))
        return;
    const auto [s, c, A] = terms(gain, freq);
    const double alpha = s / (2.0 * limitQ(Q));
    store(alpha * A, 0.0, -alpha * A, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

namespace {
// Shelf alpha; the root's argument is kept positive (slopes above the cookbook's S = 1 can
// make it negative at high gains).
double shelfAlpha(double s, double A, float slope)
{
    const double S = std::max(double(slope), 0.01) / 4.0;
    const double arg = (A + 1.0 / A) * (1.0 / S - 1.0) + 2.0;
    return (s / 2.0) * std::sqrt(std::max(arg, 1e-4));
}
} // namespace

void FiltBiquad::setLS(float gain, float freq, float slope)
{
    if (!finite(gain) || !finite(freq) || !finite(slope))
        return;
    const auto [s, c, A] = terms(gain, freq);
    const double alpha = shelfAlpha(s, A, slope);
    const double r2a = 2.0 * std::sqrt(A) * alpha;
    store(A * ((A + 1.0) - (A - 1.0) * c + r2a), 2.0 * A * ((A - 1.0) - (A + 1.0) * c),
          A * ((A + 1.0) - (A - 1.0) * c - r2a), (A + 1.0) + (A - 1.0) * c + r2a,
          -2.0 * ((A - 1.0) + (A + 1.0) * c), (A + 1.0) + (A - 1.0) * c - r2a);
}

void FiltBiquad::setHS(float gain, float freq, float slope)
{
    if (!finite(gain) || !finite(freq) || !finite(slope))
        return;
    const auto [s, c, A] = terms(gain, freq);
    const double alpha = shelfAlpha(s, A, slope);
    const double r2a = 2.0 * std::sqrt(A) * alpha;
    store(A * ((A + 1.0) + (A - 1.0) * c + r2a), -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
          A * ((A + 1.0) + (A - 1.0) * c - r2a), (A + 1.0) - (A - 1.0) * c + r2a,
          2.0 * ((A - 1.0) - (A + 1.0) * c), (A + 1.0) - (A - 1.0) * c - r2a);
}

void FiltBiquad::setFixPK(float freq, float Q)
{
    if (!finite(freq) || !finite(Q))
        return;
    const double w0 = 2.0 * double(LibCommon::pi) * limitFreq(freq) / LibCommon::sampleRate;
    fixOmega = w0;
    fixAlpha = std::sin(w0) / (2.0 * limitQ(Q));
    fixCos = std::cos(w0);
}

void FiltBiquad::setFixPKGain(float gain)
{
    if (!finite(gain))
        return;
    fixGain = static_cast<float>(fixGain + (static_cast<double>(limitGain(gain)) - fixGain) * 0.01);
    designPeak(std::pow(10.0, fixGain / 40.0), fixAlpha, fixCos);
}

void FiltBiquad::setSH(double gainLow, double gainHigh, double freq)
{
    if (!std::isfinite(gainLow) || !std::isfinite(gainHigh) || !std::isfinite(freq))
        return;
    // Linear gains must be positive for the geometric mean.
    gainLow = std::clamp(gainLow, 1e-6, 1e6);
    gainHigh = std::clamp(gainHigh, 1e-6, 1e6);
    const double f = limitFreq(static_cast<float>(freq));

    const float g = static_cast<float>(std::sqrt(gainLow * gainHigh));
    const double D = gainLow * gainLow + gainHigh * gainHigh - 2.0 * static_cast<double>(g) * g;
    double lambda = 0.0;
    if (D != 0.0) {
        const float rho = static_cast<float>((gainHigh * gainHigh - gainLow * gainLow) / D);
        const double sgn = rho > 0.f ? 1.0 : -1.0;
        lambda = rho - sgn * std::sqrt(std::max(static_cast<double>(rho) * rho - 1.0, 0.0));
    }
    const double theta = static_cast<double>(LibCommon::pi) * f / (2.0 * LibCommon::sampleRate);
    const double quarter = static_cast<double>(LibCommon::pi) / 4.0;
    const float u = static_cast<float>(std::sin(theta - quarter) / std::sin(theta + quarter));
    const double r = ((gainLow - gainHigh) * lambda + (gainLow + gainHigh)) / 2.0;
    const double t = ((gainLow - gainHigh) + (gainLow + gainHigh) * lambda) / 2.0;
    const double den = lambda * u + 1.0;
    b0 = static_cast<float>((u * t + r) / den);
    b1 = static_cast<float>((r * u + t) / den);
    b2 = 0.f;
    a1 = static_cast<float>((lambda + u) / den);
    a2 = 0.f;
    setBiQuadCoefForVDSP();
}

void FiltBiquad::process(const float* in, float* out, int n)
{
    double y1 = s1, y2 = s2;
    for (int i = 0; i < n; ++i) {
        const float x = in[i];
        const double y = static_cast<double>(b0 * x) + y1;
        y1 = y2 + static_cast<double>(b1 * x) - a1 * y;
        y2 = static_cast<double>(b2 * x) - a2 * y;
        out[i] = static_cast<float>(y);
    }
    s1 = y1;
    s2 = y2;
}

void FiltBiquad::vDSP_process(const float* in, float* out, int n)
{
    // The recursion of vDSP_deq22, term for term, run straight on the caller's buffers with the
    // history in members: no copies through work arrays, which at short blocks cost more than
    // the filter itself. in may equal out (each input is read before its output is written).
    const float b0 = vecCoefs[0], b1 = vecCoefs[1], b2 = vecCoefs[2], a1 = vecCoefs[3], a2 = vecCoefs[4];
    float x2 = vecHistory[0], x1 = vecHistory[1], y2 = vecHistory[2], y1 = vecHistory[3];
    for (int i = 0; i < n; ++i) {
        const float x0 = in[i];
        const float y0 = b0 * x0 + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        out[i] = y0;
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
    }
    vecHistory = {x2, x1, y2, y1};
}

// The vector path's rows of a section, for the cascade kernels below.
struct CascadeRows {
    static float* coefs(FiltBiquad* f) { return f->vecCoefs.data(); }
    static float* history(FiltBiquad* f) { return f->vecHistory.data(); }
    __attribute__((noinline)) static void groups(FiltBiquad* const* filters, int count, const float* in, float* out,
                                                 int n);
    // Five to eight sections in one wavefront (AVX2), and two such cascades through one.
    static void wide(FiltBiquad* const* filters, int count, const float* in, float* out, int n);
    static void widePair(FiltBiquad* const* a, FiltBiquad* const* b, int count, const float* inA, float* outA,
                         const float* inB, float* outB, int n);
    // vDSP_processCascadePair past its short kernels.
    __attribute__((noinline)) static void otherPair(FiltBiquad* const* a, FiltBiquad* const* b, int count,
                                                    const float* inA, float* outA, const float* inB, float* outB,
                                                    int n);
};

namespace {
// One section of a cascade held in locals; step is vDSP_deq22's recursion, term for term.
struct Section {
    float b0, b1, b2, a1, a2, x2, x1, y2, y1;
    Section(const std::array<float, 5>& c, const std::array<float, 4>& h)
        : b0(c[0]), b1(c[1]), b2(c[2]), a1(c[3]), a2(c[4]), x2(h[0]), x1(h[1]), y2(h[2]), y1(h[3]) {}
    float step(float x0)
    {
        const float y0 = b0 * x0 + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
        return y0;
    }
    void save(std::array<float, 4>& h) const { h = {x2, x1, y2, y1}; }
};

// Two to four sections in one pass over the block, each section a named local so its state
// stays in registers.
template <int K>
void cascadeK(const float* in, float* out, int n, std::array<float, 5>* const* c, std::array<float, 4>* const* h)
{
    Section s0(*c[0], *h[0]), s1(*c[1], *h[1]);
    Section s2(*c[K > 2 ? 2 : 0], *h[K > 2 ? 2 : 0]), s3(*c[K > 3 ? 3 : 0], *h[K > 3 ? 3 : 0]);
    for (int i = 0; i < n; ++i) {
        float y = s1.step(s0.step(in[i]));
        if constexpr (K > 2) y = s2.step(y);
        if constexpr (K > 3) y = s3.step(y);
        out[i] = y;
    }
    s0.save(*h[0]);
    s1.save(*h[1]);
    if constexpr (K > 2) s2.save(*h[2]);
    if constexpr (K > 3) s3.save(*h[3]);
}
// Two to four sections as a wavefront in the lanes of one register: at step i lane k filters
// sample i - 2k of section k, with section k's arithmetic term for term, so each section still
// sees its samples in order and computes what it computes alone. The newest input enters the
// sum first, so its path through a step is the longest; two samples apart, a section's input
// has two steps to arrive and a step waits only on the section's own last output. In the first
// and last 2 (M - 1) steps, where the front is only partly inside the block, the lanes outside
// it keep their state. n > 2 (M - 1).
inline __m128 pick(__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }

template <int M>
void cascadeWave(const float* in, float* out, int n, std::array<float, 5>* const* c, std::array<float, 4>* const* h)
{
    constexpr int S = 2, P = S * (M - 1);
    // Rows per section (b0 b1 b2 a1, and x2 x1 y2 y1), turned into one vector per term.
    const __m128 zero = _mm_setzero_ps();
    __m128 r0 = _mm_loadu_ps(c[0]->data()), r1 = _mm_loadu_ps(c[1]->data());
    __m128 r2 = M > 2 ? _mm_loadu_ps(c[M > 2 ? 2 : 0]->data()) : zero;
    __m128 r3 = M > 3 ? _mm_loadu_ps(c[M > 3 ? 3 : 0]->data()) : zero;
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    const __m128 b0 = r0, b1 = r1, b2 = r2, a1 = r3;
    const __m128 a2 = _mm_setr_ps((*c[0])[4], (*c[1])[4], M > 2 ? (*c[M > 2 ? 2 : 0])[4] : 0.f,
                                  M > 3 ? (*c[M > 3 ? 3 : 0])[4] : 0.f);
    __m128 x2 = _mm_loadu_ps(h[0]->data()), x1 = _mm_loadu_ps(h[1]->data());
    __m128 y2 = M > 2 ? _mm_loadu_ps(h[M > 2 ? 2 : 0]->data()) : zero;
    __m128 y1 = M > 3 ? _mm_loadu_ps(h[M > 3 ? 3 : 0]->data()) : zero;
    _MM_TRANSPOSE4_PS(x2, x1, y2, y1);
    auto filter = [&](__m128 x) {
        return _mm_sub_ps(_mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(b0, x), _mm_mul_ps(b1, x1)), _mm_mul_ps(b2, x2)),
                                     _mm_mul_ps(a1, y1)),
                          _mm_mul_ps(a2, y2));
    };
    // The next input: the new sample into lane 0, each section's output of the step before
    // one lane up.
    auto next = [](__m128 y, float v) { return _mm_move_ss(_mm_shuffle_ps(y, y, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(v)); };
    // Steps where only some lanes are inside the front: the others keep their state.
    auto partial = [&](__m128 x, __m128 m) {
        const __m128 y = filter(x);
        x2 = pick(m, x1, x2);
        x1 = pick(m, x, x1);
        y2 = pick(m, y1, y2);
        y1 = pick(m, y, y1);
        return y;
    };
    // Lane k is inside the front while 0 <= i - 2k < n: filling, lanes 0 .. i / 2; draining
    // (i = n + j), lanes j / 2 + 1 .. 3.
    alignas(16) static constexpr int32_t kFill[3][4] = {{-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}};
    alignas(16) static constexpr int32_t kDrain[3][4] = {{0, -1, -1, -1}, {0, 0, -1, -1}, {0, 0, 0, -1}};
    const auto mask = [](const int32_t* m) { return _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(m))); };
    __m128 x = _mm_set_ss(in[0]);
    __m128 last = zero;
    for (int i = 0; i < P; ++i) {
        const __m128 y = partial(x, mask(kFill[i / S]));
        x = next(last, in[i + 1]);
        last = y;
    }
    for (int i = P; i < n; ++i) {
        const __m128 y = filter(x);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[i - P] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, M - 1));
        x = next(last, i + 1 < n ? in[i + 1] : 0.f);
        last = y;
    }
    for (int j = 0; j < P; ++j) {
        const __m128 y = partial(x, mask(kDrain[j / S]));
        out[n + j - P] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, M - 1));
        x = next(last, 0.f);
        last = y;
    }
    _MM_TRANSPOSE4_PS(x2, x1, y2, y1);
    _mm_storeu_ps(h[0]->data(), x2);
    _mm_storeu_ps(h[1]->data(), x1);
    if constexpr (M > 2) _mm_storeu_ps(h[2]->data(), y2);
    if constexpr (M > 3) _mm_storeu_ps(h[3]->data(), y1);
}
#pragma GCC push_options
#pragma GCC target("avx2")
// Calls f(std::integral_constant<int, 0>) ... f(std::integral_constant<int, K - 1>) in order, so
// lane numbers can be immediates.
template <int K, class F>
inline __attribute__((always_inline)) void unrolled(F&& f)
{
    [&]<int... I>(std::integer_sequence<int, I...>) __attribute__((always_inline)) {
        (f(std::integral_constant<int, I>{}), ...);
    }(std::make_integer_sequence<int, K>{});
}

// f(i) for i from `from` to end - 1 in order, two a turn: the wavefront's state rotation then
// needs no register moves and the loop test runs half as often.
template <class F>
inline __attribute__((always_inline)) void byTwos(int from, int end, F&& f)
{
    int i = from;
    for (; i + 1 < end; i += 2) {
        f(i);
        f(i + 1);
    }
    if (i < end) f(i);
}

// The first four terms of the rows row(0) .. row(M - 1) (five to eight sections; the lanes past
// M zero), one vector per term with section k in lane k.
template <int M, class Row>
inline __attribute__((always_inline)) void loadRows8(Row row, __m256& p, __m256& q, __m256& r, __m256& t)
{
    const auto two = [&](int j) __attribute__((always_inline)) {
        const __m128 hi = j + 4 < M ? _mm_loadu_ps(row(j + 4 < M ? j + 4 : 0)) : _mm_setzero_ps();
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(row(j))), hi, 1);
    };
    p = two(0), q = two(1), r = two(2), t = two(3);
    transposeHalves(p, q, r, t);
}

// The fifth terms of the rows.
template <int M, class Row>
inline __attribute__((always_inline)) __m256 lastTerms8(Row row)
{
    alignas(32) float last[8] = {};
    for (int k = 0; k < M; ++k) last[k] = row(k)[4];
    return _mm256_load_ps(last);
}

// loadRows8 backwards: the four vectors into the rows of the M sections.
template <int M, class Row>
inline __attribute__((always_inline)) void storeRows8(Row row, __m256 p, __m256 q, __m256 r, __m256 t)
{
    transposeHalves(p, q, r, t);
    const auto two = [&](int j, __m256 v) __attribute__((always_inline)) {
        _mm_storeu_ps(row(j), _mm256_castps256_ps128(v));
        if (j + 4 < M) _mm_storeu_ps(row(j + 4 < M ? j + 4 : 0), _mm256_extractf128_ps(v, 1));
    };
    two(0, p), two(1, q), two(2, r), two(3, t);
}

// Five to eight sections in the eight lanes of an AVX register, as cascadeWave above: lane k
// filters sample i - 2k of section k. c(k) and h(k) are section k's rows. n > 2 (M - 1).
template <int M, class C, class H>
void cascadeWave8(const float* in, float* out, int n, C c, H h)
{
    constexpr int P = 2 * (M - 1);
    __m256 b0, b1, b2, a1, x2, x1, y2, y1;
    loadRows8<M>(c, b0, b1, b2, a1);
    loadRows8<M>(h, x2, x1, y2, y1);
    const __m256 a2 = lastTerms8<M>(c);
    const auto filter = [&](__m256 x) __attribute__((always_inline)) {
        return _mm256_sub_ps(
            _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(b0, x), _mm256_mul_ps(b1, x1)), _mm256_mul_ps(b2, x2)),
                          _mm256_mul_ps(a1, y1)),
            _mm256_mul_ps(a2, y2));
    };
    const __m256i up = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    const auto next = [up](__m256 y, float v) __attribute__((always_inline)) {
        return _mm256_blend_ps(_mm256_permutevar8x32_ps(y, up), _mm256_castps128_ps256(_mm_set_ss(v)), 0x01);
    };
    const __m256i lastLane = _mm256_set1_epi32(M - 1);
    const auto result = [lastLane](__m256 y) __attribute__((always_inline)) {
        return _mm256_cvtss_f32(_mm256_permutevar8x32_ps(y, lastLane));
    };
    // Lanes outside the front run on; lane k's state is put back before its first sample (step
    // 2k) and taken after its last (step n - 1 + 2k), as in cascadeWaveVex.
    __m256 x = _mm256_castps128_ps256(_mm_set_ss(in[0]));
    __m256 last = _mm256_setzero_ps();
    const auto step = [&](float v) __attribute__((always_inline)) {
        const __m256 y = filter(x);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        x = next(last, v);
        last = y;
        return y;
    };
    const __m256 h2 = x2, h1 = x1, g2 = y2, g1 = y1;
    unrolled<M - 1>([&](auto k) __attribute__((always_inline)) {
        constexpr int lane = k + 1;
        step(in[2 * k + 1]);
        step(in[2 * k + 2]);
        x2 = _mm256_blend_ps(x2, h2, 1 << lane);
        x1 = _mm256_blend_ps(x1, h1, 1 << lane);
        y2 = _mm256_blend_ps(y2, g2, 1 << lane);
        y1 = _mm256_blend_ps(y1, g1, 1 << lane);
    });
    byTwos(P, n - 1, [&](int i) __attribute__((always_inline)) { out[i - P] = result(step(in[i + 1])); });
    out[n - 1 - P] = result(step(0.f));
    __m256 f2 = x2, f1 = x1, e2 = y2, e1 = y1;
    unrolled<M - 1>([&](auto k) __attribute__((always_inline)) {
        constexpr int lane = k + 1;
        out[n - P + 2 * k] = result(step(0.f));
        out[n - P + 2 * k + 1] = result(step(0.f));
        if constexpr (lane < M - 1) {
            f2 = _mm256_blend_ps(f2, x2, 1 << lane);
            f1 = _mm256_blend_ps(f1, x1, 1 << lane);
            e2 = _mm256_blend_ps(e2, y2, 1 << lane);
            e1 = _mm256_blend_ps(e1, y1, 1 << lane);
        }
    });
    constexpr int done = (1 << (M - 1)) - 1;
    storeRows8<M>(h, _mm256_blend_ps(x2, f2, done), _mm256_blend_ps(x1, f1, done), _mm256_blend_ps(y2, e2, done),
                  _mm256_blend_ps(y1, e1, done));
}

// Two cascades of M sections (five to eight) through one wavefront, a's samples first and b's
// after them: just before its first sample of b (step n + 2k) lane k takes a's state out and
// b's state and coefficients in, so each lane still computes what cascadeWave8 computes for
// each cascade alone, and the two share one fill and one drain. outA must not be inB.
// n > 2 (M - 1).
template <int M, class CA, class HA, class CB, class HB>
void cascadeWave8Two(const float* inA, float* outA, const float* inB, float* outB, int n, CA ca, HA ha, CB cb, HB hb)
{
    constexpr int P = 2 * (M - 1);
    __m256 b0, b1, b2, a1, x2, x1, y2, y1;
    loadRows8<M>(ca, b0, b1, b2, a1);
    loadRows8<M>(ha, x2, x1, y2, y1);
    __m256 a2 = lastTerms8<M>(ca);
    __m256 d0, d1, d2, c1, u2, u1, v2, v1; // b's
    loadRows8<M>(cb, d0, d1, d2, c1);
    loadRows8<M>(hb, u2, u1, v2, v1);
    const __m256 c2 = lastTerms8<M>(cb);
    const auto filter = [&](__m256 x) __attribute__((always_inline)) {
        return _mm256_sub_ps(
            _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(b0, x), _mm256_mul_ps(b1, x1)), _mm256_mul_ps(b2, x2)),
                          _mm256_mul_ps(a1, y1)),
            _mm256_mul_ps(a2, y2));
    };
    const __m256i up = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    const auto next = [up](__m256 y, float v) __attribute__((always_inline)) {
        return _mm256_blend_ps(_mm256_permutevar8x32_ps(y, up), _mm256_castps128_ps256(_mm_set_ss(v)), 0x01);
    };
    const __m256i lastLane = _mm256_set1_epi32(M - 1);
    const auto result = [lastLane](__m256 y) __attribute__((always_inline)) {
        return _mm256_cvtss_f32(_mm256_permutevar8x32_ps(y, lastLane));
    };
    __m256 x = _mm256_castps128_ps256(_mm_set_ss(inA[0]));
    __m256 last = _mm256_setzero_ps();
    const auto step = [&](float v) __attribute__((always_inline)) {
        const __m256 y = filter(x);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        x = next(last, v);
        last = y;
        return y;
    };
    const __m256 h2 = x2, h1 = x1, g2 = y2, g1 = y1;
    unrolled<M - 1>([&](auto k) __attribute__((always_inline)) {
        constexpr int lane = k + 1;
        step(inA[2 * k + 1]);
        step(inA[2 * k + 2]);
        x2 = _mm256_blend_ps(x2, h2, 1 << lane);
        x1 = _mm256_blend_ps(x1, h1, 1 << lane);
        y2 = _mm256_blend_ps(y2, g2, 1 << lane);
        y1 = _mm256_blend_ps(y1, g1, 1 << lane);
    });
    byTwos(P, n - 1, [&](int i) __attribute__((always_inline)) { outA[i - P] = result(step(inA[i + 1])); });
    outA[n - 1 - P] = result(step(inB[0]));
    __m256 f2 = x2, f1 = x1, e2 = y2, e1 = y1; // a's state after its last sample, lane by lane
    const auto swap = [&](auto lane) __attribute__((always_inline)) {
        constexpr int bit = 1 << lane;
        if constexpr (lane > 0) {
            f2 = _mm256_blend_ps(f2, x2, bit);
            f1 = _mm256_blend_ps(f1, x1, bit);
            e2 = _mm256_blend_ps(e2, y2, bit);
            e1 = _mm256_blend_ps(e1, y1, bit);
        }
        x2 = _mm256_blend_ps(x2, u2, bit);
        x1 = _mm256_blend_ps(x1, u1, bit);
        y2 = _mm256_blend_ps(y2, v2, bit);
        y1 = _mm256_blend_ps(y1, v1, bit);
        b0 = _mm256_blend_ps(b0, d0, bit);
        b1 = _mm256_blend_ps(b1, d1, bit);
        b2 = _mm256_blend_ps(b2, d2, bit);
        a1 = _mm256_blend_ps(a1, c1, bit);
        a2 = _mm256_blend_ps(a2, c2, bit);
    };
    unrolled<M - 1>([&](auto k) __attribute__((always_inline)) {
        swap(k);
        outA[n - P + 2 * k] = result(step(inB[2 * k + 1]));
        outA[n - P + 2 * k + 1] = result(step(inB[2 * k + 2]));
    });
    swap(std::integral_constant<int, M - 1>{});
    storeRows8<M>(ha, f2, f1, e2, e1);
    byTwos(P, n - 1, [&](int i) __attribute__((always_inline)) { outB[i - P] = result(step(inB[i + 1])); });
    outB[n - 1 - P] = result(step(0.f));
    f2 = x2, f1 = x1, e2 = y2, e1 = y1;
    unrolled<M - 1>([&](auto k) __attribute__((always_inline)) {
        constexpr int lane = k + 1;
        outB[n - P + 2 * k] = result(step(0.f));
        outB[n - P + 2 * k + 1] = result(step(0.f));
        if constexpr (lane < M - 1) {
            f2 = _mm256_blend_ps(f2, x2, 1 << lane);
            f1 = _mm256_blend_ps(f1, x1, 1 << lane);
            e2 = _mm256_blend_ps(e2, y2, 1 << lane);
            e1 = _mm256_blend_ps(e1, y1, 1 << lane);
        }
    });
    constexpr int done = (1 << (M - 1)) - 1;
    storeRows8<M>(hb, _mm256_blend_ps(x2, f2, done), _mm256_blend_ps(x1, f1, done), _mm256_blend_ps(y2, e2, done),
                  _mm256_blend_ps(y1, e1, done));
}
#pragma GCC pop_options

// One section of two filters on two lanes: lane 0 is a, lane 1 is b, each lane its filter's own
// step. With Dc each channel's DC block runs first on each sample; its lanes 2 and 3 repeat lanes
// 0 and 1 (zeroing them takes a register move valgrind cannot read), where the plain form keeps
// them zero with zero coefficients. Neither ever stores them. Inlined into each caller's target.
template <bool Dc>
__attribute__((always_inline)) inline void sectionPairRun(FiltBiquad& a, FiltBiquad& b, const float* inA,
                                                          float* outA, const float* inB, float* outB, int n,
                                                          FiltOnePole* da, FiltOnePole* db)
{
    // Rows of four neighbouring floats of both filters, as two-lane values.
    const __m128 zero = _mm_setzero_ps();
    const auto split = [zero](const float* p, const float* q, __m128& r0, __m128& r1, __m128& r2, __m128& r3) {
        const __m128 u = _mm_loadu_ps(p), v = _mm_loadu_ps(q);
        const __m128 lo = _mm_unpacklo_ps(u, v), hi = _mm_unpackhi_ps(u, v);
        if constexpr (Dc) {
            r0 = _mm_movelh_ps(lo, lo), r1 = _mm_movehl_ps(lo, lo);
            r2 = _mm_movelh_ps(hi, hi), r3 = _mm_movehl_ps(hi, hi);
        } else {
            r0 = _mm_movelh_ps(lo, zero), r1 = _mm_movehl_ps(zero, lo);
            r2 = _mm_movelh_ps(hi, zero), r3 = _mm_movehl_ps(zero, hi);
        }
    };
    const auto pair = [](float p, float q) { return Dc ? _mm_setr_ps(p, q, p, q) : _mm_setr_ps(p, q, 0.f, 0.f); };
    __m128 b0, b1, b2, a1, x2, x1, y2, y1;
    split(CascadeRows::coefs(&a), CascadeRows::coefs(&b), b0, b1, b2, a1);
    const __m128 a2 = pair(CascadeRows::coefs(&a)[4], CascadeRows::coefs(&b)[4]);
    split(CascadeRows::history(&a), CascadeRows::history(&b), x2, x1, y2, y1);
    FiltOnePole::HpRun pa{}, pb{};
    __m128 dcR = zero, dx = zero, dy = zero;
    if constexpr (Dc) {
        pa = da->hpRun(), pb = db->hpRun();
        dcR = pair(da->getDcR(), db->getDcR());
        dx = pair(pa.x, pb.x), dy = pair(pa.y, pb.y);
    }
    const auto step = [&](__m128 v) __attribute__((always_inline)) {
        __m128 x0 = v;
        if constexpr (Dc) {
            dy = _mm_add_ps(_mm_sub_ps(v, dx), _mm_mul_ps(dcR, dy));
            dx = v;
            x0 = dy;
        }
        const __m128 y0 = _mm_sub_ps(
            _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(b0, x0), _mm_mul_ps(b1, x1)), _mm_mul_ps(b2, x2)),
                       _mm_mul_ps(a1, y1)),
            _mm_mul_ps(a2, y2));
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
        return y0;
    };
    const auto two = [](const float* p) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    };
    int i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128 x = _mm_unpacklo_ps(two(inA + i), two(inB + i)); // a0 b0 a1 b1
        const __m128 u = step(Dc ? _mm_movelh_ps(x, x) : _mm_movelh_ps(x, zero));
        const __m128 v = step(Dc ? _mm_movehl_ps(x, x) : _mm_movehl_ps(zero, x));
        const __m128 y = _mm_unpacklo_ps(u, v); // a0 a1 b0 b1
        _mm_storel_pi(reinterpret_cast<__m64*>(outA + i), y);
        _mm_storeh_pi(reinterpret_cast<__m64*>(outB + i), y);
    }
    if (i < n) {
        const __m128 t = _mm_unpacklo_ps(_mm_load_ss(inA + i), _mm_load_ss(inB + i));
        const __m128 y = step(Dc ? _mm_movelh_ps(t, t) : t);
        _mm_store_ss(outA + i, y);
        _mm_store_ss(outB + i, _mm_shuffle_ps(y, y, 1));
    }
    const __m128 xs = _mm_unpacklo_ps(x2, x1), ys = _mm_unpacklo_ps(y2, y1); // a's pair, b's pair
    _mm_storeu_ps(CascadeRows::history(&a), _mm_movelh_ps(xs, ys));
    _mm_storeu_ps(CascadeRows::history(&b), _mm_movehl_ps(ys, xs));
    if constexpr (Dc) FiltOnePole::keepLanes(*da, *db, 1, dx, dy);
}

#pragma GCC push_options
#pragma GCC target("avx2")

// cascadeWave in VEX form where the machine has AVX2. Lanes outside the front are not masked at
// each step: they run on what they are given, and the state of lane k is put back from its
// first row just before its first sample (step 2k) and taken at its last (step n - 1 + 2k). The
// lanes inside the front compute what cascadeWave computes. n > 2 (M - 1).
// Takes the entry's arguments as they come (count is M; noipa keeps the compiler from dropping
// it), so the entry reaches it by a plain jump.
template <int M>
__attribute__((noipa)) void cascadeWaveVex(FiltBiquad* const* f, int, const float* in, float* out, int n)
{
    const auto c = [f](int k) { return CascadeRows::coefs(f[k]); };
    const auto h = [f](int k) { return CascadeRows::history(f[k]); };
    constexpr int P = 2 * (M - 1);
    const __m128 zero = _mm_setzero_ps();
    __m128 r0 = _mm_loadu_ps(c(0)), r1 = _mm_loadu_ps(c(1));
    __m128 r2 = M > 2 ? _mm_loadu_ps(c(M > 2 ? 2 : 0)) : zero;
    __m128 r3 = M > 3 ? _mm_loadu_ps(c(M > 3 ? 3 : 0)) : zero;
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    const __m128 b0 = r0, b1 = r1, b2 = r2, a1 = r3;
    const __m128 a2 =
        _mm_setr_ps(c(0)[4], c(1)[4], M > 2 ? c(M > 2 ? 2 : 0)[4] : 0.f, M > 3 ? c(M > 3 ? 3 : 0)[4] : 0.f);
    __m128 x2 = _mm_loadu_ps(h(0)), x1 = _mm_loadu_ps(h(1));
    __m128 y2 = M > 2 ? _mm_loadu_ps(h(M > 2 ? 2 : 0)) : zero;
    __m128 y1 = M > 3 ? _mm_loadu_ps(h(M > 3 ? 3 : 0)) : zero;
    _MM_TRANSPOSE4_PS(x2, x1, y2, y1);
    const __m128 h2 = x2, h1 = x1, g2 = y2, g1 = y1; // the states the block starts from
    __m128 x = _mm_set_ss(in[0]), last = zero;
    const auto step = [&](float v) __attribute__((always_inline)) {
        const __m128 y = _mm_sub_ps(
            _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(b0, x), _mm_mul_ps(b1, x1)), _mm_mul_ps(b2, x2)),
                       _mm_mul_ps(a1, y1)),
            _mm_mul_ps(a2, y2));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        x = _mm_move_ss(_mm_shuffle_ps(last, last, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(v));
        last = y;
        return y;
    };
    const auto emit = [](float* o, __m128 y) __attribute__((always_inline)) {
        const int bits = _mm_extract_ps(y, M - 1);
        std::memcpy(o, &bits, sizeof bits);
    };
    unrolled<M - 1>([&](auto k) __attribute__((always_inline)) {
        constexpr int lane = k + 1;
        step(in[2 * k + 1]);
        step(in[2 * k + 2]);
        x2 = _mm_blend_ps(x2, h2, 1 << lane);
        x1 = _mm_blend_ps(x1, h1, 1 << lane);
        y2 = _mm_blend_ps(y2, g2, 1 << lane);
        y1 = _mm_blend_ps(y1, g1, 1 << lane);
    });
    byTwos(P, n - 1, [&](int i) __attribute__((always_inline)) { emit(out + i - P, step(in[i + 1])); });
    emit(out + n - 1 - P, step(0.f));
    __m128 f2 = x2, f1 = x1, e2 = y2, e1 = y1; // lane k's state after its last sample
    unrolled<M - 1>([&](auto k) __attribute__((always_inline)) {
        constexpr int lane = k + 1;
        emit(out + n - P + 2 * k, step(0.f));
        emit(out + n - P + 2 * k + 1, step(0.f));
        if constexpr (lane < M - 1) {
            f2 = _mm_blend_ps(f2, x2, 1 << lane);
            f1 = _mm_blend_ps(f1, x1, 1 << lane);
            e2 = _mm_blend_ps(e2, y2, 1 << lane);
            e1 = _mm_blend_ps(e1, y1, 1 << lane);
        }
    });
    constexpr int done = (1 << (M - 1)) - 1;
    x2 = _mm_blend_ps(x2, f2, done);
    x1 = _mm_blend_ps(x1, f1, done);
    y2 = _mm_blend_ps(y2, e2, done);
    y1 = _mm_blend_ps(y1, e1, done);
    _MM_TRANSPOSE4_PS(x2, x1, y2, y1);
    _mm_storeu_ps(h(0), x2);
    _mm_storeu_ps(h(1), x1);
    if constexpr (M > 2) _mm_storeu_ps(h(2), y2);
    if constexpr (M > 3) _mm_storeu_ps(h(3), y1);
}

// cascadeWaveVex for two cascades of M sections side by side (CascadePairWave); with Dc each
// channel's input first takes its DC block, so the block needs no pass of its own.
template <int M, bool Dc>
inline __attribute__((always_inline)) void cascadePairRun(FiltBiquad* const* fa, FiltBiquad* const* fb,
                                                          const float* inA, float* outA, const float* inB,
                                                          float* outB, int n, FiltOnePole* da, FiltOnePole* db)
{
    CascadePairWave<M, Dc> w(fa, fb, inA, outA, inB, outB, da, db);
    unrolled<M - 1>([&](auto k) __attribute__((always_inline)) { w.template fill<k>(); });
    byTwos(w.P, n - 1, [&](int i) __attribute__((always_inline)) { w.body(i); });
    w.drainFirst(n);
    unrolled<M - 1>([&](auto k) __attribute__((always_inline)) { w.template drainPair<k>(n); });
    w.finish();
}

// Takes the entry's arguments as they come (count is M; noipa keeps the compiler from dropping
// it), so the entry reaches it by a plain jump.
template <int M>
__attribute__((noipa)) void cascadePairVex(FiltBiquad* const* fa, FiltBiquad* const* fb, int, const float* inA,
                                           float* outA, const float* inB, float* outB, int n)
{
    cascadePairRun<M, false>(fa, fb, inA, outA, inB, outB, n, nullptr, nullptr);
}

template <int M>
__attribute__((noipa)) void dcCascadePairVex(FiltOnePole* da, FiltOnePole* db, FiltBiquad* const* fa,
                                             FiltBiquad* const* fb, const float* inA, float* outA,
                                             const float* inB, float* outB, int n)
{
    cascadePairRun<M, true>(fa, fb, inA, outA, inB, outB, n, da, db);
}

// The DC blocks, then vDSP_processPair's two-lane step, on each sample (sectionPairRun's DC form).
__attribute__((noipa)) void dcPairVex(FiltOnePole& da, FiltOnePole& db, FiltBiquad& a, FiltBiquad& b,
                                      const float* inA, float* outA, const float* inB, float* outB, int n)
{
    sectionPairRun<true>(a, b, inA, outA, inB, outB, n, &da, &db);
}
#pragma GCC pop_options

const bool g_wideCascade = lanes::hasAvx2();
// Eight-section cascades in one register each.
const bool g_wave8Avx512 = lanes::hasAvx512();

// Two to four sections: section by section below eight samples, else the wavefront.
template <int M>
void shortWave(const float* in, float* out, int n, FiltBiquad* const* f, std::array<float, 5>* const* c,
               std::array<float, 4>* const* h)
{
    if (n < 8) cascadeK<M>(in, out, n, c, h);
    else if (g_wideCascade) cascadeWaveVex<M>(f, M, in, out, n);
    else cascadeWave<M>(in, out, n, c, h);
}

} // namespace

// Any cascade, in groups of up to eight (AVX2) or four sections; kept out of the entry so that
// the common short cascade pays none of its set-up.
void CascadeRows::groups(FiltBiquad* const* filters, int count, const float* in, float* out, int n)
{
    if (count <= 0) {
        if (in != out)
            for (int i = 0; i < n; ++i) out[i] = in[i];
        return;
    }
    const float* src = in;
    for (int k = 0; k < count;) {
        // Five to eight sections fill one eight-lane register where the machine has AVX2.
        const int wide = std::min(8, count - k);
        int m = std::min(4, count - k);
        std::array<float, 5>* c[8];
        std::array<float, 4>* h[8];
        if (g_wideCascade && wide >= 5 && n > 2 * (wide - 1)) m = wide;
        for (int j = 0; j < m; ++j) {
            c[j] = &filters[k + j]->vecCoefs;
            h[j] = &filters[k + j]->vecHistory;
        }
        const auto cr = [&c](int j) { return c[j]->data(); };
        const auto hr = [&h](int j) { return h[j]->data(); };
        switch (m) {
        case 5: cascadeWave8<5>(src, out, n, cr, hr); break;
        case 6: cascadeWave8<6>(src, out, n, cr, hr); break;
        case 7: cascadeWave8<7>(src, out, n, cr, hr); break;
        case 8: cascadeWave8<8>(src, out, n, cr, hr); break;
        case 1: filters[k]->vDSP_process(src, out, n); break;
        case 2: shortWave<2>(src, out, n, filters + k, c, h); break;
        case 3: shortWave<3>(src, out, n, filters + k, c, h); break;
        case 4: shortWave<4>(src, out, n, filters + k, c, h); break;
        }
        src = out;
        k += m;
    }
}

void CascadeRows::wide(FiltBiquad* const* filters, int count, const float* in, float* out, int n)
{
    const auto c = [filters](int k) { return coefs(filters[k]); };
    const auto h = [filters](int k) { return history(filters[k]); };
    switch (count) {
    case 5: cascadeWave8<5>(in, out, n, c, h); return;
    case 6: cascadeWave8<6>(in, out, n, c, h); return;
    case 7: cascadeWave8<7>(in, out, n, c, h); return;
    default: cascadeWave8<8>(in, out, n, c, h); return;
    }
}

void CascadeRows::widePair(FiltBiquad* const* a, FiltBiquad* const* b, int count, const float* inA, float* outA,
                           const float* inB, float* outB, int n)
{
    const auto ca = [a](int k) { return coefs(a[k]); };
    const auto ha = [a](int k) { return history(a[k]); };
    const auto cb = [b](int k) { return coefs(b[k]); };
    const auto hb = [b](int k) { return history(b[k]); };
    switch (count) {
    case 5: cascadeWave8Two<5>(inA, outA, inB, outB, n, ca, ha, cb, hb); return;
    case 6: cascadeWave8Two<6>(inA, outA, inB, outB, n, ca, ha, cb, hb); return;
    case 7: cascadeWave8Two<7>(inA, outA, inB, outB, n, ca, ha, cb, hb); return;
    default: cascadeWave8Two<8>(inA, outA, inB, outB, n, ca, ha, cb, hb); return;
    }
}

void FiltBiquad::vDSP_processCascade(FiltBiquad* const* filters, int count, const float* in, float* out, int n)
{
    // The common short cascade straight to its kernel; every way out a jump with the same
    // arguments, so the entry keeps no frame.
    if (g_wideCascade && n >= 8 && count >= 1 && count <= 4) {
        switch (count) {
        case 1: filters[0]->vDSP_process(in, out, n); return;
        case 2: cascadeWaveVex<2>(filters, count, in, out, n); return;
        case 3: cascadeWaveVex<3>(filters, count, in, out, n); return;
        default: cascadeWaveVex<4>(filters, count, in, out, n); return;
        }
    }
    if (g_wideCascade && count >= 5 && count <= 8 && n > 2 * (count - 1)) {
        CascadeRows::wide(filters, count, in, out, n);
        return;
    }
    CascadeRows::groups(filters, count, in, out, n);
}

void FiltBiquad::vDSP_processPair(FiltBiquad& a, FiltBiquad& b, const float* inA, float* outA, const float* inB,
                                  float* outB, int n)
{
    sectionPairRun<false>(a, b, inA, outA, inB, outB, n, nullptr, nullptr);
}

void FiltBiquad::vDSP_processCascadePair(FiltBiquad* const* a, FiltBiquad* const* b, int count, const float* inA,
                                         float* outA, const float* inB, float* outB, int n)
{
    // As vDSP_processCascade: the kernels take these arguments as they come, and the rest is
    // kept out of line, so the entry is a few tests and a jump.
    if (g_wideCascade && n >= 8 && count >= 2 && count <= 4) {
        switch (count) {
        case 2: cascadePairVex<2>(a, b, count, inA, outA, inB, outB, n); return;
        case 3: cascadePairVex<3>(a, b, count, inA, outA, inB, outB, n); return;
        default: cascadePairVex<4>(a, b, count, inA, outA, inB, outB, n); return;
        }
    }
    CascadeRows::otherPair(a, b, count, inA, outA, inB, outB, n);
}

bool FiltBiquad::vDSP_dcCascadePair(FiltOnePole& dcA, FiltOnePole& dcB, FiltBiquad* const* a, FiltBiquad* const* b,
                                    int count, const float* inA, float* outA, const float* inB, float* outB, int n)
{
    if (!g_wideCascade || count < 1 || count > 4 || (count > 1 && n < 8)) return false;
    switch (count) {
    case 1: dcPairVex(dcA, dcB, *a[0], *b[0], inA, outA, inB, outB, n); break;
    case 2: dcCascadePairVex<2>(&dcA, &dcB, a, b, inA, outA, inB, outB, n); break;
    case 3: dcCascadePairVex<3>(&dcA, &dcB, a, b, inA, outA, inB, outB, n); break;
    default: dcCascadePairVex<4>(&dcA, &dcB, a, b, inA, outA, inB, outB, n); break;
    }
    return true;
}

void CascadeRows::otherPair(FiltBiquad* const* a, FiltBiquad* const* b, int count, const float* inA, float* outA,
                            const float* inB, float* outB, int n)
{
    if (g_wideCascade && count >= 5 && count <= 8 && n > 2 * (count - 1) && outA != inB) {
        widePair(a, b, count, inA, outA, inB, outB, n);
        return;
    }
    FiltBiquad::vDSP_processCascade(a, count, inA, outA, n);
    FiltBiquad::vDSP_processCascade(b, count, inB, outB, n);
}

namespace {

using RunPair = FiltBiquad::RunPair;

inline float lane1(__m128 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)); }

// Four biquads as a wavefront over two lane pairs: at step i section k filters sample i - k, so
// each section still sees its samples in order and computes what it computes alone. The first
// and last three steps, where the front is only partly inside the block, run section by
// section. n >= 4.
void wavefront4(FiltBiquad::Run (&s)[4], const float* in, float* out, int n)
{
    const float t00 = s[0](in[0]);
    const float t01 = s[0](in[1]);
    const float t10 = s[1](t00);
    float a = s[0](in[2]);  // section 0's newest output, next for section 1
    float b = s[1](t01);    // section 1's newest, next for section 2
    float c = s[2](t10);    // section 2's newest, next for section 3
    RunPair p(s[0], s[1]), q(s[2], s[3]);
    for (int i = 3; i < n; ++i) {
        const __m128 u = p(_mm_setr_ps(in[i], a, 0.f, 0.f));
        const __m128 v = q(_mm_setr_ps(b, c, 0.f, 0.f));
        out[i - 3] = lane1(v);
        a = _mm_cvtss_f32(u);
        b = lane1(u);
        c = _mm_cvtss_f32(v);
    }
    p.store(s[0], s[1]);
    q.store(s[2], s[3]);
    const float t1 = s[1](a);
    const float t2 = s[2](b);
    out[n - 3] = s[3](c);
    const float t2b = s[2](t1);
    out[n - 2] = s[3](t2);
    out[n - 1] = s[3](t2b);
}

#pragma GCC push_options
#pragma GCC target("avx2")
// One cascade's registers: lane k holds section k's coefficients, state and next input.
struct Wave4Lanes {
    __m128 b0, b1, b2, x;
    __m256d a1, a2, y1, y2;
};

// The first three steps section by section; then lane k holds section k's next input.
inline __attribute__((always_inline)) Wave4Lanes wave4Fill(FiltBiquad::Run (&r)[4], const float* in)
{
    const float t00 = r[0](in[0]);
    const float t01 = r[0](in[1]);
    const float t10 = r[1](t00);
    const float a = r[0](in[2]);
    const float b = r[1](t01);
    const float c = r[2](t10);
    Wave4Lanes l;
    l.b0 = _mm_setr_ps(r[0].b0, r[1].b0, r[2].b0, r[3].b0);
    l.b1 = _mm_setr_ps(r[0].b1, r[1].b1, r[2].b1, r[3].b1);
    l.b2 = _mm_setr_ps(r[0].b2, r[1].b2, r[2].b2, r[3].b2);
    l.a1 = _mm256_cvtps_pd(_mm_setr_ps(r[0].a1, r[1].a1, r[2].a1, r[3].a1));
    l.a2 = _mm256_cvtps_pd(_mm_setr_ps(r[0].a2, r[1].a2, r[2].a2, r[3].a2));
    l.y1 = _mm256_setr_pd(r[0].y1, r[1].y1, r[2].y1, r[3].y1);
    l.y2 = _mm256_setr_pd(r[0].y2, r[1].y2, r[2].y2, r[3].y2);
    l.x = _mm_setr_ps(in[3], a, b, c);
    return l;
}

inline __attribute__((always_inline)) __m128 wave4Step(Wave4Lanes& l)
{
    const __m256d y = _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(l.b0, l.x)), l.y1);
    l.y1 = _mm256_sub_pd(_mm256_add_pd(l.y2, _mm256_cvtps_pd(_mm_mul_ps(l.b1, l.x))), _mm256_mul_pd(l.a1, y));
    l.y2 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_mul_ps(l.b2, l.x)), _mm256_mul_pd(l.a2, y));
    return _mm256_cvtpd_ps(y);
}

// The last section's output of a step is the block's sample three steps back.
inline __attribute__((always_inline)) void wave4Emit(float* o, __m128 v)
{
    const int bits = _mm_extract_ps(v, 3);
    std::memcpy(o, &bits, sizeof bits);
}

// Lane k takes section k's next input: the block's sample x0 for lane 0, the newest output of
// section k - 1 for the others.
inline __attribute__((always_inline)) void wave4Shift(Wave4Lanes& l, __m128 v, float x0)
{
    l.x = _mm_move_ss(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(x0));
}

// The last step, the state back to the sections, and the edge section by section.
inline __attribute__((always_inline)) void wave4Drain(Wave4Lanes& l, FiltBiquad::Run (&r)[4], float* out, int n)
{
    const __m128 v = wave4Step(l);
    wave4Emit(out + n - 4, v);
    alignas(32) double d1[4], d2[4];
    _mm256_store_pd(d1, l.y1);
    _mm256_store_pd(d2, l.y2);
    for (int k = 0; k < 4; ++k) r[k].y1 = d1[k], r[k].y2 = d2[k];
    alignas(16) float last[4];
    _mm_store_ps(last, v);
    const float t1 = r[1](last[0]);
    const float t2 = r[2](last[1]);
    out[n - 3] = r[3](last[2]);
    const float t2b = r[2](t1);
    out[n - 2] = r[3](t2);
    out[n - 1] = r[3](t2b);
}

// wavefront4 with the four sections in the four lanes of one register where the machine has
// AVX2: float products and double sums, each lane the arithmetic of FiltBiquad::Run term for
// term; the edges run section by section as in wavefront4. n >= 4.
void wavefront4Wide(FiltBiquad::Run (&s)[4], const float* in, float* out, int n)
{
    Wave4Lanes A = wave4Fill(s, in);
    for (int i = 3; i < n - 1; ++i) {
        const __m128 v = wave4Step(A);
        wave4Emit(out + i - 3, v);
        wave4Shift(A, v, in[i + 1]);
    }
    wave4Drain(A, s, out, n);
}
// wavefront4Wide of two cascades in one loop: their steps are independent, so each waits on its
// own recursion only and the two overlap. Each cascade's arithmetic is wavefront4Wide's. n >= 4.
void wavefront4PairWide(FiltBiquad::Run (&s)[4], FiltBiquad::Run (&t)[4], const float* inA, float* outA,
                        const float* inB, float* outB, int n)
{
    Wave4Lanes A = wave4Fill(s, inA), B = wave4Fill(t, inB);
    for (int i = 3; i < n - 1; ++i) {
        const __m128 v = wave4Step(A);
        const __m128 w = wave4Step(B);
        wave4Emit(outA + i - 3, v);
        wave4Emit(outB + i - 3, w);
        wave4Shift(A, v, inA[i + 1]);
        wave4Shift(B, w, inB[i + 1]);
    }
    wave4Drain(A, s, outA, n);
    wave4Drain(B, t, outB, n);
}
// Lane K of v, through its 128-bit half (a cross-lane permute costs more on split-256-bit cores).
template <int K>
inline __attribute__((always_inline)) double laneOf(__m256d v)
{
    const __m128d h = K < 2 ? _mm256_castpd256_pd128(v) : _mm256_extractf128_pd(v, 1);
    return _mm_cvtsd_f64(K % 2 ? _mm_unpackhi_pd(h, h) : h);
}
// Eight sections of C cascades (one or two, side by side) as a wavefront over two registers of
// four lanes per cascade: at step i section k filters sample i - k, with the float products and
// double sums of FiltBiquad::Run term for term, so each section computes what it computes alone.
// Lanes ahead of the front run on what they are given and get their state back just before their
// first sample; lanes behind it give their state up after their last. n >= 8.
template <int C>
void wavefront8Wide(const BiquadLanes8* const* coefs, FiltBiquad* const* const* f, const float* const* inputs,
                    float* const* outputs, int n)
{
    using biquadwave8::Lanes;
    Lanes L[C];
    // The pointers in locals, so the stores of the outputs do not make them reload.
    const float* in[C];
    float* out[C];
    // The starting memories in lane form, for the fill to take each section's back from.
    alignas(32) double start[C][2][2][4];
    unrolled<C>([&](auto c) __attribute__((always_inline)) {
        in[c] = inputs[c];
        out[c] = outputs[c];
        Lanes& l = L[c];
        unrolled<2>([&](auto g) __attribute__((always_inline)) {
            const FiltBiquad::Run r[4] = {f[c][4 * g]->run(), f[c][4 * g + 1]->run(), f[c][4 * g + 2]->run(),
                                          f[c][4 * g + 3]->run()};
            const FiltBiquad::Run *p = r, *q = p + 1, *t = p + 2, *u = p + 3;
            l.y1[g] = _mm256_setr_pd(p->y1, q->y1, t->y1, u->y1);
            l.y2[g] = _mm256_setr_pd(p->y2, q->y2, t->y2, u->y2);
            _mm256_store_pd(start[c][g][0], l.y1[g]);
            _mm256_store_pd(start[c][g][1], l.y2[g]);
        });
        l.x[0] = _mm_set_ss(in[c][0]);
        l.x[1] = _mm_setzero_ps();
    });
    const auto step = [&](auto c, __m128 next, auto use) __attribute__((always_inline)) {
        return biquadwave8::step<decltype(use)::value>(L[c], *coefs[c], next);
    };
    using biquadwave8::emit;
    using Both = std::integral_constant<int, 15>;
    // Filling: after step j, section j + 1 gets its starting state back; sections 4 to 7 start
    // at step 4, so steps 0 to 3 leave them out and section 4 needs nothing back. Steps 0 and 1
    // run only sections 0 and 1, steps 4 and 5 only sections 4 and 5 of the second register.
    unrolled<7>([&](auto j) __attribute__((always_inline)) {
        constexpr int k = j + 1, g = k / 4, bit = 1 << (k % 4);
        unrolled<C>([&](auto c) __attribute__((always_inline)) {
            constexpr int use = j < 2 ? 1 : j < 4 ? 3 : j < 6 ? 7 : 15;
            step(c, _mm_broadcast_ss(in[c] + k), std::integral_constant<int, use>{});
            if constexpr (k != 4) {
                L[c].y1[g] = _mm256_blend_pd(L[c].y1[g], _mm256_load_pd(start[c][g][0]), bit);
                L[c].y2[g] = _mm256_blend_pd(L[c].y2[g], _mm256_load_pd(start[c][g][1]), bit);
            }
        });
    });
    for (int i = 7; i < n - 1; ++i) {
        unrolled<C>([&](auto c) __attribute__((always_inline)) {
            emit(out[c] + i - 7, step(c, _mm_broadcast_ss(in[c] + i + 1), Both{}));
        });
    }
    // Draining: section k's last sample is at step n - 1 + k; sections 0 to 3 are done after
    // step n + 2, sections 0 and 1 after step n, sections 4 and 5 after step n + 4.
    unrolled<8>([&](auto k) __attribute__((always_inline)) {
        constexpr int g = k / 4, lane = k % 4;
        unrolled<C>([&](auto c) __attribute__((always_inline)) {
            constexpr int use = k < 2 ? 15 : k < 4 ? 14 : k < 6 ? 12 : 8;
            emit(out[c] + n - 8 + k, step(c, _mm_setzero_ps(), std::integral_constant<int, use>{}));
            FiltBiquad::Run r{};
            r.y1 = laneOf<lane>(L[c].y1[g]);
            r.y2 = laneOf<lane>(L[c].y2[g]);
            f[c][k]->keep(r);
        });
    });
}
#pragma GCC pop_options

} // namespace

void gatherBiquadLanes8(const FiltBiquad* const* filters, BiquadLanes8& lanes)
{
    for (int g = 0; g < 2; ++g)
        for (int k = 0; k < 4; ++k) {
            const FiltBiquad& f = *filters[4 * g + k];
            lanes.b0[g][k] = f.getB0();
            lanes.b1[g][k] = f.getB1();
            lanes.b2[g][k] = f.getB2();
            lanes.a1[g][k] = double(f.getA1());
            lanes.a2[g][k] = double(f.getA2());
        }
}

void processBiquadCascade8(const BiquadLanes8& lanes, FiltBiquad* const* filters, const float* in, float* out, int n)
{
    if (g_wave8Avx512 && n >= 8) {
        biquadWave8Avx512(lanes, filters, in, out, n);
        return;
    }
    if (g_wideCascade && n >= 8) {
        const BiquadLanes8* c = &lanes;
        wavefront8Wide<1>(&c, &filters, &in, &out, n);
        return;
    }
    FiltBiquad::processCascade(filters, 8, in, out, n);
}

void processBiquadCascadePair8(const BiquadLanes8& la, FiltBiquad* const* a, const BiquadLanes8& lb,
                               FiltBiquad* const* b, const float* inA, float* outA, const float* inB, float* outB,
                               int n)
{
    if (g_wave8Avx512 && n >= 8) {
        biquadWave8PairAvx512(la, a, lb, b, inA, outA, inB, outB, n);
        return;
    }
    if (g_wideCascade && n >= 8) {
        const BiquadLanes8* c[2] = {&la, &lb};
        FiltBiquad* const* f[2] = {a, b};
        const float* in[2] = {inA, inB};
        float* out[2] = {outA, outB};
        wavefront8Wide<2>(c, f, in, out, n);
        return;
    }
    FiltBiquad::processCascade(a, 8, inA, outA, n);
    FiltBiquad::processCascade(b, 8, inB, outB, n);
}

void FiltBiquad::processCascadePair(FiltBiquad* const* a, FiltBiquad* const* b, int count, const float* inA,
                                    float* outA, const float* inB, float* outB, int n)
{
    // Four sections each, on buffers of which neither side's output meets the other's buffers:
    // both wavefronts in one loop.
    const auto apart = [n](const float* p, const float* q) { return p + n <= q || q + n <= p; };
    if (g_wideCascade && count == 4 && n >= 8 && apart(outA, inB) && apart(outB, inA) && apart(outA, outB)) {
        Run s[4] = {a[0]->run(), a[1]->run(), a[2]->run(), a[3]->run()};
        Run t[4] = {b[0]->run(), b[1]->run(), b[2]->run(), b[3]->run()};
        wavefront4PairWide(s, t, inA, outA, inB, outB, n);
        for (int j = 0; j < 4; ++j) {
            a[j]->keep(s[j]);
            b[j]->keep(t[j]);
        }
        return;
    }
    if (g_wideCascade && count == 8 && n >= 8) {
        BiquadLanes8 la, lb;
        gatherBiquadLanes8(a, la);
        gatherBiquadLanes8(b, lb);
        processBiquadCascadePair8(la, a, lb, b, inA, outA, inB, outB, n);
        return;
    }
    processCascade(a, count, inA, outA, n);
    processCascade(b, count, inB, outB, n);
}

void FiltBiquad::processPair(FiltBiquad& a, FiltBiquad& b, const float* inA, float* outA, const float* inB,
                             float* outB, int n)
{
    Run ra = a.run(), rb = b.run();
    RunPair p(ra, rb);
    for (int i = 0; i < n; ++i) {
        const __m128 y = p(_mm_unpacklo_ps(_mm_load_ss(inA + i), _mm_load_ss(inB + i)));
        _mm_store_ss(outA + i, y);
        _mm_store_ss(outB + i, _mm_shuffle_ps(y, y, 1));
    }
    p.store(ra, rb);
    a.keep(ra);
    b.keep(rb);
}

template <int K>
void FiltBiquad::scalarCascade(FiltBiquad* const* f, const float* in, float* out, int n)
{
    // Named locals, not an array indexed in the loop, so the states stay in registers.
    Run s0 = f[0]->run(), s1 = f[1]->run(), s2 = f[K > 2 ? 2 : 0]->run(), s3 = f[K > 3 ? 3 : 0]->run();
    for (int i = 0; i < n; ++i) {
        float y = s1(s0(in[i]));
        if constexpr (K > 2) y = s2(y);
        if constexpr (K > 3) y = s3(y);
        out[i] = y;
    }
    f[0]->keep(s0);
    f[1]->keep(s1);
    if constexpr (K > 2) f[2]->keep(s2);
    if constexpr (K > 3) f[3]->keep(s3);
}

void FiltBiquad::processCascade(FiltBiquad* const* filters, int count, const float* in, float* out, int n)
{
    if (g_wideCascade && count == 8 && n >= 8) {
        BiquadLanes8 l;
        gatherBiquadLanes8(filters, l);
        processBiquadCascade8(l, filters, in, out, n);
        return;
    }
    if (count <= 0) {
        if (in != out)
            for (int i = 0; i < n; ++i) out[i] = in[i];
        return;
    }
    const float* src = in;
    for (int k = 0; k < count;) {
        const int m = std::min(4, count - k);
        switch (m) {
        case 1: filters[k]->process(src, out, n); break;
        case 2: scalarCascade<2>(filters + k, src, out, n); break;
        case 3: scalarCascade<3>(filters + k, src, out, n); break;
        default:
            if (n >= 8) {
                Run s[4] = {filters[k]->run(), filters[k + 1]->run(), filters[k + 2]->run(), filters[k + 3]->run()};
                if (g_wideCascade) wavefront4Wide(s, src, out, n);
                else wavefront4(s, src, out, n);
                for (int j = 0; j < 4; ++j) filters[k + j]->keep(s[j]);
            } else {
                scalarCascade<4>(filters + k, src, out, n);
            }
            break;
        }
        src = out;
        k += m;
    }
}
