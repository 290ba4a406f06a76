#include "dsp/blocks/resample/FiltAliasing.h"
#include "platform/vdsp/Lanes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

#include <immintrin.h>

#include "dsp/blocks/resample/AudioUpDn.h"
#include "platform/vdsp/vDSP.h"

// Sums are written out as they are meant: no multiply-add is fused unless asked for.
#pragma GCC optimize("fp-contract=off")

namespace {

// The wide forms where the processor has AVX-512: sixteen outputs to a vector, each lane the
// same chain of fused multiply-adds as in eight lanes or the scalar tail, so the bits agree.
#define OV_WIDE_TARGET __attribute__((target("avx512f,avx512dq,avx2,fma")))

const bool g_hasWide = lanes::hasAvx512() && lanes::hasAvx2Fma();
bool g_wide = g_hasWide;
// Short calls of the plain sums keep eight lanes, which measured faster there.
constexpr int kWideMin = 64;

// Vectors of W floats, and v in every lane (one broadcast from memory).
template <int W>
struct Lanes;
template <>
struct Lanes<4> {
    typedef float V __attribute__((vector_size(16)));
    static void splat(V& r, const float* v) { r = (V)_mm_set1_ps(*v); }
};
template <>
struct Lanes<8> {
    typedef float V __attribute__((vector_size(32)));
    __attribute__((target("avx"))) static void splat(V& r, const float* v) { r = (V)_mm256_broadcast_ss(v); }
};
template <>
struct Lanes<16> {
    typedef float V __attribute__((vector_size(64)));
    OV_WIDE_TARGET static void splat(V& r, const float* v) { r = (V)_mm512_set1_ps(*v); }
};

// Kept outputs g of a window split into F phases: out[g] = sum over k of w[g F + F - 1 + k] c[k]
// with w[j F + r] = phase r at j, summed from 0 in tap order, each product rounded on its own
// (as vDSP_conv sums), in tiles of 8 vectors of W lanes.
// Tap k meets phase (r0 + k) mod F at (r0 + k) div F: r0 = F - 1 for a window that starts
// with the history, another start for phase lines kept across calls.
template <int W, int KF, int TV>
__attribute__((always_inline)) inline void keepLastTile(const float* phases, int stride, int F, int r0, const float* c,
                                                        int L, float* out, int g0)
{
    typedef float V __attribute__((vector_size(W * 4)));
    V acc[TV];
    for (int t = 0; t < TV; ++t) acc[t] = V{};
    int r = r0, q = 0;
    for (int k = 0; k < L; ++k) {
        const float* p = phases + r * stride + q + g0;
        const V fv = V{} + c[k];
        for (int t = 0; t < TV; ++t) {
            V x;
            std::memcpy(&x, p + t * W, sizeof x);
            acc[t] += x * fv;
        }
        if (++r == F) {
            r = 0;
            ++q;
        }
    }
    std::memcpy(out + g0, acc, sizeof acc);
}

template <int W, int KF>
__attribute__((always_inline)) inline void keepLastKernel(const float* phases, int stride, int factor, int r0,
                                                          const float* c, int L, float* out, int count)
{
    const int F = KF > 0 ? KF : factor; // the common factors as constants
    int g0 = 0;
    for (; g0 + 8 * W <= count; g0 += 8 * W) keepLastTile<W, KF, 8>(phases, stride, F, r0, c, L, out, g0);
    if (g0 + 4 * W <= count) {
        keepLastTile<W, KF, 4>(phases, stride, F, r0, c, L, out, g0);
        g0 += 4 * W;
    }
    if (g0 + 2 * W <= count) {
        keepLastTile<W, KF, 2>(phases, stride, F, r0, c, L, out, g0);
        g0 += 2 * W;
    }
    if (g0 + W <= count) {
        keepLastTile<W, KF, 1>(phases, stride, F, r0, c, L, out, g0);
        g0 += W;
    }
    for (; g0 < count; ++g0) {
        float acc = 0.0f;
        int r = r0, q = 0;
        for (int k = 0; k < L; ++k) {
            acc += phases[r * stride + q + g0] * c[k];
            if (++r == F) {
                r = 0;
                ++q;
            }
        }
        out[g0] = acc;
    }
}

// AVX without FMA: the products stay rounded on their own, so both versions agree bit for bit.
__attribute__((target("avx"))) void keepLastAvx(const float* phases, int stride, int F, int r0, const float* c, int L,
                                                float* out, int count)
{
    switch (F) {
    case 2: keepLastKernel<8, 2>(phases, stride, F, r0, c, L, out, count); break;
    case 4: keepLastKernel<8, 4>(phases, stride, F, r0, c, L, out, count); break;
    default: keepLastKernel<8, 0>(phases, stride, F, r0, c, L, out, count); break;
    }
}

void keepLastSse(const float* phases, int stride, int F, int r0, const float* c, int L, float* out, int count)
{
    switch (F) {
    case 2: keepLastKernel<4, 2>(phases, stride, F, r0, c, L, out, count); break;
    case 4: keepLastKernel<4, 4>(phases, stride, F, r0, c, L, out, count); break;
    default: keepLastKernel<4, 0>(phases, stride, F, r0, c, L, out, count); break;
    }
}

const bool g_hasAvx = lanes::hasAvx();

// The first n (0..8) of eight lanes, for the AVX masked loads and stores: -1 in those, 0 past.
alignas(64) constexpr int kFirstLanes[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
__attribute__((target("avx"), always_inline)) inline __m256i firstLanes8(int n)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFirstLanes + 8 - n));
}

// The plain kept sums over phase lines for a factor known at compile time, as keepLastTile sums
// them (tap k meets line (s0 + k) mod F at (s0 + k) div F): F taps in a row meet every line once
// at one position, so the lines are F fixed pointers advanced together.
// acc[t] += p[t W ...] ck, each product rounded on its own.
template <int W, int TV>
__attribute__((always_inline)) inline void plainRow(typename Lanes<W>::V* acc, const float* p, const float* ck)
{
    typedef typename Lanes<W>::V V;
    V cv;
    Lanes<W>::splat(cv, ck);
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) {
        V x;
        std::memcpy(&x, p + t * W, sizeof x);
        acc[t] += x * cv;
    }
}

template <int W, int F, int TV>
__attribute__((always_inline)) inline void keepLastRowsTile(const float* ph, int stride, int s0, const float* c, int L,
                                                            float* out)
{
    typedef typename Lanes<W>::V V;
    V acc[TV];
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) acc[t] = V{};
    int k = 0, v = s0;
    for (; k < L && v % F != 0; ++k, ++v) plainRow<W, TV>(acc, ph + (v % F) * stride + v / F, c + k);
    const float* rows[F];
    #pragma GCC unroll 8
    for (int r = 0; r < F; ++r) rows[r] = ph + r * stride;
    int q = v / F;
    // Two rounds of F taps per pass: the pointer steps cost as much as a short tile's sums.
    #pragma GCC unroll 2
    for (; k + 2 * F <= L; k += 2 * F, q += 2) {
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) plainRow<W, TV>(acc, rows[r] + q, c + k + r);
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) plainRow<W, TV>(acc, rows[r] + q + 1, c + k + F + r);
    }
    for (; k + F <= L; k += F, ++q) {
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) plainRow<W, TV>(acc, rows[r] + q, c + k + r);
    }
    for (v = q * F; k < L; ++k, ++v) plainRow<W, TV>(acc, ph + (v % F) * stride + v / F, c + k);
    // Vector by vector, so the sums stay in registers (one copy of the array spills them).
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) std::memcpy(out + t * W, &acc[t], sizeof acc[t]);
}

// The last count (1..7) kept outputs in one masked vector, each lane the scalar sums' chain:
// acc + x c in tap order, the product rounded on its own; lanes past count neither read nor
// stored. Not always_inline: its callers' flatten inlines it where AVX is on.
template <int F>
__attribute__((target("avx"))) inline void keepLastRowsRest8(const float* ph, int stride, int s0, const float* c, int L,
                                                            float* out, int count)
{
    const __m256i m = firstLanes8(count);
    __m256 acc = _mm256_setzero_ps();
    // Taps in order, over the lines as keepLastRowsTile walks them (F fixed pointers a round).
    int k = 0, v = s0;
    for (; k < L && v % F != 0; ++k, ++v)
        acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_maskload_ps(ph + (v % F) * stride + v / F, m),
                                               _mm256_broadcast_ss(c + k)));
    const float* rows[F];
    #pragma GCC unroll 4
    for (int r = 0; r < F; ++r) rows[r] = ph + r * stride;
    int q = v / F;
    for (; k + F <= L; k += F, ++q) {
        #pragma GCC unroll 4
        for (int r = 0; r < F; ++r)
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_maskload_ps(rows[r] + q, m), _mm256_broadcast_ss(c + k + r)));
    }
    for (v = q * F; k < L; ++k, ++v)
        acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_maskload_ps(ph + (v % F) * stride + v / F, m),
                                               _mm256_broadcast_ss(c + k)));
    _mm256_maskstore_ps(out, m, acc);
}

template <int W, int F>
__attribute__((always_inline)) inline void keepLastRowsKernel(const float* ph, int stride, int s0, const float* c,
                                                              int L, float* out, int count)
{
    if (count == 2 * W) {
        // The factor-2 tables' lengths as constants: the one tile's taps without loop steps.
        if constexpr (F == 2)
            if (s0 == 0) {
                switch (L) {
                case 22: keepLastRowsTile<W, F, 2>(ph, stride, 0, c, 22, out); return;
                case 24: keepLastRowsTile<W, F, 2>(ph, stride, 0, c, 24, out); return;
                case 32: keepLastRowsTile<W, F, 2>(ph, stride, 0, c, 32, out); return;
                case 44: keepLastRowsTile<W, F, 2>(ph, stride, 0, c, 44, out); return;
                case 48: keepLastRowsTile<W, F, 2>(ph, stride, 0, c, 48, out); return;
                default: break;
                }
            }
        keepLastRowsTile<W, F, 2>(ph, stride, s0, c, L, out);
        return;
    }
    int g = 0;
    for (; g + 8 * W <= count; g += 8 * W) keepLastRowsTile<W, F, 8>(ph + g, stride, s0, c, L, out + g);
    if (g + 4 * W <= count) {
        keepLastRowsTile<W, F, 4>(ph + g, stride, s0, c, L, out + g);
        g += 4 * W;
    }
    if (g + 2 * W <= count) {
        keepLastRowsTile<W, F, 2>(ph + g, stride, s0, c, L, out + g);
        g += 2 * W;
    }
    if (g + W <= count) {
        keepLastRowsTile<W, F, 1>(ph + g, stride, s0, c, L, out + g);
        g += W;
    }
    if constexpr (W == 8) {
        // The rest (under eight) in one masked vector: a block of 7 is all rest.
        if (g < count) keepLastRowsRest8<F>(ph + g, stride, s0, c, L, out + g, count - g);
        return;
    }
    for (; g < count; ++g) {
        float acc = 0.0f;
        for (int k = 0, v = s0; k < L; ++k, ++v) acc += ph[(v % F) * stride + v / F + g] * c[k];
        out[g] = acc;
    }
}

__attribute__((target("avx"), flatten)) void keepLastRowsAvx(const float* ph, int stride, int F, int s0, const float* c, int L,
                                                    float* out, int count)
{
    switch (F) {
    case 2: keepLastRowsKernel<8, 2>(ph, stride, s0, c, L, out, count); break;
    case 3: keepLastRowsKernel<8, 3>(ph, stride, s0, c, L, out, count); break;
    case 4: keepLastRowsKernel<8, 4>(ph, stride, s0, c, L, out, count); break;
    default: keepLastKernel<8, 0>(ph, stride, F, s0, c, L, out, count); break;
    }
}

// The last count (1..15) kept outputs in one masked vector, each lane the scalar sums' chain:
// acc + x c in tap order, the product rounded on its own; lanes past count neither read nor
// stored.
template <int F>
OV_WIDE_TARGET __attribute__((always_inline)) inline void keepLastRowsRest16(const float* ph, int stride, int s0,
                                                                             const float* c, int L, float* out,
                                                                             int count)
{
    const __mmask16 m = (__mmask16)((1u << count) - 1u);
    __m512 acc = _mm512_setzero_ps();
    for (int k = 0, v = s0; k < L; ++k, ++v)
        acc = _mm512_add_ps(acc, _mm512_mul_ps(_mm512_maskz_loadu_ps(m, ph + (v % F) * stride + v / F),
                                               _mm512_set1_ps(c[k])));
    _mm512_mask_storeu_ps(out, m, acc);
}

// The plain kept sums sixteen lanes wide (products rounded on their own, as in eight lanes);
// what is left under sixteen outputs takes one masked vector.
template <int F>
OV_WIDE_TARGET __attribute__((always_inline)) inline void keepLastRowsKernel16(const float* ph, int stride, int s0,
                                                                               const float* c, int L, float* out,
                                                                               int count)
{
    int g = 0;
    for (; g + 128 <= count; g += 128) keepLastRowsTile<16, F, 8>(ph + g, stride, s0, c, L, out + g);
    if (g + 64 <= count) {
        keepLastRowsTile<16, F, 4>(ph + g, stride, s0, c, L, out + g);
        g += 64;
    }
    if (g + 32 <= count) {
        keepLastRowsTile<16, F, 2>(ph + g, stride, s0, c, L, out + g);
        g += 32;
    }
    if (g + 16 <= count) {
        keepLastRowsTile<16, F, 1>(ph + g, stride, s0, c, L, out + g);
        g += 16;
    }
    if (g < count) keepLastRowsRest16<F>(ph + g, stride, s0, c, L, out + g, count - g);
}

OV_WIDE_TARGET __attribute__((flatten)) void keepLastRowsWide(const float* ph, int stride, int F, int s0, const float* c,
                                                              int L, float* out, int count)
{
    switch (F) {
    case 2: keepLastRowsKernel16<2>(ph, stride, s0, c, L, out, count); break;
    case 3: keepLastRowsKernel16<3>(ph, stride, s0, c, L, out, count); break;
    case 4: keepLastRowsKernel16<4>(ph, stride, s0, c, L, out, count); break;
    default: keepLastKernel<8, 0>(ph, stride, F, s0, c, L, out, count); break;
    }
}

void keepLastRowsSse(const float* ph, int stride, int F, int s0, const float* c, int L, float* out, int count)
{
    switch (F) {
    case 2: keepLastRowsKernel<4, 2>(ph, stride, s0, c, L, out, count); break;
    case 3: keepLastRowsKernel<4, 3>(ph, stride, s0, c, L, out, count); break;
    case 4: keepLastRowsKernel<4, 4>(ph, stride, s0, c, L, out, count); break;
    default: keepLastKernel<4, 0>(ph, stride, F, s0, c, L, out, count); break;
    }
}

// The plain repeated path for F = 2 or 4, every phase of a tile at once: phase r of base sample
// i is y[i F + r] = sum over rows j of x[i - (E - 1 - j)] rows[j F + r], j ascending (oldest
// input first) from 0, each product rounded on its own, as vDSP_conv sums each phase. Row 0 holds
// only the first p0 phases (the longer ones). x is the base-rate line at the first new sample.
// y[l F + r] = acc[r W + l]: the F phases of W base samples in stream order.
template <int F>
__attribute__((target("avx"))) inline void interleave8(float* y, const float* acc)
{
    const __m256 a = _mm256_loadu_ps(acc), b = _mm256_loadu_ps(acc + 8);
    if constexpr (F == 2) {
        const __m256 lo = _mm256_unpacklo_ps(a, b), hi = _mm256_unpackhi_ps(a, b);
        _mm256_storeu_ps(y, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(y + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    } else {
        const __m256 c = _mm256_loadu_ps(acc + 16), d = _mm256_loadu_ps(acc + 24);
        const __m256 abl = _mm256_unpacklo_ps(a, b), cdl = _mm256_unpacklo_ps(c, d);
        const __m256 abh = _mm256_unpackhi_ps(a, b), cdh = _mm256_unpackhi_ps(c, d);
        // Base samples (0 | 4), (1 | 5), (2 | 6), (3 | 7), four phases each.
        const __m256 r0 = _mm256_shuffle_ps(abl, cdl, 0x44), r1 = _mm256_shuffle_ps(abl, cdl, 0xEE);
        const __m256 r2 = _mm256_shuffle_ps(abh, cdh, 0x44), r3 = _mm256_shuffle_ps(abh, cdh, 0xEE);
        // The halves put together by inserts: a two-source permute of halves is slow where the
        // 256-bit operations are split in two.
        _mm256_storeu_ps(y, _mm256_insertf128_ps(r0, _mm256_castps256_ps128(r1), 1));
        _mm256_storeu_ps(y + 8, _mm256_insertf128_ps(r2, _mm256_castps256_ps128(r3), 1));
        _mm256_storeu_ps(y + 16, _mm256_insertf128_ps(r1, _mm256_extractf128_ps(r0, 1), 0));
        _mm256_storeu_ps(y + 24, _mm256_insertf128_ps(r3, _mm256_extractf128_ps(r2, 1), 0));
    }
}

template <int F>
inline void interleave4(float* y, const float* acc)
{
    __m128 a = _mm_loadu_ps(acc), b = _mm_loadu_ps(acc + 4);
    if constexpr (F == 2) {
        _mm_storeu_ps(y, _mm_unpacklo_ps(a, b));
        _mm_storeu_ps(y + 4, _mm_unpackhi_ps(a, b));
    } else {
        __m128 c = _mm_loadu_ps(acc + 8), d = _mm_loadu_ps(acc + 12);
        _MM_TRANSPOSE4_PS(a, b, c, d);
        _mm_storeu_ps(y, a);
        _mm_storeu_ps(y + 4, b);
        _mm_storeu_ps(y + 8, c);
        _mm_storeu_ps(y + 12, d);
    }
}

template <int W, int F, int TV>
inline void repeatedPlainTile(const float* x, const float* rows, int E, int p0, float* y)
{
    typedef typename Lanes<W>::V V;
    V acc[TV * F]; // phase r of vector t at t F + r
    #pragma GCC unroll 16
    for (int i = 0; i < TV * F; ++i) acc[i] = V{};
    const float* xp = x - (E - 1);
    {
        V xv[TV];
        #pragma GCC unroll 8
        for (int t = 0; t < TV; ++t) std::memcpy(&xv[t], xp + t * W, sizeof(V));
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r)
            if (r < p0) {
                V cv;
                Lanes<W>::splat(cv, rows + r);
                #pragma GCC unroll 8
                for (int t = 0; t < TV; ++t) acc[t * F + r] += xv[t] * cv;
            }
    }
    #pragma GCC unroll 4
    for (int j = 1; j < E; ++j) {
        V xv[TV];
        #pragma GCC unroll 8
        for (int t = 0; t < TV; ++t) std::memcpy(&xv[t], xp + j + t * W, sizeof(V));
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) {
            V cv;
            Lanes<W>::splat(cv, rows + j * F + r);
            #pragma GCC unroll 8
            for (int t = 0; t < TV; ++t) acc[t * F + r] += xv[t] * cv;
        }
    }
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) {
        float lanes[F * W];
        std::memcpy(lanes, &acc[t * F], sizeof lanes);
        // Eight or four lanes: the sixteen-lane tiles are repeatedPlainTile16.
        static_assert(W == 8 || W == 4);
        if constexpr (W == 8) interleave8<F>(y + t * W * F, lanes);
        else interleave4<F>(y + t * W * F, lanes);
    }
}

// repeatedPlainTile's sums for the last rest (1..7) base samples in one masked vector a phase:
// acc + x tap from 0, row 0 only for the first p0 phases; lanes past rest read nothing and are
// not stored. Not always_inline: its callers' flatten inlines it where AVX is on.
template <int F>
__attribute__((target("avx"))) inline void repeatedPlainRest8(const float* x, const float* rows, int E,
                                                                           int p0, float* y, int rest)
{
    const __m256i m = firstLanes8(rest);
    __m256 acc[F];
    #pragma GCC unroll 4
    for (int r = 0; r < F; ++r) acc[r] = _mm256_setzero_ps();
    const float* xp = x - (E - 1);
    {
        const __m256 xv = _mm256_maskload_ps(xp, m);
        #pragma GCC unroll 4
        for (int r = 0; r < F; ++r)
            if (r < p0) acc[r] = _mm256_add_ps(acc[r], _mm256_mul_ps(xv, _mm256_broadcast_ss(rows + r)));
    }
    for (int j = 1; j < E; ++j) {
        const __m256 xv = _mm256_maskload_ps(xp + j, m);
        #pragma GCC unroll 4
        for (int r = 0; r < F; ++r) acc[r] = _mm256_add_ps(acc[r], _mm256_mul_ps(xv, _mm256_broadcast_ss(rows + j * F + r)));
    }
    float lanes[F * 8], tile[F * 8];
    std::memcpy(lanes, acc, sizeof lanes);
    interleave8<F>(tile, lanes);
    std::memcpy(y, tile, sizeof(float) * size_t(rest * F));
}

template <int W, int F>
inline void repeatedPlainKernel(const float* x, const float* rows, int E, int p0,
                                                               float* y, int count)
{
    constexpr int kWide = F == 2 ? 4 : 2; // tiles of 8 accumulators
    if (count == 2 * W) {
        // A short host block's call: its one tile, without the ladder (the factor-2 tables'
        // rows as constants).
        if constexpr (F == 2)
            if (p0 == 1) {
                switch (E) {
                case 12: repeatedPlainTile<W, F, 2>(x, rows, 12, 1, y); return;
                case 13: repeatedPlainTile<W, F, 2>(x, rows, 13, 1, y); return;
                case 17: repeatedPlainTile<W, F, 2>(x, rows, 17, 1, y); return;
                case 23: repeatedPlainTile<W, F, 2>(x, rows, 23, 1, y); return;
                case 25: repeatedPlainTile<W, F, 2>(x, rows, 25, 1, y); return;
                default: break;
                }
            }
        repeatedPlainTile<W, F, 2>(x, rows, E, p0, y);
        return;
    }
    int i = 0;
    for (; i + kWide * W <= count; i += kWide * W) repeatedPlainTile<W, F, kWide>(x + i, rows, E, p0, y + i * F);
    if (kWide > 2 && i + 2 * W <= count) {
        repeatedPlainTile<W, F, 2>(x + i, rows, E, p0, y + i * F);
        i += 2 * W;
    }
    for (; i + W <= count; i += W) repeatedPlainTile<W, F, 1>(x + i, rows, E, p0, y + i * F);
    if constexpr (W == 8) {
        // The rest (under eight) in one masked tile, each lane the scalar chain below.
        if (i < count) repeatedPlainRest8<F>(x + i, rows, E, p0, y + i * F, count - i);
        return;
    }
    for (; i < count; ++i)
        for (int r = 0; r < F; ++r) {
            float acc = 0.0f;
            for (int j = r < p0 ? 0 : 1; j < E; ++j) acc += x[i - (E - 1) + j] * rows[j * F + r];
            y[i * F + r] = acc;
        }
}

// The fused sums of the repeated path in the same tiles: every phase of a base sample takes the
// chain repeatedFused gives it (rows of the summed taps oldest first, the zero row-0 taps of
// the shorter phases included), so the bits are those of the raised-stream form, while one
// load of the base-rate input serves all F phases.
// One row: the base-rate input at xp against the F summed taps at c.
template <int F, int TV>
__attribute__((target("avx2,fma"), always_inline)) inline void repeatedRowFused(__m256* acc, const float* xp,
                                                                              const float* c)
{
    __m256 xv[TV];
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) xv[t] = _mm256_loadu_ps(xp + 8 * t);
    #pragma GCC unroll 8
    for (int r = 0; r < F; ++r) {
        const __m256 cv = _mm256_broadcast_ss(c + r);
        #pragma GCC unroll 8
        for (int t = 0; t < TV; ++t) acc[t * F + r] = _mm256_fmadd_ps(xv[t], cv, acc[t * F + r]);
    }
}

// repeatedRowFused at factor 2 with each input vector held in a register for both phases: left
// to itself GCC folds the load into both multiply-adds, and the loads, not the multiply-adds,
// then bound the tile. The same products in the same order.
template <int TV>
__attribute__((target("avx2,fma"), always_inline)) inline void repeatedRowFused2(__m256* acc, const float* xp,
                                                                               const float* c)
{
    __m256 xv[TV];
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) {
        xv[t] = _mm256_loadu_ps(xp + 8 * t);
        asm("" : "+x"(xv[t]));
    }
    const __m256 c0 = _mm256_broadcast_ss(c), c1 = _mm256_broadcast_ss(c + 1);
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) acc[t * 2] = _mm256_fmadd_ps(xv[t], c0, acc[t * 2]);
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) acc[t * 2 + 1] = _mm256_fmadd_ps(xv[t], c1, acc[t * 2 + 1]);
}

