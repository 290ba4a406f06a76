#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define OV_GUARD_WIDE 1
#else
#define OV_GUARD_WIDE 0
#endif

namespace DSPLib {

#if OV_GUARD_WIDE
namespace detail {
// Set at load where the machine has AVX2: the two-buffer forms below take whole rows of eight
// in one out-of-line pass (SampleGuard.cpp).
extern const bool g_guardWide;
bool pairOverLimit8(const float* a, const float* b, int n, float limit); // n > 0, a multiple of 8
bool pairNonFinite8(const float* a, const float* b, int n);              // n > 0, a multiple of 8
// scrubSamples over both buffers (n > 0, a multiple of 8), after one wide check that finds a
// clean call, nearly every one, clean.
void scrubPair8(float* a, float* b, int n, float limit);
// Two non-null buffers of whole rows of eight on a machine with the wide pass.
inline bool widePair(float* const* x, int count, int n) {
    return count == 2 && n > 0 && (n & 7) == 0 && g_guardWide && x[0] && x[1];
}
} // namespace detail
#endif

// Largest magnitude a sample may carry into an effect: +36 dBFS. Anything beyond is a fault
// upstream (an overflowing block, a broken host buffer), never a sound, and would drive level
// detectors and feedback paths to values they take seconds to leave.
inline constexpr float kSampleLimit = 64.f;

// True for NaN and the infinities; a bit test, so that it holds under any floating-point flags.
inline bool isNonFinite(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return (b & 0x7f800000u) == 0x7f800000u;
}

// Replaces non-finite samples with silence and bounds the rest to +-limit, in place. Returns
// how many samples were non-finite.
inline int scrubSamples(float* x, int n, float limit = kSampleLimit) {
    int bad = 0;
    int i = 0;
#if defined(__SSE2__)
    {
        // Nearly every block is clean: one read-only pass shows it (|v| <= limit fails for NaN
        // and the infinities too), and the block is left as the passes below would leave it.
        const __m128 lim = _mm_set1_ps(limit);
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        __m128 out = _mm_setzero_ps();
        int k = 0;
        for (; k + 4 <= n; k += 4) out = _mm_or_ps(out, _mm_cmpnle_ps(_mm_and_ps(_mm_loadu_ps(x + k), absMask), lim));
        bool flagged = _mm_movemask_ps(out) != 0;
        for (; k < n && !flagged; ++k) flagged = !(std::fabs(x[k]) <= limit);
        if (!flagged) return 0;
    }
    // Four at a time with the same compares as below, in the same order of precedence (masks,
    // not min/max, so that a subnormal under denormals-are-zero passes untouched here too).
    const __m128 hi = _mm_set1_ps(limit), lo = _mm_set1_ps(-limit);
    const __m128i expMask = _mm_set1_epi32(0x7f800000);
    __m128i badLanes = _mm_setzero_si128(); // minus the count per lane
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(x + i);
        const __m128i e = _mm_and_si128(_mm_castps_si128(v), expMask);
        const __m128 nonFinite = _mm_castsi128_ps(_mm_cmpeq_epi32(e, expMask));
        const __m128 below = _mm_cmplt_ps(v, lo), above = _mm_cmpgt_ps(v, hi);
        __m128 r = _mm_or_ps(_mm_andnot_ps(below, v), _mm_and_ps(below, lo));
        r = _mm_or_ps(_mm_andnot_ps(above, r), _mm_and_ps(above, hi));
        _mm_storeu_ps(x + i, _mm_andnot_ps(nonFinite, r));
        badLanes = _mm_add_epi32(badLanes, _mm_castps_si128(nonFinite));
    }
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), badLanes);
    bad = -(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
#endif
    for (; i < n; ++i) {
        const float v = x[i];
        if (isNonFinite(v)) {
            x[i] = 0.f;
            ++bad;
        } else if (v > limit) {
            x[i] = limit;
        } else if (v < -limit) {
            x[i] = -limit;
        }
    }
    return bad;
}

