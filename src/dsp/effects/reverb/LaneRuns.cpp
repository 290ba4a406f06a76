#include "dsp/effects/reverb/LaneRuns.h"
#include "platform/vdsp/Lanes.h"

#include "dsp/effects/reverb/ReverbUtil.h"

#include <algorithm>
#include <immintrin.h>

namespace reverb {

bool s_wideWaves = true;

namespace {

const bool g_hasAvx = lanes::hasAvx();

// One sample of tapRun, as the plain loop does it.
template <int K>
inline float tapOne(const float* const* tap, int j, const float* gains, double fb, float x, float* wp) {
    float acc = 0.f;
    for (int k = 0; k < K; ++k) acc += gains[k] * tap[k][j];
    wp[j] = flush(float(double(x) + fb * double(acc)));
    return acc;
}

template <int K>
int tapRunPlain(float* line, int len, int w, const float* gains, const int* delays, double fb, const float* in,
                float* out, int n) {
    for (int i = 0; i < n;) {
        const float* tap[K];
        int m = std::min(n - i, len - w);
        for (int k = 0; k < K; ++k) {
            int r = w - delays[k];
            while (r < 0) r += len;
            m = std::min(m, len - r);
            tap[k] = line + r;
        }
        float* wp = line + w;
        for (int j = 0; j < m; ++j) out[i + j] = tapOne<K>(tap, j, gains, fb, in[i + j], wp);
        i += m;
        w += m;
        if (w >= len) w = 0;
    }
    return w;
}

// No FMA in this target: every product and sum rounds as in the plain loop.
template <int K>
__attribute__((target("avx"))) int tapRunAvx(float* line, int len, int w, const float* gains, const int* delays,
                                             double fb, const float* in, float* out, int n) {
    // The loops over the taps unrolled: short blocks run few groups, and the taps' pointers and
    // gains then stay in registers.
    __m256 g[K];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) g[k] = _mm256_set1_ps(gains[k]);
    const __m256d fbv = _mm256_set1_pd(fb);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 tiny = _mm256_set1_ps(1e-30f);
    // Short calls ask for the write position's lines a few calls ahead (the stores would miss);
    // the taps' own prefetches cost more than they save (measured on a Zen 1 class core).
    const bool shortCall = n <= kAheadMost;
    for (int i = 0; i < n;) {
        const float* tap[K];
        int m = std::min(n - i, len - w);
        // A tap one to seven samples behind the write would read what the same eight just wrote.
        // One ahead of the write (wrapped) reads old samples, as the plain loop does.
        bool wide = true;
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) {
            int r = w - delays[k];
            while (r < 0) r += len;
            m = std::min(m, len - r);
            tap[k] = line + r;
            if (r < w && w - r < 8) wide = false;
        }
        if (shortCall) ringAhead(line, len, w);
        float* wp = line + w;
        int j = 0;
        if (wide)
            for (; j + 8 <= m; j += 8) {
                __m256 acc = _mm256_setzero_ps();
#pragma GCC unroll 8
                for (int k = 0; k < K; ++k) acc = _mm256_add_ps(acc, _mm256_mul_ps(g[k], _mm256_loadu_ps(tap[k] + j)));
                const __m256 x = _mm256_loadu_ps(in + i + j);
                const __m128 lo = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)),
                                                                _mm256_mul_pd(fbv, _mm256_cvtps_pd(_mm256_castps256_ps128(acc)))));
                const __m128 hi = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)),
                                                                _mm256_mul_pd(fbv, _mm256_cvtps_pd(_mm256_extractf128_ps(acc, 1)))));
                const __m256 v = _mm256_set_m128(hi, lo);
                _mm256_storeu_ps(wp + j, _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(v, absMask), tiny, _CMP_LT_OS), v));
                _mm256_storeu_ps(out + i + j, acc);
            }
        for (; j < m; ++j) out[i + j] = tapOne<K>(tap, j, gains, fb, in[i + j], wp);
        i += m;
        w += m;
        if (w >= len) w = 0;
    }
    return w;
}

template <int R>
struct WaveCoeffs {
    const float *b0, *b1, *b2;
    const double *a1, *a2, *sec;
};

// Between two chains on one front: section Mid's input is float(ge * e + gt * y) + s (both
// products rounded, summed in that order; without s where WithS is false), y the sample
// section Mid - 1 gave, e the channel's own term (interleaved: ei[2i] for channel a, ei[2i + 1]
// for b) and s one term for both.
struct Weigh {
    const float* ei;
    const float* s;
    float ge, gt;
};

// One step of the front: every lane takes the output its section's predecessor gave at the last
// step (section 0 the block's sample t) and runs one sample of its section. Phase 0: every
// section on a sample of the block; 1: filling (t < K - 1 <= n, no output yet); 2: draining
// (t >= n, no input); 3: as 0, the sample given in `given` (two channels: in its low lanes, one:
// in its top lane) and the output left in y. Lanes of sections off the block run too: waveAvx puts their memories back.
// Only registers Lo..Hi run (Hi < 0: the last): while filling, the registers past the newest
// section's, while draining, those below the oldest section still on the block. A register that
// does not run keeps its outputs of the last step it ran, which only sections on the block read.
template <int K, int C, int Phase, int Mid = 0, bool WithS = true, int Lo = 0, int Hi = -1>
__attribute__((target("avx"), always_inline)) inline void waveStep(const WaveCoeffs<(C * K + 3) / 4>& cf, int t, int n,
                                                                   float* xa, float* xb, __m256d* s1, __m256d* s2,
                                                                   __m128* y, const Weigh* wg = nullptr,
                                                                   __m128 given = _mm_setzero_ps()) {
    constexpr int R = (C * K + 3) / 4;
    constexpr int R1 = Hi < 0 ? R : Hi + 1;
    constexpr int kOutReg = (C * (K - 1)) / 4, kOutLane = (C * (K - 1)) % 4;
    static_assert(Phase == 1 || R1 == R, "every step with an output runs the last register");
    __m128 x[R];
    if constexpr (C == 2) {
        if constexpr (Lo == 0) {
            const __m128 in = Phase == 3   ? given
                              : Phase != 2 ? _mm_setr_ps(xa[t], xb[t], 0.f, 0.f)
                                           : _mm_setzero_ps();
            x[0] = _mm_movelh_ps(in, y[0]);
        }
#pragma GCC unroll 8
        for (int r = Lo > 1 ? Lo : 1; r < R1; ++r) x[r] = _mm_shuffle_ps(y[r - 1], y[r], _MM_SHUFFLE(1, 0, 3, 2));
    } else {
        if constexpr (Lo == 0) {
            const __m128 in = Phase == 3 ? given : _mm_setr_ps(0.f, 0.f, 0.f, Phase != 2 ? xa[t] : 0.f);
            x[0] = _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(y[0]), _mm_castps_si128(in), 12));
        }
