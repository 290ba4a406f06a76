#include "dsp/effects/reverb/FDNReverb.h"
#include "platform/vdsp/Lanes.h"

#include "dsp/effects/reverb/FDNverb.h"
#include "dsp/effects/reverb/ReverbUtil.h"
#include "platform/vdsp/Transpose8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <immintrin.h>

const float FDNReverb::dlens[kLines] = {1531, 1579, 1583, 1621, 1637, 1697, 1759, 1993, 2063, 2089, 2593, 2791};
const float FDNReverb::kCombLengths[kCombs] = {298, 1034, 942, 284, 86, 208};
const float FDNReverb::kCombGains[kCombs] = {0.490154f, 0.48868f, 0.47646f, 0.463416f, 0.439657f, 0.424322f};

namespace {
// The four floats in reverse order (the rings are read and written in ring order, the ticks run
// the other way).
__attribute__((always_inline)) inline __m128 reversed4(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}
// Line::advance on four lines: write positions one step back (wrapping to the top), read
// positions their length ahead of them, clamped into the ring.
inline void advanceFourLines(int* wr, int* rd, const int* szm1, const int* len)
{
    const __m128i one = _mm_set1_epi32(1), zero = _mm_setzero_si128();
    __m128i* wp = reinterpret_cast<__m128i*>(wr);
    const __m128i top = _mm_load_si128(reinterpret_cast<const __m128i*>(szm1));
    __m128i w = _mm_load_si128(wp);
    const __m128i wasZero = _mm_cmpeq_epi32(w, zero);
    w = _mm_or_si128(_mm_and_si128(wasZero, top), _mm_andnot_si128(wasZero, _mm_sub_epi32(w, one)));
    __m128i r = _mm_add_epi32(w, _mm_load_si128(reinterpret_cast<const __m128i*>(len)));
    r = _mm_sub_epi32(r, _mm_and_si128(_mm_cmpgt_epi32(r, top), _mm_add_epi32(top, one)));
    r = _mm_and_si128(r, _mm_cmpgt_epi32(r, _mm_set1_epi32(-1)));
    const __m128i over = _mm_cmpgt_epi32(r, top);
    r = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, r));
    _mm_store_si128(wp, w);
    _mm_store_si128(reinterpret_cast<__m128i*>(rd), r);
}

constexpr double kCombFeedback = 0.5;
// The network shares its orthogonal matrix with the shelf engine.
const float* matrix() { return FDNverb::kMatrix; }

const auto kKnobs = [] {
    std::array<DSPLib::ParamSpec, FDNReverb::kNumParams> t{};
    static constexpr const wchar_t* kNames[FDNReverb::kNumParams] = {
        L"0", L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9", L"10", L"11", L"12", L"13",
        L"14", L"15", L"16", L"17", L"18", L"19", L"20", L"21", L"22", L"23", L"24", L"25", L"26"};
    for (int i = 0; i < FDNReverb::kNumParams; ++i) t[size_t(i)] = DSPLib::knob(kNames[i], 0.2f);
    return t;
}();
} // namespace

int FDNReverb::scaledLength(float len44, double rate) {
    const float p = len44 * float(rate); // single-precision product, as the lengths are defined
    const int len = int(std::trunc(double(p) / 44100.0));
    return std::clamp(len, 1, kRing - 1);
}

FDNReverb::FDNReverb() : ParamFx(kKnobs) {
    const float* M = matrix();
    for (int r = 0; r < kLines; ++r)
        for (int c = 0; c < kLines; ++c) m_matrixT[c * kLines + r] = M[r * kLines + c];
    for (int i = 0; i < kLines + kCombs; ++i)
        if (i < kLines) m_netRing[i].assign(kRing, 0.f);
        else m_lines[i].ring.assign(kRing, 0.0);
    m_pre.assign(kPreRing, 0.f);
    m_earlyBuf.assign(kMaxBlock, 0.f);
    m_lateBuf.assign(kMaxBlock, 0.f);
    m_dryBuf.assign(kMaxBlock, 0.f);
    clearRings();
    redesignAbsorption();
    applyDefaults();
}

void FDNReverb::clearRings() {
    const double fs = LibCommon::sampleRate;
    for (int i = 0; i < kLines + kCombs; ++i) {
        Line& l = m_lines[i];
        std::fill(l.ring.begin(), l.ring.end(), 0.0);
        if (i < kLines) std::fill(m_netRing[i].begin(), m_netRing[i].end(), 0.f);
        l.write = 0;
        l.length = scaledLength(i < kLines ? dlens[i] : kCombLengths[i - kLines], fs);
        l.size = l.length + 1;
        l.read = l.length;
    }
    std::fill(m_pre.begin(), m_pre.end(), 0.f);
    m_preWrite = 0;
    m_preDelay = 0;
}

void FDNReverb::reset() {
    clearRings();
    // Filter memories go too, or a reset would leave the old tail ringing out.
    for (auto& a : m_absorb) a.x1 = a.y1 = 0.0;
    for (auto& e : m_eq) e.clearState();
    applyAll();
}

