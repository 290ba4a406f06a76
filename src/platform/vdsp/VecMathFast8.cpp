// Compiled with -ffp-contract=off: the fused multiply-adds below are the written ones.
//
// The approximate per-bin forms (VecMath.h): float polynomials on eight lanes instead of the
// library's operations, for spectral code whose sound does not hang on the last bit. Registers
// with a lane outside the polynomials' range go to the exact entries.
#include "platform/vdsp/VecMath.h"
#include "platform/vdsp/Lanes.h"

#include <immintrin.h>

namespace vecmath {

namespace {

#pragma GCC push_options
#pragma GCC target("avx2,fma")

// atan(t) = t (1 + t^2 P(t^2)) on [0, 1] within 2e-8 (Abramowitz and Stegun 4.4.49).
constexpr float kAtanP[8] = {-0.3333314528f, 0.1999355085f, -0.1420889944f, 0.1065626393f,
                             -0.0752896400f, 0.0429096138f, -0.0161657367f, 0.0028662257f};
constexpr float kPiO2Hi = 1.57079637050628662109375f, kPiO2Lo = -4.37113900018624283e-8f;
constexpr float kPiHi = 3.1415927410125732421875f, kPiLo = -8.74227800037248566e-8f;

// sin and cos of the reduced angle on [-pi/4, pi/4] (Cephes' sinf and cosf polynomials).
constexpr float kS1 = -1.6666654611e-1f, kS2 = 8.3321608736e-3f, kS3 = -1.9515295891e-4f;
constexpr float kC1 = 4.166664568298827e-2f, kC2 = -1.388731625493765e-3f, kC3 = 2.443315711809948e-5f;
// Registers a step: each operation on all of them before the next, so their chains (a division
// and the series, or the reduction and the polynomials) overlap.
constexpr int kRegs = 4;

// R registers of phases and magnitudes from y + 8 r, x + 8 r, or false (nothing stored) when x or
// y has a lane that is zero, denormal, infinite or NaN.
template <int R>
__attribute__((always_inline)) inline bool atan2Mag(const float* y, const float* x, float* phase, __m256 scale,
                                                    float* mag)
{
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 yv[R], xv[R], t[R], t2[R], p[R];
    __m256i steep[R];
    __m256i bad = _mm256_setzero_si256();
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
        yv[r] = _mm256_loadu_ps(y + 8 * r);
        xv[r] = _mm256_loadu_ps(x + 8 * r);
        // |x| and |y| ordered as their bits (NaN above infinity): the smaller one normal, the
        // larger one finite.
        const __m256i ix = _mm256_castps_si256(_mm256_and_ps(xv[r], absMask));
        const __m256i iy = _mm256_castps_si256(_mm256_and_ps(yv[r], absMask));
        const __m256i mn = _mm256_min_epi32(ix, iy), mx = _mm256_max_epi32(ix, iy);
        bad = _mm256_or_si256(bad, _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(0x00800000), mn),
                                                   _mm256_cmpgt_epi32(mx, _mm256_set1_epi32(0x7f7fffff))));
        steep[r] = _mm256_cmpgt_epi32(iy, ix);
        t[r] = _mm256_div_ps(_mm256_castsi256_ps(mn), _mm256_castsi256_ps(mx));
    }
    if (!_mm256_testz_si256(bad, bad))
        return false;
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
        t2[r] = _mm256_mul_ps(t[r], t[r]);
        p[r] = _mm256_set1_ps(kAtanP[7]);
    }
#pragma GCC unroll 8
    for (int k = 6; k >= 0; --k)
#pragma GCC unroll 4
        for (int r = 0; r < R; ++r)
            p[r] = _mm256_fmadd_ps(p[r], t2[r], _mm256_set1_ps(kAtanP[k]));
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
        __m256 a = _mm256_fmadd_ps(_mm256_mul_ps(t[r], t2[r]), p[r], t[r]);
        // Above the diagonal pi/2 - a, left of the axis pi - a, each with its constant's low part.
        a = _mm256_blendv_ps(a, _mm256_add_ps(_mm256_sub_ps(_mm256_set1_ps(kPiO2Hi), a), _mm256_set1_ps(kPiO2Lo)),
                             _mm256_castsi256_ps(steep[r]));
        a = _mm256_blendv_ps(a, _mm256_add_ps(_mm256_sub_ps(_mm256_set1_ps(kPiHi), a), _mm256_set1_ps(kPiLo)), xv[r]);
        _mm256_storeu_ps(phase + 8 * r, _mm256_or_ps(a, _mm256_andnot_ps(absMask, yv[r])));
        const __m256 m = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(xv[r], xv[r]), _mm256_mul_ps(yv[r], yv[r])));
        _mm256_storeu_ps(mag + 8 * r, _mm256_mul_ps(m, scale));
    }
    return true;
}