template <int F, int TV>
__attribute__((target("avx2,fma"), always_inline)) inline void repeatedRowsFusedTile(const float* x, const float* rows,
                                                                                   int E, float* y)
{
    __m256 acc[TV * F]; // phase r of vector t at t F + r
    #pragma GCC unroll 16
    for (int i = 0; i < TV * F; ++i) acc[i] = _mm256_setzero_ps();
    const float* xp = x - (E - 1);
    if constexpr (F == 4) {
        // The long factor-4 tables eight rows a pass: the pointer steps cost as much as a row's
        // broadcasts otherwise (the short factor-2 tables gain nothing from it).
        #pragma GCC unroll 8
        for (int j = 0; j < E; ++j) repeatedRowFused<F, TV>(acc, xp + j, rows + j * F);
    } else {
        static_assert(F == 2);
        for (int j = 0; j < E; ++j) repeatedRowFused2<TV>(acc, xp + j, rows + j * F);
    }
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) {
        float lanes[F * 8];
        std::memcpy(lanes, &acc[t * F], sizeof lanes);
        interleave8<F>(y + t * 8 * F, lanes);
    }
}

// The last rest (1..7) base samples in one masked tile, each lane the scalar chain: fma(x, tap,
// acc) from 0 over the rows in order. Lanes past rest read nothing and are not stored.
template <int F>
__attribute__((target("avx2,fma"), always_inline)) inline void repeatedRowsFusedRest(const float* x, const float* rows,
                                                                                   int E, float* y, int rest)
{
    const __m256i m = firstLanes8(rest);
    __m256 acc[F];
    #pragma GCC unroll 4
    for (int r = 0; r < F; ++r) acc[r] = _mm256_setzero_ps();
    const float* xp = x - (E - 1);
    for (int j = 0; j < E; ++j) {
        const __m256 xv = _mm256_maskload_ps(xp + j, m);
        #pragma GCC unroll 4
        for (int r = 0; r < F; ++r) acc[r] = _mm256_fmadd_ps(xv, _mm256_broadcast_ss(rows + j * F + r), acc[r]);
    }
    float lanes[F * 8], tile[F * 8];
    std::memcpy(lanes, acc, sizeof lanes);
    interleave8<F>(tile, lanes);
    std::memcpy(y, tile, sizeof(float) * size_t(rest * F));
}

// Pairs of lanes of p and q as idx picks them.
OV_WIDE_TARGET __attribute__((always_inline)) inline __m512 quads(__m512 p, __m512i idx, __m512 q)
{
    return _mm512_castpd_ps(_mm512_permutex2var_pd(_mm512_castps_pd(p), idx, _mm512_castps_pd(q)));
}

// v at y; Masked: only its first `valid` floats (none for valid <= 0).
template <bool Masked>
OV_WIDE_TARGET __attribute__((always_inline)) inline void storeSome(float* y, __m512 v, int valid)
{
    if constexpr (Masked) {
        if (valid >= 16) _mm512_storeu_ps(y, v);
        else if (valid > 0) _mm512_mask_storeu_ps(y, (__mmask16)((1u << valid) - 1u), v);
    } else {
        _mm512_storeu_ps(y, v);
    }
}

// Sixteen floats at p; Masked: lanes outside k are zero and not read.
template <bool Masked>
OV_WIDE_TARGET __attribute__((always_inline)) inline __m512 loadSome(const float* p, __mmask16 k)
{
    if constexpr (Masked) return _mm512_maskz_loadu_ps(k, p);
    else return _mm512_loadu_ps(p);
}

// The F phases of sixteen base samples (a vector each) in stream order, y[l F + r] = phase r
// of sample l, as interleave8 stores each half; two lane permutes an output vector at most.
// Masked: only the first `valid` floats are stored.
template <int F, bool Masked = false>
OV_WIDE_TARGET __attribute__((always_inline)) inline void interleave16(float* y, const __m512* acc,
                                                                      int valid = 16 * F)
{
    const __m512i pairsLo = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i pairsHi = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    if constexpr (F == 2) {
        storeSome<Masked>(y, _mm512_permutex2var_ps(acc[0], pairsLo, acc[1]), valid);
        storeSome<Masked>(y + 16, _mm512_permutex2var_ps(acc[0], pairsHi, acc[1]), valid - 16);
    } else {
        // Phases 0 and 1, and 2 and 3, side by side; then those pairs side by side.
        const __m512 ab0 = _mm512_permutex2var_ps(acc[0], pairsLo, acc[1]);
        const __m512 ab1 = _mm512_permutex2var_ps(acc[0], pairsHi, acc[1]);
        const __m512 cd0 = _mm512_permutex2var_ps(acc[2], pairsLo, acc[3]);
        const __m512 cd1 = _mm512_permutex2var_ps(acc[2], pairsHi, acc[3]);
        const __m512i quadsLo = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
        const __m512i quadsHi = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
        storeSome<Masked>(y, quads(ab0, quadsLo, cd0), valid);
        storeSome<Masked>(y + 16, quads(ab0, quadsHi, cd0), valid - 16);
        storeSome<Masked>(y + 32, quads(ab1, quadsLo, cd1), valid - 32);
        storeSome<Masked>(y + 48, quads(ab1, quadsHi, cd1), valid - 48);
    }
}

// The same tiles sixteen base samples to a vector. Masked (one vector): only the first n base
// samples, their lanes the same chains, the others neither read nor stored.
template <int F, int TV, bool Masked = false>
OV_WIDE_TARGET __attribute__((always_inline)) inline void repeatedRowsFusedTile16(const float* x, const float* rows,
                                                                                 int E, float* y, int n = 16)
{
    static_assert(!Masked || TV == 1);
    const __mmask16 k = (__mmask16)((1u << n) - 1u);
    __m512 acc[TV * F]; // phase r of vector t at t F + r
    #pragma GCC unroll 16
    for (int i = 0; i < TV * F; ++i) acc[i] = _mm512_setzero_ps();
    const float* xp = x - (E - 1);
    #pragma GCC unroll 2
    for (int j = 0; j < E; ++j) {
        __m512 xv[TV];
        #pragma GCC unroll 8
        for (int t = 0; t < TV; ++t) xv[t] = loadSome<Masked>(xp + j + 16 * t, k);
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) {
            const __m512 cv = _mm512_set1_ps(rows[j * F + r]);
            #pragma GCC unroll 8
            for (int t = 0; t < TV; ++t) acc[t * F + r] = _mm512_fmadd_ps(xv[t], cv, acc[t * F + r]);
        }
    }
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) interleave16<F, Masked>(y + t * 16 * F, acc + t * F, n * F);
}

// repeatedRowsFusedTile16<F, TV> for two streams of one table at once: twice the chains in
// flight, each row broadcast once for both; every lane the same chain.
template <int F, int TV>
OV_WIDE_TARGET __attribute__((always_inline)) inline void repeatedRowsTwinTile16(const float* xa, const float* xb,
                                                                                const float* rows, int E, float* ya,
                                                                                float* yb)
{
    __m512 a[TV * F], b[TV * F]; // phase r of vector t at t F + r
    #pragma GCC unroll 8
    for (int i = 0; i < TV * F; ++i) {
        a[i] = _mm512_setzero_ps();
        b[i] = _mm512_setzero_ps();
    }
    const float* pa = xa - (E - 1);
    const float* pb = xb - (E - 1);
    #pragma GCC unroll 2
    for (int j = 0; j < E; ++j) {
        __m512 va[TV], vb[TV];
        #pragma GCC unroll 4
        for (int t = 0; t < TV; ++t) {
            va[t] = _mm512_loadu_ps(pa + j + 16 * t);
            vb[t] = _mm512_loadu_ps(pb + j + 16 * t);
        }
        #pragma GCC unroll 4
        for (int r = 0; r < F; ++r) {
            const __m512 cv = _mm512_set1_ps(rows[j * F + r]);
            #pragma GCC unroll 4
            for (int t = 0; t < TV; ++t) {
                a[t * F + r] = _mm512_fmadd_ps(va[t], cv, a[t * F + r]);
                b[t * F + r] = _mm512_fmadd_ps(vb[t], cv, b[t * F + r]);
            }
        }
    }
    #pragma GCC unroll 4
    for (int t = 0; t < TV; ++t) {
        interleave16<F>(ya + t * 16 * F, a + t * F);
        interleave16<F>(yb + t * 16 * F, b + t * F);
    }
}

// One row of the twin tile: the row's F phases into both streams' chains.
template <int F>
OV_WIDE_TARGET __attribute__((always_inline)) inline void rowTwin16(__m512* a, __m512* b, const float* pa,
                                                                   const float* pb, const float* row)
{
    const __m512 va = _mm512_loadu_ps(pa);
    const __m512 vb = _mm512_loadu_ps(pb);
    #pragma GCC unroll 4
    for (int r = 0; r < F; ++r) {
        const __m512 cv = _mm512_set1_ps(row[r]);
        a[r] = _mm512_fmadd_ps(va, cv, a[r]);
        b[r] = _mm512_fmadd_ps(vb, cv, b[r]);
    }
}

// repeatedRowsTwinTile16<F, 1> that also begins the next call's chains: an output's first
// H = E - 16 rows meet only samples of earlier calls, so a call can sum the next call's first
// H rows (from 0, in row order) and leave them in ca / cb, and the next (carryFrom2) goes on from
// there. Every lane the same chain as the tile's. This is the first call of a run: its own chains
// start from 0.
template <int F>
OV_WIDE_TARGET __attribute__((always_inline)) inline void repeatedRowsCarryTwin16(const float* xa, const float* xb,
                                                                                 const float* rows, int E, float* ya,
                                                                                 float* yb, float* ca, float* cb)
{
    const int H = E - 16;
    __m512 a[F], b[F], na[F], nb[F];
    #pragma GCC unroll 4
    for (int r = 0; r < F; ++r) {
        a[r] = _mm512_setzero_ps();
        b[r] = _mm512_setzero_ps();
        na[r] = _mm512_setzero_ps();
        nb[r] = _mm512_setzero_ps();
    }
    const float* pa = xa - (E - 1);
    const float* pb = xb - (E - 1);
    for (int j = 0; j < H; ++j) rowTwin16<F>(a, b, pa + j, pb + j, rows + j * F);
    // This call's rows H + i and the next call's rows i (its window 16 samples on).
    const int both = H < 16 ? H : 16;
    int i = 0;
    for (; i < both; ++i) {
        rowTwin16<F>(a, b, pa + H + i, pb + H + i, rows + (H + i) * F);
        rowTwin16<F>(na, nb, pa + 16 + i, pb + 16 + i, rows + i * F);
    }
    for (; i < 16; ++i) rowTwin16<F>(a, b, pa + H + i, pb + H + i, rows + (H + i) * F);
    for (; i < H; ++i) rowTwin16<F>(na, nb, pa + 16 + i, pb + 16 + i, rows + i * F);
    interleave16<F>(ya, a);
    interleave16<F>(yb, b);
    #pragma GCC unroll 4
    for (int r = 0; r < F; ++r) {
        _mm512_storeu_ps(ca + 16 * r, na[r]);
        _mm512_storeu_ps(cb + 16 * r, nb[r]);
    }
}

// Sixteen floats from offset O (-16 .. 0) of old (the 16 before) and nw (the 16 from 0).
template <int O>
OV_WIDE_TARGET __attribute__((always_inline)) inline __m512 window16(__m512 old, __m512 nw)
{
    if constexpr (O == -16) return old;
    else if constexpr (O == 0) return nw;
    else
        return _mm512_castsi512_ps(
            _mm512_alignr_epi32(_mm512_castps_si512(nw), _mm512_castps_si512(old), 16 + O));
}

// Sixteen floats at p read as two halves of eight: the callers' inputs were stored in halves
// (or in smaller pieces), and one wide load across those stores waits for them.
OV_WIDE_TARGET __attribute__((always_inline)) inline __m512 halves16(const float* p)
{
    return _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_loadu_ps(p)), _mm256_loadu_ps(p + 8), 1);
}

// Thirty-two inputs at in as factor 2's two phases: n0 the even samples, n1 the odd.
OV_WIDE_TARGET __attribute__((always_inline)) inline void splitPhases2(const float* in, __m512& n0, __m512& n1)
{
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const __m512 lo = halves16(in);
    const __m512 hi = halves16(in + 16);
    n0 = _mm512_permutex2var_ps(lo, even, hi);
    n1 = _mm512_permutex2var_ps(lo, odd, hi);
}

template <int E, int I>
OV_WIDE_TARGET __attribute__((always_inline)) inline void carryStep2(__m512* a, __m512* b, __m512* na, __m512* nb,
                                                                    __m512 oa, __m512 wa, __m512 ob, __m512 wb,
                                                                    const float* rows)
{
    constexpr int H = E - 16;
    {
        const __m512 va = window16<I - 15>(oa, wa), vb = window16<I - 15>(ob, wb);
        const float* row = rows + (H + I) * 2;
        #pragma GCC unroll 2
        for (int r = 0; r < 2; ++r) {
            const __m512 cv = _mm512_set1_ps(row[r]);
            a[r] = _mm512_fmadd_ps(va, cv, a[r]);
            b[r] = _mm512_fmadd_ps(vb, cv, b[r]);
        }
    }
    if constexpr (I < H) {
        const __m512 va = window16<17 - E + I>(oa, wa), vb = window16<17 - E + I>(ob, wb);
        const float* row = rows + I * 2;
        #pragma GCC unroll 2
        for (int r = 0; r < 2; ++r) {
            const __m512 cv = _mm512_set1_ps(row[r]);
            na[r] = _mm512_fmadd_ps(va, cv, na[r]);
            nb[r] = _mm512_fmadd_ps(vb, cv, nb[r]);
        }
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The factor-2 twin call that goes on from the chains the last one began (ca / cb, rows 0 ..
// H - 1 summed): its own last 16 rows and the next call's first H, twice the chains in flight
// and each at most 16 long. The windows come from registers, the line's history and the new
// samples read from the input: the line's copy of them was just stored, and loads across it
// would wait for the stores.
template <int E, int... I>
OV_WIDE_TARGET __attribute__((always_inline)) inline void carryFrom2(const float* xa, const float* xb,
                                                                    const float* inA, const float* inB,
                                                                    const float* rows, float* ya, float* yb,
                                                                    float* ca, float* cb,
                                                                    std::integer_sequence<int, I...>)
{
    __m512 a[2], b[2], na[2], nb[2];
    for (int r = 0; r < 2; ++r) {
        a[r] = _mm512_loadu_ps(ca + 16 * r);
        b[r] = _mm512_loadu_ps(cb + 16 * r);
        na[r] = _mm512_setzero_ps();
        nb[r] = _mm512_setzero_ps();
    }
    const __m512 oa = _mm512_loadu_ps(xa - 16), ob = _mm512_loadu_ps(xb - 16);
    const __m512 wa = halves16(inA);
    const __m512 wb = halves16(inB);
    (carryStep2<E, I>(a, b, na, nb, oa, wa, ob, wb, rows), ...);
    interleave16<2>(ya, a);
    interleave16<2>(yb, b);
    for (int r = 0; r < 2; ++r) {
        _mm512_storeu_ps(ca + 16 * r, na[r]);
        _mm512_storeu_ps(cb + 16 * r, nb[r]);
    }
}
#pragma GCC diagnostic pop

// repeatedRowsTwinTile16<2, 1> for the 44.1 and 48 kHz rows (E < 16: every window within the
// 16 samples before the call and its 16), the windows from registers as in carryFrom2.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <int E, int... J>
OV_WIDE_TARGET __attribute__((always_inline)) inline void repeatedTwinRegs2(const float* xa, const float* xb,
                                                                           const float* inA, const float* inB,
                                                                           const float* rows, float* ya, float* yb,
                                                                           std::integer_sequence<int, J...>)
{
    __m512 a[2] = {_mm512_setzero_ps(), _mm512_setzero_ps()}, b[2] = {_mm512_setzero_ps(), _mm512_setzero_ps()};
    // Only the E - 1 samples the line keeps before the call (the lanes below are never used).
    constexpr __mmask16 kept = (__mmask16)(0xffffu << (17 - E));
    const __m512 oa = _mm512_maskz_loadu_ps(kept, xa - 16), ob = _mm512_maskz_loadu_ps(kept, xb - 16);
    const __m512 wa = halves16(inA);
    const __m512 wb = halves16(inB);
    const auto row = [&](auto j) {
        constexpr int O = decltype(j)::value - (E - 1);
        const __m512 va = window16<O>(oa, wa), vb = window16<O>(ob, wb);
        #pragma GCC unroll 2
        for (int r = 0; r < 2; ++r) {
            const __m512 cv = _mm512_set1_ps(rows[decltype(j)::value * 2 + r]);
            a[r] = _mm512_fmadd_ps(va, cv, a[r]);
            b[r] = _mm512_fmadd_ps(vb, cv, b[r]);
        }
    };
    (row(std::integral_constant<int, J>()), ...);
    interleave16<2>(ya, a);
    interleave16<2>(yb, b);
}
#pragma GCC diagnostic pop

// repeatedTwinRegs2 for one line: a one-instance amp's 16-sample call, where the loads across the
// line's just-stored copy of the input cost it most of its time.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <int E, int... J>
OV_WIDE_TARGET __attribute__((always_inline)) inline void repeatedRegs2(const float* x, const float* in,
                                                                       const float* rows, float* y,
                                                                       std::integer_sequence<int, J...>)
{
    __m512 a[2] = {_mm512_setzero_ps(), _mm512_setzero_ps()};
    constexpr __mmask16 kept = (__mmask16)(0xffffu << (17 - E));
    const __m512 o = _mm512_maskz_loadu_ps(kept, x - 16);
    const __m512 w = halves16(in);
    const auto row = [&](auto j) {
        constexpr int O = decltype(j)::value - (E - 1);
        const __m512 v = window16<O>(o, w);
        #pragma GCC unroll 2
        for (int r = 0; r < 2; ++r) a[r] = _mm512_fmadd_ps(v, _mm512_set1_ps(rows[decltype(j)::value * 2 + r]), a[r]);
    };
    (row(std::integral_constant<int, J>()), ...);
    interleave16<2>(y, a);
}
#pragma GCC diagnostic pop

// Eight samples from S (0 .. 8) into the pair a then b.
template <int S>
__attribute__((target("avx2"), always_inline)) inline __m256 window8(__m256 a, __m256 b)
{
    if constexpr (S == 0) return a;
    else if constexpr (S == 8) return b;
    else {
        const __m256 mid = _mm256_permute2f128_ps(a, b, 0x21);
        if constexpr (S == 4) return mid;
        else if constexpr (S < 4)
            return _mm256_castsi256_ps(_mm256_alignr_epi8(_mm256_castps_si256(mid), _mm256_castps_si256(a), 4 * S));
        else
            return _mm256_castsi256_ps(
                _mm256_alignr_epi8(_mm256_castps_si256(b), _mm256_castps_si256(mid), 4 * (S - 4)));
    }
}

// Vector t's window at W = offset + 8 t (-16 .. 8) of a line: its 16 samples before the call
// (o0, o1) and its 16 new ones (n0, n1).
template <int W>
__attribute__((target("avx2"), always_inline)) inline __m256 window8Line(__m256 o0, __m256 o1, __m256 n0, __m256 n1)
{
    if constexpr (W < -8) return window8<W + 16>(o0, o1);
    else if constexpr (W < 0) return window8<W + 8>(o1, n0);
    else return window8<W>(n0, n1);
}

// The 44.1 and 48 kHz rows' 16-sample call in that form; false for any other.
OV_WIDE_TARGET __attribute__((flatten)) bool repeatedOneRegs2(const float* x, const float* in, const float* rows,
                                                              int E, float* y)
{
    if (E == 13) repeatedRegs2<13>(x, in, rows, y, std::make_integer_sequence<int, 13>());
    else if (E == 12) repeatedRegs2<12>(x, in, rows, y, std::make_integer_sequence<int, 12>());
    else return false;
    return true;
}

// repeatedRegs2 in eight lanes: a 16-sample call's two vectors of each phase, the windows from
// registers (the 16 samples before the call from the line, the new 16 from the input), not from
// the line the copy has just stored. Each lane repeatedRowsFusedTile's chain over the rows in
// order, fused from 0.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <int E, int... J>
__attribute__((target("avx2,fma"), always_inline)) inline void repeatedRegs8(const float* x, const float* in,
                                                                           const float* rows, float* y,
                                                                           std::integer_sequence<int, J...>)
{
    // Only the E - 1 samples the line keeps before the call (the lanes below are never used).
    constexpr int lo = 17 - E;
    const __m256i kept = _mm256_setr_epi32(0 >= lo ? -1 : 0, 1 >= lo ? -1 : 0, 2 >= lo ? -1 : 0, 3 >= lo ? -1 : 0,
                                           4 >= lo ? -1 : 0, 5 >= lo ? -1 : 0, 6 >= lo ? -1 : 0, -1);
    const __m256 o0 = _mm256_maskload_ps(x - 16, kept), o1 = _mm256_loadu_ps(x - 8);
    const __m256 n0 = _mm256_loadu_ps(in), n1 = _mm256_loadu_ps(in + 8);
    __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    const auto row = [&](const __m256 v0, const __m256 v1, const float* c) {
        const __m256 c0 = _mm256_broadcast_ss(c), c1 = _mm256_broadcast_ss(c + 1);
        acc[0] = _mm256_fmadd_ps(v0, c0, acc[0]);
        acc[2] = _mm256_fmadd_ps(v1, c0, acc[2]);
        acc[1] = _mm256_fmadd_ps(v0, c1, acc[1]);
        acc[3] = _mm256_fmadd_ps(v1, c1, acc[3]);
    };
    (row(window8Line<J - (E - 1)>(o0, o1, n0, n1), window8Line<J - (E - 1) + 8>(o0, o1, n0, n1), rows + 2 * J), ...);
    #pragma GCC unroll 2
    for (int t = 0; t < 2; ++t) {
        float lanes[16];
        std::memcpy(lanes, &acc[t * 2], sizeof lanes);
        interleave8<2>(y + t * 16, lanes);
    }
}
#pragma GCC diagnostic pop

// The 44.1 and 48 kHz rows' 16-sample call in that form; false for any other.
__attribute__((target("avx2,fma"), flatten)) bool repeatedOneRegs8(const float* x, const float* in, const float* rows,
                                                                   int E, float* y)
{
    if (E == 13) repeatedRegs8<13>(x, in, rows, y, std::make_integer_sequence<int, 13>());
    else if (E == 12) repeatedRegs8<12>(x, in, rows, y, std::make_integer_sequence<int, 12>());
    else return false;
    return true;
}

// repeatedRowsCarryTwin16<2> for one line: the first 16-sample call of a run at 88.2 and 96 kHz,
// its own chains from 0 and the next call's first H rows left in c.
OV_WIDE_TARGET __attribute__((always_inline)) inline void repeatedRowsCarryOne16(const float* x, const float* rows,
                                                                                int E, float* y, float* c)
{
    const int H = E - 16;
    __m512 a[2] = {_mm512_setzero_ps(), _mm512_setzero_ps()};
    __m512 na[2] = {_mm512_setzero_ps(), _mm512_setzero_ps()};
    const auto row = [&](__m512* acc, const float* p, const float* rw) {
        const __m512 v = _mm512_loadu_ps(p);
        #pragma GCC unroll 2
        for (int r = 0; r < 2; ++r) acc[r] = _mm512_fmadd_ps(v, _mm512_set1_ps(rw[r]), acc[r]);
    };
    const float* p = x - (E - 1);
    for (int j = 0; j < H; ++j) row(a, p + j, rows + j * 2);
    int i = 0;
    for (; i < 16 && i < H; ++i) {
        row(a, p + H + i, rows + (H + i) * 2);
        row(na, p + 16 + i, rows + i * 2);
    }
    for (; i < 16; ++i) row(a, p + H + i, rows + (H + i) * 2);
    for (; i < H; ++i) row(na, p + 16 + i, rows + i * 2);
    interleave16<2>(y, a);
    _mm512_storeu_ps(c, na[0]);
    _mm512_storeu_ps(c + 16, na[1]);
}

// carryFrom2 for one line: its own last 16 rows on from c, the next call's first H beside them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <int E, int... I>
OV_WIDE_TARGET __attribute__((always_inline)) inline void carryFromOne2(const float* x, const float* in,
                                                                       const float* rows, float* y, float* c,
                                                                       std::integer_sequence<int, I...>)
{
    constexpr int H = E - 16;
    __m512 a[2] = {_mm512_loadu_ps(c), _mm512_loadu_ps(c + 16)};
    __m512 na[2] = {_mm512_setzero_ps(), _mm512_setzero_ps()};
    const __m512 o = _mm512_loadu_ps(x - 16);
    const __m512 w = halves16(in);
    const auto step = [&](auto ic) {
        constexpr int J = decltype(ic)::value;
        {
            const __m512 v = window16<J - 15>(o, w);
            #pragma GCC unroll 2
            for (int r = 0; r < 2; ++r) a[r] = _mm512_fmadd_ps(v, _mm512_set1_ps(rows[(H + J) * 2 + r]), a[r]);
        }
        if constexpr (J < H) {
            const __m512 v = window16<17 - E + J>(o, w);
            #pragma GCC unroll 2
            for (int r = 0; r < 2; ++r) na[r] = _mm512_fmadd_ps(v, _mm512_set1_ps(rows[J * 2 + r]), na[r]);
        }
    };
    (step(std::integral_constant<int, I>()), ...);
    interleave16<2>(y, a);
    _mm512_storeu_ps(c, na[0]);
    _mm512_storeu_ps(c + 16, na[1]);
}
#pragma GCC diagnostic pop

// The one-line 16-sample call at 88.2 and 96 kHz (E 25 or 23): from the sums in c (from) or from 0,
// and the next call's left in c.
OV_WIDE_TARGET __attribute__((flatten)) void repeatedCarryOne2(const float* x, const float* in, const float* rows,
                                                               int E, float* y, float* c, bool from)
{
    if (!from) repeatedRowsCarryOne16(x, rows, E, y, c);
    else if (E == 25) carryFromOne2<25>(x, in, rows, y, c, std::make_integer_sequence<int, 16>());
    else carryFromOne2<23>(x, in, rows, y, c, std::make_integer_sequence<int, 16>());
}

template <int F>
OV_WIDE_TARGET __attribute__((flatten)) void repeatedRowsFusedKernel16(const float* x, const float* rows, int E, float* y,
                                                                       int& count)
{
    // Sixteen chains a tile where the call is long enough: two multiply-adds a cycle with their
    // latency need more than eight in flight.
    constexpr int kWide = F == 2 ? 8 : 4;
    int i = 0;
    for (; i + kWide * 16 <= count; i += kWide * 16) repeatedRowsFusedTile16<F, kWide>(x + i, rows, E, y + i * F);
    for (; i + 32 * (4 / F) <= count; i += 32 * (4 / F)) repeatedRowsFusedTile16<F, 8 / F>(x + i, rows, E, y + i * F);
    for (; i + 16 <= count; i += 16) repeatedRowsFusedTile16<F, 1>(x + i, rows, E, y + i * F);
    // The rest in one masked tile: the eight-lane tiles' scalar tail runs one chain at a time.
    if (i < count) {
        repeatedRowsFusedTile16<F, 1, true>(x + i, rows, E, y + i * F, count - i);
        i = count;
    }
    count = i; // what is left goes to the eight-lane tiles
}

// m floats sixteen at a time, the last vector masked: a call's input onto the base-rate line, where
// the inlined string move of memcpy costs more than the copy.
OV_WIDE_TARGET void copyWide(float* dst, const float* src, int m)
{
    int i = 0;
    for (; i + 16 <= m; i += 16) _mm512_storeu_ps(dst + i, _mm512_loadu_ps(src + i));
    if (i < m) {
        const __mmask16 k = (__mmask16)((1u << (m - i)) - 1u);
        _mm512_mask_storeu_ps(dst + i, k, _mm512_maskz_loadu_ps(k, src + i));
    }
}

template <int F>
__attribute__((target("avx2,fma"), flatten)) void repeatedRowsFusedKernel(const float* x, const float* rows, int E,
                                                                          float* y, int count)
{
    constexpr int kWide = F == 2 ? 4 : 2; // tiles of 8 accumulators
    int i = 0;
    if (g_wide) {
        int done = count;
        repeatedRowsFusedKernel16<F>(x, rows, E, y, done);
        i = done;
    } else if (count == 16) {
        // A 16-sample host block's call: its one tile, without the ladder (the factor-2 tables'
        // rows as constants).
        if constexpr (F == 2) {
            switch (E) {
            case 12: repeatedRowsFusedTile<F, 2>(x, rows, 12, y); return;
            case 13: repeatedRowsFusedTile<F, 2>(x, rows, 13, y); return;
            case 17: repeatedRowsFusedTile<F, 2>(x, rows, 17, y); return;
            case 23: repeatedRowsFusedTile<F, 2>(x, rows, 23, y); return;
            case 25: repeatedRowsFusedTile<F, 2>(x, rows, 25, y); return;
            default: break;
            }
        }
        repeatedRowsFusedTile<F, 2>(x, rows, E, y);
        return;
    }
    if constexpr (F == 4) {
        // Three vectors a tile where enough are left: twelve chains hide the multiply-add's
        // latency with room to spare (eight just cover it), and one broadcast serves three.
        if (count > 32)
            for (; count - i >= 40 || count - i == 24; i += 24) repeatedRowsFusedTile<F, 3>(x + i, rows, E, y + i * F);
    }
    for (; i + kWide * 8 <= count; i += kWide * 8) repeatedRowsFusedTile<F, kWide>(x + i, rows, E, y + i * F);
    // Sixteen left at factor 2 (a short host block): one tile, so its four chains run side by side.
    if (kWide > 2 && i + 16 <= count) {
        repeatedRowsFusedTile<F, 2>(x + i, rows, E, y + i * F);
        i += 16;
    }
    for (; i + 8 <= count; i += 8) repeatedRowsFusedTile<F, 1>(x + i, rows, E, y + i * F);
    if (i < count) repeatedRowsFusedRest<F>(x + i, rows, E, y + i * F, count - i);
}

// acc + x c with the tap vector c read by the multiply-add itself (a tap that meets one vector).
// Written out, so the compiler does not make it a load of its own.
__attribute__((target("avx2,fma"), always_inline)) inline __m256 fmaddTap(__m256 x, const float* c, __m256 acc)
{
    asm("vfmadd231ps %2, %1, %0" : "+x"(acc) : "x"(x), "m"(*reinterpret_cast<const __m256*>(c)));
    return acc;
}

// repeatedRowsFusedTile at factor 4 with each summed tap already in eight lanes (lanes + 8 (4 j
// + r) for row j, phase r): a row is its base samples' loads and the multiply-adds, without the
// broadcasts. The same products in the same order.
template <int TV>
__attribute__((target("avx2,fma"), always_inline)) inline void repeatedLanesTile4(const float* x, const float* lanes,
                                                                                int E, float* y)
{
    __m256 acc[TV * 4]; // phase r of vector t at 4 t + r
    #pragma GCC unroll 16
    for (int i = 0; i < TV * 4; ++i) acc[i] = _mm256_setzero_ps();
    const float* xp = x - (E - 1);
    #pragma GCC unroll 8
    for (int j = 0; j < E; ++j) {
        __m256 xv[TV];
        #pragma GCC unroll 8
        for (int t = 0; t < TV; ++t) xv[t] = _mm256_loadu_ps(xp + j + 8 * t);
        const float* c = lanes + 32 * j;
        #pragma GCC unroll 8
        for (int r = 0; r < 4; ++r) {
            if constexpr (TV == 1) {
                acc[r] = fmaddTap(xv[0], c + 8 * r, acc[r]);
            } else {
                // One load of the tap for every vector of the tile: where 256-bit loads are the
                // narrow port (one a cycle) they, not the multiply-adds, bound the tile.
                const __m256 cv = _mm256_load_ps(c + 8 * r);
                #pragma GCC unroll 8
                for (int t = 0; t < TV; ++t) acc[t * 4 + r] = _mm256_fmadd_ps(xv[t], cv, acc[t * 4 + r]);
            }
        }
    }
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) {
        float out[32];
        std::memcpy(out, &acc[t * 4], sizeof out);
        interleave8<4>(y + t * 32, out);
    }
}

// repeatedRowsFusedRest<4> through the tap lanes: the same chains without the broadcasts.
__attribute__((target("avx2,fma"), always_inline)) inline void repeatedLanesRest4(const float* x, const float* lanes,
                                                                                int E, float* y, int rest)
{
    const __m256i m = firstLanes8(rest);
    __m256 acc[4];
    #pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) acc[r] = _mm256_setzero_ps();
    const float* xp = x - (E - 1);
    for (int j = 0; j < E; ++j) {
        const __m256 xv = _mm256_maskload_ps(xp + j, m);
        const float* c = lanes + 32 * j;
        #pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) acc[r] = fmaddTap(xv, c + 8 * r, acc[r]);
    }
    float out[32], tile[32];
    std::memcpy(out, acc, sizeof out);
    interleave8<4>(tile, out);
    std::memcpy(y, tile, sizeof(float) * size_t(rest * 4));
}

// repeatedRowsFusedKernel<4> in eight lanes through the tap lanes, tiles as it takes them.
__attribute__((target("avx2,fma"), flatten)) void repeatedLanesKernel4(const float* x, const float* lanes, int E,
                                                                      float* y, int count)
{
    int i = 0;
    if (count > 32)
        for (; count - i >= 40 || count - i == 24; i += 24) repeatedLanesTile4<3>(x + i, lanes, E, y + i * 4);
    for (; i + 16 <= count; i += 16) repeatedLanesTile4<2>(x + i, lanes, E, y + i * 4);
    for (; i + 8 <= count; i += 8) repeatedLanesTile4<1>(x + i, lanes, E, y + i * 4);
    if (i < count) repeatedLanesRest4(x + i, lanes, E, y + i * 4, count - i);
}

// The plain tiles for two streams of one table at once (the two channels of a section): twice
// the chains in flight, each tap broadcast once for both; every lane the chain of the single
// tile, acc + x c with the product rounded on its own.
template <int TV>
__attribute__((target("avx"), always_inline)) inline void plainRowTwin8(__m256* a, __m256* b, const float* pa,
                                                                       const float* pb, const float* ck)
{
    const __m256 cv = _mm256_broadcast_ss(ck);
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) {
        a[t] = _mm256_add_ps(a[t], _mm256_mul_ps(_mm256_loadu_ps(pa + 8 * t), cv));
        b[t] = _mm256_add_ps(b[t], _mm256_mul_ps(_mm256_loadu_ps(pb + 8 * t), cv));
    }
}

// keepLastRowsTile<8, F, TV> on lines of one stride.
template <int F, int TV>
__attribute__((target("avx"), always_inline)) inline void keepLastRowsTwinTile8(const float* pa, const float* pb,
                                                                               int stride, int s0, const float* c,
                                                                               int L, float* outA, float* outB)
{
    __m256 a[TV], b[TV];
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) {
        a[t] = _mm256_setzero_ps();
        b[t] = _mm256_setzero_ps();
    }
    int k = 0, v = s0;
    for (; k < L && v % F != 0; ++k, ++v) {
        const int o = (v % F) * stride + v / F;
        plainRowTwin8<TV>(a, b, pa + o, pb + o, c + k);
    }
    int q = v / F;
    #pragma GCC unroll 2
    for (; k + 2 * F <= L; k += 2 * F, q += 2) {
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) plainRowTwin8<TV>(a, b, pa + r * stride + q, pb + r * stride + q, c + k + r);
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r)
            plainRowTwin8<TV>(a, b, pa + r * stride + q + 1, pb + r * stride + q + 1, c + k + F + r);
    }
    for (; k + F <= L; k += F, ++q) {
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) plainRowTwin8<TV>(a, b, pa + r * stride + q, pb + r * stride + q, c + k + r);
    }
    for (v = q * F; k < L; ++k, ++v) {
        const int o = (v % F) * stride + v / F;
        plainRowTwin8<TV>(a, b, pa + o, pb + o, c + k);
    }
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) {
        _mm256_storeu_ps(outA + 8 * t, a[t]);
        _mm256_storeu_ps(outB + 8 * t, b[t]);
    }
}

