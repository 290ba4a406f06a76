// Compiled with -ffp-contract=off, as VecMath.cpp: every multiply and add rounds on its own unless
// it is written as an explicit fused multiply-add.
//
// The eight-lane sine and cosine passes on their own, without VecMath.cpp's scheduling before
// register allocation: where 256-bit operations run whole, these long chains go faster as the
// allocator leaves them (the atan2 passes there still gain from it). The same operations.
#include "platform/vdsp/VecMathRect8.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vecmath {

namespace {

#include "platform/vdsp/VecMathConstants.inc"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// The lane kernels' atan2 and magnitude passes are not used here.
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace w8 {
#include "platform/vdsp/VecMathWide8.inc"
#include "platform/vdsp/VecMathLanes.inc"
#include "platform/vdsp/VecMathRect8.inc"
} // namespace w8
#pragma GCC pop_options

} // namespace

namespace rect8 {

void polarToRect(const float* mag, const float* phase, float scale, float* re, float* im, int n)
{
    w8::polarToRect8All(mag, phase, scale, re, im, n);
}

void cosSin(const float* phase, float* cosOut, float* sinOut, int n) { w8::cosSin8All(phase, cosOut, sinOut, n); }

} // namespace rect8

} // namespace vecmath
