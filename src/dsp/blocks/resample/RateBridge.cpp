#include "dsp/blocks/resample/RateBridge.h"
#include "platform/vdsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <numeric>

void RateBridge::setRates(float hostRate, float internalRate) {
    if (!(std::isfinite(hostRate) && std::isfinite(internalRate)) || hostRate <= 0.f || internalRate <= 0.f)
        return;
    // Millihertz keeps fractional rates exact enough while the counts stay integer arithmetic.
    const auto h = int64_t(std::llround(double(hostRate) * 1000.0));
    const auto r = int64_t(std::llround(double(internalRate) * 1000.0));
    if (h <= 0 || r <= 0) return;
    const int64_t g = std::gcd(h, r);
    // Same stream time in the new ratio's period.
    const double t = double(m_frames) / double(m_den);
    m_num = r / g;
    m_den = h / g;
    m_frames = int64_t(std::floor(t * double(m_den))) % m_den;
    tabulate();
}

void RateBridge::tabulate() {
    m_tabled = m_tabulate && m_den <= kMaxPeriod && m_num <= kMaxPeriod;
    if (!m_tabled) return;
    // down()'s arithmetic for one period from its start.
    const double twoNum = 2.0 * double(m_num);
    const int64_t twoDen = 2 * m_den;
    for (int64_t f = 0; f < m_den; ++f) {
        const int64_t pos2 = 2 * (f + 1) * m_num + m_den;
        const int64_t before = total(f), after = total(f + 1);
        for (int64_t k = before + 1; k <= after; ++k) {
            m_tabBack[k - 1] = double(pos2 - 2 * k * m_den) / twoNum;
            m_tabHost[k - 1] = int(f);
        }
        m_tabCount[f] = int(after - before);
        m_tabTotal[f] = int(before);
        m_tabFrac[f] = float(double(pos2 % twoDen) / double(twoDen));
    }
    m_tabTotal[m_den] = int(m_num);
}

void RateBridge::clear() {
    m_frames = 0;
    m_xPrev = m_yA = m_yB = 0.f;
}

int RateBridge::maxInternal(float hostRate, float internalRate) {
    return int(std::ceil(double(kMaxHost) * double(internalRate) / double(hostRate))) + 2;
}

int RateBridge::count(int n) const { return int(total(m_frames + n) - total(m_frames)); }

int RateBridge::down(const float* in, int n, float* out) {
    if (m_tabled) return downTabled(in, n, out);
    m_upFrom = -1;
    int m = 0;
    const double twoNum = 2.0 * double(m_num);
    const int64_t twoDen = 2 * m_den;
    // total() kept as a running quotient and remainder, so a sample costs no division of
    // integers: pos2 = 2 frames num + den = after twoDen + rem.
    const int64_t stepQ = (2 * m_num) / twoDen, stepR = (2 * m_num) % twoDen;
    int64_t frames = m_frames;
    int64_t pos2 = 2 * frames * m_num + m_den;
    int64_t after = pos2 / twoDen, rem = pos2 % twoDen;
    float xPrev = m_xPrev;
    for (int i = 0; i < n; ++i) {
        const int64_t before = after;
        ++frames;
        // Twice the internal position (in internal samples, plus one half) after this sample.
        pos2 += 2 * m_num;
        after += stepQ;
        rem += stepR;
        if (rem >= twoDen) {
            rem -= twoDen;
            ++after;
        }
        const float x = in[i];
        for (int64_t k = before + 1; k <= after; ++k) {
            // How far the k-th internal sample lies back towards the previous host sample.
            const double back = double(pos2 - 2 * k * m_den) / twoNum;
            out[m++] = float(double(x) + (double(xPrev) - double(x)) * back);
        }
        xPrev = x;
        m_counts[i] = int(after - before);
        m_fracs[i] = float(double(rem) / double(twoDen));
        if (frames == m_den) {
            // A whole period: the position is integral again.
            frames = 0;
            pos2 = m_den;
            after = 0;
            rem = m_den;
        }
    }
    m_frames = frames;
    m_xPrev = xPrev;
    return m;
}

