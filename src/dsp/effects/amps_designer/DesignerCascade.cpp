#include "dsp/effects/amps_designer/DesignerCascade.h"

#include <algorithm>
#include <immintrin.h>

#include "dsp/blocks/filters/BiquadSection.h"

namespace Designer {
namespace {

// One section over the block: vDSP_process's recursion.
void sectionRun(const FiltBiquad& f, float (&h)[4], float* x, int n)
{
    BiquadSectionLanes<float> s{f.getB0(), f.getB1(), f.getB2(), f.getA1(), f.getA2(), h[0], h[1], h[2], h[3]};
    for (int i = 0; i < n; ++i) x[i] = s.step(x[i]);
    const float keep[4] = {s.x2, s.x1, s.y2, s.y1};
    std::copy(keep, keep + 4, h);
}

// Sample i of each channel into lanes 0 and 4.
__attribute__((target("avx"), always_inline)) inline __m256 inputs(const float* a, const float* b, int i)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ss(a + i)), _mm_load_ss(b + i), 1);
}

// M sections of each of two cascades (b may be null) as a wavefront: lanes 0..3 hold the
// first cascade's sections, lanes 4..7 the second's. At step s lane k filters sample s - k of
// its channel, so each section sees its samples in order and computes what it computes alone.
// In the first and last M - 1 steps the lanes outside the front keep their state.
template <int M>
__attribute__((target("avx"))) void wave(const FiltBiquad* const* fa, float (*const* ha)[4], float* xa,
                                         const FiltBiquad* const* fb, float (*const* hb)[4], float* xb, int n)
{
    alignas(32) float c[5][8] = {}, s[4][8] = {};
    for (int side = 0; side < 2; ++side) {
        const FiltBiquad* const* f = side ? fb : fa;
        float (*const* h)[4] = side ? hb : ha;
        if (!f) continue;
        for (int k = 0; k < M; ++k) {
            const int l = 4 * side + k;
            c[0][l] = f[k]->getB0();
            c[1][l] = f[k]->getB1();
            c[2][l] = f[k]->getB2();
            c[3][l] = f[k]->getA1();
            c[4][l] = f[k]->getA2();
            for (int j = 0; j < 4; ++j) s[j][l] = (*h[k])[j];
        }
    }
    const __m256 b0 = _mm256_load_ps(c[0]), b1 = _mm256_load_ps(c[1]), b2 = _mm256_load_ps(c[2]);
    const __m256 a1 = _mm256_load_ps(c[3]), a2 = _mm256_load_ps(c[4]);
    __m256 x2 = _mm256_load_ps(s[0]), x1 = _mm256_load_ps(s[1]), y2 = _mm256_load_ps(s[2]), y1 = _mm256_load_ps(s[3]);
    float* const ib = xb ? xb : xa; // a lone cascade feeds its own input to the idle lanes
    const __m256 lane = _mm256_setr_ps(0, 1, 2, 3, 0, 1, 2, 3);
    __m256 x = inputs(xa, ib, 0);
    const int steps = n + M - 1;
    for (int st = 0; st < steps; ++st) {
        const __m256 y = _mm256_sub_ps(
            _mm256_sub_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(b0, x), _mm256_mul_ps(b1, x1)), _mm256_mul_ps(b2, x2)),
                          _mm256_mul_ps(a1, y1)),
            _mm256_mul_ps(a2, y2));
        if (st >= M - 1 && st < n) {
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        } else {
            // Lane k is inside the front when sample st - k is in the block.
            const __m256 on = _mm256_and_ps(_mm256_cmp_ps(lane, _mm256_set1_ps(float(st)), _CMP_LE_OQ),
                                            _mm256_cmp_ps(lane, _mm256_set1_ps(float(st - n)), _CMP_GT_OQ));
            x2 = _mm256_blendv_ps(x2, x1, on);
            x1 = _mm256_blendv_ps(x1, x, on);
            y2 = _mm256_blendv_ps(y2, y1, on);
            y1 = _mm256_blendv_ps(y1, y, on);
        }
        if (st >= M - 1) {
            const int o = st - (M - 1);
            const __m128 lo = _mm256_castps256_ps128(y), hi = _mm256_extractf128_ps(y, 1);
            xa[o] = _mm_cvtss_f32(_mm_permute_ps(lo, M - 1));
            if (xb) xb[o] = _mm_cvtss_f32(_mm_permute_ps(hi, M - 1));
        }
        // Each section's output one lane up, the next sample into lanes 0 and 4.
        const __m256 up = _mm256_permute_ps(y, _MM_SHUFFLE(2, 1, 0, 0));
        x = st + 1 < n ? _mm256_blend_ps(up, inputs(xa, ib, st + 1), 0x11) : up;
    }
    _mm256_store_ps(s[0], x2);
    _mm256_store_ps(s[1], x1);
    _mm256_store_ps(s[2], y2);
    _mm256_store_ps(s[3], y1);
    for (int side = 0; side < 2; ++side) {
        float (*const* h)[4] = side ? hb : ha;
        if (!(side ? fb : fa)) continue;
        for (int k = 0; k < M; ++k)
            for (int j = 0; j < 4; ++j) (*h[k])[j] = s[j][4 * side + k];
    }
}

void waveGroup(int m, const FiltBiquad* const* fa, float (*const* ha)[4], float* xa, const FiltBiquad* const* fb,
               float (*const* hb)[4], float* xb, int n)
{
    switch (m) {
    case 1: wave<1>(fa, ha, xa, fb, hb, xb, n); break;
    case 2: wave<2>(fa, ha, xa, fb, hb, xb, n); break;
    case 3: wave<3>(fa, ha, xa, fb, hb, xb, n); break;
    default: wave<4>(fa, ha, xa, fb, hb, xb, n); break;
    }
}

} // namespace

void runCascade(const Cascade& c, float* x, int n)
{
    if (n < 1) return;
    for (int k = 0; k < c.count; k += 4) {
        const int m = std::min(4, c.count - k);
        if (cascadeLanes) waveGroup(m, c.filters + k, c.history + k, x, nullptr, nullptr, nullptr, n);
        else
            for (int j = 0; j < m; ++j) sectionRun(*c.filters[k + j], *c.history[k + j], x, n);
    }
}

void runCascadePair(const Cascade& a, float* xa, const Cascade& b, float* xb, int n)
{
    if (n < 1) return;
    if (!cascadeLanes || a.count != b.count) {
        runCascade(a, xa, n);
        runCascade(b, xb, n);
        return;
    }
    for (int k = 0; k < a.count; k += 4)
        waveGroup(std::min(4, a.count - k), a.filters + k, a.history + k, xa, b.filters + k, b.history + k, xb, n);
}

} // namespace Designer
