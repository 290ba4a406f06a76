#pragma once
#include <immintrin.h>

namespace gainblock {

// out[i] = x[i] g, four at a time, each the one product (GCC -O2 leaves the loop scalar).
inline void scaleInto(const float* x, float g, float* out, int n) {
    const __m128 v = _mm_set1_ps(g);
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(x + i), v));
    for (; i < n; ++i) out[i] = x[i] * g;
}

} // namespace gainblock
