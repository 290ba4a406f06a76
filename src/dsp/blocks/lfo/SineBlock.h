#pragma once
// Sines or cosines of a block of angles in one vector pass. The vector routine repeats the C
// library's own float arithmetic lane by lane, so each value is std::sin / std::cos of its angle
// (bit for bit with glibc on AVX2 processors, the library itself elsewhere).

#include <algorithm>

#include "platform/vdsp/VecMath.h"

namespace sineblock {

inline constexpr int kChunk = 64;

// out[i] = sin(angle[i]); out may be angle.
inline void sin(const float* angle, float* out, int n)
{
    float other[kChunk];
    for (int p = 0; p < n; p += kChunk) {
        const int m = std::min(kChunk, n - p);
        vecmath::cosSin(angle + p, other, out + p, m);
    }
}

// out[i] = cos(angle[i]); out may be angle.
inline void cos(const float* angle, float* out, int n)
{
    float other[kChunk];
    for (int p = 0; p < n; p += kChunk) {
        const int m = std::min(kChunk, n - p);
        vecmath::cosSin(angle + p, out + p, other, m);
    }
}

} // namespace sineblock
