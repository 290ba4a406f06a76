#include "dsp/effects/reverb/SpringCompCore.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "platform/vdsp/Lanes.h"
#include "platform/vdsp/VecExpLog.h"
#include "platform/vdsp/VecPow.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <immintrin.h>
#include <type_traits>
#include <utility>

namespace {
constexpr float kErWeights[6] = {0.490154f, 0.48868f, 0.47646f, 0.463416f, 0.439657f, 0.424322f};
constexpr int kErBase[6] = {74, 258, 235, 71, 21, 52};
constexpr float kPulse[8] = {0.2f, 0.8f, 1.6f, 0.8f, 0.2f, -0.2f, -0.6f, -0.2f};
constexpr int kCombRing = 4410;

const bool g_earlyWide = lanes::hasAvx2();
const bool g_lawWide = lanes::hasAvx2Fma();

// The compressor's law four levels at a time, in place (lg holds log10 of the levels, count a
// multiple of four): per lane the scalar law's float and double steps, its three cases picked
// by mask in the same order (a level that is not a number takes the last).
__attribute__((target("avx2,fma"))) void gainsWide(float* lg, int count, float kneeStart, float kneeEnd,
                                                   float kneeWidth, double knee, float threshold, float slope) {
    const __m128 k20 = _mm_set1_ps(20.f), ks = _mm_set1_ps(kneeStart), ke = _mm_set1_ps(kneeEnd);
    const __m128 thr = _mm_set1_ps(threshold), sl = _mm_set1_ps(slope);
    const __m256d width2 = _mm256_set1_pd(2.0 * double(kneeWidth)), kn = _mm256_set1_pd(knee);
    const __m256d sign = _mm256_set1_pd(-0.0);
    for (int i = 0; i < count; i += 4) {
        __m128 L = _mm_mul_ps(k20, _mm_loadu_ps(lg + i));
        asm("" : "+x"(L)); // the product stays rounded on its own (no fused subtract)
        const __m256d d = _mm256_cvtps_pd(_mm_sub_ps(L, ks));
        const __m128 inKnee = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_xor_pd(d, sign), d), width2), kn));
        const __m128 above = _mm_mul_ps(_mm_sub_ps(L, thr), sl);
        __m128 g = _mm_blendv_ps(above, inKnee, _mm_cmplt_ps(L, ke));
        g = _mm_andnot_ps(_mm_cmple_ps(L, ks), g);
        _mm_storeu_ps(lg + i, g);
    }
}

// One run of the early taps, eight samples at a time (the last group masked): per sample the
// same sum from zero in tap order, the same write back; nothing in the run reads what it writes.
// size: the line's slots (N or more); accRoom: the slots acc holds. Where a whole group fits, the
// taps read eight slots plainly (what the masked lanes read is never kept), the masked lanes go to
// acc as they are (past the run: later runs overwrite them, nothing reads them) and to the line as
// the bits it held: masked loads and stores are slow on some cores.
__attribute__((target("avx2"))) void earlyRunWide(float* line, const int* taps, int N, int size, int w,
                                                  const float* in, float* acc, int len, int accRoom) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), vN = _mm256_set1_epi32(N);
    const __m256 k03 = _mm256_set1_ps(0.3f), tiny = _mm256_set1_ps(1e-30f);
    const __m256 mag = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    for (int j = 0; j < len; j += 8) {
        const __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(len - j), lane);
        const __m256i at = _mm256_add_epi32(_mm256_set1_epi32(w + j), lane);
        const int last = std::min(len - j, 8) - 1;
        __m256 a = _mm256_setzero_ps();
        for (int t = 0; t < 6; ++t) {
            // A tap's reads are one straight run unless the line wraps inside the group (a
            // gather is many times the cost of a load here).
            const int r0 = w + j - taps[t];
            __m256 x;
            if (r0 >= 0 || r0 + last < 0) {
                const int from = r0 >= 0 ? r0 : r0 + N;
                x = last == 7 || from + 8 <= size ? _mm256_loadu_ps(line + from) : _mm256_maskload_ps(line + from, keep);
            } else {
                __m256i r = _mm256_sub_epi32(at, _mm256_set1_epi32(taps[t]));
                r = _mm256_add_epi32(r, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), r), vN));
                x = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), line, r, _mm256_castsi256_ps(keep), 4);
            }
            a = _mm256_add_ps(a, _mm256_mul_ps(x, _mm256_set1_ps(kErWeights[t])));
        }
        if (j + 8 <= accRoom)
            _mm256_storeu_ps(acc + j, a);
        else
            _mm256_maskstore_ps(acc + j, keep, a);
        const __m256 v = _mm256_add_ps(_mm256_mul_ps(a, k03), _mm256_maskload_ps(in + j, keep));
        const __m256 z = _mm256_cmp_ps(_mm256_and_ps(v, mag), tiny, _CMP_LT_OQ);
        float* const to = line + w + j;
        if (w + j + 8 <= size)
            _mm256_storeu_ps(to, _mm256_blendv_ps(_mm256_loadu_ps(to), _mm256_andnot_ps(z, v), _mm256_castsi256_ps(keep)));
        else
            _mm256_maskstore_ps(to, keep, _mm256_andnot_ps(z, v));
    }
}

