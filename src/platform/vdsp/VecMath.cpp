// Compiled with -ffp-contract=off: every multiply and add below rounds on its own unless it is
// written as an explicit fused multiply-add, as in the library code these lanes repeat.
#include "platform/vdsp/VecMath.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vecmath {

namespace {

const bool g_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));

#define OV_AVX2 __attribute__((target("avx2,fma")))

// ---- atan2 ----
// The reduction of atan(t), t >= 0: below 7/16 the series on t itself, then t moved to around
// 0.5, 1, 1.5 and infinity, a degree-11 odd series in float, and the table value at the centre
// added back in two parts.
constexpr float kAtanHi[4] = {4.6364760399e-01f, 7.8539812565e-01f, 9.8279368877e-01f, 1.5707962513e+00f};
constexpr float kAtanLo[4] = {5.0121582440e-09f, 3.7748947079e-08f, 3.4473217170e-08f, 7.5497894159e-08f};
constexpr float kAtanT[11] = {3.3333334327e-01f,  -2.0000000298e-01f, 1.4285714924e-01f, -1.1111110449e-01f,
                              9.0908870101e-02f,  -7.6918758452e-02f, 6.6610731184e-02f, -5.8335702866e-02f,
                              4.9768779427e-02f,  -3.6531571299e-02f, 1.6285819933e-02f};
constexpr float kPiO2 = 1.5707963705e+00f;
constexpr float kPi = 3.1415927410e+00f;
constexpr float kPiLo = -8.7422776573e-08f;
constexpr float kTiny = 1.0e-30f;

OV_AVX2 inline __m256 sel(__m256i mask, __m256 a, __m256 b) // mask ? a : b
{
    return _mm256_blendv_ps(b, a, _mm256_castsi256_ps(mask));
}
OV_AVX2 inline __m256 f8(float v) { return _mm256_set1_ps(v); }
OV_AVX2 inline __m256i below(__m256i bits, int32_t limit) // bits < limit (signed)
{
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(limit), bits);
}

// atan(t) for t >= 0 (NaN not expected).
OV_AVX2 inline __m256 atanNonNegative(__m256 t)
{
    const __m256i it = _mm256_castps_si256(t);
    const __m256i tiny = below(it, 0x31000000), low = below(it, 0x3ee00000);
    const __m256i r0 = below(it, 0x3f300000), r1 = below(it, 0x3f980000), r2 = below(it, 0x401c0000);
    const __m256i huge = _mm256_xor_si256(below(it, 0x4c000000), _mm256_set1_epi32(-1));
    const __m256 one = f8(1.0f);
    // Reduced argument num / den by range (each range lies inside the next).
    __m256 num = f8(-1.0f), den = t;
    __m256 hi = f8(kAtanHi[3]), lo = f8(kAtanLo[3]);
    num = sel(r2, _mm256_sub_ps(t, f8(1.5f)), num);
    den = sel(r2, _mm256_add_ps(one, _mm256_mul_ps(f8(1.5f), t)), den);
    hi = sel(r2, f8(kAtanHi[2]), hi);
    lo = sel(r2, f8(kAtanLo[2]), lo);
    num = sel(r1, _mm256_sub_ps(t, one), num);
    den = sel(r1, _mm256_add_ps(t, one), den);
    hi = sel(r1, f8(kAtanHi[1]), hi);
    lo = sel(r1, f8(kAtanLo[1]), lo);
    num = sel(r0, _mm256_sub_ps(_mm256_mul_ps(f8(2.0f), t), one), num);
    den = sel(r0, _mm256_add_ps(f8(2.0f), t), den);
    hi = sel(r0, f8(kAtanHi[0]), hi);
    lo = sel(r0, f8(kAtanLo[0]), lo);
    const __m256 x = sel(low, t, _mm256_div_ps(num, den));
    const __m256 z = _mm256_mul_ps(x, x);
    const __m256 w = _mm256_mul_ps(z, z);
    __m256 odd = f8(kAtanT[10]);
    for (int k = 8; k >= 0; k -= 2)
        odd = _mm256_add_ps(f8(kAtanT[k]), _mm256_mul_ps(w, odd));
    __m256 even = f8(kAtanT[9]);
    for (int k = 7; k >= 1; k -= 2)
        even = _mm256_add_ps(f8(kAtanT[k]), _mm256_mul_ps(w, even));
    const __m256 s1 = _mm256_mul_ps(z, odd), s2 = _mm256_mul_ps(w, even);
    const __m256 p = _mm256_mul_ps(x, _mm256_add_ps(s1, s2));
    const __m256 nearZero = _mm256_sub_ps(x, p);
    const __m256 reduced = _mm256_sub_ps(hi, _mm256_sub_ps(_mm256_sub_ps(p, lo), x));
    __m256 r = sel(low, nearZero, reduced);
    r = sel(tiny, t, r);
    return sel(huge, f8(kAtanHi[3] + kAtanLo[3]), r);
}

