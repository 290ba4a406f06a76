#pragma once
#include "dsp/blocks/filters/BiquadLanes8.h"

#include <cstring>
#include <immintrin.h>

// The step of an eight-section cascade run as a wavefront over two registers of four lanes
// (at step i section k filters sample i - k), with the float products and double sums of
// FiltBiquad::Run term for term. Shared by the cascades' own wavefront and the owners that run
// their front stages beneath it; for AVX2 code only.
namespace biquadwave8 {

#pragma GCC push_options
#pragma GCC target("avx2")

// One cascade's inputs to its sections and its sections' memories.
struct Lanes {
    __m128 x[2];
    __m256d y1[2], y2[2];
};

// Register G of the step. Form 3 runs all four lanes; 0 leaves the register out (outputs zero),
// where the front has not reached its sections yet or has left them; 1 and 2 run only lanes 0-1
// or 2-3, where the other two lanes' samples are not due, so the conversions and double sums are
// done at half width (the same arithmetic per lane) and the other lanes keep their memories.
template <int Form, int G>
__attribute__((always_inline)) inline __m128 row(Lanes& l, const BiquadLanes8& k)
{
    if constexpr (Form == 0) {
        return _mm_setzero_ps();
    } else if constexpr (Form == 3) {
        const __m128 x = l.x[G];
        const __m256d y = _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(_mm_loadu_ps(k.b0[G]), x)), l.y1[G]);
        l.y1[G] = _mm256_sub_pd(_mm256_add_pd(l.y2[G], _mm256_cvtps_pd(_mm_mul_ps(_mm_loadu_ps(k.b1[G]), x))),
                                _mm256_mul_pd(_mm256_loadu_pd(k.a1[G]), y));
        l.y2[G] = _mm256_sub_pd(_mm256_cvtps_pd(_mm_mul_ps(_mm_loadu_ps(k.b2[G]), x)),
                                _mm256_mul_pd(_mm256_loadu_pd(k.a2[G]), y));
        return _mm256_cvtpd_ps(y);
    } else {
        constexpr int h = Form - 1, at = 2 * h;
        const auto two = [](const float* p) __attribute__((always_inline)) {
            return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        };
        const auto half = [](__m256d v) __attribute__((always_inline)) {
            return h ? _mm256_extractf128_pd(v, 1) : _mm256_castpd256_pd128(v);
        };
        const __m128 x = l.x[G];
        const __m128 u = h ? _mm_movehl_ps(x, x) : x;
        const __m128d y = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(two(k.b0[G] + at), u)), half(l.y1[G]));
        const __m128d p1 = _mm_cvtps_pd(_mm_mul_ps(two(k.b1[G] + at), u));
        const __m128d y1 = _mm_sub_pd(_mm_add_pd(half(l.y2[G]), p1), _mm_mul_pd(_mm_loadu_pd(k.a1[G] + at), y));
        const __m128d y2 =
            _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(two(k.b2[G] + at), u)), _mm_mul_pd(_mm_loadu_pd(k.a2[G] + at), y));
        l.y1[G] = _mm256_insertf128_pd(l.y1[G], y1, h);
        l.y2[G] = _mm256_insertf128_pd(l.y2[G], y2, h);
        const __m128 f = _mm_cvtpd_ps(y);
        return h ? _mm_movelh_ps(f, f) : f;
    }
}

// One step; next holds the cascade's next input in lane 3, Use two bits per register (register
// g at bits 2g, forms as in row). Returns the outputs of sections 4 to 7.
template <int Use>
__attribute__((always_inline)) inline __m128 step(Lanes& l, const BiquadLanes8& k, __m128 next)
{
    const __m128 o0 = row<Use & 3, 0>(l, k);
    const __m128 o1 = row<(Use >> 2) & 3, 1>(l, k);
    // Each section's output one lane up, the new sample into lane 0.
    l.x[0] = _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(o0), _mm_castps_si128(next), 12));
    l.x[1] = _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(o1), _mm_castps_si128(o0), 12));
    return o1;
}

// The cascade's output of a step: section 7's, in lane 3.
__attribute__((always_inline)) inline void emit(float* o, __m128 v)
{
    const int bits = _mm_extract_ps(v, 3);
    std::memcpy(o, &bits, sizeof bits);
}

#pragma GCC pop_options

} // namespace biquadwave8