#pragma GCC unroll 8
        for (int r = Lo > 1 ? Lo : 1; r < R1; ++r)
            x[r] = _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(y[r]), _mm_castps_si128(y[r - 1]), 12));
    }
    if constexpr (Mid > 0 && (C * Mid) / 4 >= Lo && (C * Mid) / 4 < R1) {
        static_assert(C == 2, "two channels, the pair in two lanes of one register");
        constexpr int reg = (C * Mid) / 4, lane = (C * Mid) % 4;
        const int i = t - Mid;
        const bool inside = Phase == 0 || Phase == 3 || (Phase == 1 ? i >= 0 : i < n);
        const __m128 e = inside ? _mm_castpd_ps(_mm_loaddup_pd(reinterpret_cast<const double*>(wg->ei + 2 * i)))
                                : _mm_setzero_ps();
        __m128 w = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(wg->ge), e), _mm_mul_ps(_mm_set1_ps(wg->gt), x[reg]));
        if constexpr (WithS) w = _mm_add_ps(w, inside ? _mm_set1_ps(wg->s[i]) : _mm_setzero_ps());
        x[reg] = _mm_blend_ps(x[reg], w, 3 << lane);
    }
    // A last register with sections in its low two lanes alone runs its double side in 128-bit
    // vectors: 256-bit ops cost two 128-bit ones here. Its upper lanes then hold zeros, which
    // no section reads.
    constexpr bool kHalfLast = (C * K) % 4 != 0 && (C * K) % 4 <= 2;
#pragma GCC unroll 8
    for (int r = Lo; r < R1; ++r) {
        const __m128 xr = x[r];
        if (kHalfLast && r == R - 1) {
            const __m128d yd = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(_mm_load_ps(cf.b0 + 4 * r), xr)),
                                          _mm256_castpd256_pd128(s1[r]));
            const __m128d n1 =
                _mm_sub_pd(_mm_add_pd(_mm256_castpd256_pd128(s2[r]), _mm_cvtps_pd(_mm_mul_ps(_mm_load_ps(cf.b1 + 4 * r), xr))),
                           _mm_mul_pd(_mm_load_pd(cf.a1 + 4 * r), yd));
            const __m128d n2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(_mm_load_ps(cf.b2 + 4 * r), xr)),
                                          _mm_mul_pd(_mm_load_pd(cf.a2 + 4 * r), yd));
            s1[r] = _mm256_zextpd128_pd256(n1);
            s2[r] = _mm256_zextpd128_pd256(n2);
            y[r] = _mm_cvtpd_ps(yd);
            continue;
        }
        const __m256d yd = _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(_mm_load_ps(cf.b0 + 4 * r), xr)), s1[r]);
        s1[r] = _mm256_sub_pd(_mm256_add_pd(s2[r], _mm256_cvtps_pd(_mm_mul_ps(_mm_load_ps(cf.b1 + 4 * r), xr))),
                              _mm256_mul_pd(_mm256_load_pd(cf.a1 + 4 * r), yd));
        s2[r] = _mm256_sub_pd(_mm256_cvtps_pd(_mm_mul_ps(_mm_load_ps(cf.b2 + 4 * r), xr)),
                              _mm256_mul_pd(_mm256_load_pd(cf.a2 + 4 * r), yd));
        y[r] = _mm256_cvtpd_ps(yd);
    }
    const int s = t - (K - 1);
    if constexpr (Phase == 0 || Phase == 2) {
        const __m128 o = y[kOutReg];
        if constexpr (kOutLane == 0) xa[s] = _mm_cvtss_f32(o);
        else xa[s] = _mm_cvtss_f32(_mm_shuffle_ps(o, o, kOutLane));
        if constexpr (C == 2) xb[s] = _mm_cvtss_f32(_mm_shuffle_ps(o, o, kOutLane + 1));
    }
}

// Section k's memories (lanes C k .. C k + C - 1) between the registers and the tables m1, m2.
template <int K, int C, int k>
__attribute__((target("avx"), always_inline)) inline void putBack(__m256d* s1, __m256d* s2, const double* m1,
                                                                  const double* m2) {
    constexpr int r = (C * k) / 4, mask = (C == 2 ? 3 : 1) << ((C * k) % 4);
    s1[r] = _mm256_blend_pd(s1[r], _mm256_load_pd(m1 + 4 * r), mask);
    s2[r] = _mm256_blend_pd(s2[r], _mm256_load_pd(m2 + 4 * r), mask);
}
template <int K, int C, int k>
__attribute__((target("avx"), always_inline)) inline void keepSection(const __m256d* s1, const __m256d* s2,
                                                                      double* m1, double* m2) {
    constexpr int r = (C * k) / 4, mask = (C == 2 ? 3 : 1) << ((C * k) % 4);
    _mm256_store_pd(m1 + 4 * r, _mm256_blend_pd(_mm256_load_pd(m1 + 4 * r), s1[r], mask));
    _mm256_store_pd(m2 + 4 * r, _mm256_blend_pd(_mm256_load_pd(m2 + 4 * r), s2[r], mask));
}
// The filling steps from step k on: section k joins at step k with the memories it had at the
// block's start (the lanes ahead of the front ran on idle inputs until then); the last section
// is put back for the first full step.
template <int K, int C, int Mid, bool WithS, int k>
__attribute__((target("avx"), always_inline)) inline void fillSteps(const WaveCoeffs<(C * K + 3) / 4>& cf, int n,
                                                                    float* xa, float* xb, __m256d* s1, __m256d* s2,
                                                                    __m128* y, const Weigh* wg, const double* m1,
                                                                    const double* m2) {
    if constexpr (k > 0) putBack<K, C, k>(s1, s2, m1, m2);
    if constexpr (k < K - 1) {
        // Sections past k have not started: their registers wait.
        waveStep<K, C, 1, Mid, WithS, 0, (C * k + C - 1) / 4>(cf, k, n, xa, xb, s1, s2, y, wg);
        fillSteps<K, C, Mid, WithS, k + 1>(cf, n, xa, xb, s1, s2, y, wg, m1, m2);
    }
}
// The draining steps from step n + d on: section d leaves at step n + d, its memories kept in
// m1, m2 (the lanes behind the front run on idle inputs from then on).
template <int K, int C, int Mid, bool WithS, int d>
__attribute__((target("avx"), always_inline)) inline void drainSteps(const WaveCoeffs<(C * K + 3) / 4>& cf, int n,
                                                                     float* xa, float* xb, __m256d* s1, __m256d* s2,
                                                                     __m128* y, const Weigh* wg, double* m1,
                                                                     double* m2) {
    keepSection<K, C, d>(s1, s2, m1, m2);
    if constexpr (d < K - 1) {
        // Sections 0..d are done: registers holding only those wait.
        waveStep<K, C, 2, Mid, WithS, (C * (d + 1)) / 4>(cf, n + d, n, xa, xb, s1, s2, y, wg);
        drainSteps<K, C, Mid, WithS, d + 1>(cf, n, xa, xb, s1, s2, y, wg, m1, m2);
    }
}

// One section's coefficients and states into lane q of the front's tables.
__attribute__((always_inline)) inline void putLane(const FiltBiquad* f, const BiquadLanes::Memory* m, int q, float* cb0,
                                                   float* cb1, float* cb2, double* ca1, double* ca2, double* m1,
                                                   double* m2) {
    cb0[q] = f->getB0();
    cb1[q] = f->getB1();
    cb2[q] = f->getB2();
    ca1[q] = f->getA1();
    ca2[q] = f->getA2();
    m1[q] = m->s1;
    m2[q] = m->s2;
}

// Lane q of a wavefront's tables holds section q / C of channel q % C; lanes past the last section
// stay zero. `sec` is every lane's section number, for the fill and drain masks.
template <int K, int C>
inline void fillWave(const FiltBiquad* const* fa, const BiquadLanes::Memory* const* ma, const FiltBiquad* const* fb,
                     const BiquadLanes::Memory* const* mb, int lanes, float* cb0, float* cb1, float* cb2, double* ca1,
                     double* ca2, double* m1, double* m2, double* sec) {
    for (int q = 0; q < lanes; ++q) {
        const int k = q / C, c = q % C;
        sec[q] = double(k);
        if (k >= K) continue;
        putLane(c ? fb[k] : fa[k], c ? mb[k] : ma[k], q, cb0, cb1, cb2, ca1, ca2, m1, m2);
    }
}

