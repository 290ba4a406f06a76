#include "dsp/blocks/ampstage/TransformerStage.h"

#include <emmintrin.h>

#include <algorithm>
#include <iterator>

void TransformerStage::clear()
{
    std::fill(std::begin(m_hist), std::end(m_hist), 0.f);
    m_gain = 0.f;
}

namespace {

// y = x + min(L, k diff diff) diff, diff = x - xd, four lanes; min(v, L) picks L unless v < L,
// as std::min(L, v) does.
inline __m128 push4(__m128 x, __m128 xd, __m128 vk, __m128 vl)
{
    const __m128 diff = _mm_sub_ps(x, xd);
    const __m128 g = _mm_min_ps(_mm_mul_ps(_mm_mul_ps(vk, diff), diff), vl);
    return _mm_add_ps(x, _mm_mul_ps(g, diff));
}

inline float push1(float x, float xd, float k, float lim)
{
    const float diff = x - xd;
    const float g = std::min(lim, k * diff * diff);
    return x + g * diff;
}

// The first h outputs (h a multiple of four) from x: x[i] for -kHist <= i < h, a copy, so in
// place is safe. Called with h = kHist as a constant for every block that long.
__attribute__((always_inline)) inline void headOut(const float* x, float* out, int h, int d, float k, float lim)
{
    const __m128 vk = _mm_set1_ps(k), vl = _mm_set1_ps(lim);
    for (int i = 0; i < h; i += 4) _mm_storeu_ps(out + i, push4(_mm_load_ps(x + i), _mm_loadu_ps(x + i - d), vk, vl));
}

} // namespace

void TransformerStage::process(const float* in, float* out, int n)
{
    if (n <= 0) return;
    // Each output needs only its own input and the one d samples earlier (the gain is not carried
    // from sample to sample), so there is no recursion. The first kHist outputs read their inputs
    // from a copy that starts with the history, so they need no test for where x[i - d] lies;
    // the rest go back to front, so that an in-place call never reads an input it already
    // overwrote. Every sample does the operations of
    //   diff = x - x[-d], g = min(L, k diff diff), y = x + g diff
    // in that order.
    const int d = m_d;
    const float k = m_k, lim = m_limit;
    // ext[kHist + i] = x[i] for -kHist <= i < min(n, kHist).
    alignas(16) float ext[2 * kHist];
    for (int j = 0; j < kHist; j += 4) _mm_store_ps(ext + j, _mm_load_ps(m_hist + j));
    // The history after this call, taken before the outputs overwrite the inputs.
    if (n >= kHist) {
        for (int j = 0; j < kHist; j += 4) {
            _mm_store_ps(ext + kHist + j, _mm_loadu_ps(in + j));
            _mm_store_ps(m_hist + j, _mm_loadu_ps(in + n - kHist + j));
        }
    } else {
        for (int j = 0; j < n; ++j) ext[kHist + j] = in[j];
        for (int j = 0; j < kHist; j += 4) _mm_store_ps(m_hist + j, _mm_loadu_ps(ext + n + j));
    }
    const float lastDiff = in[n - 1] - (n - 1 >= d ? in[n - 1 - d] : ext[kHist + n - 1 - d]);
    m_gain = std::min(lim, k * lastDiff * lastDiff);
    if (n < kHist) {
        const float* x = ext + kHist;
        const int h = n & ~3;
        headOut(x, out, h, d, k, lim);
        for (int i = h; i < n; ++i) out[i] = push1(x[i], x[i - d], k, lim);
        return;
    }
    // From kHist on, x[i - d] lies in the input (d < kHist).
    const __m128 vk = _mm_set1_ps(k), vl = _mm_set1_ps(lim);
    int i = n;
    while (i - 4 >= kHist) {
        i -= 4;
        _mm_storeu_ps(out + i, push4(_mm_loadu_ps(in + i), _mm_loadu_ps(in + i - d), vk, vl));
    }
    while (i > kHist) {
        --i;
        out[i] = push1(in[i], in[i - d], k, lim);
    }
    headOut(ext + kHist, out, kHist, d, k, lim);
}

void TransformerStage::processTwin(TransformerStage& a, const float* inA, float* outA, TransformerStage& b,
                                   const float* inB, float* outB, int n)
{
    // With no recursion from sample to sample, each channel already runs in lanes; one after the
    // other keeps each channel's bits.
    a.process(inA, outA, n);
    b.process(inB, outB, n);
}