void FDNReverb::onParameter(int index, float v) {
    auto qOf = [&](int i) { return float(0.2 + 9.8 * double(param(i))); };
    auto shelfFreq = [&](int i) { return 20.f + 480.f * param(i); };
    auto shelfGain = [&](int i) { return 40.f * param(i) - 30.f; };
    auto peakFreq = [&](int i) { return 100.f + 4900.f * param(i); };
    auto peakGain = [&](int i) { return 30.f * param(i) - 15.f; };
    auto highFreq = [&](int i) { return 1000.f + 9000.f * param(i); };
    switch (index) {
    case 0: m_dry = float(std::pow(10.0, double((30.f * v - 15.f) / 20.f))); break;
    case 1: m_early = float(std::pow(10.0, double((18.f * v - 9.f) / 20.f))); break;
    case 2: m_lateIn = float(std::pow(10.0, double((48.f * v - 24.f) / 20.f))); break;
    case 3: case 4: case 5: m_eq[0].setLS(shelfGain(5), shelfFreq(3), qOf(4)); break;
    case 6: case 7: case 8: m_eq[2].setPK(peakGain(7), peakFreq(6), qOf(8)); break;
    case 9: case 10: case 11: m_eq[1].setHS(shelfGain(11), highFreq(9), qOf(10)); break;
    case 12: case 13: case 14: m_eq[3].setLS(shelfGain(14), shelfFreq(12), qOf(13)); break;
    case 15: case 16: case 17: m_eq[5].setPK(peakGain(16), peakFreq(15), qOf(17)); break;
    case 18: case 19: case 20: m_eq[4].setHS(shelfGain(20), highFreq(18), qOf(19)); break;
    case 21: m_tLow = 0.01 + 9.99 * double(v); redesignAbsorption(); break;
    case 22: m_tHigh = 0.01 + 5.99 * double(v); redesignAbsorption(); break;
    case 23: m_crossover = 50.0 * std::pow(10.0, 2.50514998 * double(v)); redesignAbsorption(); break;
    case 24: m_mix = v; break;
    case 25:
        m_preDelay = std::clamp(int(std::trunc(double(LibCommon::sampleRate) * (double(v) * 0.1))), 0, kPreRing - 1);
        break;
    case 26: m_eq[6].setPK(7.5f, 250.f + 750.f * v, 1.f); break;
    default: break;
    }
}

void FDNReverb::designShelf(double L, double fc, double tLow, double tHigh) {
    const double fs = LibCommon::sampleRate;
    const double h = (L / fs) * -60.0;
    const double gL = std::pow(10.0, h / (20.0 * tLow));
    const double gH = std::pow(10.0, h / (20.0 * tHigh));
    // A crossover at or past Nyquist is designed at 0.45 of the rate.
    fc = std::min(fc, 0.45 * fs);
    const double w = 2.0 * fs * std::tan(fc * 6.2832 / (2.0 * fs));
    const double W = w * std::sqrt(gH / gL);
    const double K = 2.0 * fs / W;
    m_shelf[0] = (gL + K * gH) / (1.0 + K);
    m_shelf[1] = (gL - K * gH) / (1.0 + K);
    m_shelf[2] = (1.0 - K) / (1.0 + K);
}

void FDNReverb::redesignAbsorption() {
    const double fs = LibCommon::sampleRate;
    for (int m = 0; m < kLines; ++m) {
        designShelf(scaledLength(dlens[m], fs), m_crossover, m_tLow, m_tHigh);
        m_absorb[m].b0 = m_shelf[0];
        m_absorb[m].b1 = m_shelf[1];
        m_absorb[m].a1 = m_shelf[2];
    }
}

void FDNReverb::designParametric(double f, double g, double q) {
    const double fs = LibCommon::sampleRate;
    f = std::min(f, 0.45 * fs);
    const double w = 2.0 * fs * std::tan(f * 6.2832 / (2.0 * fs));
    const double A = std::pow(10.0, g / 20.0);
    const double K = 2.0 * fs;
    const double B = K * std::max(A, 1.0) / (w * q);
    const double C = K * K / (w * w);
    const double D = A > 1.0 ? K / (w * q) : K / (w * q * A);
    const double a0 = 1.0 + D + C;
    m_param[0] = (1.0 + B + C) / a0;
    m_param[1] = (2.0 - 2.0 * C) / a0;
    m_param[2] = (1.0 - B + C) / a0;
    m_param[3] = (2.0 - 2.0 * C) / a0;
    m_param[4] = (1.0 - D + C) / a0;
}

void FDNReverb::vDSP_process(float** in, float** out, int n) {
    if (!in || !out || !in[0] || !out[0]) return;
    for (int pos = 0; pos < n; pos += kMaxBlock) {
        const int m = std::min(kMaxBlock, n - pos);
        run(in[0] + pos, out[0] + pos, m);
    }
}

void FDNReverb::run(const float* x, float* y, int n) {
    // The dry input is kept apart so that in-place use still mixes it back.
    std::copy(x, x + n, m_dryBuf.data());
    const float* dry = m_dryBuf.data();
    float* early = m_earlyBuf.data();
    float* late = m_lateBuf.data();
    combs(dry, early, n);
    FiltBiquad* const earlyEq[4] = {&m_eq[0], &m_eq[1], &m_eq[2], &m_eq[6]};
    FiltBiquad::vDSP_processCascade(earlyEq, 4, early, early, n);
    for (int k = 0; k < n; ++k) early[k] *= m_early;
    network(dry, late, n);
    FiltBiquad* const lateEq[3] = {&m_eq[3], &m_eq[4], &m_eq[5]};
    FiltBiquad::vDSP_processCascade(lateEq, 3, late, late, n);
    finish(dry, early, late, y, n);
}

