#include "dsp/blocks/ampstage/TransformerStage.h"

#include <emmintrin.h>

#include <algorithm>
#include <iterator>

void TransformerStage::clear()
{
    std::fill(std::begin(m_ring), std::end(m_ring), 0.f);
    m_pos = 0;
    m_gain = 0.f;
}

void TransformerStage::process(const float* in, float* out, int n)
{
    if (n <= 0) return;
    // Each output needs only its own input and the one d samples earlier (the gain is not carried
    // from sample to sample), so there is no recursion: the samples from d on go four at a time,
    // back to front so that an in-place call never reads an input it already overwrote. The first d
    // take their earlier inputs from the ring. Every sample does the operations of
    //   diff = x - x[-d], g = min(L, k diff diff), y = x + g diff
    // in that order.
    const int d = m_d, pos = m_pos;
    const float k = m_k, lim = m_limit;
    float old[kRing];
    std::copy(std::begin(m_ring), std::end(m_ring), old);
    // The ring after this call, taken before the outputs overwrite the inputs.
    for (int i = std::max(0, n - kRing); i < n; ++i) m_ring[(pos + i) & (kRing - 1)] = in[i];
    const float lastDiff = in[n - 1] - (n - 1 >= d ? in[n - 1 - d] : old[(pos + n - 1 - d) & (kRing - 1)]);
    m_gain = std::min(lim, k * lastDiff * lastDiff);
    m_pos = (pos + n) & (kRing - 1);

    int i = n;
    const __m128 vk = _mm_set1_ps(k), vl = _mm_set1_ps(lim);
    while (i - 4 >= d) {
        i -= 4;
        const __m128 x = _mm_loadu_ps(in + i);
        const __m128 diff = _mm_sub_ps(x, _mm_loadu_ps(in + i - d));
        // min(v, L) picks L unless v < L: std::min(L, v).
        const __m128 g = _mm_min_ps(_mm_mul_ps(_mm_mul_ps(vk, diff), diff), vl);
        _mm_storeu_ps(out + i, _mm_add_ps(x, _mm_mul_ps(g, diff)));
    }
    while (i > d) {
        --i;
        const float x = in[i];
        const float diff = x - in[i - d];
        const float g = std::min(lim, k * diff * diff);
        out[i] = x + g * diff;
    }
    for (int j = 0; j < std::min(d, n); ++j) {
        const float x = in[j];
        const float diff = x - old[(pos + j - d) & (kRing - 1)];
        const float g = std::min(lim, k * diff * diff);
        out[j] = x + g * diff;
    }
}

void TransformerStage::processTwin(TransformerStage& a, const float* inA, float* outA, TransformerStage& b,
                                   const float* inB, float* outB, int n)
{
    // With no recursion from sample to sample, each channel already runs in lanes; one after the
    // other keeps each channel's bits.
    a.process(inA, outA, n);
    b.process(inB, outB, n);
}