// repeatedPlainTile<8, F, TV>.
template <int F, int TV>
__attribute__((target("avx"), always_inline)) inline void repeatedPlainTwinTile8(const float* xa, const float* xb,
                                                                                const float* rows, int E, int p0,
                                                                                float* ya, float* yb)
{
    __m256 a[TV * F], b[TV * F]; // phase r of vector t at t F + r
    #pragma GCC unroll 8
    for (int i = 0; i < TV * F; ++i) {
        a[i] = _mm256_setzero_ps();
        b[i] = _mm256_setzero_ps();
    }
    const float* pa = xa - (E - 1);
    const float* pb = xb - (E - 1);
    #pragma GCC unroll 4
    for (int j = 0; j < E; ++j) {
        __m256 va[TV], vb[TV];
        #pragma GCC unroll 4
        for (int t = 0; t < TV; ++t) {
            va[t] = _mm256_loadu_ps(pa + j + 8 * t);
            vb[t] = _mm256_loadu_ps(pb + j + 8 * t);
        }
        #pragma GCC unroll 4
        for (int r = 0; r < F; ++r) {
            // Row 0 only for the first p0 phases.
            if (j == 0 && r >= p0) continue;
            const __m256 cv = _mm256_broadcast_ss(rows + j * F + r);
            #pragma GCC unroll 4
            for (int t = 0; t < TV; ++t) {
                a[t * F + r] = _mm256_add_ps(a[t * F + r], _mm256_mul_ps(va[t], cv));
                b[t * F + r] = _mm256_add_ps(b[t * F + r], _mm256_mul_ps(vb[t], cv));
            }
        }
    }
    #pragma GCC unroll 4
    for (int t = 0; t < TV; ++t) {
        float lanes[F * 8];
        std::memcpy(lanes, &a[t * F], sizeof lanes);
        interleave8<F>(ya + t * 8 * F, lanes);
        std::memcpy(lanes, &b[t * F], sizeof lanes);
        interleave8<F>(yb + t * 8 * F, lanes);
    }
}

// Everything inlined, so the tiles and their stores take the AVX forms.
__attribute__((target("avx"), flatten)) void repeatedPlainAvx(const float* x, const float* rows, int E, int p0, int F, float* y,
                                                     int count)
{
    if (F == 2) repeatedPlainKernel<8, 2>(x, rows, E, p0, y, count);
    else repeatedPlainKernel<8, 4>(x, rows, E, p0, y, count);
}

// Sixteen floats at p in a register: each phase's multiply would read its own copy from memory
// otherwise, and a load that crosses a cache line costs two.
template <bool Masked>
OV_WIDE_TARGET __attribute__((always_inline)) inline __m512 loadOnce(const float* p, __mmask16 k)
{
    __m512 v = loadSome<Masked>(p, k);
    asm("" : "+v"(v));
    return v;
}

// repeatedPlainTile in sixteen lanes, written out so the accumulators stay in registers (the
// vector-extension form keeps them on the stack here) and each input is loaded once: the same
// products and sums in the same order, row 0 only for the first p0 phases.
template <int F, int TV, bool Masked = false>
OV_WIDE_TARGET __attribute__((always_inline)) inline void repeatedPlainTile16(const float* x, const float* rows, int E,
                                                                             int p0, float* y, int n = 16)
{
    static_assert(!Masked || TV == 1);
    const __mmask16 k = (__mmask16)((1u << n) - 1u);
    __m512 acc[TV * F]; // phase r of vector t at t F + r
    #pragma GCC unroll 16
    for (int i = 0; i < TV * F; ++i) acc[i] = _mm512_setzero_ps();
    const float* xp = x - (E - 1);
    {
        __m512 xv[TV];
        #pragma GCC unroll 8
        for (int t = 0; t < TV; ++t) xv[t] = loadSome<Masked>(xp + 16 * t, k);
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r)
            if (r < p0) {
                const __m512 cv = _mm512_set1_ps(rows[r]);
                #pragma GCC unroll 8
                for (int t = 0; t < TV; ++t) acc[t * F + r] = _mm512_add_ps(acc[t * F + r], _mm512_mul_ps(xv[t], cv));
            }
    }
    for (int j = 1; j < E; ++j) {
        __m512 xv[TV];
        #pragma GCC unroll 8
        for (int t = 0; t < TV; ++t) xv[t] = loadOnce<Masked>(xp + j + 16 * t, k);
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) {
            const __m512 cv = _mm512_set1_ps(rows[j * F + r]);
            #pragma GCC unroll 8
            for (int t = 0; t < TV; ++t) acc[t * F + r] = _mm512_add_ps(acc[t * F + r], _mm512_mul_ps(xv[t], cv));
        }
    }
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) interleave16<F, Masked>(y + t * 16 * F, acc + t * F, n * F);
}

template <int F>
OV_WIDE_TARGET __attribute__((always_inline)) inline void repeatedPlainKernel16(const float* x, const float* rows, int E,
                                                                                int p0, float* y, int count)
{
    // Four vectors a tile (sixteen chains at factor 4; at factor 2 eight measured as fast as more).
    int i = 0;
    for (; i + 64 <= count; i += 64) repeatedPlainTile16<F, 4>(x + i, rows, E, p0, y + i * F);
    if constexpr (F == 4)
        for (; i + 32 <= count; i += 32) repeatedPlainTile16<F, 2>(x + i, rows, E, p0, y + i * F);
    for (; i + 16 <= count; i += 16) repeatedPlainTile16<F, 1>(x + i, rows, E, p0, y + i * F);
    // The rest in one masked tile, not the eight-lane tiles and their one-chain-at-a-time tail.
    if (i < count) repeatedPlainTile16<F, 1, true>(x + i, rows, E, p0, y + i * F, count - i);
}

OV_WIDE_TARGET __attribute__((flatten)) void repeatedPlainWide(const float* x, const float* rows, int E, int p0, int F,
                                                               float* y, int count)
{
    if (F == 2) repeatedPlainKernel16<2>(x, rows, E, p0, y, count);
    else repeatedPlainKernel16<4>(x, rows, E, p0, y, count);
}

__attribute__((flatten)) void repeatedPlainSse(const float* x, const float* rows, int E, int p0, int F, float* y, int count)
{
    if (F == 2) repeatedPlainKernel<4, 2>(x, rows, E, p0, y, count);
    else repeatedPlainKernel<4, 4>(x, rows, E, p0, y, count);
}

// Group j of m raised samples into the phase lines at position j: line r gets in[j F + r].
// With copy, the samples also go there as they are.
void splitInto(const float* in, int m, int F, int stride, float* lines, float* copy = nullptr)
{
    const int groups = m / F;
    int j = 0;
    if (copy && F != 2 && F != 4) {
        std::memcpy(copy, in, sizeof(float) * size_t(m));
        copy = nullptr;
    }
    if (F == 4) {
        float* p0 = lines;
        float* p1 = p0 + stride;
        float* p2 = p1 + stride;
        float* p3 = p2 + stride;
        for (; j + 4 <= groups; j += 4) {
            const float* g = in + 4 * j;
            __m128 a = _mm_loadu_ps(g), b = _mm_loadu_ps(g + 4), c = _mm_loadu_ps(g + 8), d = _mm_loadu_ps(g + 12);
            if (copy) {
                _mm_storeu_ps(copy + 4 * j, a);
                _mm_storeu_ps(copy + 4 * j + 4, b);
                _mm_storeu_ps(copy + 4 * j + 8, c);
                _mm_storeu_ps(copy + 4 * j + 12, d);
            }
            _MM_TRANSPOSE4_PS(a, b, c, d);
            _mm_storeu_ps(p0 + j, a);
            _mm_storeu_ps(p1 + j, b);
            _mm_storeu_ps(p2 + j, c);
            _mm_storeu_ps(p3 + j, d);
        }
    } else if (F == 2) {
        for (; j + 4 <= groups; j += 4) {
            const __m128 a = _mm_loadu_ps(in + 2 * j), b = _mm_loadu_ps(in + 2 * j + 4);
            if (copy) {
                _mm_storeu_ps(copy + 2 * j, a);
                _mm_storeu_ps(copy + 2 * j + 4, b);
            }
            _mm_storeu_ps(lines + j, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(lines + stride + j, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        }
    }
    for (; j < groups; ++j)
        for (int r = 0; r < F; ++r) {
            lines[r * stride + j] = in[j * F + r];
            if (copy) copy[j * F + r] = in[j * F + r];
        }
}

// splitInto at F = 4 without a copy, eight groups a pass where the processor has AVX2.
__attribute__((target("avx2"))) void splitInto4Avx2(const float* in, int m, int stride, float* lines)
{
    const int groups = m / 4;
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // Each half transposed as four groups (0 2 4 6 low, 1 3 5 7 high), then put in order.
    const auto put = [&](int j, __m256 a, __m256 b, __m256 c, __m256 d, auto store) {
        const __m256 ab0 = _mm256_unpacklo_ps(a, b), ab1 = _mm256_unpackhi_ps(a, b);
        const __m256 cd0 = _mm256_unpacklo_ps(c, d), cd1 = _mm256_unpackhi_ps(c, d);
        store(lines + j, _mm256_permutevar8x32_ps(_mm256_shuffle_ps(ab0, cd0, 0x44), order));
        store(lines + stride + j, _mm256_permutevar8x32_ps(_mm256_shuffle_ps(ab0, cd0, 0xEE), order));
        store(lines + 2 * stride + j, _mm256_permutevar8x32_ps(_mm256_shuffle_ps(ab1, cd1, 0x44), order));
        store(lines + 3 * stride + j, _mm256_permutevar8x32_ps(_mm256_shuffle_ps(ab1, cd1, 0xEE), order));
    };
    int j = 0;
    for (; j + 8 <= groups; j += 8) {
        // Groups 0-3 in the low halves and 4-7 in the high ones: the transpose within the halves
        // gives each line its eight samples in order, without a permute across them.
        const float* g = in + 4 * j;
        const auto pair = [g](int i) {
            return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(g + i)), _mm_loadu_ps(g + i + 16), 1);
        };
        const __m256 a = pair(0), b = pair(4), c = pair(8), d = pair(12);
        const __m256 ab0 = _mm256_unpacklo_ps(a, b), ab1 = _mm256_unpackhi_ps(a, b);
        const __m256 cd0 = _mm256_unpacklo_ps(c, d), cd1 = _mm256_unpackhi_ps(c, d);
        _mm256_storeu_ps(lines + j, _mm256_shuffle_ps(ab0, cd0, 0x44));
        _mm256_storeu_ps(lines + stride + j, _mm256_shuffle_ps(ab0, cd0, 0xEE));
        _mm256_storeu_ps(lines + 2 * stride + j, _mm256_shuffle_ps(ab1, cd1, 0x44));
        _mm256_storeu_ps(lines + 3 * stride + j, _mm256_shuffle_ps(ab1, cd1, 0xEE));
    }
    if (j < groups) {
        // The last 1..7 groups in one masked pass: nothing past them read or written.
        const int rest = groups - j, f = 4 * rest;
        const float* g = in + 4 * j;
        const auto part = [&](int i) {
            return _mm256_maskload_ps(g + i, firstLanes8(std::clamp(f - i, 0, 8)));
        };
        const __m256i k = firstLanes8(rest);
        put(j, part(0), part(8), part(16), part(24), [k](float* p, __m256 v) { _mm256_maskstore_ps(p, k, v); });
    }
}

// splitInto at F = 2 without a copy, eight groups a pass (AVX): each half of a vector takes the
// even and odd samples of four groups.
__attribute__((target("avx"), always_inline)) inline void splitInto2Avx(const float* in, int m, int stride,
                                                                       float* lines)
{
    const int groups = m / 2;
    const auto eight = [&](int j) {
        const float* g = in + 2 * j;
        const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(g)), _mm_loadu_ps(g + 8), 1);
        const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(g + 4)), _mm_loadu_ps(g + 12), 1);
        _mm256_storeu_ps(lines + j, _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm256_storeu_ps(lines + stride + j, _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    };
    if (groups == 16) {
        // A 16-sample host block's call: its two passes without the loop.
        eight(0);
        eight(8);
        return;
    }
    int j = 0;
    for (; j + 8 <= groups; j += 8) eight(j);
    if (j < groups) splitInto(in + 2 * j, m - 2 * j, 2, stride, lines + j);
}

// Phase r of the window at j: ph_r[j] = w[j F + r], 0 past the window's span. Only copies: the
// groups wholly inside the window as the raised stream is split, the last, partial group with a
// test.
void splitPhases(const float* w, int span, int F, int stride, float* phases)
{
    const int whole = span / F;
    splitInto(w, whole * F, F, stride, phases);
    for (int r = 0; r < F; ++r) {
        float* ph = phases + r * stride;
        for (int k = whole; k < stride; ++k) {
            const int i = k * F + r;
            ph[k] = i < span ? w[i] : 0.f;
        }
    }
}

// The fused forms. Every output is one chain of fused multiply-adds from zero in a fixed order,
// the same for a lane of a tile as for the scalar tail, so the result does not depend on where
// a block starts or how long it is.

// out[i] = sum over k of w[i + k] c[k], k ascending, for i < count.
template <int TV>
__attribute__((target("avx2,fma"), always_inline)) inline void plainFusedTile(const float* w, const float* c, int L,
                                                                            float* out)
{
    __m256 acc[TV];
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) acc[t] = _mm256_setzero_ps();
    for (int k = 0; k < L; ++k) {
        const __m256 cv = _mm256_broadcast_ss(c + k);
        #pragma GCC unroll 8
        for (int t = 0; t < TV; ++t) acc[t] = _mm256_fmadd_ps(_mm256_loadu_ps(w + k + 8 * t), cv, acc[t]);
    }
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) _mm256_storeu_ps(out + 8 * t, acc[t]);
}