void FDNReverb::combs(const float* dry, float* early, int n) {
    // The combs' indices in locals for the block; each step is Line::advance.
    double* ring[kCombs];
    long wr[kCombs], rd[kCombs], len[kCombs], size[kCombs];
    for (int c = 0; c < kCombs; ++c) {
        const Line& l = m_lines[kLines + c];
        ring[c] = m_lines[kLines + c].ring.data();
        wr[c] = l.write, rd[c] = l.read, len[c] = l.length, size[c] = l.size;
    }
    for (int k = 0; k < n; ++k) {
        double sum = 0.0;
        const double x = double(dry[k]);
        for (int c = 0; c < kCombs; ++c) {
            const double yc = ring[c][rd[c]];
            const double w = kCombFeedback * yc + x;
            ring[c][wr[c]] = std::fabs(w) < 1e-30 ? 0.0 : w;
            const long w1 = wr[c] == 0 ? size[c] - 1 : wr[c] - 1;
            long r = w1 + len[c];
            if (r >= size[c]) r -= size[c];
            r = std::clamp(r, 0L, size[c] - 1);
            wr[c] = w1, rd[c] = r;
            sum += double(kCombGains[c]) * yc;
        }
        early[k] = float(sum);
    }
    for (int c = 0; c < kCombs; ++c) m_lines[kLines + c].write = wr[c], m_lines[kLines + c].read = rd[c];
}

void FDNReverb::network(const float* dry, float* late, int n) {
    // The network runs sample by sample, so every feedback path is exactly its line length
    // whatever the block length. Its lines, indices and absorption memories sit in arrays for the
    // block, twelve lines in vectors of two (double) or four (index) lanes; every line does the
    // operations of one line alone.
    alignas(16) double b0[kLines], b1[kLines], a1[kLines], x1[kLines], y1[kLines];
    alignas(16) int wr[kLines], rd[kLines], len[kLines], szm1[kLines];
    float* ring[kLines];
    for (int m = 0; m < kLines; ++m) {
        const HalfBiquad& a = m_absorb[m];
        b0[m] = a.b0, b1[m] = a.b1, a1[m] = a.a1, x1[m] = a.x1, y1[m] = a.y1;
        const Line& l = m_lines[m];
        wr[m] = int(l.write), rd[m] = int(l.read), len[m] = int(l.length), szm1[m] = int(l.size - 1);
        ring[m] = m_netRing[m].data();
    }
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    const __m128d tiny = _mm_set1_pd(1e-30);
    alignas(16) float taps[kLines];
    for (int k = 0; k < n; ++k) {
        for (int m = 0; m < kLines; ++m) taps[m] = ring[m][rd[m]];
        reverb::mixRows12(m_matrixT, taps, m_mixVec);
        float total = 0.f;
        for (int r = 0; r < kLines; ++r) total += m_mixVec[r];
        late[k] = total;
        const __m128d input = _mm_set1_pd(double(m_lateIn) * (0.5 * double(dry[k])));
        for (int m = 0; m < kLines; m += 4) {
            const __m128 v = _mm_loadu_ps(m_mixVec + m);
            // float(input + double(mix)), then back to double for the filter.
            const __m128 lineIn = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(input, _mm_cvtps_pd(v))),
                                                _mm_cvtpd_ps(_mm_add_pd(input, _mm_cvtps_pd(_mm_movehl_ps(v, v)))));
            const __m128d xs[2] = {_mm_cvtps_pd(lineIn), _mm_cvtps_pd(_mm_movehl_ps(lineIn, lineIn))};
            for (int h = 0; h < 2; ++h) {
                const int j = m + 2 * h;
                __m128d y = _mm_add_pd(_mm_mul_pd(_mm_load_pd(b0 + j), xs[h]), _mm_mul_pd(_mm_load_pd(b1 + j), _mm_load_pd(x1 + j)));
                y = _mm_sub_pd(y, _mm_mul_pd(_mm_load_pd(a1 + j), _mm_load_pd(y1 + j)));
                y = _mm_andnot_pd(_mm_cmplt_pd(_mm_and_pd(y, absMask), tiny), y);
                _mm_store_pd(x1 + j, xs[h]);
                _mm_store_pd(y1 + j, y);
            }
        }
        for (int m = 0; m < kLines; ++m) ring[m][wr[m]] = float(y1[m]);
        for (int m = 0; m < kLines; m += 4) advanceFourLines(wr + m, rd + m, szm1 + m, len + m);
    }
    for (int m = 0; m < kLines; ++m) {
        m_absorb[m].x1 = x1[m], m_absorb[m].y1 = y1[m];
        m_lines[m].write = wr[m], m_lines[m].read = rd[m];
    }
}