// Stages Lo..Hi of a skewed chain are live in a step; known at compile time, so a step of the
// fill, the drain or a block shorter than the chain holds no test (its stages are straight code).
template <int Lo, int Hi>
struct Live {
    static constexpr bool on(int k) { return Lo <= k && k <= Hi; }
};

template <class Step, int... J>
__attribute__((always_inline)) inline void skewedFill(const Step& step, std::integer_sequence<int, J...>)
{
    (step(J, Live<0, J>{}), ...);
}
template <int S, class Step, int... D>
__attribute__((always_inline)) inline void skewedDrain(int n, const Step& step, std::integer_sequence<int, D...>)
{
    (step(n + D, Live<D + 1, S - 1>{}), ...);
}
// A block of N < S samples: step j runs stages j - N + 1 .. j (within the chain).
template <int S, int N, class Step, int... J>
__attribute__((always_inline)) inline void skewedShort(const Step& step, std::integer_sequence<int, J...>)
{
    (step(J, Live<std::max(0, J - N + 1), std::min(J, S - 1)>{}), ...);
}
template <int S, class Step, int... N>
__attribute__((always_inline)) inline void skewedShortOf(int n, const Step& step, std::integer_sequence<int, N...>)
{
    ((n == N + 1 ? skewedShort<S, N + 1>(step, std::make_integer_sequence<int, N + S>{}) : void()), ...);
}

// A chain of S stages skewed over n samples: step(j, live) runs stage k on sample j - k for
// the stages live marks on (those whose sample is in the block). A block of S - 1 is the fill
// and the drain alone: the 48 kHz 16-sample calls alternate it with S and share their code.
template <int S, class Step>
__attribute__((always_inline)) inline void runSkewed(int n, const Step& step)
{
    if (n < S - 1) {
        skewedShortOf<S>(n, step, std::make_integer_sequence<int, S - 2>{});
        return;
    }
    skewedFill(step, std::make_integer_sequence<int, S - 1>{});
    for (int j = S - 1; j < n; ++j) step(j, Live<0, S - 1>{});
    skewedDrain<S>(n, step, std::make_integer_sequence<int, S - 1>{});
}
} // namespace

SpringCompCore::SpringCompCore(bool crash, float wetFactor, float tailLowPeakDb)
    : SpringChirpCore(wetFactor, true, true), m_hasCrash(crash), m_tailLowPeakDb(tailLowPeakDb) {
    for (auto* v : {&m_comb, &m_high, &m_low, &m_bandA, &m_bandB, &m_level, &m_E_buf, &m_erSum, &m_tankOut})
        v->assign(size_t(kCoreBlock), 0.f);
    m_combRing.assign(size_t(kCombRing), 0.f);
    m_erLine.assign(size_t(int(300.f * (96000.f / 44100.f))) + 1, 0.f);
    m_tank.setSampleRate(22050);
}

