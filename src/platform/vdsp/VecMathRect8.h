#pragma once
// The eight-lane polar-to-rect and cosine-sine passes behind vecmath::polarToRect and
// vecmath::cosSin (VecMathRect8.cpp); AVX2 and FMA only, n >= 0.
namespace vecmath::rect8 {
void polarToRect(const float* mag, const float* phase, float scale, float* re, float* im, int n);
void cosSin(const float* phase, float* cosOut, float* sinOut, int n);
} // namespace vecmath::rect8
