#include "dsp/blocks/ampstage/TransformerStage.h"
#include "platform/vdsp/Lanes.h"

#include <immintrin.h>

#include <algorithm>
#include <iterator>
#include <utility>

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

// (a[O], .., a[3], b[0], .., b[O - 1]): four floats that start O into a.
template <int O>
inline __m128 across(__m128 a, __m128 b)
{
    if constexpr (O == 0) {
        return a;
    } else if constexpr (O == 1) {
        const __m128 t = _mm_move_ss(a, b); // b0 a1 a2 a3
        return _mm_shuffle_ps(t, t, _MM_SHUFFLE(0, 3, 2, 1));
    } else if constexpr (O == 2) {
        return _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 3, 2));
    } else {
        const __m128 t = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3)); // a3 a3 b0 b0
        return _mm_shuffle_ps(t, b, _MM_SHUFFLE(2, 1, 2, 0));
    }
}

// headOut(x, out, kHist, D, ...) with x[-kHist .. kHist) in v[0 .. 8): x[i - D] taken from the
// registers, not loaded across the two stores that just wrote it (such a load waits for them to
// reach the cache, which at a 16-sample block is most of the head's time). The same operations.
template <int D, int... Q>
inline void headOf(const __m128 (&v)[8], float* out, __m128 vk, __m128 vl, std::integer_sequence<int, Q...>)
{
    constexpr int H = TransformerStage::kHistory;
    ((_mm_storeu_ps(out + 4 * Q,
                    push4(v[4 + Q], across<(H + 4 * Q - D) % 4>(v[(H + 4 * Q - D) / 4], v[(H + 4 * Q - D) / 4 + 1]),
                          vk, vl))),
     ...);
}

template <int... D>
inline void headRegs(const float* x, float* out, int d, float k, float lim, std::integer_sequence<int, D...>)
{
    constexpr int H = TransformerStage::kHistory;
    static_assert(H == 16 && TransformerStage::kMaxDelay < H);
    __m128 v[8];
    for (int j = 0; j < 8; ++j) v[j] = _mm_load_ps(x - H + 4 * j);
    const __m128 vk = _mm_set1_ps(k), vl = _mm_set1_ps(lim);
    constexpr auto q = std::make_integer_sequence<int, 4>{};
    ((d == D + 1 ? headOf<D + 1>(v, out, vk, vl, q) : void()), ...);
}

const bool g_avx512 = lanes::hasAvx512();

// GCC 12's AVX-512 permute and mask intrinsics start from an undefined register it then calls
// uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#define OV_WIDE __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw")))

// push4 in sixteen lanes; g takes the gains.
OV_WIDE inline __m512 push16(__m512 x, __m512 xd, __m512 vk, __m512 vl, __m512& g)
{
    const __m512 diff = _mm512_sub_ps(x, xd);
    g = _mm512_min_ps(_mm512_mul_ps(_mm512_mul_ps(vk, diff), diff), vl);
    return _mm512_add_ps(x, _mm512_mul_ps(g, diff));
}

OV_WIDE inline float laneOf(__m512 v, int j)
{
    return _mm_cvtss_f32(_mm512_castps512_ps128(_mm512_permutexvar_ps(_mm512_set1_epi32(j), v)));
}

// process() with the first sixteen inputs and the history in registers: x[i - d] for i < 16 is
// one two-source permute, so the block's head does not wait for stores to reach the cache (a
// load spanning two of them cannot be forwarded) and a short block touches memory once each way.
// The same operations per sample as process(); gain takes the last sample's.
OV_WIDE void processWide(float* hist, float& gain, const float* in, float* out, int n, int d, float k, float lim)
{
    constexpr int H = TransformerStage::kHistory;
    const __m512 vk = _mm512_set1_ps(k), vl = _mm512_set1_ps(lim);
    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512 h = _mm512_loadu_ps(hist);
    // Indices into (history, first inputs): lane i takes x[i - d].
    const __m512i back = _mm512_add_epi32(iota, _mm512_set1_epi32(H - d));
    __m512 g;
    if (n < H) {
        const __mmask16 m = (__mmask16)((1u << n) - 1u);
        const __m512 x = _mm512_maskz_loadu_ps(m, in);
        const __m512 y = push16(x, _mm512_permutex2var_ps(h, back, x), vk, vl, g);
        _mm512_storeu_ps(hist, _mm512_permutex2var_ps(h, _mm512_add_epi32(iota, _mm512_set1_epi32(n)), x));
        _mm512_mask_storeu_ps(out, m, y);
        gain = laneOf(g, n - 1);
        return;
    }
    const __m512 x = _mm512_loadu_ps(in);
    _mm512_storeu_ps(hist, n == H ? x : _mm512_loadu_ps(in + n - H));
    const __m512 y = push16(x, _mm512_permutex2var_ps(h, back, x), vk, vl, g);
    if (n > H) {
        // Back to front, so that in place never reads an input already overwritten; the head
        // goes last, as the tail reads inputs below sixteen.
        __m512 gt = g;
        int i = n;
        const int r = (n - H) & 15;
        bool last = true;
        while (i - 16 >= H) {
            i -= 16;
            __m512 gi;
            _mm512_storeu_ps(out + i, push16(_mm512_loadu_ps(in + i), _mm512_loadu_ps(in + i - d), vk, vl, gi));
            if (last) gt = gi;
            last = false;
        }
        if (r) {
            const __mmask16 m = (__mmask16)((1u << r) - 1u);
            __m512 gi;
            _mm512_mask_storeu_ps(
                out + H, m,
                push16(_mm512_maskz_loadu_ps(m, in + H), _mm512_maskz_loadu_ps(m, in + H - d), vk, vl, gi));
            if (last) gt = gi;
        }
        gain = laneOf(gt, n >= 2 * H ? 15 : r - 1);
    } else {
        gain = laneOf(g, H - 1);
    }
    _mm512_storeu_ps(out, y);
}

#undef OV_WIDE
#pragma GCC diagnostic pop

} // namespace

void TransformerStage::process(const float* in, float* out, int n)
{
    if (n <= 0) return;
    if (g_avx512) {
        processWide(m_hist, m_gain, in, out, n, m_d, m_k, m_limit);
        return;
    }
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
    headRegs(ext + kHist, out, d, k, lim, std::make_integer_sequence<int, kMaxDelay>{});
}

void TransformerStage::processTwin(TransformerStage& a, const float* inA, float* outA, TransformerStage& b,
                                   const float* inB, float* outB, int n)
{
    // With no recursion from sample to sample, each channel already runs in lanes; one after the
    // other keeps each channel's bits.
    a.process(inA, outA, n);
    b.process(inB, outB, n);
}