void SpringCompCore::fireCrash(double u1, double u2, double u3) {
    m_trigger = true;
    m_combDelay = std::clamp(reverb::roundHalfAway(m_targetDelay), 1, kCombRing - 1);
    m_combFeedback = float(0.3 + 0.3 * u1);
    m_pulseAmp = float(0.7 + 1.3 * u2);
    if (u3 > 0.5) m_pulseAmp = -m_pulseAmp;
}

void SpringCompCore::exciteConditioned(float* B, int n) {
    if (!m_hasCrash) return;
    if (m_trigger) {
        m_pulseIndex = 0;
        m_trigger = false;
    }
    if (m_pulseIndex >= 8 && crashSilent()) {
        // Every step would write a zero, read a zero and filter it to zero.
        m_combWrite = (m_combWrite + n) % kCombRing;
        std::fill(m_low.begin(), m_low.begin() + n, 0.f);
        for (int i = 0; i < n; ++i) B[i] += 0.f;
        return;
    }
    float* comb = m_comb.data();
    for (int i = 0; i < n; ++i) {
        // The pulse carries over into the next block when a block is shorter than it.
        float pulse = 0.f;
        if (m_pulseIndex < 8) pulse = kPulse[m_pulseIndex++] * m_pulseAmp;
        const float v = reverb::flush(m_combFeedback * m_combLast + pulse);
        m_combRing[size_t(m_combWrite)] = v;
        m_combQuiet = std::bit_cast<std::uint32_t>(v) == 0u ? std::min(m_combQuiet + 1, kCombRing) : 0;
        if (++m_combWrite >= kCombRing) m_combWrite = 0;
        int r = m_combWrite - m_combDelay;
        if (r < 0) r += kCombRing;
        m_combLast = m_combRing[size_t(r)];
        comb[i] = m_combLast;
    }
    m_crashHigh.process(comb, m_high.data(), n);
    m_crashLow.process(comb, m_low.data(), n);
    for (int i = 0; i < n; ++i) B[i] += 0.25f * m_high[size_t(i)];
}

bool SpringCompCore::crashSilent() const {
    if (m_combQuiet < kCombRing || std::bit_cast<std::uint32_t>(m_combLast) != 0u) return false;
    // A filter whose memory is +0 and stays +0 for a +0 input gives +0 for ever.
    const auto rests = [](const FiltBiquad& f) {
        FiltBiquad::Run r = f.run();
        const auto zero = [](double v) { return std::bit_cast<std::uint64_t>(v) == 0u; };
        if (!zero(r.y1) || !zero(r.y2)) return false;
        const float y = r(0.f);
        return std::bit_cast<std::uint32_t>(y) == 0u && zero(r.y1) && zero(r.y2);
    };
    return rests(m_crashHigh) && rests(m_crashLow);
}

void SpringCompCore::comp_update() {
    m_E = float(20.0 * std::log10(double(m_ratioC) + 1.0) / 6.0206003);
    m_slope = float(1.0 / double(m_E) - 1.0);
    m_makeup = 1.f;
    m_kneeWidth = -0.5f * m_threshold;
    m_kneeStart = m_threshold - m_kneeWidth / 2.f;
    m_kneeEnd = m_threshold + m_kneeWidth / 2.f;
}

void SpringCompCore::comp_reset() {
    m_split4k.setLPF(atInternal(4000.f));
    m_split2k.setLPF(atInternal(2000.f));
    m_threshold = -70.f;
    m_attackTime = 0.005f;
    m_releaseTime = 0.03f;
    m_makeup = 1.f;
    m_env = 0.f;
    m_ratioC = 12.f;
    comp_update();
    m_attack = float(1.0 - std::exp(-1.0 / (double(m_attackTime) * double(kInternalRate))));
    m_release = float(1.0 - std::exp(-1.0 / (double(m_releaseTime) * double(kInternalRate))));
}

