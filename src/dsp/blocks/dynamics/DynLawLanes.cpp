#include "dsp/blocks/dynamics/DynLawLanes.h"
#include "platform/vdsp/Lanes.h"

#include <immintrin.h>

#include <cmath>

namespace DynLaw {

namespace {
const bool g_avx2 = lanes::hasAvx2();
const bool g_avx512 = lanes::hasAvx512();

// The smallest float f with double(f) >= kFloorEnvelope: a float e lies below the floor (in
// double) exactly when e < f.
float floorFloat()
{
    const float f = float(kFloorEnvelope);
    return double(f) < kFloorEnvelope ? std::nextafter(f, INFINITY) : f;
}
const float kFloorFloat = floorFloat();

// The knee's quadratic (d / 2w) kk d with d = L - edge: -(d / 2w) k d for a compressor (edge its
// bottom, kk = -k: the negation taken with k gives the same product), (d / 2w) k d for an
// expander (edge its top, kk = k).
__attribute__((target("avx2"), always_inline)) inline __m256d quadratic(__m256d L, __m256d edge, __m256d w2,
                                                                        __m256d kk)
{
    const __m256d d = _mm256_sub_pd(L, edge);
    return _mm256_mul_pd(_mm256_mul_pd(_mm256_div_pd(d, w2), kk), d);
}

template <bool Compress>
__attribute__((target("avx2"))) bool lanes(const float* env, const float* lg, double* g, int m, const SoftKnee& kn,
                                           double k)
{
    const __m128 floorE = _mm_set1_ps(kFloorFloat), floorDb = _mm_set1_ps(-100.f);
    const __m256d bottom = _mm256_set1_pd(double(kn.bottom)), top = _mm256_set1_pd(double(kn.top));
    const __m256d thr = _mm256_set1_pd(double(kn.thresholdDb)), w2 = _mm256_set1_pd(2.0 * double(kn.width));
    const __m256d vk = _mm256_set1_pd(k), nk = _mm256_set1_pd(-k), zero = _mm256_setzero_pd();
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m128 twenty = _mm_set1_ps(20.f);
    const bool knee = kn.width > 0.f;
    __m256d any = zero;
    int i = 0;
    for (; i + 4 <= m; i += 4) {
        // The floor's level picked in float (-100 widens exactly), so the envelope is not widened.
        const __m128 low = _mm_cmplt_ps(_mm_loadu_ps(env + i), floorE);
        const __m256d L = _mm256_cvtps_pd(_mm_blendv_ps(_mm_mul_ps(twenty, _mm_loadu_ps(lg + i)), floorDb, low));
        __m256d in = zero;
        if (knee) in = _mm256_and_pd(_mm256_cmp_pd(bottom, L, _CMP_LT_OQ), _mm256_cmp_pd(L, top, _CMP_LT_OQ));
        // The knee's quadratic (and its division) only where some lane lies inside the knee, the
        // lines only where some lies outside.
        const int inside = _mm256_movemask_pd(in);
        __m256d gv;
        if (inside == 0xf) {
            gv = quadratic(L, Compress ? bottom : top, w2, Compress ? nk : vk);
        } else {
            __m256d gl, lin;
            if constexpr (Compress) {
                // (L - threshold) (-k) from the top up.
                gl = _mm256_mul_pd(_mm256_sub_pd(L, thr), nk);
                lin = _mm256_cmp_pd(L, top, _CMP_GE_OQ);
            } else {
                // -(L - threshold) k from the bottom down.
                gl = _mm256_mul_pd(_mm256_xor_pd(_mm256_sub_pd(L, thr), sign), vk);
                lin = _mm256_cmp_pd(L, bottom, _CMP_LE_OQ);
            }
            gv = _mm256_and_pd(lin, gl);
            if (inside != 0)
                gv = _mm256_blendv_pd(gv, quadratic(L, Compress ? bottom : top, w2, Compress ? nk : vk), in);
        }
        any = _mm256_or_pd(any, _mm256_cmp_pd(gv, zero, _CMP_NEQ_UQ));
        _mm256_storeu_pd(g + i, gv);
    }
    bool some = _mm256_movemask_pd(any) != 0;
    for (; i < m; ++i) {
        const float L = double(env[i]) < kFloorEnvelope ? -100.f : 20.f * lg[i];
        g[i] = Compress ? kn.compressorDb(L, k) : kn.expanderDb(L, k);
        some = some || g[i] != 0.0;
    }
    return some;
}
// GCC 12's AVX-512 headers leave their pass-through operands undefined on purpose, which its
// uninitialised-value check reports once the intrinsics are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// lanes() eight values a register: each lane runs the same operations, and the last m % 8 go
// through lanes() itself, so the four-lane steps and the one-value tail fall on the same indices.
template <bool Compress>
__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,avx2"))) bool lanesWide(const float* env, const float* lg,
                                                                                  double* g, int m,
                                                                                  const SoftKnee& kn, double k)
{
    const __m512d floorE = _mm512_set1_pd(kFloorEnvelope), floorDb = _mm512_set1_pd(-100.0);
    const __m512d bottom = _mm512_set1_pd(double(kn.bottom)), top = _mm512_set1_pd(double(kn.top));
    const __m512d thr = _mm512_set1_pd(double(kn.thresholdDb)), w2 = _mm512_set1_pd(2.0 * double(kn.width));
    const __m512d vk = _mm512_set1_pd(k), nk = _mm512_set1_pd(-k), zero = _mm512_setzero_pd();
    const __m512d sign = _mm512_set1_pd(-0.0);
    const __m256 twenty = _mm256_set1_ps(20.f);
    const bool knee = kn.width > 0.f;
    __mmask8 any = 0;
    int i = 0;
    for (; i + 8 <= m; i += 8) {
        const __m512d e = _mm512_cvtps_pd(_mm256_loadu_ps(env + i));
        const __m512d L = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(e, floorE, _CMP_LT_OQ),
                                               _mm512_cvtps_pd(_mm256_mul_ps(twenty, _mm256_loadu_ps(lg + i))), floorDb);
        __mmask8 in = 0;
        if (knee) in = _mm512_cmp_pd_mask(bottom, L, _CMP_LT_OQ) & _mm512_cmp_pd_mask(L, top, _CMP_LT_OQ);
        __m512d gl;
        __mmask8 lin;
        if constexpr (Compress) {
            gl = _mm512_mul_pd(_mm512_sub_pd(L, thr), nk);
            lin = _mm512_cmp_pd_mask(L, top, _CMP_GE_OQ);
        } else {
            gl = _mm512_mul_pd(_mm512_xor_pd(_mm512_sub_pd(L, thr), sign), vk);
            lin = _mm512_cmp_pd_mask(L, bottom, _CMP_LE_OQ);
        }
        // +0 outside the linear part, as the mask's and gives.
        __m512d gv = _mm512_maskz_mov_pd(lin, gl);
        if (in != 0) {
            __m512d gk;
            if constexpr (Compress) {
                const __m512d d = _mm512_sub_pd(L, bottom);
                gk = _mm512_mul_pd(_mm512_mul_pd(_mm512_xor_pd(_mm512_div_pd(d, w2), sign), vk), d);
            } else {
                const __m512d d = _mm512_sub_pd(L, top);
                gk = _mm512_mul_pd(_mm512_mul_pd(_mm512_div_pd(d, w2), vk), d);
            }
            gv = _mm512_mask_blend_pd(in, gv, gk);
        }
        any = __mmask8(any | _mm512_cmp_pd_mask(gv, zero, _CMP_NEQ_UQ));
        _mm512_storeu_pd(g + i, gv);
    }
    const bool rest = i < m && lanes<Compress>(env + i, lg + i, g + i, m - i, kn, k);
    return any != 0 || rest;
}

#pragma GCC diagnostic pop
} // namespace

bool compressorLanes(const float* env, const float* lg, double* g, int m, const SoftKnee& knee, double k, bool& any)
{
    if (!g_avx2) return false;
    any = g_avx512 ? lanesWide<true>(env, lg, g, m, knee, k) : lanes<true>(env, lg, g, m, knee, k);
    return true;
}

bool expanderLanes(const float* env, const float* lg, double* g, int m, const SoftKnee& knee, double k, bool& any)
{
    if (!g_avx2) return false;
    any = g_avx512 ? lanesWide<false>(env, lg, g, m, knee, k) : lanes<false>(env, lg, g, m, knee, k);
    return true;
}

} // namespace DynLaw