template <int TV>
OV_WIDE_TARGET __attribute__((always_inline)) inline void plainFusedTile16(const float* w, const float* c, int L, float* out)
{
    __m512 acc[TV];
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) acc[t] = _mm512_setzero_ps();
    for (int k = 0; k < L; ++k) {
        const __m512 cv = _mm512_set1_ps(c[k]);
        #pragma GCC unroll 8
        for (int t = 0; t < TV; ++t) acc[t] = _mm512_fmadd_ps(_mm512_loadu_ps(w + k + 16 * t), cv, acc[t]);
    }
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) _mm512_storeu_ps(out + 16 * t, acc[t]);
}

OV_WIDE_TARGET void plainFused16(const float* w, const float* c, int L, float* out, int count)
{
    int i = 0;
    for (; i + 128 <= count; i += 128) plainFusedTile16<8>(w + i, c, L, out + i);
    for (; i + 16 <= count; i += 16) plainFusedTile16<1>(w + i, c, L, out + i);
    for (; i + 8 <= count; i += 8) plainFusedTile<1>(w + i, c, L, out + i);
    for (; i < count; ++i) {
        float acc = 0.0f;
        for (int k = 0; k < L; ++k) acc = __builtin_fmaf(w[i + k], c[k], acc);
        out[i] = acc;
    }
}


__attribute__((target("avx2,fma"))) void plainFused(const float* w, const float* c, int L, float* out, int count)
{
    if (g_wide) {
        plainFused16(w, c, L, out, count);
        return;
    }
    int i = 0;
    for (; i + 64 <= count; i += 64) plainFusedTile<8>(w + i, c, L, out + i);
    // Short calls share each tap's broadcast over up to four vectors too.
    if (i + 32 <= count) {
        plainFusedTile<4>(w + i, c, L, out + i);
        i += 32;
    }
    if (i + 16 <= count) {
        plainFusedTile<2>(w + i, c, L, out + i);
        i += 16;
    }
    for (; i + 8 <= count; i += 8) plainFusedTile<1>(w + i, c, L, out + i);
    for (; i < count; ++i) {
        float acc = 0.0f;
        for (int k = 0; k < L; ++k) acc = __builtin_fmaf(w[i + k], c[k], acc);
        out[i] = acc;
    }
}

// Kept outputs from the phase lines: out[g] = sum over k of ph[off[k] + g] c[k], k ascending.
template <int TV>
__attribute__((target("avx2,fma"), always_inline)) inline void keepLastFusedTile(const float* ph, const int* off,
                                                                               const float* c, int L, float* out)
{
    __m256 acc[TV];
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) acc[t] = _mm256_setzero_ps();
    for (int k = 0; k < L; ++k) {
        const float* p = ph + off[k];
        // The row's address in one register, so the tile reads at fixed displacements.
        __asm__("" : "+r"(p));
        const __m256 cv = _mm256_broadcast_ss(c + k);
        #pragma GCC unroll 8
        for (int t = 0; t < TV; ++t) acc[t] = _mm256_fmadd_ps(_mm256_loadu_ps(p + 8 * t), cv, acc[t]);
    }
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) _mm256_storeu_ps(out + 8 * t, acc[t]);
}

__attribute__((target("avx2,fma"))) void keepLastFused(const float* ph, const int* off, const float* c, int L,
                                                       float* out, int count)
{
    int g = 0;
    for (; g + 64 <= count; g += 64) keepLastFusedTile<8>(ph + g, off, c, L, out + g);
    for (; g + 32 <= count; g += 32) keepLastFusedTile<4>(ph + g, off, c, L, out + g);
    for (; g + 16 <= count; g += 16) keepLastFusedTile<2>(ph + g, off, c, L, out + g);
    for (; g + 8 <= count; g += 8) keepLastFusedTile<1>(ph + g, off, c, L, out + g);
    for (; g < count; ++g) {
        float acc = 0.0f;
        for (int k = 0; k < L; ++k) acc = __builtin_fmaf(ph[off[k] + g], c[k], acc);
        out[g] = acc;
    }
}

// acc[t] += p[8 t ...] ck, one fused multiply-add per lane.
template <int TV>
__attribute__((target("avx2,fma"), always_inline)) inline void fusedRow(__m256* acc, const float* p, float ck)
{
    const __m256 cv = _mm256_set1_ps(ck);
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) acc[t] = _mm256_fmadd_ps(_mm256_loadu_ps(p + 8 * t), cv, acc[t]);
}

// The same sums for a factor known at compile time. Tap k meets line (s0 + k) mod F at
// (s0 + k) div F from ph, so F taps in a row meet every line once at one position: the rows
// are F fixed pointers advanced together, with no offset read per tap.
template <int F, int TV>
__attribute__((target("avx2,fma"), always_inline)) inline void keepLastLinesTile(const float* ph, int stride, int s0,
                                                                               const float* c, int L, float* out)
{
    __m256 acc[TV];
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) acc[t] = _mm256_setzero_ps();
    int k = 0, v = s0;
    for (; k < L && v % F != 0; ++k, ++v) fusedRow<TV>(acc, ph + (v % F) * stride + v / F, c[k]);
    const float* rows[F];
    #pragma GCC unroll 8
    for (int r = 0; r < F; ++r) rows[r] = ph + r * stride;
    int q = v / F;
    // Two rounds of F taps per pass: the pointer steps cost as much as a short tile's sums.
    for (; k + 2 * F <= L; k += 2 * F, q += 2) {
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) fusedRow<TV>(acc, rows[r] + q, c[k + r]);
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) fusedRow<TV>(acc, rows[r] + q + 1, c[k + F + r]);
    }
    for (; k + F <= L; k += F, ++q) {
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) fusedRow<TV>(acc, rows[r] + q, c[k + r]);
    }
    for (v = q * F; k < L; ++k, ++v) fusedRow<TV>(acc, ph + (v % F) * stride + v / F, c[k]);
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) _mm256_storeu_ps(out + 8 * t, acc[t]);
}

template <int TV>
OV_WIDE_TARGET __attribute__((always_inline)) inline void fusedRow16(__m512* acc, const float* p, float ck)
{
    const __m512 cv = _mm512_set1_ps(ck);
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) acc[t] = _mm512_fmadd_ps(_mm512_loadu_ps(p + 16 * t), cv, acc[t]);
}

// keepLastLinesTile in sixteen lanes.
template <int F, int TV>
OV_WIDE_TARGET __attribute__((always_inline)) inline void keepLastLinesTile16(const float* ph, int stride, int s0,
                                                                              const float* c, int L, float* out)
{
    __m512 acc[TV];
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) acc[t] = _mm512_setzero_ps();
    int k = 0, v = s0;
    for (; k < L && v % F != 0; ++k, ++v) fusedRow16<TV>(acc, ph + (v % F) * stride + v / F, c[k]);
    const float* rows[F];
    #pragma GCC unroll 8
    for (int r = 0; r < F; ++r) rows[r] = ph + r * stride;
    int q = v / F;
    for (; k + 2 * F <= L; k += 2 * F, q += 2) {
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) fusedRow16<TV>(acc, rows[r] + q, c[k + r]);
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) fusedRow16<TV>(acc, rows[r] + q + 1, c[k + F + r]);
    }
    for (; k + F <= L; k += F, ++q) {
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) fusedRow16<TV>(acc, rows[r] + q, c[k + r]);
    }
    for (v = q * F; k < L; ++k, ++v) fusedRow16<TV>(acc, ph + (v % F) * stride + v / F, c[k]);
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) _mm512_storeu_ps(out + 16 * t, acc[t]);
}

// keepLastLinesTile16 for two streams of one table (lines of one stride) at once: twice the
// chains in flight, each tap broadcast once for both; every lane the same chain.
template <int TV>
OV_WIDE_TARGET __attribute__((always_inline)) inline void fusedRowTwin16(__m512* a, __m512* b, const float* pa,
                                                                        const float* pb, float ck)
{
    const __m512 cv = _mm512_set1_ps(ck);
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) {
        a[t] = _mm512_fmadd_ps(_mm512_loadu_ps(pa + 16 * t), cv, a[t]);
        b[t] = _mm512_fmadd_ps(_mm512_loadu_ps(pb + 16 * t), cv, b[t]);
    }
}

template <int F, int TV>
OV_WIDE_TARGET __attribute__((always_inline)) inline void keepLastLinesTwinTile16(const float* pa, const float* pb,
                                                                                  int stride, int s0, const float* c,
                                                                                  int L, float* outA, float* outB)
{
    __m512 a[TV], b[TV];
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) {
        a[t] = _mm512_setzero_ps();
        b[t] = _mm512_setzero_ps();
    }
    int k = 0, v = s0;
    for (; k < L && v % F != 0; ++k, ++v) {
        const int o = (v % F) * stride + v / F;
        fusedRowTwin16<TV>(a, b, pa + o, pb + o, c[k]);
    }
    int q = v / F;
    for (; k + 2 * F <= L; k += 2 * F, q += 2) {
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) fusedRowTwin16<TV>(a, b, pa + r * stride + q, pb + r * stride + q, c[k + r]);
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r)
            fusedRowTwin16<TV>(a, b, pa + r * stride + q + 1, pb + r * stride + q + 1, c[k + F + r]);
    }
    for (; k + F <= L; k += F, ++q) {
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) fusedRowTwin16<TV>(a, b, pa + r * stride + q, pb + r * stride + q, c[k + r]);
    }
    for (v = q * F; k < L; ++k, ++v) {
        const int o = (v % F) * stride + v / F;
        fusedRowTwin16<TV>(a, b, pa + o, pb + o, c[k]);
    }
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) {
        _mm512_storeu_ps(outA + 16 * t, a[t]);
        _mm512_storeu_ps(outB + 16 * t, b[t]);
    }
}

// keepLastLinesTwinTile16<2, 1> for a call of 16 groups with s0 = 0 (L a template argument),
// the windows from registers: each line's 16 samples before the call from the line, its new 16
// split from the input here. The split just stored them to the lines too, and loads across those
// stores would wait for them. Each lane the tile's chain: tap k from line k mod 2, k / 2 past the
// first group's oldest tap, fused from 0 in tap order. in may equal out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <int L, int... K>
OV_WIDE_TARGET __attribute__((always_inline)) inline void keptTwinRegs2(const float* inA, const float* inB,
                                                                       const float* la, const float* lb,
                                                                       int stride, const float* c, float* outA,
                                                                       float* outB, std::integer_sequence<int, K...>)
{
    __m512 na0, na1, nb0, nb1;
    splitPhases2(inA, na0, na1);
    splitPhases2(inB, nb0, nb1);
    const __m512 oa0 = _mm512_loadu_ps(la - 16), oa1 = _mm512_loadu_ps(la + stride - 16);
    const __m512 ob0 = _mm512_loadu_ps(lb - 16), ob1 = _mm512_loadu_ps(lb + stride - 16);
    constexpr int P0 = -(L - 2) / 2;
    __m512 a = _mm512_setzero_ps(), b = _mm512_setzero_ps();
    (((a = _mm512_fmadd_ps(window16<P0 + K / 2>(K % 2 ? oa1 : oa0, K % 2 ? na1 : na0), _mm512_set1_ps(c[K]), a)),
      (b = _mm512_fmadd_ps(window16<P0 + K / 2>(K % 2 ? ob1 : ob0, K % 2 ? nb1 : nb0), _mm512_set1_ps(c[K]), b))),
     ...);
    _mm512_storeu_ps(outA, a);
    _mm512_storeu_ps(outB, b);
}
#pragma GCC diagnostic pop

// keptTwinRegs2 for one channel (a one-instance amp's call): one chain, whose first taps would
// otherwise wait for the split's stores.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <int L, int... K>
OV_WIDE_TARGET __attribute__((always_inline)) inline void keptRegs2(const float* in, const float* l, int stride,
                                                                   const float* c, float* out,
                                                                   std::integer_sequence<int, K...>)
{
    __m512 n0, n1;
    splitPhases2(in, n0, n1);
    const __m512 o0 = _mm512_loadu_ps(l - 16), o1 = _mm512_loadu_ps(l + stride - 16);
    constexpr int P0 = -(L - 2) / 2;
    __m512 a = _mm512_setzero_ps();
    ((a = _mm512_fmadd_ps(window16<P0 + K / 2>(K % 2 ? o1 : o0, K % 2 ? n1 : n0), _mm512_set1_ps(c[K]), a)), ...);
    _mm512_storeu_ps(out, a);
}
#pragma GCC diagnostic pop

// The 44.1 and 48 kHz tables' call of 16 groups (s0 = 0) in that form; false for any other.
OV_WIDE_TARGET __attribute__((flatten)) bool keptOneRegs2(const float* in, const float* l, int stride,
                                                          const float* c, int L, float* out)
{
    if (L == 24) keptRegs2<24>(in, l, stride, c, out, std::make_integer_sequence<int, 24>());
    else if (L == 22) keptRegs2<22>(in, l, stride, c, out, std::make_integer_sequence<int, 22>());
    else return false;
    return true;
}

// keptRegs2 in eight lanes (two vectors): the windows from registers, not from the lines the
// split has just stored. Each lane keepLastLinesTile's chain: tap k from line k mod 2, k / 2 past
// the first group's oldest tap, fused from 0 in tap order. in may equal out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <int L, int... K>
__attribute__((target("avx2,fma"), always_inline)) inline void keptRegs8(const float* in, const float* l, int stride,
                                                                       const float* c, float* out,
                                                                       std::integer_sequence<int, K...>)
{
    // The split of splitInto2Avx, kept in registers.
    __m256 n[2][2];
    for (int h = 0; h < 2; ++h) {
        const float* g = in + 16 * h;
        const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(g)), _mm_loadu_ps(g + 8), 1);
        const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(g + 4)), _mm_loadu_ps(g + 12), 1);
        n[0][h] = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        n[1][h] = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    }
    const __m256 o[2][2] = {{_mm256_loadu_ps(l - 16), _mm256_loadu_ps(l - 8)},
                            {_mm256_loadu_ps(l + stride - 16), _mm256_loadu_ps(l + stride - 8)}};
    constexpr int P0 = -(L - 2) / 2;
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
    (((a0 = _mm256_fmadd_ps(window8Line<P0 + K / 2>(o[K % 2][0], o[K % 2][1], n[K % 2][0], n[K % 2][1]),
                            _mm256_set1_ps(c[K]), a0)),
      (a1 = _mm256_fmadd_ps(window8Line<P0 + K / 2 + 8>(o[K % 2][0], o[K % 2][1], n[K % 2][0], n[K % 2][1]),
                            _mm256_set1_ps(c[K]), a1))),
     ...);
    _mm256_storeu_ps(out, a0);
    _mm256_storeu_ps(out + 8, a1);
}
#pragma GCC diagnostic pop

// The 44.1 and 48 kHz tables' call of 16 groups (s0 = 0) in that form; false for any other.
__attribute__((target("avx2,fma"), flatten)) bool keptOneRegs8(const float* in, const float* l, int stride,
                                                               const float* c, int L, float* out)
{
    if (L == 24) keptRegs8<24>(in, l, stride, c, out, std::make_integer_sequence<int, 24>());
    else if (L == 22) keptRegs8<22>(in, l, stride, c, out, std::make_integer_sequence<int, 22>());
    else return false;
    return true;
}

// One line's window at offset O (-32 .. 0) of the 32 samples before the call (oo, o) and its 16
// new ones (nw).
template <int O>
OV_WIDE_TARGET __attribute__((always_inline)) inline __m512 window32(__m512 oo, __m512 o, __m512 nw)
{
    if constexpr (O < -16) return window16<O + 16>(oo, o);
    else return window16<O>(o, nw);
}

// The one-channel call of 16 groups at 88.2 and 96 kHz (L 44 or 48, s0 = 0): the next call's
// first H = L - 32 taps meet only samples already in the lines (tap k of output g reads
// offset P0 + 16 + g + k / 2 of this call's), so each call sums them beside its own chain and
// leaves them in carry; the next goes on from there. Each output keeps the tile's one chain,
// fused from 0 in tap order; its own chain is 32 long where it was L. Windows from registers as
// in keptRegs2. This is the first call of a run: its own chain from 0, over three vectors.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <int L, int... K>
OV_WIDE_TARGET __attribute__((always_inline)) inline void keptCarryStart2(const float* in, const float* l, int stride,
                                                                         const float* c, float* out, float* carry,
                                                                         std::integer_sequence<int, K...>)
{
    constexpr int H = L - 32, P0 = -(L - 2) / 2;
    __m512 n0, n1;
    splitPhases2(in, n0, n1);
    const __m512 o0 = _mm512_loadu_ps(l - 16), o1 = _mm512_loadu_ps(l + stride - 16);
    // Only the samples the first taps reach (offsets from P0).
    constexpr __mmask16 kept = (__mmask16)(0xffffu << (32 + P0));
    const __m512 oo0 = _mm512_maskz_loadu_ps(kept, l - 32), oo1 = _mm512_maskz_loadu_ps(kept, l + stride - 32);
    __m512 a = _mm512_setzero_ps(), na = _mm512_setzero_ps();
    const auto step = [&](auto kc) {
        constexpr int k = decltype(kc)::value;
        a = _mm512_fmadd_ps(window32<P0 + k / 2>(k % 2 ? oo1 : oo0, k % 2 ? o1 : o0, k % 2 ? n1 : n0),
                            _mm512_set1_ps(c[k]), a);
        if constexpr (k < H)
            na = _mm512_fmadd_ps(window16<P0 + 16 + k / 2>(k % 2 ? o1 : o0, k % 2 ? n1 : n0), _mm512_set1_ps(c[k]), na);
    };
    (step(std::integral_constant<int, K>()), ...);
    _mm512_storeu_ps(out, a);
    _mm512_storeu_ps(carry, na);
}

// keptCarryStart2's call that goes on from the carry: its own taps H .. L - 1 and the next call's
// first H beside them.
template <int L, int... J>
OV_WIDE_TARGET __attribute__((always_inline)) inline void keptCarryFrom2(const float* in, const float* l, int stride,
                                                                        const float* c, float* out, float* carry,
                                                                        std::integer_sequence<int, J...>)
{
    constexpr int H = L - 32, P0 = -(L - 2) / 2;
    __m512 n0, n1;
    splitPhases2(in, n0, n1);
    const __m512 o0 = _mm512_loadu_ps(l - 16), o1 = _mm512_loadu_ps(l + stride - 16);
    __m512 a = _mm512_loadu_ps(carry), na = _mm512_setzero_ps();
    const auto step = [&](auto jc) {
        constexpr int j = decltype(jc)::value, k = H + j;
        a = _mm512_fmadd_ps(window16<P0 + k / 2>(k % 2 ? o1 : o0, k % 2 ? n1 : n0), _mm512_set1_ps(c[k]), a);
        if constexpr (j < H)
            na = _mm512_fmadd_ps(window16<P0 + 16 + j / 2>(j % 2 ? o1 : o0, j % 2 ? n1 : n0), _mm512_set1_ps(c[j]), na);
    };
    (step(std::integral_constant<int, J>()), ...);
    _mm512_storeu_ps(out, a);
    _mm512_storeu_ps(carry, na);
}
#pragma GCC diagnostic pop

OV_WIDE_TARGET __attribute__((flatten)) void keptCarryOne2(const float* in, const float* l, int stride, const float* c,
                                                           int L, float* out, float* carry, bool from)
{
    if (L == 48) {
        if (from) keptCarryFrom2<48>(in, l, stride, c, out, carry, std::make_integer_sequence<int, 32>());
        else keptCarryStart2<48>(in, l, stride, c, out, carry, std::make_integer_sequence<int, 48>());
    } else {
        if (from) keptCarryFrom2<44>(in, l, stride, c, out, carry, std::make_integer_sequence<int, 32>());
        else keptCarryStart2<44>(in, l, stride, c, out, carry, std::make_integer_sequence<int, 44>());
    }
}

// keptCarryStart2 and keptCarryFrom2 for two streams of one table (lines of one stride): the
// same sums per stream, the same carry, twice the chains in flight.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <int L, bool From, int... J>
OV_WIDE_TARGET __attribute__((always_inline)) inline void keptTwinCarry2(const float* inA, const float* inB,
                                                                        const float* la, const float* lb, int stride,
                                                                        const float* c, float* outA, float* outB,
                                                                        float* ca, float* cb,
                                                                        std::integer_sequence<int, J...>)
{
    constexpr int H = L - 32, P0 = -(L - 2) / 2, K0 = From ? H : 0;
    __m512 na0, na1, nb0, nb1;
    splitPhases2(inA, na0, na1);
    splitPhases2(inB, nb0, nb1);
    const __m512 oa0 = _mm512_loadu_ps(la - 16), oa1 = _mm512_loadu_ps(la + stride - 16);
    const __m512 ob0 = _mm512_loadu_ps(lb - 16), ob1 = _mm512_loadu_ps(lb + stride - 16);
    constexpr __mmask16 kept = (__mmask16)(0xffffu << (32 + P0));
    __m512 ooa0 = _mm512_setzero_ps(), ooa1 = ooa0, oob0 = ooa0, oob1 = ooa0;
    if constexpr (!From) {
        ooa0 = _mm512_maskz_loadu_ps(kept, la - 32);
        ooa1 = _mm512_maskz_loadu_ps(kept, la + stride - 32);
        oob0 = _mm512_maskz_loadu_ps(kept, lb - 32);
        oob1 = _mm512_maskz_loadu_ps(kept, lb + stride - 32);
    }
    __m512 a = From ? _mm512_loadu_ps(ca) : _mm512_setzero_ps(), b = From ? _mm512_loadu_ps(cb) : _mm512_setzero_ps();
    __m512 xa = _mm512_setzero_ps(), xb = _mm512_setzero_ps();
    const auto step = [&](auto jc) {
        constexpr int j = decltype(jc)::value, k = K0 + j;
        const __m512 ck = _mm512_set1_ps(c[k]);
        a = _mm512_fmadd_ps(window32<P0 + k / 2>(k % 2 ? ooa1 : ooa0, k % 2 ? oa1 : oa0, k % 2 ? na1 : na0), ck, a);
        b = _mm512_fmadd_ps(window32<P0 + k / 2>(k % 2 ? oob1 : oob0, k % 2 ? ob1 : ob0, k % 2 ? nb1 : nb0), ck, b);
        if constexpr (j < H) {
            const __m512 cj = _mm512_set1_ps(c[j]);
            xa = _mm512_fmadd_ps(window16<P0 + 16 + j / 2>(j % 2 ? oa1 : oa0, j % 2 ? na1 : na0), cj, xa);
            xb = _mm512_fmadd_ps(window16<P0 + 16 + j / 2>(j % 2 ? ob1 : ob0, j % 2 ? nb1 : nb0), cj, xb);
        }
    };
    (step(std::integral_constant<int, J>()), ...);
    _mm512_storeu_ps(outA, a);
    _mm512_storeu_ps(outB, b);
    _mm512_storeu_ps(ca, xa);
    _mm512_storeu_ps(cb, xb);
}
#pragma GCC diagnostic pop

template <int L>
OV_WIDE_TARGET __attribute__((always_inline)) inline void keptTwinCarryL2(bool from, const float* inA, const float* inB,
                                                                         const float* la, const float* lb, int stride,
                                                                         const float* c, float* outA, float* outB,
                                                                         float* ca, float* cb)
{
    if (from) keptTwinCarry2<L, true>(inA, inB, la, lb, stride, c, outA, outB, ca, cb, std::make_integer_sequence<int, 32>());
    else keptTwinCarry2<L, false>(inA, inB, la, lb, stride, c, outA, outB, ca, cb, std::make_integer_sequence<int, L>());
}

// keepLastLinesTile16 with the loop turned round, for s0 = 0 and L = F Lq (Lq = 16 A + B, B < 16):
// each line's window at a position is loaded once and meets every vector that takes a tap from
// it, where the tile loads it once per vector (most of them across cache lines). Vector j of a
// group starts 16 j positions after the group's first, so position p gives it tap (p - 16 j) F + r;
// positions go in ascending order, so each output keeps its one chain from 0 in tap order. The
// vectors are split into G groups that step together, so the starts and ends, where few vectors
// are in flight, do not wait on one chain.
template <int F, int G, int TJ, int J0, int J1>
OV_WIDE_TARGET __attribute__((always_inline)) inline void windowRun16(__m512 (&acc)[G][TJ], const float* ph,
                                                                      int stride, const float* c, int p0, int p1)
{
    if constexpr (J0 <= J1) {
        for (int p = p0; p < p1; ++p) {
            #pragma GCC unroll 8
            for (int r = 0; r < F; ++r) {
                const float* cr = c + p * F + r;
                #pragma GCC unroll 8
                for (int g = 0; g < G; ++g) {
                    __m512 x = _mm512_loadu_ps(ph + r * stride + 16 * TJ * g + p);
                    // One load in a register: folded into every multiply-add it is read again
                    // each time, across a cache line.
                    __asm__("" : "+v"(x));
                    #pragma GCC unroll 8
                    for (int j = J0; j <= J1; ++j)
                        acc[g][j] = _mm512_fmadd_ps(x, _mm512_set1_ps(cr[-16 * F * j]), acc[g][j]);
                }
            }
        }
    }
}