// The band splits (low-passes y = b0 x - a1 y) and the envelope of one compressor in locals.
struct SpringCompCore::Envelope {
    float b04, a14, b02, a12, y4, y2, env, rel, att;
    float *a, *b, *lg;
    explicit Envelope(SpringCompCore& c)
        : b04(c.m_split4k.getB0()), a14(c.m_split4k.getA1()), b02(c.m_split2k.getB0()), a12(c.m_split2k.getA1()),
          y4(c.m_split4k.getState()), y2(c.m_split2k.getState()), env(c.m_env), rel(c.m_release), att(c.m_attack),
          a(c.m_bandA.data()), b(c.m_bandB.data()), lg(c.m_level.data()) {}
    Envelope(SpringCompCore& c, float* levels) : Envelope(c) { lg = levels; }
    void operator()(float x, int i) {
        y4 = b04 * x - a14 * y4;
        y2 = b02 * x - a12 * y2;
        a[i] = y4;
        b[i] = y2;
        env = reverb::flush(env - rel * env);
        const float s = std::fabs(y4 - y2);
        const float up = env + (s - env) * att;
        env = s > env ? up : env;
        lg[i] = std::max(env, 0.00001f);
    }
    void keep(SpringCompCore& c) const {
        c.m_split4k.setSmoothState(y4);
        c.m_split2k.setSmoothState(y2);
        c.m_env = env;
    }
};

void SpringCompCore::compEnvelope(const float* x, int n) {
    Envelope e(*this);
    for (int i = 0; i < n; ++i) e(x[i], i);
    e.keep(*this);
}

void SpringCompCore::compEnvelopePair(SpringCompCore& a, SpringCompCore& b, const float* xa, const float* xb, int n,
                                      float* lg) {
    Envelope ea(a, lg), eb(b, lg + n);
    for (int i = 0; i < n; ++i) {
        ea(xa[i], i);
        eb(xb[i], i);
    }
    ea.keep(a);
    eb.keep(b);
}

void SpringCompCore::gainFactors(float* g, int len, float makeup) {
    constexpr int kRun = 64;
    float p[kRun];
    for (int i0 = 0; i0 < len; i0 += kRun) {
        const int m = std::min(kRun, len - i0);
        for (int j = 0; j < m; ++j) p[j] = g[i0 + j] / 20.f;
        vecpow::tenPowf(p, p, m);
        for (int j = 0; j < m; ++j) g[i0 + j] = g[i0 + j] != 0.f ? p[j] * makeup : 1.f;
    }
}

float SpringCompCore::lawGain(float l, double knee) const {
    const float L = 20.f * l;
    if (L <= m_kneeStart) return 0.f;
    if (L < m_kneeEnd)
        return float(-double(L - m_kneeStart) * double(L - m_kneeStart) / (2.0 * double(m_kneeWidth)) * knee);
    return (L - m_threshold) * m_slope;
}

void SpringCompCore::lawFactors(float* lg, int len) const {
    const double knee = 1.0 - 1.0 / double(m_E);
    const int four = len & ~3;
    gainsWide(lg, four, m_kneeStart, m_kneeEnd, m_kneeWidth, knee, m_threshold, m_slope);
    for (int i = four; i < len; ++i) lg[i] = lawGain(lg[i], knee);
    gainFactors(lg, len, m_makeup);
}

void SpringCompCore::compMix(const float* x, float* y, const float* f, int len) const {
    const float* a = m_bandA.data();
    const float* b = m_bandB.data();
    for (int i = 0; i < len; ++i) {
        const float high = x[i] - a[i];
        const float mid = (a[i] - b[i]) * f[i];
        y[i] = b[i] + mid + high;
    }
}

void SpringCompCore::compGains(const float* x, float* y, int len, float* lg) {
    const float* a = m_bandA.data();
    const float* b = m_bandB.data();
    vecexplog::log10(lg, lg, len);
    if (g_lawWide) {
        // The gains four at a time, then their factors (in place of the levels), then the mix.
        lawFactors(lg, len);
        compMix(x, y, lg, len);
        return;
    }
    const double knee = 1.0 - 1.0 / double(m_E);
    for (int i = 0; i < len; ++i) {
        const float high = x[i] - a[i];
        float mid = a[i] - b[i];
        const float low = b[i];
        const float g = lawGain(lg[i], knee);
        if (g != 0.f) mid *= std::pow(10.f, g / 20.f) * m_makeup;
        y[i] = low + mid + high;
    }
}