// Eight lanes of atan2(y, x), the first m of them stored to out.
OV_AVX2 inline void atan2Lanes(__m256 y, __m256 x, float* out, int m)
{
    const __m256i hy = _mm256_castps_si256(y), hx = _mm256_castps_si256(x);
    const __m256i absMask = _mm256_set1_epi32(0x7fffffff);
    const __m256i iy = _mm256_and_si256(hy, absMask), ix = _mm256_and_si256(hx, absMask);
    const __m256i inf = _mm256_set1_epi32(0x7f800000);
    const __m256i special =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(ix, _mm256_sub_epi32(inf, _mm256_set1_epi32(1))),
                                        _mm256_cmpgt_epi32(iy, _mm256_sub_epi32(inf, _mm256_set1_epi32(1)))),
                        _mm256_cmpeq_epi32(hx, _mm256_set1_epi32(0x3f800000)));
    const __m256 signBit = _mm256_castsi256_ps(_mm256_set1_epi32(int32_t(0x80000000u)));
    const __m256 q = _mm256_andnot_ps(signBit, _mm256_div_ps(y, x));
    __m256 z = atanNonNegative(q);
    const __m256i k = _mm256_srai_epi32(_mm256_sub_epi32(iy, ix), 23);
    const __m256i xNeg = _mm256_cmpgt_epi32(_mm256_setzero_si256(), hx);
    const __m256i yNeg = _mm256_cmpgt_epi32(_mm256_setzero_si256(), hy);
    z = sel(_mm256_cmpgt_epi32(k, _mm256_set1_epi32(60)), f8(kPiO2 + 0.5f * kPiLo), z);
    z = sel(_mm256_and_si256(xNeg, below(k, -60)), _mm256_setzero_ps(), z);
    const __m256 zLo = _mm256_sub_ps(z, f8(kPiLo));
    const __m256 rightHalf = sel(yNeg, _mm256_xor_ps(z, signBit), z);
    const __m256 leftHalf = sel(yNeg, _mm256_sub_ps(zLo, f8(kPi)), _mm256_sub_ps(f8(kPi), zLo));
    __m256 r = sel(xNeg, leftHalf, rightHalf);
    // x = 0, then y = 0 (which wins).
    r = sel(_mm256_cmpeq_epi32(ix, _mm256_setzero_si256()), sel(yNeg, f8(-kPiO2 - kTiny), f8(kPiO2 + kTiny)), r);
    r = sel(_mm256_cmpeq_epi32(iy, _mm256_setzero_si256()),
            sel(xNeg, sel(yNeg, f8(-kPi - kTiny), f8(kPi + kTiny)), y), r);
    int rest = _mm256_movemask_ps(_mm256_castsi256_ps(special)) & ((1 << m) - 1);
    if (rest || m < 8) {
        float rs[8], ys[8], xs[8];
        _mm256_storeu_ps(rs, r);
        _mm256_storeu_ps(ys, y);
        _mm256_storeu_ps(xs, x);
        while (rest) {
            const int l = __builtin_ctz(unsigned(rest));
            rs[l] = std::atan2(ys[l], xs[l]);
            rest &= rest - 1;
        }
        std::memcpy(out, rs, sizeof(float) * size_t(m));
        return;
    }
    _mm256_storeu_ps(out, r);
}

OV_AVX2 void atan2Avx2(const float* y, const float* x, float* out, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        atan2Lanes(_mm256_loadu_ps(y + i), _mm256_loadu_ps(x + i), out + i, 8);
    if (i < n) {
        float ys[8] = {}, xs[8] = {};
        std::memcpy(ys, y + i, sizeof(float) * size_t(n - i));
        std::memcpy(xs, x + i, sizeof(float) * size_t(n - i));
        atan2Lanes(_mm256_loadu_ps(ys), _mm256_loadu_ps(xs), out + i, n - i);
    }
}

// ---- sine and cosine ----
// One step of reduction by the nearest multiple of pi/2 in double (|angle| < 120), polynomials
// of degree 8 (cosine) and 7 (sine) in double, the quadrant swapping and negating them.
constexpr double kHalfPiInvScaled = 0x1.45F306DC9C883p+23; // 2/pi * 2^24
constexpr double kHalfPi = 0x1.921FB54442D18p0;
constexpr double kC[5] = {0x1p0, -0x1.ffffffd0c621cp-2, 0x1.55553e1068f19p-5, -0x1.6c087e89a359dp-10,
                          0x1.99343027bf8c3p-16};
constexpr double kS[3] = {-0x1.555545995a603p-3, 0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13};