// Block b of 16 positions: vectors b - A .. b for its first B positions, then b - A + 1 .. b.
template <int F, int G, int TJ, int A, int b>
OV_WIDE_TARGET __attribute__((always_inline)) inline void windowBlocks16(__m512 (&acc)[G][TJ], const float* ph,
                                                                         int stride, const float* c, int B)
{
    constexpr int hi = b < TJ - 1 ? b : TJ - 1;
    windowRun16<F, G, TJ, (b - A > 0 ? b - A : 0), hi>(acc, ph, stride, c, 16 * b, 16 * b + B);
    windowRun16<F, G, TJ, (b - A + 1 > 0 ? b - A + 1 : 0), hi>(acc, ph, stride, c, 16 * b + B, 16 * b + 16);
    if constexpr (b + 1 < TJ + A) windowBlocks16<F, G, TJ, A, b + 1>(acc, ph, stride, c, B);
}

template <int F, int G, int TJ, int A>
OV_WIDE_TARGET __attribute__((always_inline)) inline void windowTile16(const float* ph, int stride, const float* c,
                                                                       int B, float* out)
{
    __m512 acc[G][TJ];
    #pragma GCC unroll 8
    for (int g = 0; g < G; ++g)
        #pragma GCC unroll 8
        for (int j = 0; j < TJ; ++j) acc[g][j] = _mm512_setzero_ps();
    windowBlocks16<F, G, TJ, A, 0>(acc, ph, stride, c, B);
    #pragma GCC unroll 8
    for (int g = 0; g < G; ++g)
        #pragma GCC unroll 8
        for (int j = 0; j < TJ; ++j) _mm512_storeu_ps(out + 16 * (TJ * g + j), acc[g][j]);
}

// The whole tiles of 256 and 128 outputs in that form, in four groups: enough chains in flight
// for the latency of the multiply-adds, with 0.4 and 0.6 of the tiles' loads at 288 taps;
// returns the outputs done.
template <int F, int A>
OV_WIDE_TARGET int windowTiles16(const float* ph, int stride, const float* c, int B, float* out, int count)
{
    int g = 0;
    for (; g + 256 <= count; g += 256) windowTile16<F, 4, 4, A>(ph + g, stride, c, B, out + g);
    for (; g + 128 <= count; g += 128) windowTile16<F, 4, 2, A>(ph + g, stride, c, B, out + g);
    return g;
}

template <int F>
OV_WIDE_TARGET void keepLastLinesKernel16(const float* ph, int stride, int s0, const float* c, int L, float* out,
                                          int count)
{
    int g = 0;
    if constexpr (F == 4)
        if (s0 == 0 && L % F == 0 && count >= 128) {
            const int Lq = L / F;
            if (Lq / 16 == 2) g = windowTiles16<F, 2>(ph, stride, c, Lq % 16, out, count);
            else if (Lq / 16 == 4) g = windowTiles16<F, 4>(ph, stride, c, Lq % 16, out, count);
        }
    for (; g + 128 <= count; g += 128) keepLastLinesTile16<F, 8>(ph + g, stride, s0, c, L, out + g);
    for (; g + 64 <= count; g += 64) keepLastLinesTile16<F, 4>(ph + g, stride, s0, c, L, out + g);
    for (; g + 32 <= count; g += 32) keepLastLinesTile16<F, 2>(ph + g, stride, s0, c, L, out + g);
    for (; g + 16 <= count; g += 16) keepLastLinesTile16<F, 1>(ph + g, stride, s0, c, L, out + g);
    // The rest in one masked vector, each lane the scalar chain (fma from 0 in tap order), where
    // the eight-lane tile and the scalar sums ran them one after another.
    if (g < count) {
        const __mmask16 m = (__mmask16)((1u << (count - g)) - 1u);
        __m512 acc = _mm512_setzero_ps();
        for (int k = 0, v = s0; k < L; ++k, ++v)
            acc = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(m, ph + (v % F) * stride + v / F + g), _mm512_set1_ps(c[k]), acc);
        _mm512_mask_storeu_ps(out + g, m, acc);
    }
}

// The fused factor-2 tiles for two streams of one table at once (a 16-sample host block's two
// channels): one output's chain is as long as the filter, so a single call's few chains leave
// the multiply-adds waiting on each other; two calls side by side fill those gaps. Every lane
// the single tile's chain, each tap (or row) broadcast once for both.
template <int TV>
__attribute__((target("avx2,fma"), always_inline)) inline void fusedRowTwin(__m256* a, __m256* b, const float* pa,
                                                                          const float* pb, float ck)
{
    const __m256 cv = _mm256_set1_ps(ck);
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) {
        a[t] = _mm256_fmadd_ps(_mm256_loadu_ps(pa + 8 * t), cv, a[t]);
        b[t] = _mm256_fmadd_ps(_mm256_loadu_ps(pb + 8 * t), cv, b[t]);
    }
}

// keepLastLinesTile<2, TV> on two streams' lines (one stride).
template <int TV>
__attribute__((target("avx2,fma"), always_inline)) inline void keepLastLinesTwinTile2(const float* pa, const float* pb,
                                                                                    int stride, int s0,
                                                                                    const float* c, int L,
                                                                                    float* outA, float* outB)
{
    constexpr int F = 2;
    __m256 a[TV], b[TV];
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) a[t] = b[t] = _mm256_setzero_ps();
    int k = 0, v = s0;
    for (; k < L && v % F != 0; ++k, ++v) {
        const int o = (v % F) * stride + v / F;
        fusedRowTwin<TV>(a, b, pa + o, pb + o, c[k]);
    }
    int q = v / F;
    for (; k + 2 * F <= L; k += 2 * F, q += 2) {
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) fusedRowTwin<TV>(a, b, pa + r * stride + q, pb + r * stride + q, c[k + r]);
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r)
            fusedRowTwin<TV>(a, b, pa + r * stride + q + 1, pb + r * stride + q + 1, c[k + F + r]);
    }
    for (; k + F <= L; k += F, ++q) {
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) fusedRowTwin<TV>(a, b, pa + r * stride + q, pb + r * stride + q, c[k + r]);
    }
    for (v = q * F; k < L; ++k, ++v) {
        const int o = (v % F) * stride + v / F;
        fusedRowTwin<TV>(a, b, pa + o, pb + o, c[k]);
    }
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) {
        _mm256_storeu_ps(outA + 8 * t, a[t]);
        _mm256_storeu_ps(outB + 8 * t, b[t]);
    }
}

// repeatedRowsFusedTile<2, TV> on two streams' base-rate lines.
template <int TV>
__attribute__((target("avx2,fma"), always_inline)) inline void repeatedRowsTwinTile2(const float* xa, const float* xb,
                                                                                   const float* rows, int E,
                                                                                   float* ya, float* yb)
{
    __m256 a[TV * 2], b[TV * 2]; // phase r of vector t at 2 t + r
    #pragma GCC unroll 16
    for (int i = 0; i < TV * 2; ++i) a[i] = b[i] = _mm256_setzero_ps();
    const float* pa = xa - (E - 1);
    const float* pb = xb - (E - 1);
    for (int j = 0; j < E; ++j) {
        repeatedRowFused2<TV>(a, pa + j, rows + j * 2);
        repeatedRowFused2<TV>(b, pb + j, rows + j * 2);
    }
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) {
        float lanes[16];
        std::memcpy(lanes, &a[t * 2], sizeof lanes);
        interleave8<2>(ya + t * 16, lanes);
        std::memcpy(lanes, &b[t * 2], sizeof lanes);
        interleave8<2>(yb + t * 16, lanes);
    }
}

template <int F>
__attribute__((target("avx2,fma"))) void keepLastLinesKernel(const float* ph, int stride, int s0, const float* c, int L,
                                                             float* out, int count)
{
    if (g_wide) {
        keepLastLinesKernel16<F>(ph, stride, s0, c, L, out, count);
        return;
    }
    if (count == 16) {
        // A 16-sample host block's call: its one tile, without the ladder (the factor-2 tables'
        // lengths as constants).
        if constexpr (F == 2)
            if (s0 == 0) {
                switch (L) {
                case 22: keepLastLinesTile<F, 2>(ph, stride, 0, c, 22, out); return;
                case 24: keepLastLinesTile<F, 2>(ph, stride, 0, c, 24, out); return;
                case 32: keepLastLinesTile<F, 2>(ph, stride, 0, c, 32, out); return;
                case 44: keepLastLinesTile<F, 2>(ph, stride, 0, c, 44, out); return;
                case 48: keepLastLinesTile<F, 2>(ph, stride, 0, c, 48, out); return;
                default: break;
                }
            }
        keepLastLinesTile<F, 2>(ph, stride, s0, c, L, out);
        return;
    }
    int g = 0;
    for (; g + 64 <= count; g += 64) keepLastLinesTile<F, 8>(ph + g, stride, s0, c, L, out + g);
    for (; g + 32 <= count; g += 32) keepLastLinesTile<F, 4>(ph + g, stride, s0, c, L, out + g);
    for (; g + 16 <= count; g += 16) keepLastLinesTile<F, 2>(ph + g, stride, s0, c, L, out + g);
    for (; g + 8 <= count; g += 8) keepLastLinesTile<F, 1>(ph + g, stride, s0, c, L, out + g);
    // The rest in one masked vector: each lane the one-output chain, fused from 0 in tap order.
    if (g < count) {
        const __m256i m = firstLanes8(count - g);
        __m256 acc = _mm256_setzero_ps();
        // Taps in order, over the lines as keepLastLinesTile walks them.
        const float* at = ph + g;
        int k = 0, v = s0;
        for (; k < L && v % F != 0; ++k, ++v)
            acc = _mm256_fmadd_ps(_mm256_maskload_ps(at + (v % F) * stride + v / F, m), _mm256_broadcast_ss(c + k), acc);
        const float* rows[F];
        #pragma GCC unroll 4
        for (int r = 0; r < F; ++r) rows[r] = at + r * stride;
        int q = v / F;
        for (; k + F <= L; k += F, ++q) {
            #pragma GCC unroll 4
            for (int r = 0; r < F; ++r)
                acc = _mm256_fmadd_ps(_mm256_maskload_ps(rows[r] + q, m), _mm256_broadcast_ss(c + k + r), acc);
        }
        for (v = q * F; k < L; ++k, ++v)
            acc = _mm256_fmadd_ps(_mm256_maskload_ps(at + (v % F) * stride + v / F, m), _mm256_broadcast_ss(c + k), acc);
        _mm256_maskstore_ps(out + g, m, acc);
    }
}

// The fused way down as a schedule over the raised stream: kept outputs go in vectors of eight
// (groups 8V .. 8V + 7), and step s multiplies the eight samples s, s + F, ... s + 7F of the
// phase lines into every vector that needs them then, each with its own tap (vector V takes tap
// s - 8VF - u). Each output is still one chain of fused multiply-adds from zero in tap order,
// but the vectors of several calls are in flight at once, so short calls do not wait on one
// chain of L dependent operations, and one load serves every vector.
template <int NV>
__attribute__((target("avx2,fma"), always_inline)) inline void stepFma(__m256* acc, const float* x, const float* cb,
                                                                     int cbStep)
{
    const __m256 v = _mm256_loadu_ps(x);
    #pragma GCC unroll 12
    for (int i = 0; i < NV; ++i) acc[i] = _mm256_fmadd_ps(v, _mm256_load_ps(cb + i * cbStep), acc[i]);
}

// Steps [s0, s1) for NV vectors (slots + 8 i: the vector i after the oldest; its tap at s0 is read
// from cb0 + i cbStep, cbStep = -64 F); base is the phase lines at group 0, line r at r stride.
template <int KF, int NV>
__attribute__((target("avx2,fma"))) void stepRun(const float* base, int stride, int factor, long long s0, long long s1,
                                                 const float* cb0, float* slots)
{
    const int F = KF > 0 ? KF : factor;
    const int cbStep = -64 * F;
    __m256 acc[NV];
    #pragma GCC unroll 12
    for (int i = 0; i < NV; ++i) acc[i] = _mm256_load_ps(slots + 8 * i);
    long long q = s0 >= 0 ? s0 / F : -((-s0 + F - 1) / F);
    int r = int(s0 - q * F);
    long long s = s0;
    const float* cb = cb0;
    for (; s < s1 && r != 0; ++s, cb += 8) {
        stepFma<NV>(acc, base + r * stride + q, cb, cbStep);
        if (++r == F) {
            r = 0;
            ++q;
        }
    }
    if (KF > 0) {
        // Whole rounds of F steps: every line once, at one position.
        for (; s + F <= s1; s += F, ++q, cb += 8 * F) {
            #pragma GCC unroll 8
            for (int rr = 0; rr < F; ++rr) stepFma<NV>(acc, base + rr * stride + q, cb + 8 * rr, cbStep);
        }
    }
    for (; s < s1; ++s, cb += 8) {
        stepFma<NV>(acc, base + r * stride + q, cb, cbStep);
        if (++r == F) {
            r = 0;
            ++q;
        }
    }
    #pragma GCC unroll 12
    for (int i = 0; i < NV; ++i) _mm256_store_ps(slots + 8 * i, acc[i]);
}

template <int KF>
void stepRunAny(int nv, const float* base, int stride, int factor, long long s0, long long s1, const float* cb0,
                float* slots)
{
    switch (nv) {
    case 1: stepRun<KF, 1>(base, stride, factor, s0, s1, cb0, slots); break;
    case 2: stepRun<KF, 2>(base, stride, factor, s0, s1, cb0, slots); break;
    case 3: stepRun<KF, 3>(base, stride, factor, s0, s1, cb0, slots); break;
    case 4: stepRun<KF, 4>(base, stride, factor, s0, s1, cb0, slots); break;
    case 5: stepRun<KF, 5>(base, stride, factor, s0, s1, cb0, slots); break;
    case 6: stepRun<KF, 6>(base, stride, factor, s0, s1, cb0, slots); break;
    case 7: stepRun<KF, 7>(base, stride, factor, s0, s1, cb0, slots); break;
    case 8: stepRun<KF, 8>(base, stride, factor, s0, s1, cb0, slots); break;
    case 9: stepRun<KF, 9>(base, stride, factor, s0, s1, cb0, slots); break;
    default: stepRun<KF, 10>(base, stride, factor, s0, s1, cb0, slots); break;
    }
}

// The schedule in its steady state, where L is a whole number K of vector spans (8 F steps):
// K vectors are always in flight and one is done exactly when the next begins. runs spans from
// step s0 (the oldest vector's first step of its last span): each span the same taps, then
// the oldest goes to out and a fresh vector takes the newest place, all in registers. The
// vectors left in flight go to the front of the store (to).
template <int F, int K>
__attribute__((target("avx2,fma"))) void steadyRuns(const float* base, int stride, long long s0, int runs,
                                                    const float* cb, const float* from, float* to, float* out)
{
    constexpr int cbStep = -64 * F;
    __m256 acc[K];
    #pragma GCC unroll 12
    for (int i = 0; i < K; ++i) acc[i] = _mm256_load_ps(from + 8 * i);
    const float* p = base + s0 / F; // s0 is a whole number of groups
    for (int run = 0; run < runs; ++run) {
        const float* c = cb;
        #pragma GCC unroll 8
        for (int j = 0; j < 8; ++j, ++p, c += 8 * F) {
            #pragma GCC unroll 8
            for (int r = 0; r < F; ++r) {
                const __m256 x = _mm256_loadu_ps(p + r * stride);
                #pragma GCC unroll 12
                for (int i = 0; i < K; ++i) acc[i] = _mm256_fmadd_ps(x, _mm256_load_ps(c + 8 * r + i * cbStep), acc[i]);
            }
        }
        _mm256_storeu_ps(out + 8 * run, acc[0]);
        #pragma GCC unroll 12
        for (int i = 0; i + 1 < K; ++i) acc[i] = acc[i + 1];
        acc[K - 1] = _mm256_setzero_ps();
    }
    #pragma GCC unroll 12
    for (int i = 0; i < K; ++i) _mm256_store_ps(to + 8 * i, acc[i]);
}

// One run's steps for vectors I0 .. I0 + NI - 1 of both streams (vector i of a at sa + 8 i), each
// tap vector loaded once for both: per vector the chain of steadyRuns, step by step. a's line r
// at la[r], b's at la[r] + d. The run's newest vector (K - 1) starts from zero, its oldest (0)
// is done and goes to oa / ob.
template <int F, int K, int I0, int NI>
__attribute__((target("avx2,fma"), always_inline)) inline void steadyHalfTwin8(const float* const* la,
                                                                             std::ptrdiff_t d, const float* cb,
                                                                             float* sa, float* sb, float* oa,
                                                                             float* ob)
{
    constexpr int cbStep = -64 * F;
    __m256 a[NI], b[NI];
    #pragma GCC unroll 8
    for (int i = 0; i < NI; ++i) {
        if (I0 + i == K - 1) {
            a[i] = _mm256_setzero_ps();
            b[i] = _mm256_setzero_ps();
        } else {
            a[i] = _mm256_load_ps(sa + 8 * (I0 + i));
            b[i] = _mm256_load_ps(sb + 8 * (I0 + i));
        }
    }
    const float* p[F];
    #pragma GCC unroll 8
    for (int r = 0; r < F; ++r) p[r] = la[r];
    const float* c = cb + I0 * cbStep;
    #pragma GCC unroll 1
    for (int j = 0; j < 8; ++j, c += 8 * F) {
        #pragma GCC unroll 8
        for (int r = 0; r < F; ++r) {
            __m256 xa = _mm256_loadu_ps(p[r] + j);
            __m256 xb = _mm256_loadu_ps(p[r] + j + d);
            // Each load in a register: folded into the multiply-adds it would be read for each.
            __asm__("" : "+x"(xa), "+x"(xb));
            #pragma GCC unroll 8
            for (int i = 0; i < NI; ++i) {
                __m256 t = _mm256_load_ps(c + 8 * r + i * cbStep);
                __asm__("" : "+x"(t));
                a[i] = _mm256_fmadd_ps(xa, t, a[i]);
                b[i] = _mm256_fmadd_ps(xb, t, b[i]);
            }
        }
    }
    #pragma GCC unroll 8
    for (int i = 0; i < NI; ++i) {
        if (I0 + i == 0) {
            _mm256_storeu_ps(oa, a[i]);
            _mm256_storeu_ps(ob, b[i]);
        } else {
            _mm256_store_ps(sa + 8 * (I0 + i), a[i]);
            _mm256_store_ps(sb + 8 * (I0 + i), b[i]);
        }
    }
}

// K vectors of a store from slot from to its front (ascending: the ranges may overlap).
template <int K>
__attribute__((target("avx2,fma"), always_inline)) inline void slotsToFront(float* acc, int from)
{
    #pragma GCC unroll 12
    for (int i = 0; i < K; ++i) {
        __m256 v = _mm256_load_ps(acc + 8 * (from + i));
        __asm__("" : "+x"(v)); // kept as vector moves, not a call to memmove
        _mm256_store_ps(acc + 8 * i, v);
    }
}

// steadyRunsTwin8 where both streams' K vectors fit the registers (K up to 5): they stay there
// for the whole call, as in steadyRuns, instead of going through the store at every run. The
// same chain per vector, step by step; the vectors left in flight go to the front of each store.
template <int F, int K>
__attribute__((target("avx2,fma"))) void steadyRegsTwin8(const float* baseA, const float* baseB, int stride,
                                                         long long s0A, long long s0B, float* accA, int offA,
                                                         float* accB, int offB, float* outA, float* outB, int runs,
                                                         const float* cb)
{
    static_assert(K <= 5, "both streams' vectors in the registers");
    constexpr int cbStep = -64 * F;
    __m256 a[K], b[K];
    #pragma GCC unroll 8
    for (int i = 0; i + 1 < K; ++i) {
        a[i] = _mm256_load_ps(accA + 8 * (offA + i));
        b[i] = _mm256_load_ps(accB + 8 * (offB + i));
    }
    // The newest vector starts from zero, as the runs take it.
    a[K - 1] = _mm256_setzero_ps();
    b[K - 1] = _mm256_setzero_ps();
    const float* pa = baseA + s0A / F; // s0 is a whole number of groups
    const std::ptrdiff_t d = (baseB + s0B / F) - pa;
    for (int run = 0; run < runs; ++run, pa += 8) {
        const float* c = cb;
        #pragma GCC unroll 1
        for (int j = 0; j < 8; ++j, c += 8 * F) {
            #pragma GCC unroll 8
            for (int r = 0; r < F; ++r) {
                __m256 xa = _mm256_loadu_ps(pa + r * stride + j);
                __m256 xb = _mm256_loadu_ps(pa + r * stride + j + d);
                // Each load in a register: folded into the multiply-adds it would be read for each.
                __asm__("" : "+x"(xa), "+x"(xb));
                #pragma GCC unroll 8
                for (int i = 0; i < K; ++i) {
                    __m256 t = _mm256_load_ps(c + 8 * r + i * cbStep);
                    __asm__("" : "+x"(t));
                    a[i] = _mm256_fmadd_ps(xa, t, a[i]);
                    b[i] = _mm256_fmadd_ps(xb, t, b[i]);
                }
            }
        }
        _mm256_storeu_ps(outA + 8 * run, a[0]);
        _mm256_storeu_ps(outB + 8 * run, b[0]);
        #pragma GCC unroll 8
        for (int i = 0; i + 1 < K; ++i) {
            a[i] = a[i + 1];
            b[i] = b[i + 1];
        }
        a[K - 1] = _mm256_setzero_ps();
        b[K - 1] = _mm256_setzero_ps();
    }
    #pragma GCC unroll 8
    for (int i = 0; i < K; ++i) {
        _mm256_store_ps(accA + 8 * i, a[i]);
        _mm256_store_ps(accB + 8 * i, b[i]);
    }
}

// steadyRuns for two filters of one table and line stride in eight lanes: each tap vector read
// once for both streams, where steadyRuns reads one a multiply-add (the loads bound it). Both
// streams' K vectors do not fit the registers, so a run goes in two halves of its vectors, each
// its steps in order. The vectors stay in each filter's own store of room slots (vector i of run
// n at slot off + n + i), moved back to its front only when it is full, so a call of a few spans
// pays little around them. Returns the slot the vectors left in flight start at.
template <int F, int K>
__attribute__((target("avx2,fma"))) int steadyRunsTwin8(const float* baseA, const float* baseB, int stride,
                                                         long long s0A, long long s0B, float* accA, int offA,
                                                         float* accB, int offB, int room, float* outA, float* outB,
                                                         int runs, const float* cb)
{
    constexpr int H = K <= 5 ? K : (K + 1) / 2;
    int off = offA;
    if (offA != offB) {
        slotsToFront<K>(accA, offA);
        slotsToFront<K>(accB, offB);
        off = 0;
    }
    const float* pa = baseA + s0A / F; // s0 is a whole number of groups
    const std::ptrdiff_t d = (baseB + s0B / F) - pa;
    const float* la[F];
    for (int run = 0; run < runs;) {
        if (off + K > room) {
            slotsToFront<K>(accA, off);
            slotsToFront<K>(accB, off);
            off = 0;
        }
        for (int r = 0; r < F; ++r) la[r] = pa + r * stride;
        float* ra = accA + 8 * off;
        float* rb = accB + 8 * off;
        steadyHalfTwin8<F, K, 0, H>(la, d, cb, ra, rb, outA + 8 * run, outB + 8 * run);
        if constexpr (H < K) steadyHalfTwin8<F, K, H, K - H>(la, d, cb, ra, rb, outA + 8 * run, outB + 8 * run);
        ++run;
        ++off;
        pa += 8;
    }
    if (off + K > room) {
        slotsToFront<K>(accA, off);
        slotsToFront<K>(accB, off);
        off = 0;
    }
    // The runs take the newest vector as zero without reading it; the other ways read it.
    _mm256_store_ps(accA + 8 * (off + K - 1), _mm256_setzero_ps());
    _mm256_store_ps(accB + 8 * (off + K - 1), _mm256_setzero_ps());
    return off;
}