bool SpringCompCore::sameLaw(const SpringCompCore& o) const {
    const auto same = [](float p, float q) { return std::bit_cast<std::uint32_t>(p) == std::bit_cast<std::uint32_t>(q); };
    return same(m_kneeStart, o.m_kneeStart) && same(m_kneeEnd, o.m_kneeEnd) && same(m_kneeWidth, o.m_kneeWidth) &&
           same(m_E, o.m_E) && same(m_threshold, o.m_threshold) && same(m_slope, o.m_slope) &&
           same(m_makeup, o.m_makeup);
}

void SpringCompCore::compGainsPair(SpringCompCore& a, SpringCompCore& b, float* ya, float* yb, int n, float* lg) {
    if (!g_lawWide || !a.sameLaw(b)) {
        a.compGains(ya, ya, n, lg);
        b.compGains(yb, yb, n, lg + n);
        return;
    }
    // Both blocks' levels in one run: every step is per level, so each keeps its bits, and a
    // short block pays the runs' set-up and ragged ends once.
    vecexplog::log10(lg, lg, 2 * n);
    a.lawFactors(lg, 2 * n);
    a.compMix(ya, ya, lg, n);
    b.compMix(yb, yb, lg + n, n);
}

void SpringCompCore::comp_process(float* in, float* out, int n) {
    // The serial part first (both band splits and the envelope in one loop, so the three
    // recursions overlap), then the levels' logarithms in one vector pass, then the gains.
    for (int pos = 0; pos < n; pos += kCoreBlock) {
        const int len = std::min(kCoreBlock, n - pos);
        compEnvelope(in + pos, len);
        compGains(in + pos, out + pos, len, m_level.data());
    }
}

void SpringCompCore::tailAndMix(const float* in, const float* C, float* out, int n) {
    tailFront(in, n);
    tailFilters(C, out, n);
}

void SpringCompCore::tailFront(const float* in, int n) {
    float* early = m_erSum.data();
    float* tout = m_tankOut.data();
    const int N = m_erLength;
    int w = m_erWrite;
    float* line = m_erLine.data();
    // A run no longer than the shortest tap reads only what was written before it, so each tap
    // adds over the run at once; the sums keep the taps' order.
    const int shortest = *std::min_element(m_erTaps, m_erTaps + 6);
    for (int i = 0; i < n;) {
        const int len = std::min({n - i, shortest, N - w});
        float* acc = early + i;
        if (g_earlyWide) {
            earlyRunWide(line, m_erTaps, N, int(m_erLine.size()), w, in + i, acc, len, int(m_erSum.size()) - i);
            w += len;
            if (w >= N) w = 0;
            i += len;
            continue;
        }
        std::fill(acc, acc + len, 0.f);
        for (int t = 0; t < 6; ++t) {
            int r = w - m_erTaps[t];
            if (r < 0) r += N;
            const float g = kErWeights[t];
            const reverb::V4 gv = {g, g, g, g};
            for (int k = 0; k < len;) {
                const int run = std::min(len - k, N - r);
                // Four at a time, the same product and sum per sample.
                int j = 0;
                for (; j + 4 <= run; j += 4)
                    reverb::store4(acc + k + j, reverb::load4(acc + k + j) + reverb::load4(line + r + j) * gv);
                for (; j < run; ++j) acc[k + j] += line[r + j] * g;
                k += run;
                r = 0;
            }
        }
        int j = 0;
        for (; j + 4 <= len; j += 4)
            reverb::store4(line + w + j, reverb::flush4(reverb::load4(acc + j) * 0.3f + reverb::load4(in + i + j)));
        for (; j < len; ++j) line[w + j] = reverb::flush(acc[j] * 0.3f + in[i + j]);
        w += len;
        if (w >= N) w = 0;
        i += len;
    }
    m_erWrite = w;
    // The tank only reads its input.
    float* ti[2] = {const_cast<float*>(in), const_cast<float*>(in)};
    float* to[2] = {tout, tout};
    m_tank.vDSP_process(ti, to, 1, n);
}