void FDNReverb::finish(const float* dry, const float* early, const float* late, float* y, int n) {
    using reverb::V4;
    using reverb::V4d;
    // Four at a time where the four writes and the four reads lie inside the ring: the writes
    // first, then the reads, which then see what the loop's reads see (a read at tick t is of
    // a write m_preDelay ticks back, and no later write of the four lands there while
    // m_preDelay <= kPreRing - 4). Each lane has the loop's operations.
    const V4d dryGain = V4d{} + double(m_dry), wetOff = V4d{} + (1.0 - double(m_mix));
    int k = 0;
    if (m_preDelay <= kPreRing - 4)
        while (k + 4 <= n) {
            int r = m_preWrite - m_preDelay;
            if (r < 0) r += kPreRing;
            if (m_preWrite + 4 > kPreRing || r + 4 > kPreRing) break;
            float* w = m_pre.data() + m_preWrite;
            reverb::store4(w, reverb::flush4(m_mix * reverb::load4(early + k) + m_mix * reverb::load4(late + k)));
            const V4d d = __builtin_convertvector(reverb::load4(dry + k), V4d);
            const V4d p = __builtin_convertvector(reverb::load4(m_pre.data() + r), V4d);
            reverb::store4(y + k, __builtin_convertvector(dryGain * (wetOff * d) + p, V4));
            m_preWrite = m_preWrite + 4 >= kPreRing ? 0 : m_preWrite + 4;
            k += 4;
        }
    for (; k < n; ++k) {
        m_pre[size_t(m_preWrite)] = reverb::flush(m_mix * early[k] + m_mix * late[k]);
        int r = m_preWrite - m_preDelay;
        if (r < 0) r += kPreRing;
        y[k] = float(double(m_dry) * ((1.0 - double(m_mix)) * double(dry[k])) + double(m_pre[size_t(r)]));
        m_preWrite = m_preWrite + 1 >= kPreRing ? 0 : m_preWrite + 1;
    }
}

// ---- two engines in lockstep ----

