// Compiled with -ffp-contract=off: every multiply and add below rounds on its own unless it is
// written as an explicit fused multiply-add, as in the library code these lanes repeat.
#include "platform/vdsp/VecPow.h"
#include "platform/vdsp/Lanes.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vecpow {

namespace {

#define OV_AVX2 __attribute__((target("avx2,fma")))

// The table and polynomials are the published constants of the library's exp2/log2 scheme (Arm's
// optimized-routines, MIT licence; musl carries the same): bit-equal results need the same ones.
// 2^(i/32) with i << 47 taken off the bits, so adding k << 47 scales by 2^(k/32).
constexpr uint64_t kExp2Tab[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540};
constexpr double kShift = 0x1.8p+52 / 32; // rounds x to a multiple of 1/32
constexpr double kC0 = 0x1.c6af84b912394p-5, kC1 = 0x1.ebfce50fac4f3p-3, kC2 = 0x1.62e42ff0c52d6p-1;
// log2(10) as the library's logarithm forms it: 10 = 2^3 1.25, 1.25 in the interval of centre
// 1 / invc.
constexpr double kInvC = 0x1.9c2d163a1aa2dp-1, kLogC = 0x1.40645f0c6651cp-2;
constexpr double kA[5] = {0x1.27616c9496e0bp-2, -0x1.71969a075c67ap-2, 0x1.ec70a6ca7baddp-2,
                          -0x1.7154748bef6c8p-1, 0x1.71547652ab82bp+0};

double log2Ten()
{
    const double r = std::fma(1.25, kInvC, -1.0);
    const double y0 = kLogC + 3.0;
    const double r2 = r * r;
    const double y = std::fma(r, kA[0], kA[1]);
    const double p = std::fma(r, kA[2], kA[3]);
    double q = std::fma(r, kA[4], y0);
    const double r4 = r2 * r2;
    q = std::fma(r2, p, q);
    return std::fma(y, r4, q);
}
const double kLog2Ten = log2Ten();

// Four lanes of 10^y (y widened to double); edge has the lanes the library must take.
OV_AVX2 inline __m128 four(__m128 yf, __m128& edge)
{
    const __m256d xd = _mm256_mul_pd(_mm256_cvtps_pd(yf), _mm256_set1_pd(kLog2Ten));
    // The library's own tests: y zero, infinite or NaN; |y log2 10| too large for this path.
    const __m128i iy = _mm_castps_si128(yf);
    const __m128i twice = _mm_sub_epi32(_mm_add_epi32(iy, iy), _mm_set1_epi32(1));
    // 2 iy - 1 >= 2 * 0x7f800000 - 1 unsigned, as signed compares after flipping the top bit.
    const __m128i flip = _mm_set1_epi32(int32_t(0x80000000u));
    const __m128i zin = _mm_cmpgt_epi32(_mm_xor_si128(twice, flip),
                                        _mm_xor_si128(_mm_set1_epi32(int32_t(2u * 0x7f800000u - 2u)), flip));
    const __m256i top = _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(xd), 47), _mm256_set1_epi64x(0xffff));
    const __m256i big = _mm256_cmpgt_epi64(top, _mm256_set1_epi64x(0x80be));
    const __m128i big4 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(big, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
    edge = _mm_castsi128_ps(_mm_or_si128(zin, big4));

    const __m256d shift = _mm256_set1_pd(kShift);
    __m256d kd = _mm256_add_pd(xd, shift);
    const __m256i ki = _mm256_castpd_si256(kd);
    kd = _mm256_sub_pd(kd, shift);
    const __m256d r = _mm256_sub_pd(xd, kd);
    const __m256i idx = _mm256_and_si256(ki, _mm256_set1_epi64x(31));
    __m256i t = _mm256_i64gather_epi64(reinterpret_cast<const long long*>(kExp2Tab), idx, 8);
    t = _mm256_add_epi64(t, _mm256_slli_epi64(ki, 47));
    const __m256d s = _mm256_castsi256_pd(t);
    const __m256d z = _mm256_fmadd_pd(r, _mm256_set1_pd(kC0), _mm256_set1_pd(kC1));
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d y = _mm256_fmadd_pd(r, _mm256_set1_pd(kC2), _mm256_set1_pd(1.0));
    y = _mm256_fmadd_pd(z, r2, y);
    y = _mm256_mul_pd(y, s);
    return _mm256_cvtpd_ps(y);
}

OV_AVX2 void tenPowAvx2(const float* y, float* out, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 yv = _mm_loadu_ps(y + i);
        __m128 edge;
        const __m128 v = four(yv, edge);
        if (_mm_movemask_ps(edge) == 0) {
            _mm_storeu_ps(out + i, v);
            continue;
        }
        alignas(16) float in[4], res[4];
        _mm_store_ps(in, yv);
        _mm_store_ps(res, v);
        const int m = _mm_movemask_ps(edge);
        for (int k = 0; k < 4; ++k)
            out[i + k] = (m >> k) & 1 ? std::pow(10.f, in[k]) : res[k];
    }
    for (; i < n; ++i) out[i] = std::pow(10.f, y[i]);
}

// The vector form against the library over values from the tiny to the range's ends, the
// specials among them.
bool agrees()
{
    constexpr int kN = 64;
    float y[kN], a[kN];
    for (int i = 0; i < kN - 8; ++i) y[i] = std::ldexp(float(i % 7) - 3.1f, i / 7 - 4) + 1e-3f * float(i);
    const float specials[8] = {0.f, -0.f, INFINITY, -INFINITY, NAN, 38.5f, -45.f, 1e-9f};
    std::memcpy(y + kN - 8, specials, sizeof specials);
    tenPowAvx2(y, a, kN);
    for (int i = 0; i < kN; ++i) {
        const float b = std::pow(10.f, y[i]);
        if (std::memcmp(&a[i], &b, sizeof b) != 0) return false;
    }
    return true;
}

const bool g_avx2 = lanes::hasAvx2Fma() && agrees();

} // namespace

void tenPowf(const float* y, float* out, int n)
{
    if (g_avx2) return tenPowAvx2(y, out, n);
    for (int i = 0; i < n; ++i) out[i] = std::pow(10.f, y[i]);
}

bool vectorised() { return g_avx2; }

} // namespace vecpow