// Flattened: with the chain's fill, drain and short blocks spelled out, the filters' steps
// would otherwise be left as calls.
__attribute__((flatten)) void SpringCompCore::tailFilters(const float* C, float* out, int n) {
    const float* early = m_erSum.data();
    const float* tout = m_tankOut.data();
    // Every filter after the tank in one pass, sample by sample, so their recursions overlap;
    // each one's arithmetic is its process()'s.
    FiltBiquad::Run earlyShelf = m_earlyShelf.run(), tankShelf = m_tankShelf.run();
    FiltBiquad::Run lp = m_tailLP.run(), hp = m_tailHP.run(), pk = m_tailPK.run(), lowPk = m_tailLowPK.run();
    FiltBiquad::Run low = m_lowTone.run(), high = m_highTone.run();
    const float dcR = m_dc.getDcR();
    float dx = m_dcX, dy = m_dcY;
    const float chirpLevel = m_chirpLevel, tailLevel = m_tailLevel;
    // Skewed as in tailFiltersPair: step j runs stage k on sample j - k.
    constexpr int kStages = 8;
    float v1 = 0.f, v2 = 0.f, v3 = 0.f, v4 = 0.f, v5 = 0.f, v6 = 0.f, v7 = 0.f;
    const auto step = [&](int j, auto live) __attribute__((always_inline)) {
        using L = decltype(live);
        if constexpr (L::on(7)) out[j - 7] = high(v7);
        if constexpr (L::on(6)) v7 = low(chirpLevel * C[j - 6] + tailLevel * v6);
        if constexpr (L::on(5)) v6 = lowPk(v5);
        if constexpr (L::on(4)) v5 = pk(v4);
        if constexpr (L::on(3)) {
            dy = v3 - dx + dcR * dy;
            dx = v3;
            v4 = dy;
        }
        if constexpr (L::on(2)) v3 = hp(v2);
        if constexpr (L::on(1)) v2 = lp(v1);
        if constexpr (L::on(0)) v1 = 0.699f * earlyShelf(early[j]) + 0.999f * tankShelf(tout[j]);
    };
    runSkewed<kStages>(n, step);
    m_dcX = dx;
    m_dcY = dy;
    m_earlyShelf.keep(earlyShelf);
    m_tankShelf.keep(tankShelf);
    m_tailLP.keep(lp);
    m_tailHP.keep(hp);
    m_tailPK.keep(pk);
    m_tailLowPK.keep(lowPk);
    m_lowTone.keep(low);
    m_highTone.keep(high);
}

void SpringCompCore::core_process(float* in, float* out, int n) {
    chirpLoop(in, n);
    afterChirp(out, n);
}

void SpringCompCore::core_processPair(SpringChirpCore& other, float* inA, float* outA, float* inB, float* outB,
                                      int n) {
    auto& b = static_cast<SpringCompCore&>(other);
    chirpLoopPair(*this, b, inA, inB, n);
    float* ca = m_C.data();
    float* cb = b.m_C.data();
    float levels[2 * kCoreBlock];
    compEnvelopePair(*this, b, ca, cb, n, levels);
    compGainsPair(*this, b, ca, cb, n, levels);
    tailFront(mixExciter(n), n);
    b.tailFront(b.mixExciter(n), n);
    tailFiltersPair(*this, b, outA, outB, n);
}

const float* SpringCompCore::excited(int n) {
    comp_process(m_C.data(), m_C.data(), n);
    return mixExciter(n);
}

const float* SpringCompCore::mixExciter(int n) {
    const float* C = m_C.data();
    // Without the exciter the tail reads the chirp itself (nothing writes it until the next block).
    if (!m_hasCrash) return C;
    float* E = m_E_buf.data();
    for (int i = 0; i < n; ++i) E[i] = float(0.75 * double(C[i]) + 4.0 * double(m_low[size_t(i)]));
    return E;
}

void SpringCompCore::afterChirp(float* out, int n) { tailAndMix(excited(n), m_C.data(), out, n); }