// steadyRuns for two filters of one table at once (two streams, their own lines and vectors in
// flight), the two streams' vectors side by side in one sixteen-lane register (a in the low half,
// b in the high): twice the lanes a multiply-add, so a short call is not bound by the latency of
// each, and each tap read once and broadcast for both. Every lane of either stream takes the
// same chain as in steadyRuns. tap: the reversed taps from L - 8 F on.
// (The half inserts and extracts start from an undefined register, which GCC takes for unset.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <int F, int K>
__attribute__((target("avx512f,avx512dq,avx512vl,avx2,fma"))) void steadyRunsTwin(
    const float* baseA, int strideA, long long s0A, const float* fromA, float* toA, float* outA, const float* baseB,
    int strideB, long long s0B, const float* fromB, float* toB, float* outB, int runs, const float* tap)
{
    constexpr int tapStep = -8 * F;
    __m512 acc[K];
    #pragma GCC unroll 12
    for (int i = 0; i < K; ++i)
        acc[i] = _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_load_ps(fromA + 8 * i)),
                                    _mm256_load_ps(fromB + 8 * i), 1);
    const float* pa = baseA + s0A / F;
    const float* pb = baseB + s0B / F;
    for (int run = 0; run < runs; ++run) {
        const float* c = tap;
        #pragma GCC unroll 8
        for (int j = 0; j < 8; ++j, ++pa, ++pb, c += F) {
            #pragma GCC unroll 8
            for (int r = 0; r < F; ++r) {
                const __m512 x = _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_loadu_ps(pa + r * strideA)),
                                                    _mm256_loadu_ps(pb + r * strideB), 1);
                #pragma GCC unroll 12
                for (int i = 0; i < K; ++i) acc[i] = _mm512_fmadd_ps(x, _mm512_set1_ps(c[r + i * tapStep]), acc[i]);
            }
        }
        _mm256_storeu_ps(outA + 8 * run, _mm512_castps512_ps256(acc[0]));
        _mm256_storeu_ps(outB + 8 * run, _mm512_extractf32x8_ps(acc[0], 1));
        #pragma GCC unroll 12
        for (int i = 0; i + 1 < K; ++i) acc[i] = acc[i + 1];
        acc[K - 1] = _mm512_setzero_ps();
    }
    #pragma GCC unroll 12
    for (int i = 0; i < K; ++i) {
        _mm256_store_ps(toA + 8 * i, _mm512_castps512_ps256(acc[i]));
        _mm256_store_ps(toB + 8 * i, _mm512_extractf32x8_ps(acc[i], 1));
    }
}
#pragma GCC diagnostic pop

// The remaining taps of lanes j0 .. j1 - 1 of one vector, as the vector would take them (its lanes
// share the tap count k0): each lane one chain of fused multiply-adds from its partial sum (null:
// 0). t0 is lane 0's sample at tap 0, cb the taps in eight lanes; lanes from j1 read nothing (their
// groups have not come yet), and only j0 .. j1 - 1 go to out (lane j0 at out[0]). KF: the factor
// where known.
template <int KF>
__attribute__((target("avx2,fma"))) void finishLanes(const float* base, int stride, int factor, long long t0,
                                                     const float* cb, int k0, int L, const float* from, int j0,
                                                     int j1, float* out)
{
    const int F = KF > 0 ? KF : factor;
    const __m256i m = firstLanes8(j1);
    __m256 acc = from ? _mm256_load_ps(from) : _mm256_setzero_ps();
    const long long t = t0 + k0;
    long long q = t >= 0 ? t / F : -((-t + F - 1) / F);
    int r = int(t - q * F);
    int k = k0;
    const float* c = cb + 8 * k0;
    for (; k < L && r != 0; ++k, c += 8) {
        acc = _mm256_fmadd_ps(_mm256_maskload_ps(base + r * stride + q, m), _mm256_load_ps(c), acc);
        if (++r == F) {
            r = 0;
            ++q;
        }
    }
    if (KF > 0) {
        // Whole rounds: every line once, at one position.
        for (; k + F <= L; k += F, ++q, c += 8 * F) {
            #pragma GCC unroll 8
            for (int rr = 0; rr < F; ++rr)
                acc = _mm256_fmadd_ps(_mm256_maskload_ps(base + rr * stride + q, m), _mm256_load_ps(c + 8 * rr), acc);
        }
    }
    for (; k < L; ++k, c += 8) {
        acc = _mm256_fmadd_ps(_mm256_maskload_ps(base + r * stride + q, m), _mm256_load_ps(c), acc);
        if (++r == F) {
            r = 0;
            ++q;
        }
    }
    alignas(32) float y[8];
    _mm256_store_ps(y, acc);
    for (int j = j0; j < j1; ++j) out[j - j0] = y[j];
}

// The repeated path: y[j] = sum over e of rep[j + e F] cv[e][j mod 8], e ascending (oldest input
// first), for a factor F dividing 8 and j < count; rep is the base-rate window repeated F times.
template <int TV>
__attribute__((target("avx2,fma"), always_inline)) inline void repeatedFusedTile(const float* rep, int F,
                                                                               const float* cv, int E, float* out)
{
    __m256 acc[TV];
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) acc[t] = _mm256_setzero_ps();
    for (int e = 0; e < E; ++e) {
        const __m256 c = _mm256_load_ps(cv + 8 * e);
        const float* p = rep + e * F;
        #pragma GCC unroll 8
        for (int t = 0; t < TV; ++t) acc[t] = _mm256_fmadd_ps(_mm256_loadu_ps(p + 8 * t), c, acc[t]);
    }
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) _mm256_storeu_ps(out + 8 * t, acc[t]);
}

// repeatedFusedTile in sixteen lanes: lane l takes the tap of lane l mod 8 (F divides 8).
template <int TV>
OV_WIDE_TARGET __attribute__((always_inline)) inline void repeatedFusedTile16(const float* rep, int F, const float* cv,
                                                                              int E, float* out)
{
    __m512 acc[TV];
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) acc[t] = _mm512_setzero_ps();
    for (int e = 0; e < E; ++e) {
        typedef float V8 __attribute__((vector_size(32)));
        const V8 c8 = (V8)_mm256_load_ps(cv + 8 * e);
        const __m512 c = (__m512)__builtin_shufflevector(c8, c8, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
        const float* p = rep + e * F;
        #pragma GCC unroll 8
        for (int t = 0; t < TV; ++t) acc[t] = _mm512_fmadd_ps(_mm512_loadu_ps(p + 16 * t), c, acc[t]);
    }
    #pragma GCC unroll 8
    for (int t = 0; t < TV; ++t) _mm512_storeu_ps(out + 16 * t, acc[t]);
}

OV_WIDE_TARGET void repeatedFusedKernel16(const float* rep, int F, const float* cv, int E, float* out, int count)
{
    int j = 0;
    for (; j + 128 <= count; j += 128) repeatedFusedTile16<8>(rep + j, F, cv, E, out + j);
    for (; j + 64 <= count; j += 64) repeatedFusedTile16<4>(rep + j, F, cv, E, out + j);
    for (; j + 16 <= count; j += 16) repeatedFusedTile16<1>(rep + j, F, cv, E, out + j);
    for (; j + 8 <= count; j += 8) repeatedFusedTile<1>(rep + j, F, cv, E, out + j);
    for (; j < count; ++j) {
        float acc = 0.0f;
        for (int e = 0; e < E; ++e) acc = __builtin_fmaf(rep[j + e * F], cv[8 * e + (j & 7)], acc);
        out[j] = acc;
    }
}

__attribute__((target("avx2,fma"))) void repeatedFusedKernel(const float* rep, int F, const float* cv, int E, float* out,
                                                       int count)
{
    if (g_wide) {
        repeatedFusedKernel16(rep, F, cv, E, out, count);
        return;
    }
    int j = 0;
    for (; j + 64 <= count; j += 64) repeatedFusedTile<8>(rep + j, F, cv, E, out + j);
    for (; j + 32 <= count; j += 32) repeatedFusedTile<4>(rep + j, F, cv, E, out + j);
    for (; j + 8 <= count; j += 8) repeatedFusedTile<1>(rep + j, F, cv, E, out + j);
    for (; j < count; ++j) {
        float acc = 0.0f;
        for (int e = 0; e < E; ++e) acc = __builtin_fmaf(rep[j + e * F], cv[8 * e + (j & 7)], acc);
        out[j] = acc;
    }
}

// Each of m samples written F times.
// With copy, the m samples also go there as they are.
template <int F>
void repeatInto(const float* in, float* w, int m, float* copy = nullptr)
{
    int g = 0;
    // Four inputs at a time: each lane spread over its group.
    for (; g + 4 <= m; g += 4) {
        const __m128 a = _mm_loadu_ps(in + g);
        if (copy) _mm_storeu_ps(copy + g, a);
        float* o = w + g * F;
        if constexpr (F == 2) {
            _mm_storeu_ps(o, _mm_unpacklo_ps(a, a));
            _mm_storeu_ps(o + 4, _mm_unpackhi_ps(a, a));
        } else if constexpr (F == 4) {
            _mm_storeu_ps(o, _mm_shuffle_ps(a, a, 0x00));
            _mm_storeu_ps(o + 4, _mm_shuffle_ps(a, a, 0x55));
            _mm_storeu_ps(o + 8, _mm_shuffle_ps(a, a, 0xAA));
            _mm_storeu_ps(o + 12, _mm_shuffle_ps(a, a, 0xFF));
        } else {
            break;
        }
    }
    for (; g < m; ++g) {
        if (copy) copy[g] = in[g];
        typedef float V __attribute__((vector_size(F * 4)));
        const V v = V{} + in[g];
        std::memcpy(w + g * F, &v, sizeof v);
    }
}

// m floats, four at a time: host blocks are short, where a call to memcpy costs more than the copy.
inline void copyShort(float* dst, const float* src, int m)
{
    int i = 0;
    for (; i + 4 <= m; i += 4) _mm_storeu_ps(dst + i, _mm_loadu_ps(src + i));
    for (; i < m; ++i) dst[i] = src[i];
}

const bool g_hasFma = lanes::hasAvx2Fma();

// Phase r of group g: y[gF + r] = sum over d of G_r[d] x[g - d], G_r[d] the taps k with
// dF + r - F < k <= dF + r (those that meet x[g - d]), summed in double. Phase r's taps go to
// groups from groupStart[r], oldest input first.
void phaseGroups(const float* coefs, int L, int F, float* groups, int* groupStart)
{
    int at = 0;
    for (int r = 0; r < F; ++r) {
        groupStart[r] = at;
        const int D = (L + F - 2 - r) / F + 1;
        for (int d = D - 1; d >= 0; --d) { // oldest input first, as vDSP_firProcess sums
            double s = 0.0;
            for (int k = std::max(0, d * F + r - F + 1); k <= std::min(L - 1, d * F + r); ++k) s += coefs[k];
            groups[at++] = (float)s;
        }
    }
    groupStart[F] = at;
}

// The summed taps by rows of age for the plain repeated path (row j meets the input E - 1 - j
// base samples back, lane r for phase r; p0 phases have row 0); false where a phase is not one
// partial row (the general way).
bool upRowsOf(const float* groups, const int* groupStart, int F, float* rows, int& E, int& p0)
{
    const int e = groupStart[1] - groupStart[0]; // the longest phase, phase 0
    int full = 0;
    for (int r = 0; r < F; ++r) {
        const int D = groupStart[r + 1] - groupStart[r];
        if (D < e - 1 || D > e) return false;
        if (D == e) ++full;
    }
    for (int j = 0; j < e; ++j)
        for (int r = 0; r < F; ++r) {
            const int D = groupStart[r + 1] - groupStart[r];
            const int k = j - (e - D);
            rows[j * F + r] = k >= 0 ? groups[groupStart[r] + k] : 0.f;
        }
    p0 = full;
    E = e;
    return true;
}

// Each table's factor-4 rows of age with every summed tap in eight lanes, so the fused repeated
// sums read a tap vector where they would broadcast it (shared, as the tap lanes below are).
struct UpLanes {
    static constexpr int kRows = AntiAliasFir::kMaxTaps / 4 + 2;
    alignas(32) float lanes[AntiAliasFir::kTableCount][32 * kRows] = {};
    int rows[AntiAliasFir::kTableCount] = {}; // 0: no such rows
    UpLanes()
    {
        for (int i = 0; i < AntiAliasFir::kTableCount; ++i) {
            const AntiAliasFir::Table& t = AntiAliasFir::kTables[i];
            float groups[AntiAliasFir::kMaxTaps + 8];
            int start[5];
            float r4[4 * kRows];
            int E = 0, p0 = 0;
            phaseGroups(t.coefs, t.taps, 4, groups, start);
            if (!upRowsOf(groups, start, 4, r4, E, p0) || E > kRows) continue;
            for (int k = 0; k < 4 * E; ++k)
                for (int l = 0; l < 8; ++l) lanes[i][8 * k + l] = r4[k];
            rows[i] = E;
        }
    }
};
const UpLanes g_upLanes;

// Each table's reversed taps in eight lanes, so a schedule step reads its tap as one vector.
// Shared by every filter of the table: the two channels' filters read one copy, which stays in
// the cache beside their lines.
struct TapLanes {
    alignas(32) float lanes[AntiAliasFir::kTableCount][8 * AntiAliasFir::kMaxTaps] = {};
    TapLanes()
    {
        for (int i = 0; i < AntiAliasFir::kTableCount; ++i) {
            const AntiAliasFir::Table& t = AntiAliasFir::kTables[i];
            for (int k = 0; k < t.taps; ++k)
                for (int l = 0; l < 8; ++l) lanes[i][8 * k + l] = t.coefs[t.taps - 1 - k];
        }
    }
};
const TapLanes g_tapLanes;

} // namespace

bool FiltAliasing::fusedAvailable()
{
    return g_hasFma;
}

bool FiltAliasing::wideAvailable()
{
    return g_hasWide;
}

bool FiltAliasing::s_wide = g_hasWide;

void FiltAliasing::setWide(bool on)
{
    g_wide = on && g_hasWide;
    s_wide = g_wide;
}

FiltAliasing::FiltAliasing()
{
    const int rate = (int)LibCommon::sampleRate;
    const AntiAliasFir::Table* t = nullptr;
    if ((float)rate == LibCommon::sampleRate) t = AntiAliasFir::find(rate, 2);
    // A rate without tables runs as the DSP does at 44100 Hz.
    select(t ? t : AntiAliasFir::find(44100, 2));
}

void FiltAliasing::select(const AntiAliasFir::Table* t)
{
    forgetShortWays();
    if (!t) return;
    const bool fresh = t->taps != m_taps;
    m_coefs = t->coefs;
    m_taps = t->taps;
    m_name = t->name;
    for (int k = 0; k < m_taps; ++k) m_reversed[k] = m_coefs[m_taps - 1 - k];
    m_groupFactor = 0;
    m_fusedFactor = 0;
    m_lineFactor = 0;
    m_upFactor = 0;
    m_baseFactor = 0;
    m_tapLanes = g_tapLanes.lanes[t - AntiAliasFir::kTables];
    m_table = int(t - AntiAliasFir::kTables);
    m_upLanes = nullptr;
    if (fresh) clearHistory();
}

void FiltAliasing::setUpSampleFactor(int factor)
{
    const float sr = LibCommon::sampleRate;
    if (sr == 44100.f || sr == 48000.f || sr == 88200.f || sr == 96000.f) {
        m_factor = factor;
        const int pick = factor == 2 ? 2 : factor == 3 ? 3 : 4;
        select(AntiAliasFir::find((int)sr, pick));
    } else if (sr == 32000.f && factor >= 4) {
        m_factor = factor;
        select(AntiAliasFir::find(32000, 4));
    } else if (sr == 32000.f || sr == 22050.f) {
        m_factor = 2;
        select(AntiAliasFir::find((int)sr, 2));
    }
}

void FiltAliasing::clearHistory()
{
    forgetShortWays();
    std::fill(std::begin(m_line), std::end(m_line), 0.f);
    m_pos = (m_taps > 0 ? m_taps - 1 : 0) + kLead;
    m_lazy = 0;
    m_runFactor = 0;
    m_run = 0;
    m_lineFactor = 0;
    m_baseFactor = 0;
}

void FiltAliasing::settleLine()
{
    if (m_lazy == 0) return;
    // The raised history as it would lie in m_line: from the base-rate line (each sample
    // repeated F times) or from the phase lines, as far back as they reach.
    const int F = m_lazyF;
    const int span = (m_taps > 0 ? m_taps - 1 : 0) + kLead;
    for (int i = 0; i < span; ++i) {
        const int back = i / F, r = F - 1 - i % F;
        if (m_lazy == 1) {
            if (m_basePos - 1 - back >= 0) m_line[m_pos - 1 - i] = m_baseLine[m_basePos - 1 - back];
        } else if (m_linePos - 1 - back >= 0) {
            m_line[m_pos - 1 - i] = m_lines[r * m_lazyStride + m_linePos - 1 - back];
        }
    }
    m_lazy = 0;
}

void FiltAliasing::makePhases(int F)
{
    phaseGroups(m_coefs, m_taps, F, m_groups, m_groupStart);
    m_groupFactor = F;
}

void FiltAliasing::makeFusedUp(int F)
{
    if (m_groupFactor != F) makePhases(F);
    const int dmax = (m_taps + F - 2) / F;
    const int E = dmax + 1;
    for (int e = 0; e < E; ++e)
        for (int l = 0; l < 8; ++l) {
            const int r = l % F;
            const int D = m_groupStart[r + 1] - m_groupStart[r];
            // Phase r's summed taps run oldest first over its D groups, ending at the newest.
            const int k = e - (E - D);
            m_fusedUp[8 * e + l] = k >= 0 ? m_groups[m_groupStart[r] + k] : 0.f;
        }
    m_fusedRows = E;
    m_fusedFactor = F;
}

// Room for m more samples in the line: the last hist samples (and the lead) move to its front.
inline void FiltAliasing::roomInLine(int m, int hist)
{
    constexpr int kLine = int(sizeof(m_line) / sizeof(float));
    if (m_pos + m > kLine) {
        std::memmove(m_line, m_line + m_pos - hist - kLead, sizeof(float) * size_t(hist + kLead));
        m_pos = hist + kLead;
    }
}

// Room for `groups` more groups in each of the F phase lines: the kept groups move to their fronts.
inline void FiltAliasing::roomInLines(int groups, int F, int stride, int keep)
{
    if (m_linePos + groups > stride) {
        for (int r = 0; r < F; ++r)
            std::memmove(m_lines + r * stride, m_lines + r * stride + m_linePos - keep, sizeof(float) * size_t(keep));
        m_linePos = keep;
    }
}

void FiltAliasing::repeatedFused(const float* in, float* out, int n, int F)
{
    settleLine();
    if (m_fusedFactor != F) makeFusedUp(F);
    const int L = m_taps;
    const int hist = L - 1;
    const int dmax = m_fusedRows - 1;
    const int piece = kChunk / F;
    for (int off = 0; off < n; off += piece) {
        const int m = std::min(piece, n - off);
        const int raised = m * F;
        roomInLine(raised, hist);
        float* w = m_line + m_pos;
        if (F == 4) repeatInto<4>(in + off, w, m);
        else if (F == 2) repeatInto<2>(in + off, w, m);
        else
            for (int g = 0; g < m; ++g)
                for (int r = 0; r < F; ++r) w[g * F + r] = in[off + g];
        // The oldest group the taps reach may start up to F - 1 samples before the history:
        // those samples are past any use, so they take the group's value (its last sample, inside
        // the history), and the window reads the repeated stream as it lies.
        float* oldest = w - dmax * F;
        for (int i = 0; i < dmax * F - hist; ++i) oldest[i] = oldest[F - 1];
        repeatedFusedKernel(oldest, F, m_fusedUp, m_fusedRows, out + off * F, raised);
        m_pos += raised;
    }
    m_run = std::min((m_runFactor == F ? m_run : hist) + n * F, kLongRun);
    m_runFactor = F;
}

void FiltAliasing::makeUpRows(int F)
{
    if (m_groupFactor != F) makePhases(F);
    if (!upRowsOf(m_groups, m_groupStart, F, m_upRows, m_upRowCount, m_upRows0)) return;
    m_upLanes = F == 4 && g_upLanes.rows[m_table] == m_upRowCount ? g_upLanes.lanes[m_table] : nullptr;
    m_upFactor = F;
}

void FiltAliasing::repeatedPlain(const float* in, float* out, int n, int F)
{
    const int L = m_taps;
    const int hist = L - 1;
    const int E = m_upRowCount;
    const int dmax = E - 1;
    constexpr int kBase = int(sizeof(m_baseLine) / sizeof(float));
    if (m_baseFactor != F) {
        settleLine();
        // The base-rate line rebuilt from the grouped history: the last sample of each group.
        for (int j = 0; j < dmax; ++j) m_baseLine[j] = m_line[m_pos + F - 1 - (dmax - j) * F];
        m_basePos = dmax;
        m_baseFactor = F;
    }
    const int piece = kChunk / F;
    for (int off = 0; off < n; off += piece) {
        const int m = std::min(piece, n - off);
        const int raised = m * F;
        // m_line keeps its place; the raised stream is written there only when another call
        // needs it (settleLine).
        roomInLine(raised, hist);
        if (m_basePos + m > kBase) {
            std::memmove(m_baseLine, m_baseLine + m_basePos - dmax, sizeof(float) * size_t(dmax));
            m_basePos = dmax;
        }
        if (m <= 32) copyShort(m_baseLine + m_basePos, in + off, m);
        else if (g_wide) copyWide(m_baseLine + m_basePos, in + off, m);
        else std::memcpy(m_baseLine + m_basePos, in + off, sizeof(float) * size_t(m));
        m_pos += raised;
        if (m_fused) {
            if (F == 4 && m_upLanes && !g_wide)
                repeatedLanesKernel4(m_baseLine + m_basePos, m_upLanes, E, out + off * F, m);
            else if (F == 4) repeatedRowsFusedKernel<4>(m_baseLine + m_basePos, m_upRows, E, out + off * F, m);
            else repeatedRowsFusedKernel<2>(m_baseLine + m_basePos, m_upRows, E, out + off * F, m);
        } else if (g_wide && m >= kWideMin) repeatedPlainWide(m_baseLine + m_basePos, m_upRows, E, m_upRows0, F, out + off * F, m);
        else if (g_hasAvx) repeatedPlainAvx(m_baseLine + m_basePos, m_upRows, E, m_upRows0, F, out + off * F, m);
        else repeatedPlainSse(m_baseLine + m_basePos, m_upRows, E, m_upRows0, F, out + off * F, m);
        m_basePos += m;
    }
    m_lazy = 1;
    m_lazyF = F;
    m_run = std::min((m_runFactor == F ? m_run : hist) + n * F, kLongRun);
    m_runFactor = F;
}

// repeatedPlain for a call within one chunk on a live base-rate line, without its loop;
// kernel(x, E) sums it.
template <int F, class Kernel>
__attribute__((target("avx"), always_inline)) inline void FiltAliasing::repeatedOne(const float* in, int n,
                                                                                   Kernel&& kernel)
{
    const int hist = m_taps - 1;
    const int E = m_upRowCount;
    const int dmax = E - 1;
    constexpr int kLine = int(sizeof(m_line) / sizeof(float));
    constexpr int kBase = int(sizeof(m_baseLine) / sizeof(float));
    if (m_pos + n * F > kLine) {
        std::memmove(m_line, m_line + m_pos - hist - kLead, sizeof(float) * size_t(hist + kLead));
        m_pos = hist + kLead;
    }
    if (m_basePos + n > kBase) {
        std::memmove(m_baseLine, m_baseLine + m_basePos - dmax, sizeof(float) * size_t(dmax));
        m_basePos = dmax;
    }
    float* x = m_baseLine + m_basePos;
    // The callers have AVX: eight at a time (a 16-sample host block's two without the loop).
    if (n == 16) {
        _mm256_storeu_ps(x, _mm256_loadu_ps(in));
        _mm256_storeu_ps(x + 8, _mm256_loadu_ps(in + 8));
    } else {
        int i = 0;
        for (; i + 8 <= n; i += 8) _mm256_storeu_ps(x + i, _mm256_loadu_ps(in + i));
        copyShort(x + i, in + i, n - i);
    }
    m_pos += n * F;
    kernel(x, E);
    m_basePos += n;
    m_lazy = 1;
    m_lazyF = F;
    m_run = std::min((m_runFactor == F ? m_run : hist) + n * F, kLongRun);
    m_runFactor = F;
}

// At 88.2 and 96 kHz the rows reach back past the last call: as the twin call, each 16-sample
// call begins the next one's chains (the same sums the twin leaves, so either may take them).
// Out of line, so the other calls' code stays as it was.
OV_WIDE_TARGET __attribute__((flatten)) bool FiltAliasing::repeatedCarried2(const float* in, float* out)
{
    const int E = m_upRowCount;
    if (E != 23 && E != 25) return false;
    const bool from = m_upCarryLive && m_basePos == m_upCarryPos;
    repeatedOne<2>(in, 16, [&](const float* x, int) { repeatedCarryOne2(x, in, m_upRows, E, out, m_upCarry, from); });
    m_upCarryLive = true;
    m_upCarryPos = m_basePos;
    return true;
}