// fillWave for the four-lane front, every lane's source known when compiled: no loop, no
// clearing of the tables ahead of the copy (only lanes past the last section are zeroed), and no
// section numbers (this front has no use for them). Short blocks pay this set-up on every call.
template <int K, int C, int Lanes>
__attribute__((always_inline)) inline void fillWave4(const FiltBiquad* const* fa, const BiquadLanes::Memory* const* ma,
                                                     const FiltBiquad* const* fb, const BiquadLanes::Memory* const* mb,
                                                     float* cb0, float* cb1, float* cb2, double* ca1, double* ca2,
                                                     double* m1, double* m2) {
#pragma GCC unroll 32
    for (int q = 0; q < Lanes; ++q) {
        const int k = q / C, c = q % C;
        if (k >= K) {
            cb0[q] = cb1[q] = cb2[q] = 0.f;
            ca1[q] = ca2[q] = m1[q] = m2[q] = 0.0;
            continue;
        }
        putLane(c ? fb[k] : fa[k], c ? mb[k] : ma[k], q, cb0, cb1, cb2, ca1, ca2, m1, m2);
    }
}

// The memories back from the lanes fillWave4 laid out: section k of channel c in lane C k + c.
template <int K, int C>
__attribute__((always_inline)) inline void takeLanes(BiquadLanes::Memory* const* ma, BiquadLanes::Memory* const* mb,
                                                     const double* m1, const double* m2) {
#pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        ma[k]->s1 = m1[C * k];
        ma[k]->s2 = m2[C * k];
        if constexpr (C == 2) {
            mb[k]->s1 = m1[C * k + 1];
            mb[k]->s2 = m2[C * k + 1];
        }
    }
}

// C channels (one or two) through K sections each. Lane q holds section q / C of channel q % C;
// register r holds lanes 4r .. 4r + 3.
template <int K, int C, int Mid = 0, bool WithS = true>
__attribute__((target("avx"))) void waveAvx(const FiltBiquad* const* fa, BiquadLanes::Memory* const* ma,
                                            const FiltBiquad* const* fb, BiquadLanes::Memory* const* mb, float* xa,
                                            float* xb, int n, const Weigh* wg = nullptr) {
    constexpr int R = (C * K + 3) / 4;
    alignas(32) float cb0[4 * R], cb1[4 * R], cb2[4 * R];
    alignas(32) double ca1[4 * R], ca2[4 * R], m1[4 * R], m2[4 * R];
    double* const sec = nullptr; // read by the eight-lane front only
    fillWave4<K, C, 4 * R>(fa, ma, fb, mb, cb0, cb1, cb2, ca1, ca2, m1, m2);
    __m128 y[R];
    __m256d s1[R], s2[R];
    for (int r = 0; r < R; ++r) {
        s1[r] = _mm256_load_pd(m1 + 4 * r);
        s2[r] = _mm256_load_pd(m2 + 4 * r);
        y[r] = _mm_setzero_ps();
    }
    const WaveCoeffs<R> cf{cb0, cb1, cb2, ca1, ca2, sec};
    // Sections not on a sample of this block (filling and draining) keep their memories. The
    // callers give n >= waveMin(K) > K - 1.
    fillSteps<K, C, Mid, WithS, 0>(cf, n, xa, xb, s1, s2, y, wg, m1, m2);
    int t = K - 1;
    if constexpr (C == 2 && R <= 3) {
        // Four steps at a time: their samples in two loads and their outputs in two stores (all
        // four read before any is written; the outputs lie K - 1 behind). Deeper fronts spill
        // their memories across the four steps and lose more than this saves.
        constexpr int kOutReg = (C * (K - 1)) / 4, L = (C * (K - 1)) % 4;
        for (; t + 4 <= n; t += 4) {
            const __m128 a = _mm_loadu_ps(xa + t), b = _mm_loadu_ps(xb + t);
            const __m128 lo = _mm_unpacklo_ps(a, b), hi = _mm_unpackhi_ps(a, b);
            waveStep<K, C, 3, Mid, WithS>(cf, t, n, xa, xb, s1, s2, y, wg, lo);
            const __m128 o0 = y[kOutReg];
            waveStep<K, C, 3, Mid, WithS>(cf, t + 1, n, xa, xb, s1, s2, y, wg, _mm_movehl_ps(lo, lo));
            const __m128 p01 = _mm_shuffle_ps(o0, y[kOutReg], _MM_SHUFFLE(L + 1, L, L + 1, L));
            waveStep<K, C, 3, Mid, WithS>(cf, t + 2, n, xa, xb, s1, s2, y, wg, hi);
            const __m128 o2 = y[kOutReg];
            waveStep<K, C, 3, Mid, WithS>(cf, t + 3, n, xa, xb, s1, s2, y, wg, _mm_movehl_ps(hi, hi));
            const __m128 p23 = _mm_shuffle_ps(o2, y[kOutReg], _MM_SHUFFLE(L + 1, L, L + 1, L));
            _mm_storeu_ps(xa + t - (K - 1), _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(xb + t - (K - 1), _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
        }
    }
    if constexpr (C == 1 && R <= 3) {
        // One channel the same way: four samples in one load, four outputs in one store.
        constexpr int kOutReg = (K - 1) / 4, L = (K - 1) % 4;
        for (; t + 4 <= n; t += 4) {
            const __m128 v = _mm_loadu_ps(xa + t);
            waveStep<K, C, 3, Mid, WithS>(cf, t, n, xa, xb, s1, s2, y, wg, _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)));
            const __m128 o0 = y[kOutReg];
            waveStep<K, C, 3, Mid, WithS>(cf, t + 1, n, xa, xb, s1, s2, y, wg, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
            const __m128 o01 = _mm_shuffle_ps(o0, y[kOutReg], _MM_SHUFFLE(L, L, L, L));
            waveStep<K, C, 3, Mid, WithS>(cf, t + 2, n, xa, xb, s1, s2, y, wg, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)));
            const __m128 o2 = y[kOutReg];
            waveStep<K, C, 3, Mid, WithS>(cf, t + 3, n, xa, xb, s1, s2, y, wg, v);
            const __m128 o23 = _mm_shuffle_ps(o2, y[kOutReg], _MM_SHUFFLE(L, L, L, L));
            _mm_storeu_ps(xa + t - (K - 1), _mm_shuffle_ps(o01, o23, _MM_SHUFFLE(2, 0, 2, 0)));
        }
    }
    for (; t < n; ++t) waveStep<K, C, 0, Mid, WithS>(cf, t, n, xa, xb, s1, s2, y, wg);
    drainSteps<K, C, Mid, WithS, 0>(cf, n, xa, xb, s1, s2, y, wg, m1, m2);
    takeLanes<K, C>(ma, mb, m1, m2);
}

// A front of one register (C K <= 4) with section k on sample t - 2 k: a section takes its
// predecessor's output of two steps back, so two steps' float round trips (product, widening,
// sum, narrowing) overlap and the step waits on the sections' own recursions alone. Each lane
// does waveStep's operations on the same samples; lanes off the block keep their memories.
// The skewed fronts' longer fill and drain cost more than they save on shorter blocks.
constexpr int kSkewFrom = 32;
// With two channels the four-lane front's step waits on the narrowing, product and widening
// between its sections (two of them per register), which the skew takes off the chain: there it
// pays from a dozen samples on (measured on a Zen 1 class core).
constexpr int kSkewFrom2 = 12;