namespace {
// One biquad of two cores in the low two lanes (FiltBiquad::Run's float products and double
// recursion per lane).
struct BiquadPair {
    __m128 b0, b1, b2;
    __m128d a1, a2, y1, y2;
    BiquadPair(const FiltBiquad& p, const FiltBiquad& q) {
        const FiltBiquad::Run r = p.run(), s = q.run();
        b0 = _mm_setr_ps(r.b0, s.b0, 0.f, 0.f);
        b1 = _mm_setr_ps(r.b1, s.b1, 0.f, 0.f);
        b2 = _mm_setr_ps(r.b2, s.b2, 0.f, 0.f);
        a1 = _mm_setr_pd(double(r.a1), double(s.a1));
        a2 = _mm_setr_pd(double(r.a2), double(s.a2));
        y1 = _mm_setr_pd(r.y1, s.y1);
        y2 = _mm_setr_pd(r.y2, s.y2);
    }
    __m128 operator()(__m128 x) {
        const __m128d y = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0, x)), y1);
        y1 = _mm_sub_pd(_mm_add_pd(y2, _mm_cvtps_pd(_mm_mul_ps(b1, x))), _mm_mul_pd(a1, y));
        y2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(b2, x)), _mm_mul_pd(a2, y));
        return _mm_cvtpd_ps(y);
    }
    void keep(FiltBiquad& p, FiltBiquad& q) const {
        FiltBiquad::Run r = p.run(), s = q.run();
        r.y1 = _mm_cvtsd_f64(y1);
        r.y2 = _mm_cvtsd_f64(y2);
        s.y1 = _mm_cvtsd_f64(_mm_unpackhi_pd(y1, y1));
        s.y2 = _mm_cvtsd_f64(_mm_unpackhi_pd(y2, y2));
        p.keep(r);
        q.keep(s);
    }
};
} // namespace

__attribute__((flatten)) void SpringCompCore::tailFiltersPair(SpringCompCore& a, SpringCompCore& b, float* outA,
                                                               float* outB, int n) {
    const float *ea = a.m_erSum.data(), *eb = b.m_erSum.data();
    const float *ta = a.m_tankOut.data(), *tb = b.m_tankOut.data();
    const float *ca = a.m_C.data(), *cb = b.m_C.data();
    BiquadPair earlyShelf(a.m_earlyShelf, b.m_earlyShelf), tankShelf(a.m_tankShelf, b.m_tankShelf);
    BiquadPair lp(a.m_tailLP, b.m_tailLP), hp(a.m_tailHP, b.m_tailHP), pk(a.m_tailPK, b.m_tailPK);
    BiquadPair lowPk(a.m_tailLowPK, b.m_tailLowPK), low(a.m_lowTone, b.m_lowTone), high(a.m_highTone, b.m_highTone);
    const __m128 dcR = _mm_setr_ps(a.m_dc.getDcR(), b.m_dc.getDcR(), 0.f, 0.f);
    const __m128 chirpLevel = _mm_setr_ps(a.m_chirpLevel, b.m_chirpLevel, 0.f, 0.f);
    const __m128 tailLevel = _mm_setr_ps(a.m_tailLevel, b.m_tailLevel, 0.f, 0.f);
    const __m128 kEarly = _mm_set1_ps(0.699f), kTank = _mm_set1_ps(0.999f);
    __m128 dx = _mm_setr_ps(a.m_dcX, b.m_dcX, 0.f, 0.f), dy = _mm_setr_ps(a.m_dcY, b.m_dcY, 0.f, 0.f);
    // The chain is one long dependence per sample: step j runs stage k on sample j - k, so the
    // eight stages' recursions overlap. Each filter still sees its samples in order.
    constexpr int kStages = 8;
    __m128 v1 = _mm_setzero_ps(), v2 = v1, v3 = v1, v4 = v1, v5 = v1, v6 = v1, v7 = v1;
    const auto step = [&](int j, auto live) __attribute__((always_inline)) {
        using L = decltype(live);
        if constexpr (L::on(7)) {
            const __m128 o = high(v7);
            outA[j - 7] = _mm_cvtss_f32(o);
            outB[j - 7] = _mm_cvtss_f32(_mm_shuffle_ps(o, o, 1));
        }
        if constexpr (L::on(6)) {
            const int i = j - 6;
            v7 = low(_mm_add_ps(_mm_mul_ps(chirpLevel, _mm_setr_ps(ca[i], cb[i], 0.f, 0.f)), _mm_mul_ps(tailLevel, v6)));
        }
        if constexpr (L::on(5)) v6 = lowPk(v5);
        if constexpr (L::on(4)) v5 = pk(v4);
        if constexpr (L::on(3)) {
            dy = _mm_add_ps(_mm_sub_ps(v3, dx), _mm_mul_ps(dcR, dy));
            dx = v3;
            v4 = dy;
        }
        if constexpr (L::on(2)) v3 = hp(v2);
        if constexpr (L::on(1)) v2 = lp(v1);
        if constexpr (L::on(0))
            v1 = _mm_add_ps(_mm_mul_ps(kEarly, earlyShelf(_mm_setr_ps(ea[j], eb[j], 0.f, 0.f))),
                            _mm_mul_ps(kTank, tankShelf(_mm_setr_ps(ta[j], tb[j], 0.f, 0.f))));
    };
    runSkewed<kStages>(n, step);
    a.m_dcX = _mm_cvtss_f32(dx);
    b.m_dcX = _mm_cvtss_f32(_mm_shuffle_ps(dx, dx, 1));
    a.m_dcY = _mm_cvtss_f32(dy);
    b.m_dcY = _mm_cvtss_f32(_mm_shuffle_ps(dy, dy, 1));
    earlyShelf.keep(a.m_earlyShelf, b.m_earlyShelf);
    tankShelf.keep(a.m_tankShelf, b.m_tankShelf);
    lp.keep(a.m_tailLP, b.m_tailLP);
    hp.keep(a.m_tailHP, b.m_tailHP);
    pk.keep(a.m_tailPK, b.m_tailPK);
    lowPk.keep(a.m_tailLowPK, b.m_tailLowPK);
    low.keep(a.m_lowTone, b.m_lowTone);
    high.keep(a.m_highTone, b.m_highTone);
}