// The fused sums: AVX2 and FMA are there, so the kernel inlines.
template <int F>
__attribute__((target("avx2,fma"), flatten)) void FiltAliasing::repeatedShort(const float* in, float* out, int n)
{
    if constexpr (F == 2) {
        if (g_wide && n == 16 && repeatedCarried2(in, out)) return;
        // Any other call moves the line past the sums (and a later run of calls could bring it
        // back to the same place).
        m_upCarryLive = false;
    }
    // The broadcast rows, not the tap lanes the long calls read: the same sums, a little faster
    // for a short call's one tile, and a row's taps in 16 bytes of cache, not 128.
    repeatedOne<F>(in, n, [&](const float* x, int E) {
        if (F != 2 || n != 16 ||
            !(g_wide ? repeatedOneRegs2(x, in, m_upRows, E, out) : repeatedOneRegs8(x, in, m_upRows, E, out)))
            repeatedRowsFusedKernel<F>(x, m_upRows, E, out, n);
    });
}

bool FiltAliasing::twinRepeated(FiltAliasing& a, const float* inA, float* outA, FiltAliasing& b, const float* inB,
                                float* outB, int n, int factor)
{
    if (a.m_upRun != b.m_upRun || a.m_table != b.m_table || a.m_upRowCount != b.m_upRowCount) return false;
    if (a.m_fused)
        return g_wide ? twinRepeatedFused(a, inA, outA, b, inB, outB, n, factor)
                      : twinRepeatedFused8(a, inA, outA, b, inB, outB, n, factor);
    return factor == 2 && n == 16 && a.m_upRows0 == b.m_upRows0 && twinRepeatedPlain(a, inA, outA, b, inB, outB);
}

OV_WIDE_TARGET __attribute__((flatten)) bool FiltAliasing::twinRepeatedFused(FiltAliasing& a, const float* inA,
                                                                             float* outA, FiltAliasing& b,
                                                                             const float* inB, float* outB, int n,
                                                                             int factor)
{
    // Only the fused short forms where the lanes are sixteen wide.
    const float* xa = nullptr;
    const float* xb = nullptr;
    // Each line takes its input and steps on as the call would; the sums read the lines after.
    if (factor == 4) {
        if (a.m_upRun != &FiltAliasing::repeatedShort<4> || n != 16) return false;
        a.repeatedOne<4>(inA, n, [&](const float* x, int) { xa = x; });
        b.repeatedOne<4>(inB, n, [&](const float* x, int) { xb = x; });
        repeatedRowsTwinTile16<4, 1>(xa, xb, a.m_upRows, a.m_upRowCount, outA, outB);
        return true;
    }
    if (factor != 2 || a.m_upRun != &FiltAliasing::repeatedShort<2> || (n != 16 && n != 32)) return false;
    // At 16 samples, the sums the last such call left where both lines are where it left them.
    const bool from = a.m_upCarryLive && b.m_upCarryLive && a.m_basePos == a.m_upCarryPos &&
                      b.m_basePos == b.m_upCarryPos;
    a.repeatedOne<2>(inA, n, [&](const float* x, int) { xa = x; });
    b.repeatedOne<2>(inB, n, [&](const float* x, int) { xb = x; });
    const int E = a.m_upRowCount;
    // At 88.2 and 96 kHz the rows reach back past the last call: each call begins the next one's
    // chains beside its own.
    if (n == 16 && (E == 23 || E == 25)) {
        if (!from)
            repeatedRowsCarryTwin16<2>(xa, xb, a.m_upRows, E, outA, outB, a.m_upCarry, b.m_upCarry);
        else if (E == 25)
            carryFrom2<25>(xa, xb, inA, inB, a.m_upRows, outA, outB, a.m_upCarry, b.m_upCarry,
                           std::make_integer_sequence<int, 16>());
        else
            carryFrom2<23>(xa, xb, inA, inB, a.m_upRows, outA, outB, a.m_upCarry, b.m_upCarry,
                           std::make_integer_sequence<int, 16>());
        a.m_upCarryLive = b.m_upCarryLive = true;
        a.m_upCarryPos = a.m_basePos;
        b.m_upCarryPos = b.m_basePos;
        return true;
    }
    a.m_upCarryLive = b.m_upCarryLive = false;
    if (n == 16 && E == 13)
        repeatedTwinRegs2<13>(xa, xb, inA, inB, a.m_upRows, outA, outB, std::make_integer_sequence<int, 13>());
    else if (n == 16 && E == 12)
        repeatedTwinRegs2<12>(xa, xb, inA, inB, a.m_upRows, outA, outB, std::make_integer_sequence<int, 12>());
    else if (n == 16) repeatedRowsTwinTile16<2, 1>(xa, xb, a.m_upRows, E, outA, outB);
    else repeatedRowsTwinTile16<2, 2>(xa, xb, a.m_upRows, E, outA, outB);
    return true;
}

// The fused short form in eight lanes: factor 2's 16-sample calls, the single call's tile for
// both lines.
__attribute__((target("avx2,fma"), flatten)) bool FiltAliasing::twinRepeatedFused8(FiltAliasing& a, const float* inA,
                                                                                 float* outA, FiltAliasing& b,
                                                                                 const float* inB, float* outB, int n,
                                                                                 int factor)
{
    if (factor != 2 || n != 16 || a.m_upRun != &FiltAliasing::repeatedShort<2>) return false;
    a.m_upCarryLive = b.m_upCarryLive = false;
    const float* xa = nullptr;
    const float* xb = nullptr;
    a.repeatedOne<2>(inA, n, [&](const float* x, int) { xa = x; });
    b.repeatedOne<2>(inB, n, [&](const float* x, int) { xb = x; });
    const float* rows = a.m_upRows;
    // The factor-2 tables' rows as constants, as the single call's tile takes them.
    switch (a.m_upRowCount) {
    case 12: repeatedRowsTwinTile2<2>(xa, xb, rows, 12, outA, outB); break;
    case 13: repeatedRowsTwinTile2<2>(xa, xb, rows, 13, outA, outB); break;
    case 17: repeatedRowsTwinTile2<2>(xa, xb, rows, 17, outA, outB); break;
    case 23: repeatedRowsTwinTile2<2>(xa, xb, rows, 23, outA, outB); break;
    case 25: repeatedRowsTwinTile2<2>(xa, xb, rows, 25, outA, outB); break;
    default: repeatedRowsTwinTile2<2>(xa, xb, rows, a.m_upRowCount, outA, outB); break;
    }
    return true;
}

// The plain sums where the machine has AVX.
template <int F, bool Wide>
__attribute__((target("avx"), flatten)) void FiltAliasing::repeatedShortPlain(const float* in, float* out, int n)
{
    // Eight lanes measured faster for whole vectors; a call with a rest (block 7, 23, ...) takes
    // the sixteen-lane tiles' masked one instead of the scalar tail.
    if (Wide && g_wide && n % 8 != 0)
        repeatedOne<F>(in, n, [&](const float* x, int E) { repeatedPlainWide(x, m_upRows, E, m_upRows0, F, out, n); });
    else
        repeatedOne<F>(in, n, [&](const float* x, int E) { repeatedPlainAvx(x, m_upRows, E, m_upRows0, F, out, n); });
}

// The plain short form at factor 2 (chosen only where the processor has AVX), 16 samples: the
// sums of the single call's one tile (repeatedPlainKernel's count == 16 way).
__attribute__((target("avx"), flatten)) bool FiltAliasing::twinRepeatedPlain(FiltAliasing& a, const float* inA,
                                                                           float* outA, FiltAliasing& b,
                                                                           const float* inB, float* outB)
{
    if (a.m_upRun != &FiltAliasing::repeatedShortPlain<2, true> && a.m_upRun != &FiltAliasing::repeatedShortPlain<2, false>)
        return false;
    constexpr int n = 16;
    const float* xa = nullptr;
    const float* xb = nullptr;
    a.repeatedOne<2>(inA, n, [&](const float* x, int) { xa = x; });
    b.repeatedOne<2>(inB, n, [&](const float* x, int) { xb = x; });
    const float* rows = a.m_upRows;
    // The factor-2 tables' rows as constants, as the single call's tile takes them.
    switch (a.m_upRows0 == 1 ? a.m_upRowCount : 0) {
    case 12: repeatedPlainTwinTile8<2, 2>(xa, xb, rows, 12, 1, outA, outB); break;
    case 13: repeatedPlainTwinTile8<2, 2>(xa, xb, rows, 13, 1, outA, outB); break;
    case 17: repeatedPlainTwinTile8<2, 2>(xa, xb, rows, 17, 1, outA, outB); break;
    case 23: repeatedPlainTwinTile8<2, 2>(xa, xb, rows, 23, 1, outA, outB); break;
    case 25: repeatedPlainTwinTile8<2, 2>(xa, xb, rows, 25, 1, outA, outB); break;
    default: repeatedPlainTwinTile8<2, 2>(xa, xb, rows, a.m_upRowCount, a.m_upRows0, outA, outB); break;
    }
    return true;
}

void FiltAliasing::repeatedAny(const float* in, float* out, int n, int F)
{
    forgetShortWays();
    // The base-rate line follows the history only while every call since it was built ran
    // repeatedPlain at this factor, so none of the checks below can change the way.
    if (m_baseFactor == F) {
        // Host blocks fit one chunk: no loop. Until another call comes, the next such call at
        // this factor takes the same way straight from vDSP_firProcessRepeated.
        if (m_fused && n <= 32) {
            m_upRun = F == 4 ? &FiltAliasing::repeatedShort<4> : &FiltAliasing::repeatedShort<2>;
            m_upF = F;
            (this->*m_upRun)(in, out, n);
        } else if (!m_fused && g_hasAvx && n <= 32) {
            // Chosen here, so the eight-lane form does not check for the wide one at each call.
            if (g_wide) m_upRun = F == 4 ? &FiltAliasing::repeatedShortPlain<4, true> : &FiltAliasing::repeatedShortPlain<2, true>;
            else m_upRun = F == 4 ? &FiltAliasing::repeatedShortPlain<4, false> : &FiltAliasing::repeatedShortPlain<2, false>;
            m_upF = F;
            (this->*m_upRun)(in, out, n);
        } else {
            repeatedPlain(in, out, n, F);
        }
        return;
    }
    if (m_lazy == 2) settleLine();
    m_lineFactor = 0;
    const int L = m_taps;
    const int hist = L - 1;
    const bool grouped = (m_runFactor == 0 || (m_runFactor == F && m_run >= hist));
    if (F < 2 || L < 1 || F > kMaxPhaseFactor || !grouped) {
        m_baseFactor = 0;
        // The repeated samples before this call (vDSP_firProcess forgets them).
        const int before = m_runFactor == F ? m_run : m_runFactor == 0 ? hist : 0;
        // The plain way: the repetition, then the filter over the raised stream.
        AudioUpDn::upSample(in, out, F, n);
        if (F >= 1) vDSP_firProcess(out, out, n * F);
        if (F >= 2 && F <= kMaxPhaseFactor && n > 0) {
            // The history is grouped again once a whole window of repeated input has passed.
            m_run = std::min(before + n * F, kLongRun);
            m_runFactor = F;
        }
        return;
    }
    // At factors 2 and 4 both sums run on the base-rate input (repeatedPlain), else the fused
    // ones on the raised stream.
    if (F == 2 || F == 4) {
        if (m_upFactor != F) makeUpRows(F);
        if (m_upFactor == F) {
            repeatedPlain(in, out, n, F);
            return;
        }
    }
    if (m_fused && 8 % F == 0) {
        m_baseFactor = 0;
        repeatedFused(in, out, n, F);
        return;
    }
    settleLine();
    m_baseFactor = 0;
    if (m_groupFactor != F) makePhases(F);
    const int dmax = (L + F - 2) / F; // the oldest input a phase reads, in groups back
    const int piece = kChunk / F;     // base-rate samples per piece
    for (int off = 0; off < n; off += piece) {
        const int m = std::min(piece, n - off);
        const int raised = m * F;
        roomInLine(raised, hist);
        float* w = m_line + m_pos;
        for (int g = 0; g < m; ++g)
            for (int r = 0; r < F; ++r) w[g * F + r] = in[off + g];
        // The base-rate window: the last sample of each group, the oldest dmax groups back (its
        // group may start before the history, but the part the taps reach lies inside it).
        const float* last = w + F - 1 - dmax * F;
        for (int j = 0; j < m + dmax; ++j) m_base[j] = last[j * F];
        float* y = out + off * F;
        for (int r = 0; r < F; ++r) {
            const int D = m_groupStart[r + 1] - m_groupStart[r];
            vDSP_conv(m_base + dmax - (D - 1), 1, m_groups + m_groupStart[r], 1, y + r, F, (vDSP_Length)m,
                      (vDSP_Length)D);
        }
        m_pos += raised;
    }
    m_run = std::min((m_runFactor == F ? m_run : hist) + n * F, kLongRun);
    m_runFactor = F;
}

void FiltAliasing::keepLastAny(const float* in, float* out, int n, int factor)
{
    forgetShortWays();
    const int L = m_taps;
    if (factor < 2) {
        vDSP_firProcess(in, out, n);
        return;
    }
    if (L < 1) {
        // No filter: the down-sampling alone.
        for (int g = 0; g < n / factor; ++g) out[g] = in[g * factor + factor - 1];
        return;
    }
    m_baseFactor = 0;
    if (n % factor == 0) {
        // The schedule pays where at least eight vectors are in flight (long fused filters,
        // whose single chains would otherwise bound short calls).
        // Long calls keep the tiles, which have enough outputs in flight on their own; both
        // give each output the same chain, so a stream may switch between them at any call.
        // In eight lanes the schedule's whole spans beat the tiles at any length: one load of
        // the lines serves every vector in flight, where a tile reads each tap's input once per
        // vector, most of them across cache lines.
        if (m_fused && L >= 32 * factor &&
            (n / factor < kTileGroups || (factor == 4 && !g_wide && L % 32 == 0))) {
            // Spans are whole vectors: a call of other groups (block 7, 23, ...) goes straight on.
            if (factor != 4 || (n / 4) % 8 != 0 || !keepLastSteady(in, out, n)) keepLastLines(in, out, n, factor);
        } else {
            keepLastShort(in, out, n, factor);
        }
        return;
    }
    settleLine();
    m_lineFactor = 0;
    const int hist = L - 1;
    m_runFactor = -1; // any raised stream: no longer known to be grouped
    m_run = 0;
    // The taps reversed, as vDSP_firProcess hands them to vDSP_conv.
    const float* c = m_reversed;
    const int piece = (kChunk / factor) * factor;
    for (int off = 0; off < n; off += piece) {
        const int m = std::min(piece, n - off);
        roomInLine(m, hist);
        std::memcpy(m_line + m_pos, in + off, sizeof(float) * (size_t)m);
        const float* w = m_line + m_pos - hist;
        const int span = m + hist;
        const int stride = (span + factor - 1) / factor;
        splitPhases(w, span, factor, stride, m_phases);
        if (m_fused) {
            // Only for calls that end inside a group; whole groups take keepLastLines.
            for (int k = 0; k < L; ++k)
                m_keepOffs[k] = ((factor - 1 + k) % factor) * stride + (factor - 1 + k) / factor;
            keepLastFused(m_phases, m_keepOffs, c, L, out + off / factor, m / factor);
        } else if (g_hasAvx) keepLastAvx(m_phases, stride, factor, factor - 1, c, L, out + off / factor, m / factor);
        else keepLastSse(m_phases, stride, factor, factor - 1, c, L, out + off / factor, m / factor);
        m_pos += m;
    }
}

void FiltAliasing::rebuildLines(int F)
{
    settleLine();
    const int hist = m_taps - 1;
    // Positions kept behind the next group: the oldest sample a later step or a finished
    // output reads lies hist - F + 1 (or 7 F) samples back.
    const int keep = hist / F + 10;
    // The lines rebuilt from the history as it lies in m_line (samples before its start are
    // past any use), and the schedule started afresh at group 0.
    m_lineStride = kLineSpace / F;
    for (int p = 0; p < keep; ++p)
        for (int r = 0; r < F; ++r) {
            const int i = m_pos + (p - keep) * F + r;
            m_lines[r * m_lineStride + p] = i >= 0 ? m_line[i] : 0.f;
        }
    m_linePos = keep;
    m_lineKeep = keep;
    // Output g, tap k reads raised sample g F + u + k of the call (u = F - 1 - hist): tap k
    // meets line (s0 + k) mod F at (s0 + k) div F from pos0, for every call.
    const int u = F - 1 - hist;
    m_linePos0 = u >= 0 ? u / F : -((-u + F - 1) / F);
    m_lineS0 = u - m_linePos0 * F;
    m_linePiece = (kChunk / F) * F;
    m_lineFactor = F;
    m_lineFused = m_fused;
    m_groupsIn = 0;
    m_emitted = 0;
    m_step = F - 1 - hist;
    m_lo = m_hi = m_accBase = 0;
    std::fill_n(m_acc, 8, 0.f);
    m_schedLive = true;
}

// keepLastShort for a call within one chunk of fused sums at a factor known here, on lines that
// follow the history: the same split, sums and state, without the loop (AVX2 and FMA are there).
__attribute__((target("avx"), always_inline)) inline const float* FiltAliasing::shortOneSplit(const float* in, int n,
                                                                                          int F)
{
    m_runFactor = -1;
    m_run = 0;
    const int stride = m_lineStride, keep = m_lineKeep;
    const int groups = n / F;
    roomInLine(n, m_taps - 1);
    roomInLines(groups, F, stride, keep);
    // The callers have AVX.
    if (F == 2) splitInto2Avx(in, n, stride, m_lines + m_linePos);
    else splitInto(in, n, F, stride, m_lines + m_linePos);
    m_pos += n;
    const float* ph = m_lines + m_linePos + m_linePos0;
    m_linePos += groups;
    return ph;
}

__attribute__((always_inline)) inline void FiltAliasing::shortOneKeep(int F, int groups)
{
    m_groupsIn += groups;
    m_emitted = m_groupsIn;
    m_schedLive = false;
    m_lazy = 2;
    m_lazyF = F;
    m_lazyStride = m_lineStride;
}

// keptCarryStart2 and keptCarryFrom2 in eight lanes, from the lines (ph: line 0 at the call's first
// output's first tap): the call's own chains, on from the carry (From) or from 0, and beside them
// the next call's over its first H taps, which meet only samples already in. Every lane the
// tile's chain: fused from 0 in tap order, tap k from line k mod 2 at k / 2.
template <int L, bool From>
__attribute__((target("avx2,fma"), always_inline)) inline void keptCarry8(const float* ph, int stride, const float* c,
                                                                        float* out, float* carry)
{
    constexpr int H = L - 32, K0 = From ? H : 0;
    static_assert(H % 2 == 0 && L % 2 == 0);
    const float* const l1 = ph + stride;
    __m256 a0 = From ? _mm256_loadu_ps(carry) : _mm256_setzero_ps();
    __m256 a1 = From ? _mm256_loadu_ps(carry + 8) : _mm256_setzero_ps();
    __m256 n0 = _mm256_setzero_ps(), n1 = _mm256_setzero_ps();
    const auto own = [&](int k) {
        const __m256 ck = _mm256_set1_ps(c[k]);
        const float* p = (k % 2 ? l1 : ph) + k / 2;
        a0 = _mm256_fmadd_ps(_mm256_loadu_ps(p), ck, a0);
        a1 = _mm256_fmadd_ps(_mm256_loadu_ps(p + 8), ck, a1);
    };
    #pragma GCC unroll 48
    for (int j = 0; j < H; ++j) {
        own(K0 + j);
        const __m256 cj = _mm256_set1_ps(c[j]);
        const float* q = (j % 2 ? l1 : ph) + 16 + j / 2;
        n0 = _mm256_fmadd_ps(_mm256_loadu_ps(q), cj, n0);
        n1 = _mm256_fmadd_ps(_mm256_loadu_ps(q + 8), cj, n1);
    }
    #pragma GCC unroll 48
    for (int k = K0 + H; k < L; ++k) own(k);
    _mm256_storeu_ps(out, a0);
    _mm256_storeu_ps(out + 8, a1);
    _mm256_storeu_ps(carry, n0);
    _mm256_storeu_ps(carry + 8, n1);
}

__attribute__((target("avx2,fma"), flatten)) bool FiltAliasing::keptCarried8(const float* in, float* out)
{
    if (m_lineS0 != 0 || (m_taps != 48 && m_taps != 44)) return false;
    const bool from = m_dnCarryLive && m_linePos == m_dnCarryPos;
    const float* ph = shortOneSplit(in, 32, 2);
    const int stride = m_lineStride;
    if (m_taps == 48) {
        if (from) keptCarry8<48, true>(ph, stride, m_reversed, out, m_dnCarry);
        else keptCarry8<48, false>(ph, stride, m_reversed, out, m_dnCarry);
    } else {
        if (from) keptCarry8<44, true>(ph, stride, m_reversed, out, m_dnCarry);
        else keptCarry8<44, false>(ph, stride, m_reversed, out, m_dnCarry);
    }
    shortOneKeep(2, 16);
    m_dnCarryLive = true;
    m_dnCarryPos = m_linePos;
    return true;
}

// At 88.2 and 96 kHz each 16-group call begins the next one's chain (keptCarryStart2); out of
// line as repeatedCarried2.
OV_WIDE_TARGET __attribute__((flatten)) bool FiltAliasing::keptCarried2(const float* in, float* out)
{
    if (m_lineS0 != 0 || (m_taps != 48 && m_taps != 44)) return false;
    const bool from = m_dnCarryLive && m_linePos == m_dnCarryPos;
    const float* ph = shortOneSplit(in, 32, 2);
    keptCarryOne2(in, ph - m_linePos0, m_lineStride, m_reversed, m_taps, out, m_dnCarry, from);
    shortOneKeep(2, 16);
    m_dnCarryLive = true;
    m_dnCarryPos = m_linePos;
    return true;
}

template <int F>
__attribute__((target("avx2,fma"), flatten)) void FiltAliasing::keepLastShortOne(const float* in, float* out, int n)
{
    if (n % F != 0) {
        // Taken again from vDSP_firProcessKeepLast: a call that ends inside a group.
        keepLastAny(in, out, n, F);
        return;
    }
    if constexpr (F == 2) {
        if (n == 32 && (g_wide ? keptCarried2(in, out) : keptCarried8(in, out))) return;
        m_dnCarryLive = false;
    }
    const float* ph = shortOneSplit(in, n, F);
    if (F != 2 || n != 32 || m_lineS0 != 0 ||
        !(g_wide ? keptOneRegs2(in, ph - m_linePos0, m_lineStride, m_reversed, m_taps, out)
                 : keptOneRegs8(in, ph - m_linePos0, m_lineStride, m_reversed, m_taps, out)))
        keepLastLinesKernel<F>(ph, m_lineStride, m_lineS0, m_reversed, m_taps, out, n / F);
    shortOneKeep(F, n / F);
}

// keepLastShortOne for the plain sums in eight lanes (the processor has AVX).
template <int F, bool Wide>
__attribute__((target("avx"), flatten)) void FiltAliasing::keepLastShortPlainOne(const float* in, float* out, int n)
{
    if (n % F != 0) {
        keepLastAny(in, out, n, F);
        return;
    }
    const float* ph = shortOneSplit(in, n, F);
    // A rest under eight outputs: the sixteen-lane kernel's masked vector, not the scalar sums.
    if (Wide && g_wide && (n / F) % 8 != 0) keepLastRowsWide(ph, m_lineStride, F, m_lineS0, m_reversed, m_taps, out, n / F);
    else keepLastRowsKernel<8, F>(ph, m_lineStride, m_lineS0, m_reversed, m_taps, out, n / F);
    shortOneKeep(F, n / F);
}