// True when any of n samples is non-finite.
inline bool anyNonFinite(const float* x, int n) {
    uint32_t acc = 0;
    int i = 0;
#if defined(__SSE2__)
    const __m128i expMask = _mm_set1_epi32(0x7f800000);
    __m128i any = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) {
        const __m128i e = _mm_and_si128(_mm_castps_si128(_mm_loadu_ps(x + i)), expMask);
        any = _mm_or_si128(any, _mm_cmpeq_epi32(e, expMask));
    }
    acc = uint32_t(_mm_movemask_epi8(any));
#endif
    for (; i < n; ++i) {
        uint32_t b;
        std::memcpy(&b, &x[i], sizeof b);
        acc |= uint32_t((b & 0x7f800000u) == 0x7f800000u);
    }
    return acc != 0;
}

// scrubSamples over buffers x[0..count) (null ones skipped). A stereo call's two buffers are
// checked in one read-only pass first: a clean call, nearly every one, is that one short loop.
inline void scrubBuffers(float* const* x, int count, int n, float limit = kSampleLimit) {
#if defined(__SSE2__)
    if (count == 2 && x[0] && x[1] && n > 0) {
        const float* a = x[0];
        const float* b = x[1];
#if OV_GUARD_WIDE
        if (detail::widePair(x, count, n)) return detail::scrubPair8(x[0], x[1], n, limit);
#endif
        const __m128 lim = _mm_set1_ps(limit);
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const auto over = [&](const float* p) { return _mm_cmpnle_ps(_mm_and_ps(_mm_loadu_ps(p), absMask), lim); };
        __m128 out = _mm_setzero_ps();
        int k = 0;
        for (; k + 8 <= n; k += 8)
            out = _mm_or_ps(out, _mm_or_ps(_mm_or_ps(over(a + k), over(a + k + 4)), _mm_or_ps(over(b + k), over(b + k + 4))));
        for (; k + 4 <= n; k += 4) out = _mm_or_ps(out, _mm_or_ps(over(a + k), over(b + k)));
        bool flagged = _mm_movemask_ps(out) != 0;
        for (; k < n && !flagged; ++k) flagged = !(std::fabs(a[k]) <= limit) || !(std::fabs(b[k]) <= limit);
        if (!flagged) return;
    }
#endif
    for (int c = 0; c < count; ++c)
        if (x[c]) scrubSamples(x[c], n, limit);
}

// True when any sample of the non-null buffers x[0..count) is non-finite; a stereo call's two
// buffers in one pass.
inline bool anyNonFinite(float* const* x, int count, int n) {
#if defined(__SSE2__)
    if (count == 2 && x[0] && x[1]) {
        const float* a = x[0];
        const float* b = x[1];
#if OV_GUARD_WIDE
        if (n > 0 && (n & 7) == 0 && detail::g_guardWide) return detail::pairNonFinite8(a, b, n);
#endif
        const __m128i expMask = _mm_set1_epi32(0x7f800000);
        const auto top = [&](const float* p) {
            return _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(_mm_loadu_ps(p)), expMask), expMask);
        };
        __m128i any = _mm_setzero_si128();
        int k = 0;
        for (; k + 8 <= n; k += 8)
            any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(top(a + k), top(a + k + 4)), _mm_or_si128(top(b + k), top(b + k + 4))));
        for (; k + 4 <= n; k += 4) any = _mm_or_si128(any, _mm_or_si128(top(a + k), top(b + k)));
        if (_mm_movemask_epi8(any) != 0) return true;
        return k < n && (anyNonFinite(a + k, n - k) || anyNonFinite(b + k, n - k));
    }
#endif
    for (int c = 0; c < count; ++c)
        if (x[c] && anyNonFinite(x[c], n)) return true;
    return false;
}

} // namespace DSPLib