int RateBridge::downTabled(const float* in, int n, float* out) {
    m_upFrom = -1;
    if (n <= 0) return 0;
    int m = 0;
    int f = int(m_frames);
    const int den = int(m_den);
    // A block inside one period: up() reads the tables where it starts, nothing is copied.
    const bool inPeriod = n <= den - f;
    if (inPeriod) m_upFrom = f;
    // Internal samples of the period so far.
    int k = m_tabTotal[f];
    const float xPrev = m_xPrev;
    // Up to the period's end at a time: its counts and fractions copied for up() (unless it
    // reads the tables), then each internal sample from the two host samples around it.
    for (int i = 0; i < n;) {
        const int seg = std::min(n - i, den - f);
        if (!inPeriod) {
            std::memcpy(m_counts + i, m_tabCount + f, sizeof(int) * size_t(seg));
            std::memcpy(m_fracs + i, m_tabFrac + f, sizeof(float) * size_t(seg));
        }
        const int shift = i - f;
        for (const int end = m_tabTotal[f + seg]; k < end; ++k) {
            const int at = m_tabHost[k] + shift;
            const float x = in[at];
            const float p = at > 0 ? in[at - 1] : xPrev;
            out[m++] = float(double(x) + (double(p) - double(x)) * m_tabBack[k]);
        }
        i += seg;
        f += seg;
        if (f == den) {
            f = 0;
            k = 0;
        }
    }
    m_frames = f;
    m_xPrev = in[n - 1];
    return m;
}

namespace {
const bool kUpWide = lanes::hasAvx2();

// The running sums of eight counts across the register: each 128-bit half in place, then the
// low half's total onto the high half.
__attribute__((target("avx2"), always_inline)) inline __m256i runningSums(__m256i c) {
    c = _mm256_add_epi32(c, _mm256_slli_si256(c, 4));
    c = _mm256_add_epi32(c, _mm256_slli_si256(c, 8));
    const __m256i t = _mm256_shuffle_epi32(c, 0xff);
    return _mm256_add_epi32(c, _mm256_permute2x128_si256(t, t, 0x08));
}

// up()'s steps for i in [from, to) (a multiple of eight samples) once the count j is 2 or
// more, eight at a time: the counts summed in the register, both samples of each pair gathered.
// Returns the count at the end.
__attribute__((target("avx2"))) int upWide(const int* counts, const float* fracs, const float* in, int m,
                                           float* out, int from, int to, int j) {
    const __m256i cap = _mm256_set1_epi32(m), one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2);
    const __m256i last = _mm256_set1_epi32(7);
    __m256i run = _mm256_set1_epi32(j);
    for (int i = from; i < to; i += 8) {
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counts + i));
        c = runningSums(c);
        // min(min(j + a, m) + b, m) = min(j + a + b, m) for counts of zero or more.
        const __m256i sum = _mm256_add_epi32(run, c);
        const __m256i at = _mm256_min_epi32(sum, cap);
        const __m256 yA = _mm256_i32gather_ps(in, _mm256_sub_epi32(at, two), 4);
        const __m256 yB = _mm256_i32gather_ps(in, _mm256_sub_epi32(at, one), 4);
        _mm256_storeu_ps(out + i, _mm256_add_ps(yA, _mm256_mul_ps(_mm256_sub_ps(yB, yA), _mm256_loadu_ps(fracs + i))));
        run = _mm256_permutevar8x32_epi32(sum, last);
    }
    return std::min(_mm256_cvtsi256_si32(run), m);
}