struct SkewFront {
    __m128 b0, b1, b2;
    __m256d a1, a2, start;
    __m256d s1, s2;
    __m128 y1, y2; // the outputs of the last two steps
};
// One step on the samples in `in` (channel c in lane c); Edge: filling or draining, where only
// the sections on a sample of the block keep their results. The outputs are left in f.y1.
template <int C, bool Edge>
__attribute__((target("avx"), always_inline)) inline void skewCore(SkewFront& f, __m128 in, int t, int n) {
    __m128 x;
    if constexpr (C == 2) x = _mm_movelh_ps(in, f.y2);
    else x = _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(f.y2), 4)), in);
    const __m256d yd = _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(f.b0, x)), f.s1);
    __m256d n1 = _mm256_sub_pd(_mm256_add_pd(f.s2, _mm256_cvtps_pd(_mm_mul_ps(f.b1, x))), _mm256_mul_pd(f.a1, yd));
    __m256d n2 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_mul_ps(f.b2, x)), _mm256_mul_pd(f.a2, yd));
    if constexpr (Edge) {
        const __m256d d = _mm256_sub_pd(_mm256_set1_pd(double(t)), f.start);
        const __m256d on = _mm256_and_pd(_mm256_cmp_pd(d, _mm256_setzero_pd(), _CMP_GE_OQ),
                                         _mm256_cmp_pd(d, _mm256_set1_pd(double(n - 1)), _CMP_LE_OQ));
        n1 = _mm256_blendv_pd(f.s1, n1, on);
        n2 = _mm256_blendv_pd(f.s2, n2, on);
    }
    f.s1 = n1;
    f.s2 = n2;
    f.y2 = f.y1;
    f.y1 = _mm256_cvtpd_ps(yd);
}
template <int K, int C, bool Edge>
__attribute__((target("avx"), always_inline)) inline void skewStep(SkewFront& f, int t, int n, float* xa, float* xb) {
    constexpr int Lag = 2 * (K - 1), kOut = C * (K - 1);
    __m128 in;
    if constexpr (C == 2) in = !Edge || t < n ? _mm_setr_ps(xa[t], xb[t], 0.f, 0.f) : _mm_setzero_ps();
    else in = _mm_set_ss(!Edge || t < n ? xa[t] : 0.f);
    skewCore<C, Edge>(f, in, t, n);
    const int o = t - Lag;
    if (!Edge || o >= 0) {
        const __m128 v = f.y1;
        if constexpr (kOut == 0) xa[o] = _mm_cvtss_f32(v);
        else xa[o] = _mm_cvtss_f32(_mm_shuffle_ps(v, v, kOut));
        if constexpr (C == 2) xb[o] = _mm_cvtss_f32(_mm_shuffle_ps(v, v, kOut + 1));
    }
}
template <int K, int C>
__attribute__((target("avx"))) void waveSkew(const FiltBiquad* const* fa, BiquadLanes::Memory* const* ma,
                                             const FiltBiquad* const* fb, BiquadLanes::Memory* const* mb, float* xa,
                                             float* xb, int n) {
    static_assert(C * K <= 4, "one register");
    constexpr int Lag = 2 * (K - 1);
    alignas(32) float cb0[4], cb1[4], cb2[4];
    alignas(32) double ca1[4], ca2[4], m1[4], m2[4], start[4];
    fillWave4<K, C, 4>(fa, ma, fb, mb, cb0, cb1, cb2, ca1, ca2, m1, m2);
    for (int q = 0; q < 4; ++q) start[q] = double(2 * (q / C));
    SkewFront f{_mm_load_ps(cb0), _mm_load_ps(cb1), _mm_load_ps(cb2), _mm256_load_pd(ca1), _mm256_load_pd(ca2),
                _mm256_load_pd(start), _mm256_load_pd(m1), _mm256_load_pd(m2), _mm_setzero_ps(), _mm_setzero_ps()};
    const int steps = n + Lag;
    int t = 0;
    for (; t < std::min(Lag, n); ++t) skewStep<K, C, true>(f, t, n, xa, xb);
    // Four steps at a time: their samples in one load a channel, their outputs (Lag behind) in
    // one store a channel, all four read before any is written.
    constexpr int L = C * (K - 1);
    for (; t + 4 <= n; t += 4) {
        __m128 o[4];
        if constexpr (C == 2) {
            const __m128 a = _mm_loadu_ps(xa + t), b = _mm_loadu_ps(xb + t);
            const __m128 lo = _mm_unpacklo_ps(a, b), hi = _mm_unpackhi_ps(a, b);
            skewCore<C, false>(f, lo, t, n);
            o[0] = f.y1;
            skewCore<C, false>(f, _mm_movehl_ps(lo, lo), t + 1, n);
            o[1] = f.y1;
            skewCore<C, false>(f, hi, t + 2, n);
            o[2] = f.y1;
            skewCore<C, false>(f, _mm_movehl_ps(hi, hi), t + 3, n);
            o[3] = f.y1;
            const __m128 p01 = _mm_shuffle_ps(o[0], o[1], _MM_SHUFFLE(L + 1, L, L + 1, L));
            const __m128 p23 = _mm_shuffle_ps(o[2], o[3], _MM_SHUFFLE(L + 1, L, L + 1, L));
            _mm_storeu_ps(xa + t - Lag, _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(xb + t - Lag, _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
        } else {
            const __m128 v = _mm_loadu_ps(xa + t);
            skewCore<C, false>(f, v, t, n);
            o[0] = f.y1;
            skewCore<C, false>(f, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)), t + 1, n);
            o[1] = f.y1;
            skewCore<C, false>(f, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)), t + 2, n);
            o[2] = f.y1;
            skewCore<C, false>(f, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)), t + 3, n);
            o[3] = f.y1;
            const __m128 o01 = _mm_shuffle_ps(o[0], o[1], _MM_SHUFFLE(L, L, L, L));
            const __m128 o23 = _mm_shuffle_ps(o[2], o[3], _MM_SHUFFLE(L, L, L, L));
            _mm_storeu_ps(xa + t - Lag, _mm_shuffle_ps(o01, o23, _MM_SHUFFLE(2, 0, 2, 0)));
        }
    }
    for (; t < n; ++t) skewStep<K, C, false>(f, t, n, xa, xb);
    for (; t < steps; ++t) skewStep<K, C, true>(f, t, n, xa, xb);
    _mm256_store_pd(m1, f.s1);
    _mm256_store_pd(m2, f.s2);
    takeLanes<K, C>(ma, mb, m1, m2);
}

// The same front eight lanes to a register where AVX-512 runs: the same float products and
// double recursion per lane, half the registers.
template <int R>
struct WaveCoeffs8 {
    const float *b0, *b1, *b2;
    const double *a1, *a2, *sec;
};

#define OV_AVX512 __attribute__((target("avx512f,avx512vl")))
// GCC 12 takes the conversions' undefined pass-through operand for an uninitialised read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Section k works on sample t - S k at step t: with S = 2 it takes its predecessor's output of
// two steps back, so two steps' float round trips overlap.

// Whether the top register's used lanes fit in four: those four then run in xmm/ymm registers
// (a zmm register costs Zen 4 two passes).
constexpr bool halfTop(int lanes) { return lanes > 8 && lanes % 8 != 0 && lanes % 8 <= 4; }
struct HalfReg {
    __m256d s1, s2;
    __m128 y, yOld;
};

