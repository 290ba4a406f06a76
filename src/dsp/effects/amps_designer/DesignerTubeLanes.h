#pragma once
// The per-sample tails of the designer power stages, in lanes where the machine has SSE: each
// lane does the scalar form's one operation, so the bits are the scalar loops'.
#include <bit>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Designer {

// b[i] = -a[i].
inline void negateInto(const float* a, float* b, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128 sign = _mm_set1_ps(-0.f);
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(b + i, _mm_xor_ps(_mm_loadu_ps(a + i), sign));
#endif
    for (; i < n; ++i) b[i] = -a[i];
}

// a[i] -= b[i].
inline void subtractFrom(float* a, const float* b, int n) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(a + i, _mm_sub_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
#endif
    for (; i < n; ++i) a[i] -= b[i];
}

// x[i] = float(x[i] * g), the product in double.
inline void scaleInDouble(float* x, int n, double g) {
    int i = 0;
#if defined(__SSE2__)
    const __m128d gg = _mm_set1_pd(g);
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(x + i);
        const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(v), gg));
        const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), gg));
        _mm_storeu_ps(x + i, _mm_movelh_ps(lo, hi));
    }
#endif
    for (; i < n; ++i) x[i] = float(x[i] * g);
}

// The output level gliding to G: each sample g = float(g + k (G - g)), then x[i] = float(x[i] g).
// A step that leaves g's bits as they were leaves them for good, so the rest of the block is
// one gain. Returns the last g.
inline double glideLevel(float* x, int n, double g, double G, double k) {
    int i = 0;
    for (; i < n; ++i) {
        const double next = double(float(g + k * (G - g)));
        if (std::bit_cast<uint64_t>(next) == std::bit_cast<uint64_t>(g)) break;
        g = next;
        x[i] = float(x[i] * g);
    }
    scaleInDouble(x + i, n - i, g);
    return g;
}

} // namespace Designer