namespace {
const bool g_hasAvx2 = lanes::hasAvx2();

// Row c of the transposed matrix twice (both networks' mixes as three eight-lane vectors).
struct PairRows {
    alignas(32) float v[FDNReverb::kLines * 2 * FDNReverb::kLines];
    PairRows() {
        constexpr int L = FDNReverb::kLines;
        const float* M = matrix();
        for (int c = 0; c < L; ++c)
            for (int j = 0; j < 2 * L; ++j) v[c * 2 * L + j] = M[(j % L) * L + c];
    }
};
const PairRows g_pairRows;

// The matrix entries, each in all eight lanes: v[c][r] = M[r][c].
struct SplatRows {
    alignas(32) float v[FDNReverb::kLines][FDNReverb::kLines][8];
    SplatRows() {
        constexpr int L = FDNReverb::kLines;
        const float* M = matrix();
        for (int c = 0; c < L; ++c)
            for (int r = 0; r < L; ++r)
                for (float& x : v[c][r]) x = M[r * L + c];
    }
};
const SplatRows g_splatRows;

// Eight ticks of combsPair's loop in one group, both engines, the ticks in lanes: each comb's
// eight reads are four doubles twice below its read position, kept in ring order (the positions
// step down: half 0 holds ticks 7..4, half 1 ticks 3..0), its eight writes likewise; only the
// inputs and the sums are reversed. The sums over the combs in comb order. Every comb is eight
// or more long, so the group reads nothing it writes before the loop would.
__attribute__((target("avx2"))) void combGroup(double* const* ra, double* const* rb, long* wr, long* rd,
                                               const long* len, const long* size, const float* da, const float* db,
                                               float* ea, float* eb) {
    constexpr int T = 8;
    const __m256d fb = _mm256_set1_pd(kCombFeedback);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d tiny = _mm256_set1_pd(1e-30);
    __m256d x[2][2], sum[2][2];
    for (int e = 0; e < 2; ++e)
        for (int h = 0; h < 2; ++h) {
            const __m128 d = _mm_loadu_ps((e ? db : da) + 4 * (1 - h));
            x[e][h] = _mm256_cvtps_pd(reversed4(d));
            sum[e][h] = _mm256_setzero_pd();
        }
#pragma GCC unroll 6
    for (int c = 0; c < FDNReverb::kCombs; ++c) {
        const long r0 = rd[c], w0 = wr[c];
        const __m256d g = _mm256_set1_pd(double(FDNReverb::kCombGains[c]));
#pragma GCC unroll 2
        for (int e = 0; e < 2; ++e) {
            double* ring = e ? rb[c] : ra[c];
            __m256d y[2];
            if (r0 >= T - 1) {
                y[0] = _mm256_loadu_pd(ring + r0 - 7);
                y[1] = _mm256_loadu_pd(ring + r0 - 3);
            } else {
                alignas(32) double tmp[T];
                for (int t = 0; t < T; ++t) tmp[T - 1 - t] = ring[r0 - t < 0 ? r0 - t + size[c] : r0 - t];
                y[0] = _mm256_load_pd(tmp);
                y[1] = _mm256_load_pd(tmp + 4);
            }
            __m256d w[2];
#pragma GCC unroll 2
            for (int h = 0; h < 2; ++h) {
                const __m256d v = _mm256_add_pd(_mm256_mul_pd(fb, y[h]), x[e][h]);
                w[h] = _mm256_andnot_pd(_mm256_cmp_pd(_mm256_and_pd(v, absMask), tiny, _CMP_LT_OS), v);
                sum[e][h] = _mm256_add_pd(sum[e][h], _mm256_mul_pd(g, y[h]));
            }
            if (w0 >= T - 1) {
                _mm256_storeu_pd(ring + w0 - 7, w[0]);
                _mm256_storeu_pd(ring + w0 - 3, w[1]);
            } else {
                alignas(32) double tmp[T];
                _mm256_store_pd(tmp, w[0]);
                _mm256_store_pd(tmp + 4, w[1]);
                for (int t = 0; t < T; ++t) ring[w0 - t < 0 ? w0 - t + size[c] : w0 - t] = tmp[T - 1 - t];
            }
        }
        // Eight steps of the comb's index step (valid indices: its clamp does nothing).
        long wn = w0 - T;
        if (wn < 0) wn += size[c];
        long rn = wn + len[c];
        if (rn >= size[c]) rn -= size[c];
        wr[c] = wn;
        rd[c] = rn;
    }
    for (int h = 0; h < 2; ++h) {
        const __m128 sa = _mm256_cvtpd_ps(sum[0][h]), sb = _mm256_cvtpd_ps(sum[1][h]);
        _mm_storeu_ps(ea + 4 * (1 - h), reversed4(sa));
        _mm_storeu_ps(eb + 4 * (1 - h), reversed4(sb));
    }
}

// networkPair's arrays: both engines' filters (engine a's lines first), the shared indices and
// the rings.
struct PairArrays {
    double *b0, *b1, *a1, *x1, *y1;
    int *wr, *rd;
    const int *len, *szm1;
    float* const* ring;
};

// Eight ticks of networkPair's loop in one group: every line's taps of the eight ticks in time
// lanes (the read positions step down, so a line's taps are the eight floats below its read
// position, kept in ring order: lane i is tick 7 - i), both mixes row by row across the ticks,
// the filters tick by tick on the transposed inputs, then the writes (again eight floats in ring
// order). Keeping ring order leaves only the inputs and the sums to reverse, and the transposes
// go by 128-bit halves: no cross-lane permute per line. Each line's arithmetic
// and every sum are those of the loop, in its order. Tick t reads the position tick t + 1
// writes (or, for lines of eight samples or more, none written earlier in the group), so the
// group reads before it writes as the loop does.
__attribute__((target("avx2"))) void pairGroup(const PairArrays& s, const double* gain, const float* da,
                                               const float* db, float* la, float* lb) {
    constexpr int L = FDNReverb::kLines, N = 2 * L, T = 8, kRows = 6;
    alignas(32) float lanes[N][T];
#pragma GCC unroll 24
    for (int j = 0; j < N; ++j) {
        const float* ring = s.ring[j];
        const int r = s.rd[j % L];
        if (r >= T - 1) {
            _mm256_store_ps(lanes[j], _mm256_loadu_ps(ring + r - (T - 1)));
        } else {
            const int size = s.szm1[j % L] + 1;
            for (int t = 0; t < T; ++t) lanes[j][T - 1 - t] = ring[r - t < 0 ? r - t + size : r - t];
        }
    }
    alignas(32) float u[N][T];
    for (int net = 0; net < 2; ++net) {
        const int o = net * L;
        const float* d = net ? db : da;
        const __m256d g = _mm256_set1_pd(gain[net]), half = _mm256_set1_pd(0.5);
        // In lane order: lo ticks 7..4, hi ticks 3..0.
        const __m128 d0 = _mm_loadu_ps(d), d1 = _mm_loadu_ps(d + 4);
        const __m256d lo = _mm256_mul_pd(g, _mm256_mul_pd(half, _mm256_cvtps_pd(reversed4(d1))));
        const __m256d hi = _mm256_mul_pd(g, _mm256_mul_pd(half, _mm256_cvtps_pd(reversed4(d0))));
        __m256 sum = _mm256_setzero_ps();
        for (int r0 = 0; r0 < L; r0 += kRows) {
            // Half the rows at a time, their sums in flight together (the empty asm keeps the
            // compiler from running the rows one after another).
            __m256 acc[kRows];
#pragma GCC unroll 12
            for (int r = 0; r < kRows; ++r) acc[r] = _mm256_setzero_ps();
#pragma GCC unroll 12
            for (int c = 0; c < L; ++c) {
                const __m256 x = _mm256_load_ps(lanes[o + c]);
                const __m256* mx = reinterpret_cast<const __m256*>(g_splatRows.v[c]) + r0;
#pragma GCC unroll 12
                for (int r = 0; r < kRows; ++r) {
                    acc[r] = _mm256_add_ps(acc[r], _mm256_mul_ps(mx[r], x));
                    asm("" : "+x"(acc[r]));
                }
            }
#pragma GCC unroll 12
            for (int r = 0; r < kRows; ++r) {
                sum = _mm256_add_ps(sum, acc[r]);
                const __m128 ul = _mm256_cvtpd_ps(_mm256_add_pd(lo, _mm256_cvtps_pd(_mm256_castps256_ps128(acc[r]))));
                const __m128 uh = _mm256_cvtpd_ps(_mm256_add_pd(hi, _mm256_cvtps_pd(_mm256_extractf128_ps(acc[r], 1))));
                _mm256_store_ps(u[o + r0 + r], _mm256_set_m128(uh, ul));
            }
        }
        float* out = net ? lb : la;
        const __m128 s0 = _mm256_castps256_ps128(sum), s1 = _mm256_extractf128_ps(sum, 1);
        _mm_storeu_ps(out, reversed4(s1));
        _mm_storeu_ps(out + 4, reversed4(s0));
    }
    // Lines to ticks: block b holds lines 8b..8b+7, blk[b][i] tick 7 - i; then the filters tick
    // by tick, their outputs again at 7 - t.
    __m256 blk[3][8], res[3][8];
    for (int b = 0; b < 3; ++b) vdsp::transposeRows8(u + 8 * b, blk[b]);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d tiny = _mm256_set1_pd(1e-30);
    // One block's two quads at a time, all eight ticks: their filters and states stay in
    // registers, two chains in flight.
#pragma GCC unroll 1
    for (int b = 0; b < 3; ++b) {
        __m256d b0[2], b1[2], a1[2], x1[2], y1[2];
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            const int q = 2 * b + h;
            b0[h] = _mm256_load_pd(s.b0 + 4 * q);
            b1[h] = _mm256_load_pd(s.b1 + 4 * q);
            a1[h] = _mm256_load_pd(s.a1 + 4 * q);
            x1[h] = _mm256_load_pd(s.x1 + 4 * q);
            y1[h] = _mm256_load_pd(s.y1 + 4 * q);
        }
#pragma GCC unroll 8
        for (int t = 0; t < T; ++t) {
            const __m256 in = blk[b][T - 1 - t];
            __m128 w[2];
#pragma GCC unroll 2
            for (int h = 0; h < 2; ++h) {
                const __m256d xs = _mm256_cvtps_pd(h ? _mm256_extractf128_ps(in, 1) : _mm256_castps256_ps128(in));
                __m256d y = _mm256_add_pd(_mm256_mul_pd(b0[h], xs), _mm256_mul_pd(b1[h], x1[h]));
                y = _mm256_sub_pd(y, _mm256_mul_pd(a1[h], y1[h]));
                y = _mm256_andnot_pd(_mm256_cmp_pd(_mm256_and_pd(y, absMask), tiny, _CMP_LT_OS), y);
                x1[h] = xs;
                y1[h] = y;
                w[h] = _mm256_cvtpd_ps(y);
            }
            res[b][T - 1 - t] = _mm256_set_m128(w[1], w[0]);
        }
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            _mm256_store_pd(s.x1 + 4 * (2 * b + h), x1[h]);
            _mm256_store_pd(s.y1 + 4 * (2 * b + h), y1[h]);
        }
    }
    // Ticks back to lines by halves: p (ticks 7..4) and q (ticks 3..0) hold lines 0-3 in their
    // low lanes and 4-7 in their high lanes, in ring order.