template <int K, int C, bool Edge, int Mid, bool WithS, int S>
OV_AVX512 __attribute__((always_inline)) inline void waveStep8(const WaveCoeffs8<(C * K + 7) / 8>& cf, int t, int n,
                                                              float* xa, float* xb, __m512d* s1, __m512d* s2,
                                                              __m256* y, __m256* yOld, HalfReg& h,
                                                              const Weigh* wg = nullptr) {
    constexpr int R = (C * K + 7) / 8;
    constexpr bool Half = halfTop(C * K);
    constexpr int Full = Half ? R - 1 : R;
    __m256* const last = S == 2 ? yOld : y;
    constexpr int kOutReg = (C * (K - 1)) / 8, kOutLane = (C * (K - 1)) % 8;
    __m256 x[R];
    // Lanes move up by C: lane q takes lane q - C's output, the lowest C lanes the new sample.
    const __m256 in = C == 2 ? (!Edge || t < n ? _mm256_setr_ps(0.f, 0.f, 0.f, 0.f, 0.f, 0.f, xa[t], xb[t])
                                               : _mm256_setzero_ps())
                             : (!Edge || t < n ? _mm256_setr_ps(0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, xa[t])
                                               : _mm256_setzero_ps());
    x[0] = _mm256_castsi256_ps(_mm256_alignr_epi32(_mm256_castps_si256(last[0]), _mm256_castps_si256(in), 8 - C));
#pragma GCC unroll 8
    for (int r = 1; r < Full; ++r)
        x[r] = _mm256_castsi256_ps(
            _mm256_alignr_epi32(_mm256_castps_si256(last[r]), _mm256_castps_si256(last[r - 1]), 8 - C));
    __m128 xh = _mm_setzero_ps();
    if constexpr (Half) {
        static_assert(R >= 2, "the half register follows a full one");
        const __m128 lastH = S == 2 ? h.yOld : h.y;
        const __m128 below = _mm256_extractf128_ps(last[R - 2], 1);
        xh = _mm_castsi128_ps(_mm_alignr_epi32(_mm_castps_si128(lastH), _mm_castps_si128(below), 4 - C));
    }
    if constexpr (Mid > 0) {
        static_assert(C == 2 && (C * Mid) % 2 == 0, "two channels, the pair in one register");
        constexpr int reg = (C * Mid) / 8, lane = (C * Mid) % 8;
        static_assert(reg < Full, "the weighed pair in a full register");
        const int i = t - S * Mid;
        const bool inside = !Edge || (i >= 0 && i < n);
        const __m256 e = inside ? _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(wg->ei + 2 * i)))
                                : _mm256_setzero_ps();
        __m256 w = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(wg->ge), e), _mm256_mul_ps(_mm256_set1_ps(wg->gt), x[reg]));
        if constexpr (WithS) w = _mm256_add_ps(w, inside ? _mm256_broadcast_ss(wg->s + i) : _mm256_setzero_ps());
        x[reg] = _mm256_mask_blend_ps(__mmask8(3u << lane), x[reg], w);
    }
#pragma GCC unroll 8
    for (int r = 0; r < Full; ++r) {
        const __m256 xr = x[r];
        const __m512d yd = _mm512_add_pd(_mm512_cvtps_pd(_mm256_mul_ps(_mm256_load_ps(cf.b0 + 8 * r), xr)), s1[r]);
        __m512d n1 = _mm512_sub_pd(_mm512_add_pd(s2[r], _mm512_cvtps_pd(_mm256_mul_ps(_mm256_load_ps(cf.b1 + 8 * r), xr))),
                                   _mm512_mul_pd(_mm512_load_pd(cf.a1 + 8 * r), yd));
        __m512d n2 = _mm512_sub_pd(_mm512_cvtps_pd(_mm256_mul_ps(_mm256_load_ps(cf.b2 + 8 * r), xr)),
                                   _mm512_mul_pd(_mm512_load_pd(cf.a2 + 8 * r), yd));
        if constexpr (Edge) {
            const __m512d d = _mm512_sub_pd(_mm512_set1_pd(double(t)), _mm512_load_pd(cf.sec + 8 * r));
            const __mmask8 on = _mm512_cmp_pd_mask(d, _mm512_setzero_pd(), _CMP_GE_OQ) &
                                _mm512_cmp_pd_mask(d, _mm512_set1_pd(double(n - 1)), _CMP_LE_OQ);
            n1 = _mm512_mask_blend_pd(on, s1[r], n1);
            n2 = _mm512_mask_blend_pd(on, s2[r], n2);
        }
        s1[r] = n1;
        s2[r] = n2;
        if constexpr (S == 2) yOld[r] = y[r];
        y[r] = _mm512_cvtpd_ps(yd);
    }
    if constexpr (Half) {
        // The top register's four lanes in xmm/ymm: the same operations as a full register's lanes.
        constexpr int o = 8 * (R - 1);
        const __m256d yd = _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(_mm_load_ps(cf.b0 + o), xh)), h.s1);
        __m256d n1 = _mm256_sub_pd(_mm256_add_pd(h.s2, _mm256_cvtps_pd(_mm_mul_ps(_mm_load_ps(cf.b1 + o), xh))),
                                   _mm256_mul_pd(_mm256_load_pd(cf.a1 + o), yd));
        __m256d n2 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_mul_ps(_mm_load_ps(cf.b2 + o), xh)),
                                   _mm256_mul_pd(_mm256_load_pd(cf.a2 + o), yd));
        if constexpr (Edge) {
            const __m256d d = _mm256_sub_pd(_mm256_set1_pd(double(t)), _mm256_load_pd(cf.sec + o));
            const __mmask8 on = _mm256_cmp_pd_mask(d, _mm256_setzero_pd(), _CMP_GE_OQ) &
                                _mm256_cmp_pd_mask(d, _mm256_set1_pd(double(n - 1)), _CMP_LE_OQ);
            n1 = _mm256_mask_blend_pd(on, h.s1, n1);
            n2 = _mm256_mask_blend_pd(on, h.s2, n2);
        }
        h.s1 = n1;
        h.s2 = n2;
        if constexpr (S == 2) h.yOld = h.y;
        h.y = _mm256_cvtpd_ps(yd);
    }
    const int s = t - S * (K - 1);
    if (!Edge || s >= 0) {
        __m128 o;
        if constexpr (Half && kOutReg == R - 1) {
            static_assert(kOutLane + C <= 4, "the output in the half register's lanes");
            o = h.y;
        } else {
            o = _mm256_extractf128_ps(y[kOutReg], kOutLane / 4);
        }
        if constexpr (kOutLane % 4 == 0) xa[s] = _mm_cvtss_f32(o);
        else xa[s] = _mm_cvtss_f32(_mm_shuffle_ps(o, o, kOutLane % 4));
        if constexpr (C == 2) xb[s] = _mm_cvtss_f32(_mm_shuffle_ps(o, o, kOutLane % 4 + 1));
    }
}