// up() over a short block in one run from the first sample: the kept pair sits ahead of the
// internal samples in ext (ext[j], ext[j + 1] is the pair after j of them), so no step needs
// the head loop; the last group of fewer than eight runs masked. Returns the count at the end.
constexpr int kShortUp = 64;
__attribute__((target("avx2"))) int upShortWide(const int* counts, const float* fracs, const float* ext, int m,
                                                float* out, int n) {
    const __m256i cap = _mm256_set1_epi32(m), one = _mm256_set1_epi32(1);
    const __m256i last = _mm256_set1_epi32(7), lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i run = _mm256_setzero_si256();
    for (int i = 0; i < n; i += 8) {
        const __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), lane);
        __m256i c = _mm256_maskload_epi32(counts + i, keep);
        c = runningSums(c);
        const __m256i sum = _mm256_add_epi32(run, c);
        const __m256i at = _mm256_min_epi32(sum, cap);
        const __m256 yA = _mm256_i32gather_ps(ext, at, 4);
        const __m256 yB = _mm256_i32gather_ps(ext, _mm256_add_epi32(at, one), 4);
        const __m256 f = _mm256_maskload_ps(fracs + i, keep);
        _mm256_maskstore_ps(out + i, keep, _mm256_add_ps(yA, _mm256_mul_ps(_mm256_sub_ps(yB, yA), f)));
        run = _mm256_permutevar8x32_epi32(sum, last);
    }
    return std::min(_mm256_cvtsi256_si32(run), m);
}
} // namespace

void RateBridge::up(const float* in, int m, float* out, int n) {
    // After taking j internal samples the pair (yA, yB) is in[j - 2], in[j - 1] (the kept pair
    // filling in below two), so each output reads its pair at the running count, with no branch
    // on how many samples a host sample takes.
    const float yA0 = m_yA, yB0 = m_yB;
    const int* const counts = m_upFrom < 0 ? m_counts : m_tabCount + m_upFrom;
    const float* const fracs = m_upFrom < 0 ? m_fracs : m_tabFrac + m_upFrom;
    if (kUpWide && m <= kShortUp && n <= kShortUp) {
        float ext[kShortUp + 2];
        ext[0] = yA0, ext[1] = yB0;
        if (m > 0) std::memcpy(ext + 2, in, sizeof(float) * size_t(m));
        const int j = upShortWide(counts, fracs, ext, m, out, n);
        m_yA = ext[j];
        m_yB = ext[j + 1];
        return;
    }
    float yA = yA0, yB = yB0;
    int j = 0;
    int i = 0;
    for (; i < n && j < 2; ++i) {
        j = std::min(j + counts[i], m);
        if (j >= 2) {
            yA = in[j - 2];
            yB = in[j - 1];
        } else if (j == 1) {
            yA = yB0;
            yB = in[0];
        }
        out[i] = yA + (yB - yA) * fracs[i];
    }
    // The count never falls: from here on every pair is read from in.
    if (kUpWide && i < n) {
        const int done = n - (n - i) % 8;
        j = upWide(counts, fracs, in, m, out, i, done, j);
        if (i < done) {
            i = done;
            yA = in[j - 2];
            yB = in[j - 1];
        }
    }
    for (; i < n; ++i) {
        j = std::min(j + counts[i], m);
        yA = in[j - 2];
        yB = in[j - 1];
        out[i] = yA + (yB - yA) * fracs[i];
    }
    m_yA = yA;
    m_yB = yB;
}

int RateBridge::downPair(RateBridge& a, const float* inA, RateBridge& b, const float* inB, int n, float* out) {
    DownPair d(a, b, out);
    for (int i = 0; i < n; ++i) d.step(i, _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(inA + i), _mm_load_ss(inB + i))));
    return d.finish(n);
}

void RateBridge::upPair(RateBridge& a, RateBridge& b, float* buf, int m, float* outA, float* outB, int n) {
    UpPair u(a, b, buf, m);
    for (int i = 0; i < n; ++i) {
        const __m128 v = u.step(i);
        _mm_store_ss(outA + i, v);
        _mm_store_ss(outB + i, _mm_shuffle_ps(v, v, 1));
    }
    u.finish();
}