#pragma GCC unroll 3
    for (int b = 0; b < 3; ++b) {
        __m256 p[4], q[4];
        vdsp::transposeLanes4(res[b], p);
        vdsp::transposeLanes4(res[b] + 4, q);
#pragma GCC unroll 8
        for (int l = 0; l < 8; ++l) {
            const int j = 8 * b + l;
            float* ring = s.ring[j];
            const int w0 = s.wr[j % L];
            const __m128 lo = l < 4 ? _mm256_castps256_ps128(p[l & 3]) : _mm256_extractf128_ps(p[l & 3], 1);
            const __m128 hi = l < 4 ? _mm256_castps256_ps128(q[l & 3]) : _mm256_extractf128_ps(q[l & 3], 1);
            if (w0 >= T - 1) {
                _mm_storeu_ps(ring + w0 - (T - 1), lo);
                _mm_storeu_ps(ring + w0 - 3, hi);
            } else {
                const int size = s.szm1[j % L] + 1;
                alignas(16) float tmp[T];
                _mm_store_ps(tmp, lo);
                _mm_store_ps(tmp + 4, hi);
                for (int t = 0; t < T; ++t) ring[w0 - t < 0 ? w0 - t + size : w0 - t] = tmp[T - 1 - t];
            }
        }
    }
    // Eight steps of advanceFourLines (valid indices: its clamps do nothing).
    for (int m = 0; m < L; ++m) {
        const int size = s.szm1[m] + 1;
        int w = s.wr[m] - T;
        if (w < 0) w += size;
        int r = w + s.len[m];
        if (r >= size) r -= size;
        s.wr[m] = w;
        s.rd[m] = r;
    }
}
} // namespace

bool FDNReverb::inStep(const FDNReverb& a, const FDNReverb& b) {
    for (int i = 0; i < kLines + kCombs; ++i) {
        const Line &p = a.m_lines[i], &q = b.m_lines[i];
        if (p.write != q.write || p.read != q.read || p.length != q.length || p.size != q.size) return false;
        // The network's vector index steps hold 32-bit lanes.
        if (p.size > kRing || p.write < 0 || p.write >= p.size || p.read < 0 || p.read >= p.size) return false;
    }
    return a.m_preWrite == b.m_preWrite && a.m_preDelay == b.m_preDelay;
}