template <int K, int C, int Mid, bool WithS, int S>
OV_AVX512 void waveAvx512At(const FiltBiquad* const* fa, BiquadLanes::Memory* const* ma, const FiltBiquad* const* fb,
                            BiquadLanes::Memory* const* mb, float* xa, float* xb, int n, const Weigh* wg) {
    constexpr int R = (C * K + 7) / 8;
    alignas(64) float cb0[8 * R] = {}, cb1[8 * R] = {}, cb2[8 * R] = {};
    alignas(64) double ca1[8 * R] = {}, ca2[8 * R] = {}, m1[8 * R] = {}, m2[8 * R] = {}, sec[8 * R] = {};
    fillWave<K, C>(fa, ma, fb, mb, 8 * R, cb0, cb1, cb2, ca1, ca2, m1, m2, sec);
    for (double& v : sec) v *= S;
    constexpr int Full = halfTop(C * K) ? R - 1 : R;
    __m256 y[R], yOld[R];
    __m512d s1[R], s2[R];
    for (int r = 0; r < Full; ++r) {
        s1[r] = _mm512_load_pd(m1 + 8 * r);
        s2[r] = _mm512_load_pd(m2 + 8 * r);
        y[r] = yOld[r] = _mm256_setzero_ps();
    }
    HalfReg h{_mm256_load_pd(m1 + 8 * (R - 1)), _mm256_load_pd(m2 + 8 * (R - 1)), _mm_setzero_ps(), _mm_setzero_ps()};
    const WaveCoeffs8<R> cf{cb0, cb1, cb2, ca1, ca2, sec};
    constexpr int Lag = S * (K - 1);
    const int steps = n + Lag;
    int t = 0;
    for (; t < std::min(Lag, n); ++t) waveStep8<K, C, true, Mid, WithS, S>(cf, t, n, xa, xb, s1, s2, y, yOld, h, wg);
    for (; t < n; ++t) waveStep8<K, C, false, Mid, WithS, S>(cf, t, n, xa, xb, s1, s2, y, yOld, h, wg);
    for (; t < steps; ++t) waveStep8<K, C, true, Mid, WithS, S>(cf, t, n, xa, xb, s1, s2, y, yOld, h, wg);
    for (int r = 0; r < Full; ++r) {
        _mm512_store_pd(m1 + 8 * r, s1[r]);
        _mm512_store_pd(m2 + 8 * r, s2[r]);
    }
    if (Full < R) {
        _mm256_store_pd(m1 + 8 * (R - 1), h.s1);
        _mm256_store_pd(m2 + 8 * (R - 1), h.s2);
    }
    takeLanes<K, C>(ma, mb, m1, m2);
}

template <int K, int C, int Mid = 0, bool WithS = true>
OV_AVX512 void waveAvx512(const FiltBiquad* const* fa, BiquadLanes::Memory* const* ma, const FiltBiquad* const* fb,
                          BiquadLanes::Memory* const* mb, float* xa, float* xb, int n, const Weigh* wg = nullptr) {
    if (n >= kSkewFrom) waveAvx512At<K, C, Mid, WithS, 2>(fa, ma, fb, mb, xa, xb, n, wg);
    else waveAvx512At<K, C, Mid, WithS, 1>(fa, ma, fb, mb, xa, xb, n, wg);
}

#pragma GCC diagnostic pop

const bool g_hasAvx512 = lanes::hasAvx512();

// The eight-lane form where it takes fewer registers than the four-lane one.
template <int K, int C>
void waveRun(const FiltBiquad* const* fa, BiquadLanes::Memory* const* ma, const FiltBiquad* const* fb,
             BiquadLanes::Memory* const* mb, float* xa, float* xb, int n) {
    if constexpr ((C * K + 7) / 8 < (C * K + 3) / 4)
        if (g_hasAvx512 && s_wideWaves) {
            waveAvx512<K, C>(fa, ma, fb, mb, xa, xb, n);
            return;
        }
    if constexpr (C * K <= 4)
        if (n >= (C == 2 ? kSkewFrom2 : kSkewFrom)) {
            waveSkew<K, C>(fa, ma, fb, mb, xa, xb, n);
            return;
        }
    waveAvx<K, C>(fa, ma, fb, mb, xa, xb, n);
}

} // namespace

template <int K>
int tapRun(float* line, int len, int w, const float* gains, const int* delays, double fb, const float* in, float* out,
           int n) {
    return g_hasAvx ? tapRunAvx<K>(line, len, w, gains, delays, fb, in, out, n)
                    : tapRunPlain<K>(line, len, w, gains, delays, fb, in, out, n);
}

// The front's filling steps read samples 0..K - 2; below that (short host blocks, engines at
// reduced rates) the chain runs sample by sample. From there on the front's filling and draining
// (only the registers of sections on the block run) cost less than the sample-by-sample chain,
// whose sections do not fit the registers.
constexpr int waveMin(int k) { return k > 1 ? k - 1 : 1; }

// Two sections of two channels over a short block (BiquadLanes::run2<2>'s arithmetic), as the
// one-channel form below: four lanes, a and b through their first sections, then both through
// their second ones a sample behind.
__attribute__((target("avx"))) static void twoSectionsShort2(const FiltBiquad* const* fa,
                                                             BiquadLanes::Memory* const* ma,
                                                             const FiltBiquad* const* fb,
                                                             BiquadLanes::Memory* const* mb, float* xa, float* xb,
                                                             int n) {
    const __m128 b0 = _mm_setr_ps(fa[0]->getB0(), fb[0]->getB0(), fa[1]->getB0(), fb[1]->getB0());
    const __m128 b1 = _mm_setr_ps(fa[0]->getB1(), fb[0]->getB1(), fa[1]->getB1(), fb[1]->getB1());
    const __m128 b2 = _mm_setr_ps(fa[0]->getB2(), fb[0]->getB2(), fa[1]->getB2(), fb[1]->getB2());
    const __m256d a1 = _mm256_setr_pd(fa[0]->getA1(), fb[0]->getA1(), fa[1]->getA1(), fb[1]->getA1());
    const __m256d a2 = _mm256_setr_pd(fa[0]->getA2(), fb[0]->getA2(), fa[1]->getA2(), fb[1]->getA2());
    __m256d s1 = _mm256_setr_pd(ma[0]->s1, mb[0]->s1, ma[1]->s1, mb[1]->s1);
    __m256d s2 = _mm256_setr_pd(ma[0]->s2, mb[0]->s2, ma[1]->s2, mb[1]->s2);
    __m128 y = _mm_setzero_ps(); // lanes 0, 1: the first sections' last outputs
    for (int t = 0; t <= n; ++t) {
        const __m128 in = t < n ? _mm_unpacklo_ps(_mm_set_ss(xa[t]), _mm_set_ss(xb[t])) : _mm_setzero_ps();
        const __m128 v = _mm_movelh_ps(in, y);
        const __m256d yd = _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(b0, v)), s1);
        __m256d n1 = _mm256_sub_pd(_mm256_add_pd(s2, _mm256_cvtps_pd(_mm_mul_ps(b1, v))), _mm256_mul_pd(a1, yd));
        __m256d n2 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_mul_ps(b2, v)), _mm256_mul_pd(a2, yd));
        if (t == 0) n1 = _mm256_blend_pd(n1, s1, 0xc), n2 = _mm256_blend_pd(n2, s2, 0xc);
        if (t == n) n1 = _mm256_blend_pd(n1, s1, 0x3), n2 = _mm256_blend_pd(n2, s2, 0x3);
        s1 = n1, s2 = n2;
        y = _mm256_cvtpd_ps(yd);
        if (t > 0) {
            alignas(16) float o[4];
            _mm_store_ps(o, y);
            xa[t - 1] = o[2];
            xb[t - 1] = o[3];
        }
    }
    alignas(32) double v1[4], v2[4];
    _mm256_store_pd(v1, s1);
    _mm256_store_pd(v2, s2);
    ma[0]->s1 = v1[0], mb[0]->s1 = v1[1], ma[1]->s1 = v1[2], mb[1]->s1 = v1[3];
    ma[0]->s2 = v2[0], mb[0]->s2 = v2[1], ma[1]->s2 = v2[2], mb[1]->s2 = v2[3];
}