// R registers of rectangular values, or false (nothing stored) when a phase lies outside [-4, 4]
// or is NaN.
template <int R>
__attribute__((always_inline)) inline bool polarToRectRegs(const float* mag, const float* phase, __m256 scale,
                                                           float* re, float* im)
{
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 a[R];
    __m256 in = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
        a[r] = _mm256_loadu_ps(phase + 8 * r);
        in = _mm256_and_ps(in, _mm256_cmp_ps(_mm256_and_ps(a[r], absMask), _mm256_set1_ps(4.0f), _CMP_LE_OQ));
    }
    if (_mm256_movemask_ps(in) != 0xff)
        return false;
    __m256i j[R];
    __m256 v[R], z[R], s[R], c[R];
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
        // a - j pi/2: the first product's difference is exact (|a| <= 4, |j| <= 3), one rounding
        // after.
        j[r] = _mm256_cvtps_epi32(_mm256_mul_ps(a[r], _mm256_set1_ps(0.636619772367581343f)));
        const __m256 fj = _mm256_cvtepi32_ps(j[r]);
        v[r] = _mm256_fnmadd_ps(fj, _mm256_set1_ps(kPiO2Lo), _mm256_fnmadd_ps(fj, _mm256_set1_ps(kPiO2Hi), a[r]));
        z[r] = _mm256_mul_ps(v[r], v[r]);
    }
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
        const __m256 sp =
            _mm256_fmadd_ps(_mm256_fmadd_ps(_mm256_set1_ps(kS3), z[r], _mm256_set1_ps(kS2)), z[r], _mm256_set1_ps(kS1));
        const __m256 cp =
            _mm256_fmadd_ps(_mm256_fmadd_ps(_mm256_set1_ps(kC3), z[r], _mm256_set1_ps(kC2)), z[r], _mm256_set1_ps(kC1));
        s[r] = _mm256_fmadd_ps(_mm256_mul_ps(v[r], z[r]), sp, v[r]);
        c[r] = _mm256_fmadd_ps(_mm256_mul_ps(z[r], z[r]), cp,
                               _mm256_fnmadd_ps(_mm256_set1_ps(0.5f), z[r], _mm256_set1_ps(1.0f)));
    }
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
        // Quadrant j mod 4: sin = s, c, -s, -c; cos = c, -s, -c, s.
        const __m256i jr = j[r];
        const __m256 swap = _mm256_castsi256_ps(_mm256_slli_epi32(jr, 31));
        const __m256 sinSign = _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_srli_epi32(jr, 1), 31));
        const __m256 cosSign =
            _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_srli_epi32(_mm256_add_epi32(jr, _mm256_set1_epi32(1)), 1), 31));
        const __m256 sv = _mm256_xor_ps(_mm256_blendv_ps(s[r], c[r], swap), sinSign);
        const __m256 cv = _mm256_xor_ps(_mm256_blendv_ps(c[r], s[r], swap), cosSign);
        const __m256 gm = _mm256_mul_ps(_mm256_loadu_ps(mag + 8 * r), scale);
        _mm256_storeu_ps(re + 8 * r, _mm256_mul_ps(gm, cv));
        _mm256_storeu_ps(im + 8 * r, _mm256_mul_ps(gm, sv));
    }
    return true;
}

// A step that refuses goes register by register, the refused ones to the exact entry.
void atan2MagnitudeFast8(const float* y, const float* x, float* phase, float scale, float* mag, int n)
{
    const __m256 s = _mm256_set1_ps(scale);
    int i = 0;
    for (; i + 8 * kRegs <= n; i += 8 * kRegs)
        if (!atan2Mag<kRegs>(y + i, x + i, phase + i, s, mag + i))
            for (int k = i; k < i + 8 * kRegs; k += 8)
                if (!atan2Mag<1>(y + k, x + k, phase + k, s, mag + k))
                    atan2AndScaledMagnitude(y + k, x + k, phase + k, scale, mag + k, 8);
    for (; i + 8 <= n; i += 8)
        if (!atan2Mag<1>(y + i, x + i, phase + i, s, mag + i))
            atan2AndScaledMagnitude(y + i, x + i, phase + i, scale, mag + i, 8);
    if (i < n)
        atan2AndScaledMagnitude(y + i, x + i, phase + i, scale, mag + i, n - i);
}

void polarToRectFast8(const float* mag, const float* phase, float scale, float* re, float* im, int n)
{
    const __m256 s = _mm256_set1_ps(scale);
    int i = 0;
    for (; i + 8 * kRegs <= n; i += 8 * kRegs)
        if (!polarToRectRegs<kRegs>(mag + i, phase + i, s, re + i, im + i))
            for (int k = i; k < i + 8 * kRegs; k += 8)
                if (!polarToRectRegs<1>(mag + k, phase + k, s, re + k, im + k))
                    polarToRect(mag + k, phase + k, scale, re + k, im + k, 8);
    for (; i + 8 <= n; i += 8)
        if (!polarToRectRegs<1>(mag + i, phase + i, s, re + i, im + i))
            polarToRect(mag + i, phase + i, scale, re + i, im + i, 8);
    if (i < n)
        polarToRect(mag + i, phase + i, scale, re + i, im + i, n - i);
}

#pragma GCC pop_options

} // namespace

void atan2AndScaledMagnitudeFast(const float* y, const float* x, float* phase, float scale, float* mag, int n)
{
    if (lanes::width() >= 8)
        return atan2MagnitudeFast8(y, x, phase, scale, mag, n);
    atan2AndScaledMagnitude(y, x, phase, scale, mag, n);
}

void polarToRectFast(const float* mag, const float* phase, float scale, float* re, float* im, int n)
{
    if (lanes::width() >= 8)
        return polarToRectFast8(mag, phase, scale, re, im, n);
    polarToRect(mag, phase, scale, re, im, n);
}

} // namespace vecmath
