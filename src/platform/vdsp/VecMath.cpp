// Compiled with -ffp-contract=off: every multiply and add below rounds on its own unless it is
// written as an explicit fused multiply-add, as in the library code these lanes repeat.
#include "platform/vdsp/VecMath.h"
#include "platform/vdsp/Lanes.h"
#include "platform/vdsp/VecMathRect8.h"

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

#include "platform/vdsp/VecMathConstants.inc"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// The eight-lane sine and cosine passes run from VecMathRect8.cpp.
#pragma GCC diagnostic ignored "-Wunused-function"

#pragma GCC push_options
#pragma GCC target("avx2,fma")
// Scheduled before register allocation as well, so the two registers' chains of a step
// interleave (the order of each lane's operations does not change).
#pragma GCC optimize("schedule-insns", "sched-pressure")
namespace w8 {
#include "platform/vdsp/VecMathWide8.inc"
#include "platform/vdsp/VecMathLanes.inc"
#include "platform/vdsp/VecMathOrdinary8.inc"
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
        return rect8::polarToRect(mag, phase, scale, re, im, n);
    for (int i = 0; i < n; ++i) {
        const float m = mag[i] * scale, a = phase[i];
        re[i] = m * std::cos(a);
        im[i] = m * std::sin(a);
    }
}

void cosSin(const float* phase, float* cosOut, float* sinOut, int n)
{
    if (lanes::width() == 8)
        return rect8::cosSin(phase, cosOut, sinOut, n);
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