// twoSectionsShort2 skewed as twoSectionsSkew below: lanes a 0, b 0, a 1, b 1, the second
// sections two samples behind (n >= 2). Without the four-lane fronts' tables and lane masks it
// costs less than they do at every block length (a third less at 7-8 samples).
struct TwoSkew2 {
    __m128 b0, b1, b2;
    __m256d a1, a2, s1, s2;
    __m128 y1, y2; // the first sections' outputs of the last two steps (lanes 0, 1)
};
template <bool On0, bool On1>
__attribute__((target("avx"), always_inline)) inline void twoSkewStep2(TwoSkew2& f, __m128 in) {
    const __m128 v = _mm_movelh_ps(in, f.y2);
    const __m256d yd = _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(f.b0, v)), f.s1);
    __m256d n1 = _mm256_sub_pd(_mm256_add_pd(f.s2, _mm256_cvtps_pd(_mm_mul_ps(f.b1, v))), _mm256_mul_pd(f.a1, yd));
    __m256d n2 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_mul_ps(f.b2, v)), _mm256_mul_pd(f.a2, yd));
    if constexpr (!On1) n1 = _mm256_blend_pd(n1, f.s1, 0xc), n2 = _mm256_blend_pd(n2, f.s2, 0xc);
    if constexpr (!On0) n1 = _mm256_blend_pd(n1, f.s1, 0x3), n2 = _mm256_blend_pd(n2, f.s2, 0x3);
    f.s1 = n1, f.s2 = n2;
    f.y2 = f.y1;
    f.y1 = _mm256_cvtpd_ps(yd);
}
__attribute__((target("avx"))) static void twoSectionsSkew2(const FiltBiquad* const* fa,
                                                            BiquadLanes::Memory* const* ma,
                                                            const FiltBiquad* const* fb,
                                                            BiquadLanes::Memory* const* mb, float* xa, float* xb,
                                                            int n) {
    TwoSkew2 w{_mm_setr_ps(fa[0]->getB0(), fb[0]->getB0(), fa[1]->getB0(), fb[1]->getB0()),
               _mm_setr_ps(fa[0]->getB1(), fb[0]->getB1(), fa[1]->getB1(), fb[1]->getB1()),
               _mm_setr_ps(fa[0]->getB2(), fb[0]->getB2(), fa[1]->getB2(), fb[1]->getB2()),
               _mm256_setr_pd(fa[0]->getA1(), fb[0]->getA1(), fa[1]->getA1(), fb[1]->getA1()),
               _mm256_setr_pd(fa[0]->getA2(), fb[0]->getA2(), fa[1]->getA2(), fb[1]->getA2()),
               _mm256_setr_pd(ma[0]->s1, mb[0]->s1, ma[1]->s1, mb[1]->s1),
               _mm256_setr_pd(ma[0]->s2, mb[0]->s2, ma[1]->s2, mb[1]->s2),
               _mm_setzero_ps(),
               _mm_setzero_ps()};
    const auto in = [&](int t) { return _mm_unpacklo_ps(_mm_set_ss(xa[t]), _mm_set_ss(xb[t])); };
    // The second sections' outputs (lanes 2, 3) of the step just run.
    const auto out = [&](int i) {
        xa[i] = _mm_cvtss_f32(_mm_movehl_ps(w.y1, w.y1));
        xb[i] = _mm_cvtss_f32(_mm_shuffle_ps(w.y1, w.y1, 3));
    };
    twoSkewStep2<true, false>(w, in(0));
    twoSkewStep2<true, false>(w, in(1));
    for (int t = 2; t < n; ++t) {
        twoSkewStep2<true, true>(w, in(t));
        out(t - 2);
    }
    twoSkewStep2<false, true>(w, _mm_setzero_ps());
    out(n - 2);
    twoSkewStep2<false, true>(w, _mm_setzero_ps());
    out(n - 1);
    alignas(32) double v1[4], v2[4];
    _mm256_store_pd(v1, w.s1);
    _mm256_store_pd(v2, w.s2);
    ma[0]->s1 = v1[0], mb[0]->s1 = v1[1], ma[1]->s1 = v1[2], mb[1]->s1 = v1[3];
    ma[0]->s2 = v2[0], mb[0]->s2 = v2[1], ma[1]->s2 = v2[2], mb[1]->s2 = v2[3];
}

template <int K>
void biquadWave2(const FiltBiquad* const* fa, BiquadLanes::Memory* const* ma, const FiltBiquad* const* fb,
                 BiquadLanes::Memory* const* mb, float* xa, float* xb, int n) {
    if (n <= 0) return;
    if constexpr (K == 2)
        if (g_hasAvx && n >= 2) {
            twoSectionsSkew2(fa, ma, fb, mb, xa, xb, n);
            return;
        }
    if (g_hasAvx && n >= waveMin(K)) waveRun<K, 2>(fa, ma, fb, mb, xa, xb, n);
    else if (K == 2 && g_hasAvx) {
        if constexpr (K == 2) twoSectionsShort2(fa, ma, fb, mb, xa, xb, n);
    } else
        BiquadLanes::run2<K>(fa, ma, fb, mb, xa, xb, n);
}

// Two sections over a short block as a two-lane front, section 1 one sample behind section 0:
// BiquadLanes::run<2>'s float products and double recursion in each lane (SSE2, no FMA), so
// the same bits at about a third of the instructions. In place.
static void twoSectionsShort(const FiltBiquad* const* f, BiquadLanes::Memory* const* m, float* x, int n) {
    const __m128 b0 = _mm_setr_ps(f[0]->getB0(), f[1]->getB0(), 0.f, 0.f);
    const __m128 b1 = _mm_setr_ps(f[0]->getB1(), f[1]->getB1(), 0.f, 0.f);
    const __m128 b2 = _mm_setr_ps(f[0]->getB2(), f[1]->getB2(), 0.f, 0.f);
    const __m128d a1 = _mm_setr_pd(f[0]->getA1(), f[1]->getA1()), a2 = _mm_setr_pd(f[0]->getA2(), f[1]->getA2());
    __m128d s1 = _mm_setr_pd(m[0]->s1, m[1]->s1), s2 = _mm_setr_pd(m[0]->s2, m[1]->s2);
    __m128 y = _mm_setzero_ps(); // lane 0: section 0's last output
    for (int t = 0; t <= n; ++t) {
        // Lane 0 takes sample t, lane 1 section 0's output of the step before.
        const __m128 v = _mm_unpacklo_ps(_mm_set_ss(t < n ? x[t] : 0.f), y);
        const __m128d yd = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0, v)), s1);
        __m128d n1 = _mm_sub_pd(_mm_add_pd(s2, _mm_cvtps_pd(_mm_mul_ps(b1, v))), _mm_mul_pd(a1, yd));
        __m128d n2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(b2, v)), _mm_mul_pd(a2, yd));
        // Section 1 has no sample yet on the first step, section 0 none left on the last.
        if (t == 0) n1 = _mm_move_sd(s1, n1), n2 = _mm_move_sd(s2, n2);
        if (t == n) n1 = _mm_move_sd(n1, s1), n2 = _mm_move_sd(n2, s2);
        s1 = n1, s2 = n2;
        y = _mm_cvtpd_ps(yd);
        if (t > 0) x[t - 1] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    alignas(16) double v1[2], v2[2];
    _mm_store_pd(v1, s1);
    _mm_store_pd(v2, s2);
    m[0]->s1 = v1[0], m[1]->s1 = v1[1];
    m[0]->s2 = v2[0], m[1]->s2 = v2[1];
}

