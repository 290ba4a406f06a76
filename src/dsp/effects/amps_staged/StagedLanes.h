#pragma once
// Eight-lane forms shared by the staged passes that run both channels' curves at once. Every
// function is inlined into its AVX or AVX2 caller, so only such callers may use it.
#include <immintrin.h>

#include "dsp/blocks/ampstage/RationalClipper.h"

namespace Staged {
namespace eight {

#define OV_EIGHT __attribute__((target("avx"), always_inline)) inline

typedef float V8 __attribute__((vector_size(32)));

OV_EIGHT V8 splat8(float v) { return V8{v, v, v, v, v, v, v, v}; }

// RationalClipper's four-lane form on eight lanes, operation for operation.
struct Clip8 {
    V8 kHi, aHi, bHi, cHi, kLo, aLo, bLo, cLo;
    OV_EIGHT explicit Clip8(const RationalClipper& r)
        : kHi(splat8(r.kHi)), aHi(splat8(r.aHi)), bHi(splat8(r.bHi)), cHi(splat8(r.cHi)), kLo(splat8(r.kLo)),
          aLo(splat8(r.aLo)), bLo(splat8(r.bLo)), cLo(splat8(r.cLo))
    {
    }
    OV_EIGHT V8 operator()(V8 v) const
    {
        const auto hi = v > kHi;
        const auto lo = v < kLo;
        const V8 k = hi ? kHi : kLo;
        const V8 d = v - k;
        const V8 a = hi ? aHi : aLo;
        const V8 den = hi ? bHi * d + cHi : cLo - bLo * d;
        const V8 y = k + a * d / den;
        return (hi | lo) ? y : v;
    }
};

// curvePass()'s (r(x) - rest) g on eight values.
OV_EIGHT V8 curveOf(const Clip8& r, V8 rest, V8 g, V8 v) { return (r(v) - rest) * g; }

// Four steps' pairs (lanes 0 and 1 of each) as one eight-lane value.
OV_EIGHT __m256 pairs4(__m128 s0, __m128 s1, __m128 s2, __m128 s3)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_movelh_ps(s0, s1)), _mm_movelh_ps(s2, s3), 1);
}
// Four pairs (channel A's sample, then B's) in lo and hi as A's four samples and B's.
OV_EIGHT void storePairs(float* a, float* b, __m128 lo, __m128 hi)
{
    _mm_storeu_ps(a, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(b, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
}
OV_EIGHT void storePairs4(float* a, float* b, __m256 v)
{
    storePairs(a, b, _mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
}

#undef OV_EIGHT

} // namespace eight
} // namespace Staged