void FiltAliasing::keepLastShort(const float* in, float* out, int n, int F)
{
    // The one-chunk forms. Nothing they do changes these checks (nor keepLastAny's choice of
    // this way where the filter is short), so until another call comes the next call of whole
    // groups up to a chunk at this factor takes the same form straight from
    // vDSP_firProcessKeepLast.
    const bool again = !(m_fused && m_taps >= 32 * F);
    if (m_fused && (F == 2 || F == 3) && n <= m_linePiece && m_lineFactor == F && m_lineFused) {
        m_shortRun = F == 2 ? &FiltAliasing::keepLastShortOne<2> : &FiltAliasing::keepLastShortOne<3>;
        (this->*m_shortRun)(in, out, n);
        if (again) {
            m_shortF = F;
            m_shortMax = m_linePiece;
        }
        return;
    }
    // In sixteen lanes too for calls under kWideMin outputs: the loop below sums those in eight
    // lanes as well, the form's own sums.
    const int plainMax = g_wide ? std::min(m_linePiece, (kWideMin - 1) * F) : m_linePiece;
    if (!m_fused && g_hasAvx && (F == 2 || F == 4) && n <= plainMax && m_lineFactor == F && !m_lineFused) {
        if (g_wide) m_shortRun = F == 2 ? &FiltAliasing::keepLastShortPlainOne<2, true> : &FiltAliasing::keepLastShortPlainOne<4, true>;
        else m_shortRun = F == 2 ? &FiltAliasing::keepLastShortPlainOne<2, false> : &FiltAliasing::keepLastShortPlainOne<4, false>;
        (this->*m_shortRun)(in, out, n);
        if (again) {
            m_shortF = F;
            m_shortMax = plainMax;
        }
        return;
    }
    const int L = m_taps;
    const int hist = L - 1;
    m_runFactor = -1; // any raised stream: no longer known to be grouped
    m_run = 0;
    if (m_lineFactor != F || m_lineFused != m_fused) rebuildLines(F);
    const int stride = m_lineStride, keep = m_lineKeep, s0 = m_lineS0, piece = m_linePiece;
    const float* c = m_reversed;
    for (int off = 0; off < n; off += piece) {
        const int m = std::min(piece, n - off);
        const int groups = m / F;
        roomInLine(m, hist);
        roomInLines(groups, F, stride, keep);
        // Split into the lines only; m_line gets them when another call needs it (settleLine).
        if (F == 4 && m_fused) splitInto4Avx2(in + off, m, stride, m_lines + m_linePos);
        else splitInto(in + off, m, F, stride, m_lines + m_linePos);
        m_pos += m;
        const float* ph = m_lines + m_linePos + m_linePos0;
        m_linePos += groups;
        float* y = out + off / F;
        if (!m_fused) {
            // The plain sums, as over a window split afresh.
            if (g_wide && groups >= kWideMin) keepLastRowsWide(ph, stride, F, s0, c, L, y, groups);
            else if (g_hasAvx) keepLastRowsAvx(ph, stride, F, s0, c, L, y, groups);
            else keepLastRowsSse(ph, stride, F, s0, c, L, y, groups);
            continue;
        }
        switch (F) {
        case 2: keepLastLinesKernel<2>(ph, stride, s0, c, L, y, groups); break;
        case 3: keepLastLinesKernel<3>(ph, stride, s0, c, L, y, groups); break;
        case 4: keepLastLinesKernel<4>(ph, stride, s0, c, L, y, groups); break;
        default:
            for (int k = 0; k < L; ++k) {
                const int v = s0 + k;
                m_keepOffs[k] = (v % F) * stride + v / F;
            }
            keepLastFused(ph, m_keepOffs, c, L, y, groups);
            break;
        }
    }
    m_groupsIn += n / F;
    m_emitted = m_groupsIn;
    m_schedLive = false;
    m_lazy = 2;
    m_lazyF = F;
    m_lazyStride = stride;
}

bool FiltAliasing::keepLastSteady(const float* in, float* out, int n)
{
    // What keepLastLines does for such a call, with nothing to settle or finish: the split into
    // the lines, whole spans from the oldest vector in flight, the state stepped past them.
    constexpr int F = 4;
    constexpr long long span = 8 * F;
    const int L = m_taps;
    const int groups = n / F;
    const int K = L / 32;
    if (m_lineFactor != F || m_lineFused != m_fused || !m_schedLive || groups % 8 != 0 ||
        groups == 0 || n > m_linePiece || L % 32 != 0 || (K != 4 && K != 5 && K != 8 && K != 9))
        return false;
    const long long u = F - L;
    if (m_groupsIn != m_lo * 8 || m_hi - m_lo + 1 != K || m_step != m_lo * span + u + L - span || m_emitted > m_lo * 8)
        return false;
    keepLastSteadyRun(in, out, n);
    return true;
}

// The steady run's steps around its kernel, for the single and the twin call (forced inline: as
// calls they cost the single 16-sample call more than the kernel saves). The fused sums only, so
// AVX2 is there.
__attribute__((target("avx2,fma"), always_inline)) inline const float* FiltAliasing::steadySplit(const float* in, int n)
{
    constexpr int F = 4;
    const int groups = n / F;
    const int hist = m_taps - 1, stride = m_lineStride, keep = m_lineKeep;
    roomInLine(n, hist);
    m_pos += n;
    roomInLines(groups, F, stride, keep);
    float* lines = m_lines + m_linePos;
    splitInto4Avx2(in, n, stride, lines);
    return lines - m_groupsIn;
}

__attribute__((target("avx2,fma"), always_inline)) inline void FiltAliasing::steadyKeep(int n, int at)
{
    constexpr int F = 4;
    constexpr long long span = 8 * F;
    const int groups = n / F;
    const int runs = groups / 8;
    m_runFactor = -1;
    m_run = 0;
    m_linePos += groups;
    m_groupsIn += groups;
    m_lo += runs;
    m_hi += runs;
    m_accBase = m_lo - at;
    m_step += runs * span;
    m_emitted = m_lo * 8;
    m_lazy = 2;
    m_lazyF = F;
    m_lazyStride = m_lineStride;
    // Every check of keepLastSteady holds again for the next call of whole spans, up to the
    // length that would take this way (the tiles from there where the lanes are sixteen wide).
    m_steadyLive = true;
    m_steadyMax = g_wide ? 4 * kTileGroups - 1 : m_linePiece;
}

// Only called with the fused sums, so AVX2 and FMA are there: the split and the spans inline.
__attribute__((target("avx2,fma"), flatten)) void FiltAliasing::keepLastSteadyRun(const float* in, float* out, int n)
{
    constexpr int F = 4;
    constexpr long long span = 8 * F;
    const int L = m_taps;
    const int K = L / 32;
    const int runs = n / (8 * F);
    const float* cb = m_tapLanes + 8 * (L - span);
    const float* base = steadySplit(in, n);
    const float* slots = m_acc + 8 * (m_lo - m_accBase);
    const int stride = m_lineStride;
    switch (K) {
    case 4: steadyRuns<4, 4>(base, stride, m_step, runs, cb, slots, m_acc, out); break;
    case 5: steadyRuns<4, 5>(base, stride, m_step, runs, cb, slots, m_acc, out); break;
    case 8: steadyRuns<4, 8>(base, stride, m_step, runs, cb, slots, m_acc, out); break;
    default: steadyRuns<4, 9>(base, stride, m_step, runs, cb, slots, m_acc, out); break;
    }
    steadyKeep(n);
}

__attribute__((target("avx512f,avx512dq,avx512vl,avx2,fma"), flatten)) bool FiltAliasing::twinSteadyRun(
    FiltAliasing& a, const float* inA, float* outA, FiltAliasing& b, const float* inB, float* outB, int n)
{
    // Only where the lanes are sixteen wide (thirty-two vector registers hold both streams).
    if (!g_wide) return false;
    constexpr int F = 4;
    constexpr long long span = 8 * F;
    const int L = a.m_taps;
    const int K = L / 32;
    const int runs = n / (8 * F);
    const float* baseA = a.steadySplit(inA, n);
    const float* baseB = b.steadySplit(inB, n);
    const float* slotsA = a.m_acc + 8 * (a.m_lo - a.m_accBase);
    const float* slotsB = b.m_acc + 8 * (b.m_lo - b.m_accBase);
    const float* tap = a.m_reversed + (L - span);
    const int sa = a.m_lineStride, sb = b.m_lineStride;
    switch (K) {
    case 4:
        steadyRunsTwin<4, 4>(baseA, sa, a.m_step, slotsA, a.m_acc, outA, baseB, sb, b.m_step, slotsB, b.m_acc, outB,
                             runs, tap);
        break;
    case 5:
        steadyRunsTwin<4, 5>(baseA, sa, a.m_step, slotsA, a.m_acc, outA, baseB, sb, b.m_step, slotsB, b.m_acc, outB,
                             runs, tap);
        break;
    case 8:
        steadyRunsTwin<4, 8>(baseA, sa, a.m_step, slotsA, a.m_acc, outA, baseB, sb, b.m_step, slotsB, b.m_acc, outB,
                             runs, tap);
        break;
    default:
        steadyRunsTwin<4, 9>(baseA, sa, a.m_step, slotsA, a.m_acc, outA, baseB, sb, b.m_step, slotsB, b.m_acc, outB,
                             runs, tap);
        break;
    }
    a.steadyKeep(n);
    b.steadyKeep(n);
    return true;
}

// twinSteadyRun in eight lanes (the fused sums: AVX2 is there), for lines of one stride.
__attribute__((target("avx2,fma"), flatten)) bool FiltAliasing::twinSteadyRun8(
    FiltAliasing& a, const float* inA, float* outA, FiltAliasing& b, const float* inB, float* outB, int n)
{
    constexpr int F = 4;
    constexpr long long span = 8 * F;
    const int L = a.m_taps;
    const int K = L / 32;
    const int runs = n / (8 * F);
    if (runs > 2 * kChunk / 32 || a.m_lineStride != b.m_lineStride) return false;
    const float* baseA = a.steadySplit(inA, n);
    const float* baseB = b.steadySplit(inB, n);
    const int oa = int(a.m_lo - a.m_accBase), ob = int(b.m_lo - b.m_accBase);
    const float* cb = a.m_tapLanes + 8 * (L - span);
    const int st = a.m_lineStride;
    const long long sa = a.m_step, sb = b.m_step;
    int at;
    switch (K) {
    case 4:
        steadyRegsTwin8<4, 4>(baseA, baseB, st, sa, sb, a.m_acc, oa, b.m_acc, ob, outA, outB, runs, cb);
        at = 0;
        break;
    case 5:
        steadyRegsTwin8<4, 5>(baseA, baseB, st, sa, sb, a.m_acc, oa, b.m_acc, ob, outA, outB, runs, cb);
        at = 0;
        break;
    case 8: at = steadyRunsTwin8<4, 8>(baseA, baseB, st, sa, sb, a.m_acc, oa, b.m_acc, ob, kRing, outA, outB, runs, cb); break;
    default: at = steadyRunsTwin8<4, 9>(baseA, baseB, st, sa, sb, a.m_acc, oa, b.m_acc, ob, kRing, outA, outB, runs, cb); break;
    }
    a.steadyKeep(n, at);
    b.steadyKeep(n, at);
    return true;
}

bool FiltAliasing::twinShortKept(FiltAliasing& a, const float* inA, float* outA, FiltAliasing& b, const float* inB,
                                 float* outB, int n)
{
    if (a.m_shortRun != b.m_shortRun || n <= 0 || n % 32 != 0 || n > 128 || n > a.m_shortMax || n > b.m_shortMax ||
        a.m_table != b.m_table)
        return false;
    if (a.m_shortRun == &FiltAliasing::keepLastShortOne<2>)
        return g_wide ? twinShortFused(a, inA, outA, b, inB, outB, n) : twinShortFused8(a, inA, outA, b, inB, outB, n);
    return (n == 32 || n == 64) && twinShortPlain(a, inA, outA, b, inB, outB, n);
}

// The plain one-chunk form at factor 2 (chosen only where the processor has AVX), 16 or 32
// groups: whole vectors, each lane the chain of keepLastRowsTile.
__attribute__((target("avx"), flatten)) bool FiltAliasing::twinShortPlain(FiltAliasing& a, const float* inA,
                                                                        float* outA, FiltAliasing& b,
                                                                        const float* inB, float* outB, int n)
{
    constexpr int F = 2;
    if (a.m_shortRun != &FiltAliasing::keepLastShortPlainOne<F, true> &&
        a.m_shortRun != &FiltAliasing::keepLastShortPlainOne<F, false>)
        return false;
    const int groups = n / F;
    const float* pa = a.shortOneSplit(inA, n, F);
    const float* pb = b.shortOneSplit(inB, n, F);
    const int stride = a.m_lineStride, s0 = a.m_lineS0, L = a.m_taps;
    const float* c = a.m_reversed;
    if (groups == 16) {
        // The factor-2 tables' lengths as constants, as the single call's tile takes them.
        switch (s0 == 0 ? L : 0) {
        case 22: keepLastRowsTwinTile8<F, 2>(pa, pb, stride, 0, c, 22, outA, outB); break;
        case 24: keepLastRowsTwinTile8<F, 2>(pa, pb, stride, 0, c, 24, outA, outB); break;
        case 32: keepLastRowsTwinTile8<F, 2>(pa, pb, stride, 0, c, 32, outA, outB); break;
        case 44: keepLastRowsTwinTile8<F, 2>(pa, pb, stride, 0, c, 44, outA, outB); break;
        case 48: keepLastRowsTwinTile8<F, 2>(pa, pb, stride, 0, c, 48, outA, outB); break;
        default: keepLastRowsTwinTile8<F, 2>(pa, pb, stride, s0, c, L, outA, outB); break;
        }
    } else {
        keepLastRowsTwinTile8<F, 4>(pa, pb, stride, s0, c, L, outA, outB);
    }
    a.shortOneKeep(F, groups);
    b.shortOneKeep(F, groups);
    return true;
}

// The fused one-chunk form at factor 2 in eight lanes, 16 groups: the single call's tile for both
// lines.
__attribute__((target("avx2,fma"), flatten)) bool FiltAliasing::twinShortFused8(FiltAliasing& a, const float* inA,
                                                                              float* outA, FiltAliasing& b,
                                                                              const float* inB, float* outB, int n)
{
    constexpr int F = 2;
    if (n != 32) return false;
    a.m_dnCarryLive = b.m_dnCarryLive = false;
    const float* pa = a.shortOneSplit(inA, n, F);
    const float* pb = b.shortOneSplit(inB, n, F);
    const int stride = a.m_lineStride, s0 = a.m_lineS0, L = a.m_taps;
    const float* c = a.m_reversed;
    // The factor-2 tables' lengths as constants, as the single call's tile takes them.
    switch (s0 == 0 ? L : 0) {
    case 22: keepLastLinesTwinTile2<2>(pa, pb, stride, 0, c, 22, outA, outB); break;
    case 24: keepLastLinesTwinTile2<2>(pa, pb, stride, 0, c, 24, outA, outB); break;
    case 32: keepLastLinesTwinTile2<2>(pa, pb, stride, 0, c, 32, outA, outB); break;
    case 44: keepLastLinesTwinTile2<2>(pa, pb, stride, 0, c, 44, outA, outB); break;
    case 48: keepLastLinesTwinTile2<2>(pa, pb, stride, 0, c, 48, outA, outB); break;
    default: keepLastLinesTwinTile2<2>(pa, pb, stride, s0, c, L, outA, outB); break;
    }
    a.shortOneKeep(F, 16);
    b.shortOneKeep(F, 16);
    return true;
}

OV_WIDE_TARGET __attribute__((flatten)) bool FiltAliasing::twinShortFused(FiltAliasing& a, const float* inA,
                                                                          float* outA, FiltAliasing& b,
                                                                          const float* inB, float* outB, int n)
{
    // The fused one-chunk form at factor 2 where the lanes are sixteen wide.
    constexpr int F = 2;
    const int groups = n / F;
    // The sums the last 16-group call of each left (alone or twin), where both lines are there.
    const bool from = a.m_dnCarryLive && b.m_dnCarryLive && a.m_linePos == a.m_dnCarryPos &&
                      b.m_linePos == b.m_dnCarryPos;
    a.m_dnCarryLive = b.m_dnCarryLive = false;
    const float* pa = a.shortOneSplit(inA, n, F);
    const float* pb = b.shortOneSplit(inB, n, F);
    const int stride = a.m_lineStride, s0 = a.m_lineS0, L = a.m_taps;
    const float* c = a.m_reversed;
    // The 88.2 and 96 kHz tables at 16 groups: each call begins the next one's chains.
    if (groups == 16 && s0 == 0 && (L == 48 || L == 44)) {
        const float* la = pa - a.m_linePos0;
        const float* lb = pb - b.m_linePos0;
        float* ca = a.m_dnCarry;
        float* cb = b.m_dnCarry;
        if (L == 48) keptTwinCarryL2<48>(from, inA, inB, la, lb, stride, c, outA, outB, ca, cb);
        else keptTwinCarryL2<44>(from, inA, inB, la, lb, stride, c, outA, outB, ca, cb);
        a.shortOneKeep(F, groups);
        b.shortOneKeep(F, groups);
        a.m_dnCarryLive = b.m_dnCarryLive = true;
        a.m_dnCarryPos = a.m_linePos;
        b.m_dnCarryPos = b.m_linePos;
        return true;
    }
    // The 44.1 and 48 kHz tables at 16 groups: the windows from registers.
    if (groups == 16 && s0 == 0 && (L == 22 || L == 24)) {
        const float* la = pa - a.m_linePos0;
        const float* lb = pb - b.m_linePos0;
        if (L == 24) keptTwinRegs2<24>(inA, inB, la, lb, stride, c, outA, outB, std::make_integer_sequence<int, 24>());
        else keptTwinRegs2<22>(inA, inB, la, lb, stride, c, outA, outB, std::make_integer_sequence<int, 22>());
        a.shortOneKeep(F, groups);
        b.shortOneKeep(F, groups);
        return true;
    }
    switch (groups / 16) {
    case 1: keepLastLinesTwinTile16<F, 1>(pa, pb, stride, s0, c, L, outA, outB); break;
    case 2: keepLastLinesTwinTile16<F, 2>(pa, pb, stride, s0, c, L, outA, outB); break;
    case 3: keepLastLinesTwinTile16<F, 3>(pa, pb, stride, s0, c, L, outA, outB); break;
    default: keepLastLinesTwinTile16<F, 4>(pa, pb, stride, s0, c, L, outA, outB); break;
    }
    a.shortOneKeep(F, groups);
    b.shortOneKeep(F, groups);
    return true;
}

void FiltAliasing::keepLastLines(const float* in, float* out, int n, int F)
{
    const int L = m_taps;
    const int hist = L - 1;
    m_runFactor = -1; // any raised stream: no longer known to be grouped
    m_run = 0;
    if (m_lineFactor != F || m_lineFused != m_fused) rebuildLines(F);
    if (!m_schedLive) {
        // The tiles ran last: the schedule starts again with the vector of the next group (its
        // lanes before that group are summed but not given out; the lines keep their input).
        const long long V = m_groupsIn / 8;
        m_lo = m_hi = m_accBase = V;
        m_step = V * 8LL * F + (F - 1 - hist);
        std::fill_n(m_acc, 8, 0.f);
        m_emitted = m_groupsIn;
        m_schedLive = true;
    }
    const int keep = m_lineKeep;
    const int stride = m_lineStride;
    // Output g, tap k reads raised sample g F + u + k (group 0's first sample is sample 0).
    const long long u = F - 1 - hist;
    const long long span = 8LL * F; // steps between the starts of two vectors
    const long long first = m_groupsIn; // the group of out[0]
    const int piece = m_linePiece;
    for (int off = 0; off < n; off += piece) {
        const int m = std::min(piece, n - off);
        // m_line keeps its place; it gets the stream from the lines when another call needs it.
        roomInLine(m, hist);
        m_pos += m;
        const int groups = m / F;
        roomInLines(groups, F, stride, keep);
        if (F == 4) splitInto4Avx2(in + off, m, stride, m_lines + m_linePos); // fused: AVX2 is there
        else splitInto(in + off, m, F, stride, m_lines + m_linePos);
        m_linePos += groups;
        m_groupsIn += groups;
        const float* base = m_lines + (m_linePos - m_groupsIn); // group 0 of every line
        // Steps whose eighth lane has its sample.
        const long long end = m_groupsIn * F - 7LL * F;
        // Whole spans of the steady state at once (the common tables at factor 4).
        const long long runs = (end - m_step) / span;
        if (F == 4 && L % 32 == 0 && runs > 0 && m_hi - m_lo + 1 == L / 32 && m_step == m_lo * span + u + L - span &&
            m_emitted <= m_lo * 8) {
            const int K = L / 32;
            const float* cb = m_tapLanes + 8 * (L - span);
            const float* slots = m_acc + 8 * (m_lo - m_accBase);
            float* y = out + (m_lo * 8 - first);
            bool done = true;
            switch (K) {
            case 4: steadyRuns<4, 4>(base, stride, m_step, int(runs), cb, slots, m_acc, y); break;
            case 5: steadyRuns<4, 5>(base, stride, m_step, int(runs), cb, slots, m_acc, y); break;
            case 8: steadyRuns<4, 8>(base, stride, m_step, int(runs), cb, slots, m_acc, y); break;
            case 9: steadyRuns<4, 9>(base, stride, m_step, int(runs), cb, slots, m_acc, y); break;
            default: done = false; break;
            }
            if (done) {
                m_lo += runs;
                m_hi += runs;
                m_accBase = m_lo;
                m_step += runs * span;
                m_emitted = m_lo * 8;
            }
        }
        while (m_step < end) {
            // Vectors m_lo .. m_hi are in flight; the next breakpoint is where one begins or
            // the oldest takes its last tap.
            const long long s = m_step;
            const long long nextStart = (m_hi + 1) * span + u;
            const long long loEnd = m_lo * span + u + L;
            const long long s1 = std::min(std::min(nextStart, loEnd), end);
            const int nv = int(m_hi - m_lo + 1);
            if (nv > 0) {
                float* slots = m_acc + 8 * (m_lo - m_accBase);
                // At most ten vectors per pass, in passes of equal size.
                const int passes = (nv + 9) / 10;
                const int per = passes == 1 ? nv : (nv + passes - 1) / passes;
                for (int i0 = 0; i0 < nv; i0 += per) {
                    const int cnt = std::min(per, nv - i0);
                    const float* cb0 = m_tapLanes + 8 * (s - (m_lo + i0) * span - u);
                    switch (F) {
                    case 2: stepRunAny<2>(cnt, base, stride, F, s, s1, cb0, slots + 8 * i0); break;
                    case 3: stepRunAny<3>(cnt, base, stride, F, s, s1, cb0, slots + 8 * i0); break;
                    case 4: stepRunAny<4>(cnt, base, stride, F, s, s1, cb0, slots + 8 * i0); break;
                    default: stepRunAny<0>(cnt, base, stride, F, s, s1, cb0, slots + 8 * i0); break;
                    }
                }
            }
            m_step = s1;
            if (s1 == loEnd) {
                // The oldest vector has all its taps: its outputs not given out yet go now.
                const float* a = m_acc + 8 * (m_lo - m_accBase);
                const long long g0 = m_lo * 8;
                if (g0 >= m_emitted) std::memcpy(out + (g0 - first), a, 8 * sizeof(float));
                else
                    for (long long g = m_emitted; g < g0 + 8; ++g) out[g - first] = a[g - g0];
                m_emitted = std::max(m_emitted, g0 + 8);
                ++m_lo;
            }
            if (s1 == nextStart) {
                ++m_hi;
                if (m_hi - m_accBase == kRing) {
                    // The vectors in flight back to the front of their store.
                    std::memmove(m_acc, m_acc + 8 * (m_lo - m_accBase), sizeof(float) * 8 * size_t(m_hi - m_lo));
                    m_accBase = m_lo;
                }
                std::fill_n(m_acc + 8 * (m_hi - m_accBase), 8, 0.f);
            }
        }
        // Groups whose vector still waits on later input: their lanes finished from a copy of it,
        // each lane its own chain (the vector in flight keeps its sums).
        for (long long g = m_emitted; g < m_groupsIn;) {
            const long long V = g / 8;
            const long long g1 = std::min(m_groupsIn, V * 8 + 8);
            const long long done = std::clamp(m_step - V * span - u, 0LL, (long long)L);
            const float* from = done > 0 ? m_acc + 8 * (V - m_accBase) : nullptr;
            const int j0 = int(g - V * 8), j1 = int(g1 - V * 8);
            if (F == 4)
                finishLanes<4>(base, stride, F, V * 8 * F + u, m_tapLanes, int(done), L, from, j0, j1, out + (g - first));
            else
                finishLanes<0>(base, stride, F, V * 8 * F + u, m_tapLanes, int(done), L, from, j0, j1, out + (g - first));
            g = g1;
        }
        m_emitted = m_groupsIn;
    }
    m_lazy = 2;
    m_lazyF = F;
    m_lazyStride = stride;
}

void FiltAliasing::vDSP_firProcess(const float* in, float* out, int n)
{
    forgetShortWays();
    settleLine();
    m_lineFactor = 0;
    m_baseFactor = 0;
    const int L = m_taps;
    if (L < 1) return;
    const int hist = L - 1;
    m_runFactor = -1; // any raised stream: no longer known to be grouped
    m_run = 0;
    for (int off = 0; off < n; off += kChunk) {
        const int m = std::min(kChunk, n - off);
        roomInLine(m, hist);
        std::memcpy(m_line + m_pos, in + off, sizeof(float) * (size_t)m);
        if (m_fused) {
            plainFused(m_line + m_pos - hist, m_reversed, L, out + off, m);
        } else {
            vDSP_conv(m_line + m_pos - hist, 1, m_coefs + L - 1, -1, out + off, 1, (vDSP_Length)m, (vDSP_Length)L);
        }
        m_pos += m;
    }
}