// twoSectionsShort with section 1 two samples behind section 0 (n >= 2): a step takes section
// 0's output of two steps back, so the float round trip between the sections overlaps the next
// step and a step waits on the recursions alone. 128-bit lanes throughout, the same operations
// per lane; at every block length it costs less than the four-lane fronts.
struct TwoSkew {
    __m128 b0, b1, b2;
    __m128d a1, a2, s1, s2;
    __m128 y1, y2; // section 0's outputs of the last two steps (lane 0)
};
template <bool On0, bool On1>
__attribute__((target("avx"), always_inline)) inline void twoSkewStep(TwoSkew& f, float in) {
    const __m128 v = _mm_unpacklo_ps(_mm_set_ss(in), f.y2);
    const __m128d yd = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(f.b0, v)), f.s1);
    __m128d n1 = _mm_sub_pd(_mm_add_pd(f.s2, _mm_cvtps_pd(_mm_mul_ps(f.b1, v))), _mm_mul_pd(f.a1, yd));
    __m128d n2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(f.b2, v)), _mm_mul_pd(f.a2, yd));
    if constexpr (!On1) n1 = _mm_move_sd(f.s1, n1), n2 = _mm_move_sd(f.s2, n2);
    if constexpr (!On0) n1 = _mm_move_sd(n1, f.s1), n2 = _mm_move_sd(n2, f.s2);
    f.s1 = n1, f.s2 = n2;
    f.y2 = f.y1;
    f.y1 = _mm_cvtpd_ps(yd);
}
__attribute__((target("avx"))) static void twoSectionsSkew(const FiltBiquad* const* f, BiquadLanes::Memory* const* m,
                                                           float* x, int n) {
    TwoSkew w{_mm_setr_ps(f[0]->getB0(), f[1]->getB0(), 0.f, 0.f),
              _mm_setr_ps(f[0]->getB1(), f[1]->getB1(), 0.f, 0.f),
              _mm_setr_ps(f[0]->getB2(), f[1]->getB2(), 0.f, 0.f),
              _mm_setr_pd(f[0]->getA1(), f[1]->getA1()),
              _mm_setr_pd(f[0]->getA2(), f[1]->getA2()),
              _mm_setr_pd(m[0]->s1, m[1]->s1),
              _mm_setr_pd(m[0]->s2, m[1]->s2),
              _mm_setzero_ps(),
              _mm_setzero_ps()};
    // Section 1's output (lane 1) of the step just run.
    const auto out = [&](int i) { x[i] = _mm_cvtss_f32(_mm_shuffle_ps(w.y1, w.y1, 1)); };
    twoSkewStep<true, false>(w, x[0]);
    twoSkewStep<true, false>(w, x[1]);
    for (int t = 2; t < n; ++t) {
        twoSkewStep<true, true>(w, x[t]);
        out(t - 2);
    }
    twoSkewStep<false, true>(w, 0.f);
    out(n - 2);
    twoSkewStep<false, true>(w, 0.f);
    out(n - 1);
    alignas(16) double v1[2], v2[2];
    _mm_store_pd(v1, w.s1);
    _mm_store_pd(v2, w.s2);
    m[0]->s1 = v1[0], m[1]->s1 = v1[1];
    m[0]->s2 = v2[0], m[1]->s2 = v2[1];
}

template <int K>
void biquadWave1(const FiltBiquad* const* f, BiquadLanes::Memory* const* m, float* x, int n) {
    if (n <= 0) return;
    if constexpr (K == 2)
        if (g_hasAvx && n >= 2) {
            twoSectionsSkew(f, m, x, n);
            return;
        }
    if (g_hasAvx && n >= waveMin(K)) waveRun<K, 1>(f, m, f, m, x, x, n);
    else if constexpr (K == 2) twoSectionsShort(f, m, x, n);
    else BiquadLanes::run<K>(f, m, x, x, n);
}

template <int K1, int K2>
void biquadWave2Weighed(const FiltBiquad* const* fa, BiquadLanes::Memory* const* ma, const FiltBiquad* const* fb,
                        BiquadLanes::Memory* const* mb, float* xa, float* xb, float ge, const float* ea,
                        const float* eb, float gt, const float* s, float* scratch, int n) {
    constexpr int K = K1 + K2;
    if (n <= 0) return;
    const bool wide = g_hasAvx512 && s_wideWaves;
    if (!(g_hasAvx && n >= waveMin(K))) {
        biquadWave2<K1>(fa, ma, fb, mb, xa, xb, n);
        if (s)
            for (int i = 0; i < n; ++i) {
                xa[i] = ge * ea[i] + gt * xa[i] + s[i];
                xb[i] = ge * eb[i] + gt * xb[i] + s[i];
            }
        else
            for (int i = 0; i < n; ++i) {
                xa[i] = ge * ea[i] + gt * xa[i];
                xb[i] = ge * eb[i] + gt * xb[i];
            }
        biquadWave2<K2>(fa + K1, ma + K1, fb + K1, mb + K1, xa, xb, n);
        return;
    }
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 a = _mm_loadu_ps(ea + i), b = _mm_loadu_ps(eb + i);
        _mm_storeu_ps(scratch + 2 * i, _mm_unpacklo_ps(a, b));
        _mm_storeu_ps(scratch + 2 * i + 4, _mm_unpackhi_ps(a, b));
    }
    for (; i < n; ++i) {
        scratch[2 * i] = ea[i];
        scratch[2 * i + 1] = eb[i];
    }
    const Weigh wg{scratch, s, ge, gt};
    if (wide) {
        if (s) waveAvx512<K, 2, K1, true>(fa, ma, fb, mb, xa, xb, n, &wg);
        else waveAvx512<K, 2, K1, false>(fa, ma, fb, mb, xa, xb, n, &wg);
    } else {
        // Four lanes to a register: both chains still on one front, their recursions overlapping.
        if (s) waveAvx<K, 2, K1, true>(fa, ma, fb, mb, xa, xb, n, &wg);
        else waveAvx<K, 2, K1, false>(fa, ma, fb, mb, xa, xb, n, &wg);
    }
}

template void biquadWave2Weighed<5, 5>(const FiltBiquad* const*, BiquadLanes::Memory* const*, const FiltBiquad* const*,
                                       BiquadLanes::Memory* const*, float*, float*, float, const float*, const float*,
                                       float, const float*, float*, int);
template int tapRun<4>(float*, int, int, const float*, const int*, double, const float*, float*, int);
template int tapRun<6>(float*, int, int, const float*, const int*, double, const float*, float*, int);
#define OV_WAVE(K)                                                                                                     \
    template void biquadWave2<K>(const FiltBiquad* const*, BiquadLanes::Memory* const*, const FiltBiquad* const*,     \
                                 BiquadLanes::Memory* const*, float*, float*, int);                          \
    template void biquadWave1<K>(const FiltBiquad* const*, BiquadLanes::Memory* const*, float*, int);
OV_WAVE(1)
OV_WAVE(2)
OV_WAVE(3)
OV_WAVE(4)
OV_WAVE(5)
OV_WAVE(6)
OV_WAVE(7)
#undef OV_WAVE

} // namespace reverb