OV_AVX2 inline __m256d d4(double v) { return _mm256_set1_pd(v); }

// Four lanes: angles a (as doubles), quadrants q (as int64 in each lane, 0 for |a| < 0.75);
// sin and cos before the quadrant swap.
OV_AVX2 inline void sinCosPoly(__m256d x, __m256i quadrant, __m256d& sinOut, __m256d& cosOut)
{
    const __m256i q1 = _mm256_and_si256(quadrant, _mm256_set1_epi64x(1));
    const __m256i q2 = _mm256_and_si256(quadrant, _mm256_set1_epi64x(2));
    const __m256d negQ2 = _mm256_castsi256_pd(_mm256_cmpeq_epi64(q2, _mm256_set1_epi64x(2)));
    // Sine's sign per quadrant 0..3: + - - +.
    const __m256d negSin = _mm256_castsi256_pd(
        _mm256_xor_si256(_mm256_cmpeq_epi64(q1, _mm256_set1_epi64x(1)), _mm256_castpd_si256(negQ2)));
    const __m256d signBit = _mm256_castsi256_pd(_mm256_set1_epi64x(int64_t(0x8000000000000000ull)));
    // Quadrants 2 and 3 evaluate minus the cosine.
    const __m256d cNeg = _mm256_and_pd(negQ2, signBit);
    const __m256d c0 = _mm256_xor_pd(d4(kC[0]), cNeg), c1 = _mm256_xor_pd(d4(kC[1]), cNeg),
                  c2 = _mm256_xor_pd(d4(kC[2]), cNeg), c3 = _mm256_xor_pd(d4(kC[3]), cNeg),
                  c4 = _mm256_xor_pd(d4(kC[4]), cNeg);
    const __m256d xs = _mm256_xor_pd(x, _mm256_and_pd(negSin, signBit)); // x * sign
    const __m256d x2 = _mm256_mul_pd(x, x);
    const __m256d x4 = _mm256_mul_pd(x2, x2);
    const __m256d x3 = _mm256_mul_pd(x2, xs);
    const __m256d cc2 = _mm256_fmadd_pd(x2, c4, c3);
    const __m256d ss1 = _mm256_fmadd_pd(x2, d4(kS[2]), d4(kS[1]));
    const __m256d cc1 = _mm256_fmadd_pd(x2, c1, c0);
    const __m256d x5 = _mm256_mul_pd(x3, x2);
    const __m256d x6 = _mm256_mul_pd(x4, x2);
    const __m256d s = _mm256_fmadd_pd(x3, d4(kS[0]), xs);
    const __m256d c = _mm256_fmadd_pd(x4, c2, cc1);
    const __m256d sv = _mm256_fmadd_pd(x5, ss1, s);
    const __m256d cv = _mm256_fmadd_pd(x6, cc2, c);
    const __m256d swap = _mm256_castsi256_pd(_mm256_cmpeq_epi64(q1, _mm256_set1_epi64x(1)));
    sinOut = _mm256_blendv_pd(sv, cv, swap);
    cosOut = _mm256_blendv_pd(cv, sv, swap);
}

// Eight lanes of sin and cos of a; returns a bit mask of the lanes left to the library.
OV_AVX2 inline int sinCosLanes(__m256 a, __m256& sinOut, __m256& cosOut)
{
    const __m256i top = _mm256_and_si256(_mm256_srli_epi32(_mm256_castps_si256(a), 20), _mm256_set1_epi32(0x7ff));
    const __m256i tiny = below(top, 0x398); // |a| < 2^-12
    const __m256i near = below(top, 0x3f4); // |a| < 0.75: no reduction
    const __m256i special = _mm256_xor_si256(below(top, 0x42f), _mm256_set1_epi32(-1)); // |a| >= 120
    __m256d s[2], c[2];
    for (int h = 0; h < 2; ++h) {
        const __m256d x = _mm256_cvtps_pd(h == 0 ? _mm256_castps256_ps128(a) : _mm256_extractf128_ps(a, 1));
        const __m128i nearH = h == 0 ? _mm256_castsi256_si128(near) : _mm256_extracti128_si256(near, 1);
        // Quadrant from the scaled product, truncated, then rounded by the added half.
        const __m128i t = _mm256_cvttpd_epi32(_mm256_mul_pd(x, d4(kHalfPiInvScaled)));
        __m128i n = _mm_srai_epi32(_mm_add_epi32(t, _mm_set1_epi32(0x800000)), 24);
        n = _mm_andnot_si128(nearH, n);
        const __m256d nd = _mm256_cvtepi32_pd(n);
        const __m256d r = _mm256_fnmadd_pd(nd, d4(kHalfPi), x);
        const __m256d xr = _mm256_blendv_pd(r, x, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(nearH)));
        sinCosPoly(xr, _mm256_cvtepi32_epi64(n), s[h], c[h]);
    }
    __m256 sv = _mm256_set_m128(_mm256_cvtpd_ps(s[1]), _mm256_cvtpd_ps(s[0]));
    __m256 cv = _mm256_set_m128(_mm256_cvtpd_ps(c[1]), _mm256_cvtpd_ps(c[0]));
    sinOut = sel(tiny, a, sv);
    cosOut = sel(tiny, f8(1.0f), cv);
    return _mm256_movemask_ps(_mm256_castsi256_ps(special));
}