void FDNReverb::vDSP_processPair(FDNReverb& a, FDNReverb& b, float* xa, float* xb, int n) {
    if (!xa || !xb) return;
    for (int pos = 0; pos < n; pos += kMaxBlock) {
        const int m = std::min(kMaxBlock, n - pos);
        if (g_hasAvx2 && inStep(a, b)) {
            runPair(a, b, xa + pos, xb + pos, m);
        } else {
            a.run(xa + pos, xa + pos, m);
            b.run(xb + pos, xb + pos, m);
        }
    }
}

void FDNReverb::runPair(FDNReverb& a, FDNReverb& b, float* xa, float* xb, int n) {
    std::copy(xa, xa + n, a.m_dryBuf.data());
    std::copy(xb, xb + n, b.m_dryBuf.data());
    combsPair(a, b, n);
    for (FDNReverb* e : {&a, &b}) {
        float* early = e->m_earlyBuf.data();
        FiltBiquad* const earlyEq[4] = {&e->m_eq[0], &e->m_eq[1], &e->m_eq[2], &e->m_eq[6]};
        FiltBiquad::vDSP_processCascade(earlyEq, 4, early, early, n);
        for (int k = 0; k < n; ++k) early[k] *= e->m_early;
    }
    networkPair(a, b, n);
    for (FDNReverb* e : {&a, &b}) {
        float* late = e->m_lateBuf.data();
        FiltBiquad* const lateEq[3] = {&e->m_eq[3], &e->m_eq[4], &e->m_eq[5]};
        FiltBiquad::vDSP_processCascade(lateEq, 3, late, late, n);
    }
    a.finish(a.m_dryBuf.data(), a.m_earlyBuf.data(), a.m_lateBuf.data(), xa, n);
    b.finish(b.m_dryBuf.data(), b.m_earlyBuf.data(), b.m_lateBuf.data(), xb, n);
}

void FDNReverb::combsPair(FDNReverb& a, FDNReverb& b, int n) {
    // combs on both engines; the indices, equal in both, step once.
    double* ra[kCombs];
    double* rb[kCombs];
    long wr[kCombs], rd[kCombs], len[kCombs], size[kCombs];
    for (int c = 0; c < kCombs; ++c) {
        const Line& l = a.m_lines[kLines + c];
        ra[c] = a.m_lines[kLines + c].ring.data();
        rb[c] = b.m_lines[kLines + c].ring.data();
        wr[c] = l.write, rd[c] = l.read, len[c] = l.length, size[c] = l.size;
    }
    const float* da = a.m_dryBuf.data();
    const float* db = b.m_dryBuf.data();
    float* ea = a.m_earlyBuf.data();
    float* eb = b.m_earlyBuf.data();
    // Eight ticks at a time where every comb is at least eight long (runPair runs where AVX2
    // does), the rest tick by tick.
    bool grouped = true;
    for (int c = 0; c < kCombs; ++c)
        grouped = grouped && len[c] >= 8 && size[c] > len[c] && rd[c] == (wr[c] + len[c]) % size[c];
    int k = 0;
    if (grouped)
        for (; k + 8 <= n; k += 8) combGroup(ra, rb, wr, rd, len, size, da + k, db + k, ea + k, eb + k);
    for (; k < n; ++k) {
        double sa = 0.0, sb = 0.0;
        const double xa = double(da[k]), xb = double(db[k]);
        for (int c = 0; c < kCombs; ++c) {
            const double ya = ra[c][rd[c]], yb = rb[c][rd[c]];
            const double wa = kCombFeedback * ya + xa, wb = kCombFeedback * yb + xb;
            ra[c][wr[c]] = std::fabs(wa) < 1e-30 ? 0.0 : wa;
            rb[c][wr[c]] = std::fabs(wb) < 1e-30 ? 0.0 : wb;
            const long w1 = wr[c] == 0 ? size[c] - 1 : wr[c] - 1;
            long r = w1 + len[c];
            if (r >= size[c]) r -= size[c];
            r = std::clamp(r, 0L, size[c] - 1);
            wr[c] = w1, rd[c] = r;
            sa += double(kCombGains[c]) * ya;
            sb += double(kCombGains[c]) * yb;
        }
        ea[k] = float(sa);
        eb[k] = float(sb);
    }
    for (int c = 0; c < kCombs; ++c)
        for (FDNReverb* e : {&a, &b}) e->m_lines[kLines + c].write = wr[c], e->m_lines[kLines + c].read = rd[c];
}

