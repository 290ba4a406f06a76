// Compiled with -ffp-contract=off: every multiply and add below rounds on its own unless it is
// written as an explicit fused multiply-add, as in the library code these lanes repeat.
#include "platform/vdsp/VecMath.h"
#include "platform/vdsp/Lanes.h"

#include <immintrin.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vecmath {

namespace {

// Sixteen lanes a register where lanes::width() allows (AVX-512), eight with AVX2 and FMA, else the
// library one value at a time. Every width runs the same per-lane operations (VecMathLanes.inc),
// so the results do not depend on it.

// The reduction of atan(t), t >= 0: below 7/16 the series on t itself, then t moved to around
// 0.5, 1, 1.5 and infinity, a degree-11 odd series in float, and the table value at the centre
// added back in two parts.
constexpr float kAtanHi[4] = {4.6364760399e-01f, 7.8539812565e-01f, 9.8279368877e-01f, 1.5707962513e+00f};
constexpr float kAtanLo[4] = {5.0121582440e-09f, 3.7748947079e-08f, 3.4473217170e-08f, 7.5497894159e-08f};
constexpr float kAtanT[11] = {3.3333334327e-01f,  -2.0000000298e-01f, 1.4285714924e-01f, -1.1111110449e-01f,
                              9.0908870101e-02f,  -7.6918758452e-02f, 6.6610731184e-02f, -5.8335702866e-02f,
                              4.9768779427e-02f,  -3.6531571299e-02f, 1.6285819933e-02f};
// The reduced argument's a t - b over a + b t by range.
constexpr float kAtanA[4] = {2.0f, 1.0f, 1.0f, 0.0f};
constexpr float kAtanB[4] = {1.0f, 1.0f, 1.5f, 1.0f};
constexpr float kPiO2 = 1.5707963705e+00f;
constexpr float kPi = 3.1415927410e+00f;
constexpr float kPiLo = -8.7422776573e-08f;
constexpr float kTiny = 1.0e-30f;

// Sine and cosine: one step of reduction by the nearest multiple of pi/2 in double (|angle| <
// 120), polynomials of degree 8 (cosine) and 7 (sine) in double, the quadrant swapping and
// negating them.
constexpr double kHalfPiInvScaled = 0x1.45F306DC9C883p+23; // 2/pi * 2^24
constexpr double kHalfPi = 0x1.921FB54442D18p0;
constexpr double kC[5] = {0x1p0, -0x1.ffffffd0c621cp-2, 0x1.55553e1068f19p-5, -0x1.6c087e89a359dp-10,
                          0x1.99343027bf8c3p-16};
constexpr double kS[3] = {-0x1.555545995a603p-3, 0x1.1107605230bc4p-7, -0x1.994eb3774cf24p-13};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

#pragma GCC push_options
#pragma GCC target("avx2,fma")
// Scheduled before register allocation as well, so the two registers' chains of a step
// interleave (the order of each lane's operations does not change).
#pragma GCC optimize("schedule-insns", "sched-pressure")
namespace w8 {
constexpr int kW = 8;
typedef float F __attribute__((vector_size(32)));
typedef int I __attribute__((vector_size(32)));
typedef unsigned U __attribute__((vector_size(32)));
typedef float H __attribute__((vector_size(16)));
typedef int HI __attribute__((vector_size(16)));
typedef double D __attribute__((vector_size(32)));
typedef long long L __attribute__((vector_size(32)));
inline D fmaD(D a, D b, D c) { return _mm256_fmadd_pd(a, b, c); }
inline D fnmaD(D a, D b, D c) { return _mm256_fnmadd_pd(a, b, c); }
inline F sqrtF(F v) { return _mm256_sqrt_ps(v); }
inline unsigned maskOf(I m) { return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(__m256i(m)))); }
inline unsigned greaterMask(I a, I b) { return maskOf(a > b); }
inline unsigned equalMask(I a, I b) { return maskOf(a == b); }
inline H low(F v) { return _mm256_castps256_ps128(v); }
inline H high(F v) { return _mm256_extractf128_ps(v, 1); }
inline HI low(I v) { return HI(_mm256_castsi256_si128(__m256i(v))); }
inline HI high(I v) { return HI(_mm256_extracti128_si256(__m256i(v), 1)); }
inline F join(H lo, H hi) { return _mm256_set_m128(hi, lo); }
inline D toD(H v) { return _mm256_cvtps_pd(v); }
inline H toH(D v) { return _mm256_cvtpd_ps(v); }
inline HI truncI(D v) { return HI(_mm256_cvttpd_epi32(v)); }
inline D toDi(HI v) { return _mm256_cvtepi32_pd(__m128i(v)); }
inline L widen(HI v) { return L(_mm256_cvtepi32_epi64(__m128i(v))); }
inline F lookup(const float (&t)[4], I i)
{
    return F(_mm256_permutevar8x32_ps(_mm256_setr_ps(t[0], t[1], t[2], t[3], 0, 0, 0, 0), __m256i(i)));
}
#include "platform/vdsp/VecMathLanes.inc"
#include "platform/vdsp/VecMathOrdinary8.inc"
#include "platform/vdsp/VecMathRect8.inc"
} // namespace w8
#pragma GCC pop_options