void SpringCompCore::springRateChange() {
    engineRateRatio();
    const float h = LibCommon::sampleRate / 44100.f;
    m_erWrite = 0;
    m_erLength = std::clamp(int(300.f * h), 2, int(m_erLine.size()));
    for (int t = 0; t < 6; ++t) m_erTaps[t] = std::clamp(int(float(kErBase[t]) * h), 1, m_erLength - 1);
    m_dc.DCBlockSet(0.997f);
    std::fill(m_erLine.begin(), m_erLine.end(), 0.f);
    m_tank.setwet(0.75f);
    m_earlyShelf.setHS(-6.2f, atInternal(1750.f), 2.f);
    m_tankShelf.setHS(-6.5f, atInternal(3000.f), 2.f);
    m_tailHP.setHP(0.f, atInternal(20.f), 0.7f);
    m_tailLP.setLP(0.f, atInternal(8000.f), 0.7f);
    m_tailPK.setPK(-9.f, atInternal(3200.f), 0.7f);
    m_tailLowPK.setPK(m_tailLowPeakDb, atInternal(100.f), 1.f);
    if (m_hasCrash) {
        m_combWrite = 0;
        m_combLast = 0.f;
        m_crashHigh.setLP(0.f, atInternal(7000.f), 0.7f);
        m_crashLow.setLP(0.f, atInternal(250.f), 0.7f);
    }
    engineDesignFilters();
    m_tank.setSampleRate(22050);
    engineAntiAlias();
    comp_reset();
    reapplyParameters();
}

void SpringCompCore::clearSignal() {
    engineClearSignal();
    std::fill(m_erLine.begin(), m_erLine.end(), 0.f);
    m_erWrite = 0;
    m_tank.mute();
    std::fill(m_combRing.begin(), m_combRing.end(), 0.f);
    m_combQuiet = kCombRing;
    m_combLast = 0.f;
    m_pulseIndex = 8;
    m_env = 0.f;
    m_split4k.clear();
    m_split2k.clear();
    m_split4k.setLPF(atInternal(4000.f));
    m_split2k.setLPF(atInternal(2000.f));
    m_dc.clear();
    m_dc.DCBlockSet(0.997f);
    m_dcX = m_dcY = 0.f;
    for (auto* f : {&m_lowTone, &m_highTone, &m_crashHigh, &m_crashLow, &m_tankShelf, &m_earlyShelf, &m_tailLP,
                    &m_tailHP, &m_tailPK, &m_tailLowPK})
        f->clearBuffer();
}