// network of both engines at once: the twelve line pairs in eight-lane float and four-lane
// double vectors, every line with the operations (and sums in the order) of network alone. No
// FMA in this target, so every product rounds on its own.
__attribute__((target("avx2"))) void FDNReverb::networkPair(FDNReverb& a, FDNReverb& b, int n) {
    constexpr int L = kLines, N = 2 * kLines;
    alignas(32) double b0[N], b1[N], a1[N], x1[N], y1[N];
    alignas(16) int wr[L], rd[L], len[L], szm1[L];
    float* ring[N];
    for (int m = 0; m < L; ++m) {
        for (int s = 0; s < 2; ++s) {
            FDNReverb& e = s ? b : a;
            const HalfBiquad& h = e.m_absorb[m];
            const int j = s * L + m;
            b0[j] = h.b0, b1[j] = h.b1, a1[j] = h.a1, x1[j] = h.x1, y1[j] = h.y1;
            ring[j] = e.m_netRing[m].data();
        }
        const Line& l = a.m_lines[m];
        wr[m] = int(l.write), rd[m] = int(l.read), len[m] = int(l.length), szm1[m] = int(l.size - 1);
    }
    const float* da = a.m_dryBuf.data();
    const float* db = b.m_dryBuf.data();
    float* la = a.m_lateBuf.data();
    float* lb = b.m_lateBuf.data();
    const double gainA = double(a.m_lateIn), gainB = double(b.m_lateIn);
    const float* rows = g_pairRows.v;
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d tiny = _mm256_set1_pd(1e-30);
    alignas(32) float taps[N], mixed[N], w[N];
    // Eight ticks at a time where every line is at least eight long and the ring at least as
    // large (a group then reads nothing it writes) and every read position is its line's length
    // past the write (as each step leaves it), the rest tick by tick.
    bool grouped = true;
    for (int m = 0; m < L; ++m)
        grouped = grouped && len[m] >= 8 && szm1[m] >= len[m] && rd[m] == (wr[m] + len[m]) % (szm1[m] + 1);
    int k = 0;
    if (grouped) {
        const PairArrays arrays{b0, b1, a1, x1, y1, wr, rd, len, szm1, ring};
        const double gains[2] = {gainA, gainB};
        for (; k + 8 <= n; k += 8) pairGroup(arrays, gains, da + k, db + k, la + k, lb + k);
    }
    // Every loop over the lines is unrolled: left rolled, each pass walks its arrays and counts.
    for (; k < n; ++k) {
#pragma GCC unroll 12
        for (int m = 0; m < L; ++m) {
            taps[m] = ring[m][rd[m]];
            taps[L + m] = ring[L + m][rd[m]];
        }
        // Lanes: a0 the first network's rows 0-7, a1 its rows 8-11 and the second's 0-3, a2 the
        // second's 4-11.
        __m256 a0 = _mm256_setzero_ps(), a1v = a0, a2 = a0;
#pragma GCC unroll 12
        for (int c = 0; c < L; ++c) {
            const float* row = rows + c * N;
            const __m128 l = _mm_set1_ps(taps[c]), r = _mm_set1_ps(taps[L + c]);
            a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_load_ps(row), _mm256_set_m128(l, l)));
            a1v = _mm256_add_ps(a1v, _mm256_mul_ps(_mm256_load_ps(row + 8), _mm256_set_m128(r, l)));
            a2 = _mm256_add_ps(a2, _mm256_mul_ps(_mm256_load_ps(row + 16), _mm256_set_m128(r, r)));
        }
        _mm256_store_ps(mixed, a0);
        _mm256_store_ps(mixed + 8, a1v);
        _mm256_store_ps(mixed + 16, a2);
        float ta = 0.f, tb = 0.f;
#pragma GCC unroll 12
        for (int r = 0; r < L; ++r) {
            ta += mixed[r];
            tb += mixed[L + r];
        }
        la[k] = ta;
        lb[k] = tb;
        const __m256d inA = _mm256_set1_pd(gainA * (0.5 * double(da[k])));
        const __m256d inB = _mm256_set1_pd(gainB * (0.5 * double(db[k])));
#pragma GCC unroll 6
        for (int g = 0; g < N; g += 4) {
            // float(input + double(mix)), then back to double for the filter.
            const __m256d xs =
                _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(g < L ? inA : inB, _mm256_cvtps_pd(_mm_load_ps(mixed + g)))));
            __m256d y = _mm256_add_pd(_mm256_mul_pd(_mm256_load_pd(b0 + g), xs), _mm256_mul_pd(_mm256_load_pd(b1 + g), _mm256_load_pd(x1 + g)));
            y = _mm256_sub_pd(y, _mm256_mul_pd(_mm256_load_pd(a1 + g), _mm256_load_pd(y1 + g)));
            y = _mm256_andnot_pd(_mm256_cmp_pd(_mm256_and_pd(y, absMask), tiny, _CMP_LT_OS), y);
            _mm256_store_pd(x1 + g, xs);
            _mm256_store_pd(y1 + g, y);
            _mm_store_ps(w + g, _mm256_cvtpd_ps(y));
        }
#pragma GCC unroll 12
        for (int m = 0; m < L; ++m) {
            ring[m][wr[m]] = w[m];
            ring[L + m][wr[m]] = w[L + m];
        }
#pragma GCC unroll 3
        for (int m = 0; m < L; m += 4) advanceFourLines(wr + m, rd + m, szm1 + m, len + m);
    }
    for (int m = 0; m < L; ++m)
        for (int s = 0; s < 2; ++s) {
            FDNReverb& e = s ? b : a;
            e.m_absorb[m].x1 = x1[s * L + m], e.m_absorb[m].y1 = y1[s * L + m];
            e.m_lines[m].write = wr[m], e.m_lines[m].read = rd[m];
        }
}