// GCC 12's AVX-512 headers leave their pass-through operands undefined on purpose, which its
// uninitialised-value check reports once the intrinsics are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,avx512bw,avx2,fma")
// As at eight lanes: the two registers' chains of a step interleave.
#pragma GCC optimize("schedule-insns", "sched-pressure")
namespace w16 {
constexpr int kW = 16;
typedef float F __attribute__((vector_size(64)));
typedef int I __attribute__((vector_size(64)));
typedef unsigned U __attribute__((vector_size(64)));
typedef float H __attribute__((vector_size(32)));
typedef int HI __attribute__((vector_size(32)));
typedef double D __attribute__((vector_size(64)));
typedef long long L __attribute__((vector_size(64)));
inline D fmaD(D a, D b, D c) { return _mm512_fmadd_pd(a, b, c); }
inline D fnmaD(D a, D b, D c) { return _mm512_fnmadd_pd(a, b, c); }
inline F sqrtF(F v) { return _mm512_sqrt_ps(v); }
inline unsigned maskOf(I m) { return unsigned(_mm512_movepi32_mask(__m512i(m))); }
inline unsigned greaterMask(I a, I b) { return unsigned(_mm512_cmpgt_epi32_mask(__m512i(a), __m512i(b))); }
inline unsigned equalMask(I a, I b) { return unsigned(_mm512_cmpeq_epi32_mask(__m512i(a), __m512i(b))); }
inline H low(F v) { return _mm512_castps512_ps256(v); }
inline H high(F v) { return _mm512_extractf32x8_ps(v, 1); }
inline HI low(I v) { return HI(_mm512_castsi512_si256(__m512i(v))); }
inline HI high(I v) { return HI(_mm512_extracti32x8_epi32(__m512i(v), 1)); }
inline F join(H lo, H hi) { return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1); }
inline D toD(H v) { return _mm512_cvtps_pd(v); }
inline H toH(D v) { return _mm512_cvtpd_ps(v); }
inline HI truncI(D v) { return HI(_mm512_cvttpd_epi32(v)); }
inline D toDi(HI v) { return _mm512_cvtepi32_pd(__m256i(v)); }
inline L widen(HI v) { return L(_mm512_cvtepi32_epi64(__m256i(v))); }
inline F lookup(const float (&t)[4], I i)
{
    return F(_mm512_permutexvar_ps(__m512i(i), _mm512_castps128_ps512(_mm_setr_ps(t[0], t[1], t[2], t[3]))));
}
#include "platform/vdsp/VecMathLanes.inc"
} // namespace w16
#pragma GCC pop_options

#pragma GCC diagnostic pop

} // namespace

bool vectorised() { return lanes::width() >= 8; }

// Every entry: the widest form allowed, else the library one value at a time.
void atan2(const float* y, const float* x, float* out, int n)
{
    const int width = lanes::width();
    if (width == 16)
        return w16::atan2All(y, x, out, n);
    if (width == 8)
        return w8::atan2AllOrdinaryFirst(y, x, out, n);
    for (int i = 0; i < n; ++i)
        out[i] = std::atan2(y[i], x[i]);
}

void magnitude(const float* x, const float* y, float* out, int n)
{
    const int width = lanes::width();
    if (width == 16)
        return w16::magnitudeAll(x, y, out, n);
    if (width == 8)
        return w8::magnitudeAll(x, y, out, n);
    for (int i = 0; i < n; ++i)
        out[i] = std::sqrt(x[i] * x[i] + y[i] * y[i]);
}

void scaledMagnitude(const float* x, const float* y, float scale, float* out, int n)
{
    const int width = lanes::width();
    if (width == 16)
        return w16::scaledMagnitudeAll(x, y, scale, out, n);
    if (width == 8)
        return w8::scaledMagnitudeAll(x, y, scale, out, n);
    for (int i = 0; i < n; ++i) {
        const float m = std::sqrt(x[i] * x[i] + y[i] * y[i]);
        out[i] = m * scale;
    }
}

void atan2AndScaledMagnitude(const float* y, const float* x, float* phase, float scale, float* mag, int n)
{
    const int width = lanes::width();
    if (width == 16)
        return w16::atan2MagnitudeAll(y, x, phase, scale, mag, n);
    if (width == 8)
        return w8::atan2MagnitudeAllOrdinaryFirst(y, x, phase, scale, mag, n);
    atan2(y, x, phase, n);
    scaledMagnitude(x, y, scale, mag, n);
}

void polarToRect(const float* mag, const float* phase, float scale, float* re, float* im, int n)
{
    const int width = lanes::width();
    if (width == 16)
        return w16::polarToRectAll(mag, phase, scale, re, im, n);
    if (width == 8)
        return w8::polarToRect8All(mag, phase, scale, re, im, n);
    for (int i = 0; i < n; ++i) {
        const float m = mag[i] * scale, a = phase[i];
        re[i] = m * std::cos(a);
        im[i] = m * std::sin(a);
    }
}

void cosSin(const float* phase, float* cosOut, float* sinOut, int n)
{
    if (lanes::width() == 8)
        return w8::cosSin8All(phase, cosOut, sinOut, n);
    // Elsewhere polarToRect itself on ones, so every product by 1 stays as it was.
    static constexpr int kOnesChunk = 64;
    static constexpr auto kOnes = [] {
        std::array<float, kOnesChunk> a{};
        for (auto& v : a) v = 1.f;
        return a;
    }();
    for (int p = 0; p < n; p += kOnesChunk) {
        const int m = n - p < kOnesChunk ? n - p : kOnesChunk;
        polarToRect(kOnes.data(), phase + p, 1.f, cosOut + p, sinOut + p, m);
    }
}

} // namespace vecmath