// Eight lanes from ph and mag (m of them valid) to re and im.
OV_AVX2 inline void polarToRectLanes(__m256 g, __m256 a, float scale, float* re, float* im, int m)
{
    __m256 sv, cv;
    int rest = sinCosLanes(a, sv, cv) & ((1 << m) - 1);
    const __m256 gm = _mm256_mul_ps(g, f8(scale));
    __m256 rv = _mm256_mul_ps(gm, cv), iv = _mm256_mul_ps(gm, sv);
    if (rest || m < 8) {
        float ro[8], io[8], as[8], gs[8];
        _mm256_storeu_ps(ro, rv);
        _mm256_storeu_ps(io, iv);
        _mm256_storeu_ps(as, a);
        _mm256_storeu_ps(gs, g);
        while (rest) {
            const int l = __builtin_ctz(unsigned(rest));
            const float gl = gs[l] * scale;
            ro[l] = gl * std::cos(as[l]);
            io[l] = gl * std::sin(as[l]);
            rest &= rest - 1;
        }
        std::memcpy(re, ro, sizeof(float) * size_t(m));
        std::memcpy(im, io, sizeof(float) * size_t(m));
        return;
    }
    _mm256_storeu_ps(re, rv);
    _mm256_storeu_ps(im, iv);
}

OV_AVX2 void polarToRectAvx2(const float* mag, const float* phase, float scale, float* re, float* im, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        polarToRectLanes(_mm256_loadu_ps(mag + i), _mm256_loadu_ps(phase + i), scale, re + i, im + i, 8);
    if (i < n) {
        float a[8] = {}, g[8] = {};
        std::memcpy(a, phase + i, sizeof(float) * size_t(n - i));
        std::memcpy(g, mag + i, sizeof(float) * size_t(n - i));
        polarToRectLanes(_mm256_loadu_ps(g), _mm256_loadu_ps(a), scale, re + i, im + i, n - i);
    }
}

OV_AVX2 void magnitudeAvx2(const float* x, const float* y, float* out, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 a = _mm256_loadu_ps(x + i), b = _mm256_loadu_ps(y + i);
        _mm256_storeu_ps(out + i, _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(b, b))));
    }
    for (; i < n; ++i)
        out[i] = std::sqrt(x[i] * x[i] + y[i] * y[i]);
}

OV_AVX2 void scaledMagnitudeAvx2(const float* x, const float* y, float scale, float* out, int n)
{
    int i = 0;
    const __m256 s = _mm256_set1_ps(scale);
    for (; i + 8 <= n; i += 8) {
        const __m256 a = _mm256_loadu_ps(x + i), b = _mm256_loadu_ps(y + i);
        const __m256 m = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(b, b)));
        _mm256_storeu_ps(out + i, _mm256_mul_ps(m, s));
    }
    for (; i < n; ++i)
        out[i] = std::sqrt(x[i] * x[i] + y[i] * y[i]) * scale;
}

} // namespace

bool vectorised() { return g_avx2; }

void atan2(const float* y, const float* x, float* out, int n)
{
    if (g_avx2) {
        atan2Avx2(y, x, out, n);
        return;
    }
    for (int i = 0; i < n; ++i)
        out[i] = std::atan2(y[i], x[i]);
}

void magnitude(const float* x, const float* y, float* out, int n)
{
    if (g_avx2) {
        magnitudeAvx2(x, y, out, n);
        return;
    }
    for (int i = 0; i < n; ++i)
        out[i] = std::sqrt(x[i] * x[i] + y[i] * y[i]);
}

void scaledMagnitude(const float* x, const float* y, float scale, float* out, int n)
{
    if (g_avx2) {
        scaledMagnitudeAvx2(x, y, scale, out, n);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const float m = std::sqrt(x[i] * x[i] + y[i] * y[i]);
        out[i] = m * scale;
    }
}

void polarToRect(const float* mag, const float* phase, float scale, float* re, float* im, int n)
{
    if (g_avx2) {
        polarToRectAvx2(mag, phase, scale, re, im, n);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const float m = mag[i] * scale, a = phase[i];
        re[i] = m * std::cos(a);
        im[i] = m * std::sin(a);
    }
}

} // namespace vecmath
