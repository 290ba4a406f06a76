#include "platform/vdsp/FirConvolver.h"
#include "platform/vdsp/FirConvolverWide.h"
#include "platform/vdsp/Lanes.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <immintrin.h>

#include "platform/vdsp/vDSP.h"
#include "platform/vdsp/vDSP_fftw.h"

namespace {

// acc += h x over P partitions for `stride` bins (a multiple of 8), each bin summed over the
// partitions in order with the arithmetic of the plain loop (every product rounded on its own,
// no fused multiply-add), so the vector widths agree bit for bit.
template <int W>
struct SpectrumMac {
    typedef float V __attribute__((vector_size(W * 4)));

    __attribute__((always_inline)) static inline void step(const float* hr, const float* hi, const float* xr,
                                                           const float* xi, V& accr, V& acci)
    {
        V h_r, h_i, x_r, x_i;
        std::memcpy(&h_r, hr, sizeof h_r);
        std::memcpy(&h_i, hi, sizeof h_i);
        std::memcpy(&x_r, xr, sizeof x_r);
        std::memcpy(&x_i, xi, sizeof x_i);
        accr += h_r * x_r - h_i * x_i;
        acci += h_r * x_i + h_i * x_r;
    }

    // Partition p meets input slot latest - p (mod P): the ring in two straight runs, newest
    // slot first, with pointers stepped instead of indices computed.
    __attribute__((always_inline)) static inline void run(const float* hr, const float* hi, const float* xr,
                                                          const float* xi, float* ar, float* ai, int P, int latest,
                                                          int stride)
    {
        const ptrdiff_t s = stride;
        for (int k = 0; k < stride; k += W) {
            V accr = V{}, acci = V{};
            const float* h_r = hr + k;
            const float* h_i = hi + k;
            const float* x_r = xr + ptrdiff_t(latest) * s + k;
            const float* x_i = xi + ptrdiff_t(latest) * s + k;
            for (int p = 0; p <= latest; ++p, h_r += s, h_i += s, x_r -= s, x_i -= s)
                step(h_r, h_i, x_r, x_i, accr, acci);
            x_r = xr + ptrdiff_t(P - 1) * s + k;
            x_i = xi + ptrdiff_t(P - 1) * s + k;
            for (int p = latest + 1; p < P; ++p, h_r += s, h_i += s, x_r -= s, x_i -= s)
                step(h_r, h_i, x_r, x_i, accr, acci);
            std::memcpy(ar + k, &accr, sizeof accr);
            std::memcpy(ai + k, &acci, sizeof acci);
        }
    }
};

__attribute__((target("avx"))) void spectrumMacAvx(const float* hr, const float* hi, const float* xr, const float* xi,
                                                   float* ar, float* ai, int P, int latest, int stride)
{
    SpectrumMac<8>::run(hr, hi, xr, xi, ar, ai, P, latest, stride);
}

void spectrumMacSse(const float* hr, const float* hi, const float* xr, const float* xi, float* ar, float* ai, int P,
                    int latest, int stride)
{
    SpectrumMac<4>::run(hr, hi, xr, xi, ar, ai, P, latest, stride);
}

const bool g_macAvx = lanes::hasAvx();
// Names a run of input spectra (a ring from its making or clearing on), so a follower can tell
// that the leader's spectra it matched are still the same run.
std::atomic<uint64_t> g_rings{0};
uint64_t newRing() { return g_rings.fetch_add(1, std::memory_order_relaxed) + 1; }
const bool g_hasFma = lanes::hasAvx2Fma();
// Fused multiply-adds where the machine has them (one rounding per tap instead of two): the
// sums stay as close to the exact ones as the plain form's (measured against double precision
// in the tests). Tests switch it off to compare with the plain form.
bool g_fused = g_hasFma;
const bool g_hasWide = lanes::hasAvx512();
// The sixteen-lane steady calls (the same bits); tests switch them off to compare.
bool g_wide = g_hasWide;

__attribute__((target("avx2,fma"), always_inline)) inline void fmaStep(const float* hr, const float* hi,
                                                                       const float* xr, const float* xi, __m256& accr,
                                                                       __m256& acci)
{
    __m256 a = _mm256_loadu_ps(hr), b = _mm256_loadu_ps(hi);
    __m256 c = _mm256_loadu_ps(xr), d = _mm256_loadu_ps(xi);
    // Each value loaded once into a register: GCC otherwise folds every use into its own load,
    // and the loads, not the multiplies, set the pace.
    asm("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d));
    accr = _mm256_add_ps(accr, _mm256_fmsub_ps(a, c, _mm256_mul_ps(b, d)));
    acci = _mm256_add_ps(acci, _mm256_fmadd_ps(a, d, _mm256_mul_ps(b, c)));
}

// G vectors of bins from k on over every partition, each bin's sum in partition order.
template <int G>
__attribute__((target("avx2,fma"), always_inline)) inline void spectrumMacFmaGroup(const float* hr, const float* hi,
                                                                                   const float* xr, const float* xi,
                                                                                   float* ar, float* ai, int P,
                                                                                   int latest, ptrdiff_t s, int k)
{
    __m256 accr[G], acci[G];
    for (int g = 0; g < G; ++g) accr[g] = acci[g] = _mm256_setzero_ps();
    const float* h_r = hr + k;
    const float* h_i = hi + k;
    const float* x_r = xr + ptrdiff_t(latest) * s + k;
    const float* x_i = xi + ptrdiff_t(latest) * s + k;
    for (int p = 0; p <= latest; ++p, h_r += s, h_i += s, x_r -= s, x_i -= s)
        for (int g = 0; g < G; ++g) fmaStep(h_r + 8 * g, h_i + 8 * g, x_r + 8 * g, x_i + 8 * g, accr[g], acci[g]);
    x_r = xr + ptrdiff_t(P - 1) * s + k;
    x_i = xi + ptrdiff_t(P - 1) * s + k;
    for (int p = latest + 1; p < P; ++p, h_r += s, h_i += s, x_r -= s, x_i -= s)
        for (int g = 0; g < G; ++g) fmaStep(h_r + 8 * g, h_i + 8 * g, x_r + 8 * g, x_i + 8 * g, accr[g], acci[g]);
    for (int g = 0; g < G; ++g) {
        _mm256_storeu_ps(ar + k + 8 * g, accr[g]);
        _mm256_storeu_ps(ai + k + 8 * g, acci[g]);
    }
}

// acc += h x with each bin's four products fused into the sums, in 8 lanes. Three vectors of
// bins a pass over the partitions (a 64 partition's 72 bins in three): each pass reads whole
// cache lines of the four rows, and the loop's own work is shared by six chains.
__attribute__((target("avx2,fma"))) void spectrumMacFma(const float* hr, const float* hi, const float* xr,
                                                        const float* xi, float* ar, float* ai, int P, int latest,
                                                        int stride)
{
    const ptrdiff_t s = stride;
    int k = 0;
    for (; k + 24 <= stride; k += 24) spectrumMacFmaGroup<3>(hr, hi, xr, xi, ar, ai, P, latest, s, k);
    if (k + 16 <= stride) {
        spectrumMacFmaGroup<2>(hr, hi, xr, xi, ar, ai, P, latest, s, k);
        k += 16;
    }
    if (k < stride) spectrumMacFmaGroup<1>(hr, hi, xr, xi, ar, ai, P, latest, s, k);
}

// `count` partitions of R filters from h_r, h_i on against the input slots from x_r, x_i back.
template <int R>
__attribute__((target("avx2,fma"), always_inline)) inline void sharedRun(const float* x_r, const float* x_i, int count,
                                                                         ptrdiff_t s, const float** h_r,
                                                                         const float** h_i, __m256* accr, __m256* acci)
{
    for (int p = 0; p < count; ++p, x_r -= s, x_i -= s) {
        __m256 c = _mm256_loadu_ps(x_r), d = _mm256_loadu_ps(x_i);
        asm("" : "+x"(c), "+x"(d));
        for (int r = 0; r < R; ++r) {
            __m256 a = _mm256_loadu_ps(h_r[r]), b = _mm256_loadu_ps(h_i[r]);
            asm("" : "+x"(a), "+x"(b));
            accr[r] = _mm256_add_ps(accr[r], _mm256_fmsub_ps(a, c, _mm256_mul_ps(b, d)));
            acci[r] = _mm256_add_ps(acci[r], _mm256_fmadd_ps(a, d, _mm256_mul_ps(b, c)));
            h_r[r] += s;
            h_i[r] += s;
        }
    }
}

// spectrumMacFma of R filters' partitions against one set of input spectra: each bin's sums are
// spectrumMacFma's, and each input vector is loaded once for all R.
template <int R>
__attribute__((target("avx2,fma"))) void spectrumMacFmaShared(const float* const* hr, const float* const* hi,
                                                              const float* xr, const float* xi, float* const* ar,
                                                              float* const* ai, int P, int latest, int stride)
{
    const ptrdiff_t s = stride;
    for (int k = 0; k < stride; k += 8) {
        __m256 accr[R], acci[R];
        const float* h_r[R];
        const float* h_i[R];
        for (int r = 0; r < R; ++r) {
            accr[r] = acci[r] = _mm256_setzero_ps();
            h_r[r] = hr[r] + k;
            h_i[r] = hi[r] + k;
        }
        sharedRun<R>(xr + ptrdiff_t(latest) * s + k, xi + ptrdiff_t(latest) * s + k, latest + 1, s, h_r, h_i, accr,
                     acci);
        sharedRun<R>(xr + ptrdiff_t(P - 1) * s + k, xi + ptrdiff_t(P - 1) * s + k, P - 1 - latest, s, h_r, h_i, accr,
                     acci);
        for (int r = 0; r < R; ++r) {
            _mm256_storeu_ps(ar[r] + k, accr[r]);
            _mm256_storeu_ps(ai[r] + k, acci[r]);
        }
    }
}

// The direct part with fused multiply-adds: `count` outputs (a multiple of 8) from the taps stored
// oldest first, each summed from the oldest tap on whatever the group, so any call pattern gives
// the same stream. With a tail, the FFT part's tail is added as each output is stored (the same
// two roundings as storing the sum and adding the tail after).
template <int G, bool WithTail = false>
__attribute__((target("avx2,fma"), always_inline)) inline void directFmaGroup(const float* src, const float* rev,
                                                                              float* out, int p,
                                                                              const float* tail = nullptr)
{
    __m256 acc[G];
    for (int g = 0; g < G; ++g) acc[g] = _mm256_setzero_ps();
#pragma GCC unroll 4
    for (int k = 0; k < p; ++k) {
        const __m256 f = _mm256_broadcast_ss(rev + k);
        for (int g = 0; g < G; ++g) acc[g] = _mm256_fmadd_ps(_mm256_loadu_ps(src + k + 8 * g), f, acc[g]);
    }
    for (int g = 0; g < G; ++g) {
        if constexpr (WithTail) acc[g] = _mm256_add_ps(acc[g], _mm256_loadu_ps(tail + 8 * g));
        _mm256_storeu_ps(out + 8 * g, acc[g]);
    }
}

__attribute__((target("avx2,fma"))) void directFma(const float* src, const float* rev, float* out, int p, int count)
{
    int i = 0;
    // Eight vectors a tap: eight chains of multiply-adds in flight, and one broadcast for all.
    for (; i + 64 <= count; i += 64) directFmaGroup<8>(src + i, rev, out + i, p);
    for (; i + 32 <= count; i += 32) directFmaGroup<4>(src + i, rev, out + i, p);
    // Two vectors share each tap's broadcast (a 16-sample call is one such pair).
    if (i + 16 <= count) {
        directFmaGroup<2>(src + i, rev, out + i, p);
        i += 16;
    }
    for (; i < count; i += 8) directFmaGroup<1>(src + i, rev, out + i, p);
}

// A short call of the fused direct part, 8 or 16 outputs, with the FFT part's tail added.
__attribute__((target("avx2,fma"))) void shortFmaWithTail(const float* src, const float* rev, const float* tail,
                                                           float* out, int p, int whole)
{
    if (whole == 16) directFmaGroup<2, true>(src, rev, out, p, tail);
    else directFmaGroup<1, true>(src, rev, out, p, tail);
}

// The direct part of a short call: G vectors of outputs, each summed over the taps in the order
// and with the arithmetic of vDSP_conv (products rounded on their own, from the oldest tap), but
// with the taps stored oldest first and the loop unrolled, as the many short calls of a small
// host block need it.
template <int W, int G>
struct ShortConv {
    typedef float V __attribute__((vector_size(W * 4)));

    __attribute__((always_inline)) static inline void run(const float* src, const float* rev, float* out, int p)
    {
        V acc[G];
        for (int g = 0; g < G; ++g) acc[g] = V{};
#pragma GCC unroll 4
        for (int k = 0; k < p; ++k) {
            const V f = V{} + rev[k];
            for (int g = 0; g < G; ++g) {
                V x;
                std::memcpy(&x, src + k + g * W, sizeof x);
                acc[g] += x * f;
            }
        }
        std::memcpy(out, acc, sizeof acc);
    }
};

// 8 or 16 outputs into out.
__attribute__((target("avx"))) void shortConvAvx(const float* src, const float* rev, float* out, int p, int whole)
{
    if (whole == 8) ShortConv<8, 1>::run(src, rev, out, p);
    else ShortConv<8, 2>::run(src, rev, out, p);
}

void shortConvSse(const float* src, const float* rev, float* out, int p, int whole)
{
    if (whole == 8) ShortConv<4, 2>::run(src, rev, out, p);
    else ShortConv<4, 4>::run(src, rev, out, p);
}

// Outputs the direct part computes at once: whole register tiles, so a short segment does not
// fall back to one output at a time (the extra outputs read the slack after the line).
constexpr int kOutputGroup = 8;
// Slack after the line: a short call's direct part reads up to 16 positions past its input.
constexpr int kSlack = 16;
// The taps of a steady short call, kSteadyStride floats per step k of a quarter: the first two
// quarters' taps alone (broadcast where used), then the last two's as eight copies, twice each,
// so every multiply-add of theirs reads its own copy from memory. Twelve instructions a step
// where four broadcasts made fourteen, and no more loads than the two load units take.
constexpr int kSteadyStride = 40;

// The direct part of a short call in four quarters of the taps, each its own run of q
// multiply-adds: quarter s (0..3) takes 16 positions (3 - s) q ahead of the newest input and
// carries on the sums of quarter s - 1 that earlier calls left for those positions. All four
// read the same newest q inputs, so eight independent chains share each load, where one pass
// over all taps is a single dependent chain per output. Each output is still the sum from the
// oldest tap on, in order, as directFma makes it. With a tail, the finished sums go out with the
// FFT part's tail added (as storing them and adding the tail after).
template <bool WithTail>
__attribute__((target("avx2,fma"), always_inline)) inline void quarterRuns(const float* src, const float* rev, int q,
                                                                           const float* s1in, const float* s2in,
                                                                           const float* s3in, float* s1out,
                                                                           float* s2out, float* s3out, float* y,
                                                                           const float* tail = nullptr)
{
    __m256 a0 = _mm256_setzero_ps(), b0 = _mm256_setzero_ps();
    __m256 a1 = _mm256_loadu_ps(s1in), b1 = _mm256_loadu_ps(s1in + 8);
    __m256 a2 = _mm256_loadu_ps(s2in), b2 = _mm256_loadu_ps(s2in + 8);
    __m256 a3 = _mm256_loadu_ps(s3in), b3 = _mm256_loadu_ps(s3in + 8);
    const float* r1 = rev + q;
    const float* r2 = rev + 2 * q;
    const float* r3 = rev + 3 * q;
#pragma GCC unroll 2
    for (int k = 0; k < q; ++k) {
        const __m256 x0 = _mm256_loadu_ps(src + k), x1 = _mm256_loadu_ps(src + k + 8);
        const __m256 f0 = _mm256_broadcast_ss(rev + k), f1 = _mm256_broadcast_ss(r1 + k);
        const __m256 f2 = _mm256_broadcast_ss(r2 + k), f3 = _mm256_broadcast_ss(r3 + k);
        a0 = _mm256_fmadd_ps(x0, f0, a0);
        b0 = _mm256_fmadd_ps(x1, f0, b0);
        a1 = _mm256_fmadd_ps(x0, f1, a1);
        b1 = _mm256_fmadd_ps(x1, f1, b1);
        a2 = _mm256_fmadd_ps(x0, f2, a2);
        b2 = _mm256_fmadd_ps(x1, f2, b2);
        a3 = _mm256_fmadd_ps(x0, f3, a3);
        b3 = _mm256_fmadd_ps(x1, f3, b3);
    }
    _mm256_storeu_ps(s1out, a0);
    _mm256_storeu_ps(s1out + 8, b0);
    _mm256_storeu_ps(s2out, a1);
    _mm256_storeu_ps(s2out + 8, b1);
    _mm256_storeu_ps(s3out, a2);
    _mm256_storeu_ps(s3out + 8, b2);
    if constexpr (WithTail) {
        a3 = _mm256_add_ps(a3, _mm256_loadu_ps(tail));
        b3 = _mm256_add_ps(b3, _mm256_loadu_ps(tail + 8));
    }
    _mm256_storeu_ps(y, a3);
    _mm256_storeu_ps(y + 8, b3);
}

__attribute__((target("avx2,fma"))) void quarterFma(const float* src, const float* rev, int q, const float* s1in,
                                                    const float* s2in, const float* s3in, float* s1out,
                                                    float* s2out, float* s3out, float* y)
{
    quarterRuns<false>(src, rev, q, s1in, s2in, s3in, s1out, s2out, s3out, y);
}

// One step k of the steady call's four quarter runs, the taps u from the steady layout.
__attribute__((target("avx2,fma"), always_inline)) inline void steadyStep(const float* u, const float* y, __m256& a0,
                                                                          __m256& b0, __m256& a1, __m256& b1,
                                                                          __m256& a2, __m256& b2, __m256& a3,
                                                                          __m256& b3)
{
    const __m256 x0 = _mm256_loadu_ps(y), x1 = _mm256_loadu_ps(y + 8);
    const __m256 f0 = _mm256_broadcast_ss(u), f1 = _mm256_broadcast_ss(u + 1);
    a0 = _mm256_fmadd_ps(x0, f0, a0);
    b0 = _mm256_fmadd_ps(x1, f0, b0);
    a1 = _mm256_fmadd_ps(x0, f1, a1);
    b1 = _mm256_fmadd_ps(x1, f1, b1);
    a2 = _mm256_fmadd_ps(x0, _mm256_loadu_ps(u + 8), a2);
    b2 = _mm256_fmadd_ps(x1, _mm256_loadu_ps(u + 16), b2);
    a3 = _mm256_fmadd_ps(x0, _mm256_loadu_ps(u + 24), a3);
    b3 = _mm256_fmadd_ps(x1, _mm256_loadu_ps(u + 32), b3);
}

// A call of n <= 16 inputs inside one FFT block, in one pass: the input into the line and the
// frame, quarterFma's runs over the first 8 positions when n <= 8, else over 16 (the positions
// past n are made again by the next calls, as a 16-position run leaves them), and the outputs
// with the FFT part's tail. The taps come from the steady layout; each lane's sums are
// quarterFma's, lanes past n are neither read from the caller nor stored to it (the line and the
// frame take zeros there, rewritten by the next call's input). Without the FFT (a direct
// filter) there is no frame or tail.
template <bool WithFft = true>
__attribute__((target("avx2,fma"), always_inline)) inline void quarterShort(const float* in, int n, float* x, float* frame,
                                                      const float* steady, size_t q, const float* s1in,
                                                      const float* s2in, const float* s3in, float* s1out,
                                                      float* s2out, float* s3out, const float* tail, float* out)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const float* src = x + 1 - q;
    const float* t = steady;
    const float* const end = t + q * size_t(kSteadyStride);
    if (n <= 8) {
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane);
        // The input is read before anything is written, so in may equal out.
        // Whole stores (zeros past n) into the line and the frame, which have slack: the runs
        // below read the line straight back, and a masked store does not forward to them.
        const __m256 v = _mm256_maskload_ps(in, mask);
        _mm256_storeu_ps(x, v);
        if constexpr (WithFft) _mm256_storeu_ps(frame, v);
        __m256 a0 = _mm256_setzero_ps();
        __m256 a1 = _mm256_loadu_ps(s1in), a2 = _mm256_loadu_ps(s2in), a3 = _mm256_loadu_ps(s3in);
        // q is a multiple of four, at least 16: four steps a turn.
        for (; t != end; t += 4 * kSteadyStride, src += 4) {
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                const __m256 x0 = _mm256_loadu_ps(src + k);
                const float* u = t + k * kSteadyStride;
                a0 = _mm256_fmadd_ps(x0, _mm256_broadcast_ss(u), a0);
                a1 = _mm256_fmadd_ps(x0, _mm256_broadcast_ss(u + 1), a1);
                a2 = _mm256_fmadd_ps(x0, _mm256_loadu_ps(u + 8), a2);
                a3 = _mm256_fmadd_ps(x0, _mm256_loadu_ps(u + 24), a3);
            }
        }
        _mm256_storeu_ps(s1out, a0);
        _mm256_storeu_ps(s2out, a1);
        _mm256_storeu_ps(s3out, a2);
        if constexpr (WithFft) a3 = _mm256_add_ps(a3, _mm256_maskload_ps(tail, mask));
        _mm256_maskstore_ps(out, mask, a3);
        return;
    }
    // The first 8 lanes are all there; the mask takes the rest.
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - 8), lane);
    const __m256 i0 = _mm256_loadu_ps(in), i1 = _mm256_maskload_ps(in + 8, mask);
    _mm256_storeu_ps(x, i0);
    _mm256_storeu_ps(x + 8, i1);
    if constexpr (WithFft) {
        _mm256_storeu_ps(frame, i0);
        _mm256_storeu_ps(frame + 8, i1);
    }
    __m256 a0 = _mm256_setzero_ps(), b0 = _mm256_setzero_ps();
    __m256 a1 = _mm256_loadu_ps(s1in), b1 = _mm256_loadu_ps(s1in + 8);
    __m256 a2 = _mm256_loadu_ps(s2in), b2 = _mm256_loadu_ps(s2in + 8);
    __m256 a3 = _mm256_loadu_ps(s3in), b3 = _mm256_loadu_ps(s3in + 8);
    for (; t != end; t += 4 * kSteadyStride, src += 4) {
        steadyStep(t, src, a0, b0, a1, b1, a2, b2, a3, b3);
        steadyStep(t + kSteadyStride, src + 1, a0, b0, a1, b1, a2, b2, a3, b3);
        steadyStep(t + 2 * kSteadyStride, src + 2, a0, b0, a1, b1, a2, b2, a3, b3);
        steadyStep(t + 3 * kSteadyStride, src + 3, a0, b0, a1, b1, a2, b2, a3, b3);
    }
    _mm256_storeu_ps(s1out, a0);
    _mm256_storeu_ps(s1out + 8, b0);
    _mm256_storeu_ps(s2out, a1);
    _mm256_storeu_ps(s2out + 8, b1);
    _mm256_storeu_ps(s3out, a2);
    _mm256_storeu_ps(s3out + 8, b2);
    if constexpr (WithFft) {
        a3 = _mm256_add_ps(a3, _mm256_loadu_ps(tail));
        b3 = _mm256_add_ps(b3, _mm256_maskload_ps(tail + 8, mask));
    }
    _mm256_storeu_ps(out, a3);
    _mm256_maskstore_ps(out + 8, mask, b3);
}

// count positions (rounded up to 8) of one quarter of the taps: dst = the run of q multiply-adds
// over rev[0 .. q) on from prev (from zero without prev). Up to four groups of 8 positions share
// each tap's broadcast, so their chains run side by side.
template <int G>
__attribute__((target("avx2,fma"), always_inline)) inline void quarterRunGroup(const float* src, const float* rev,
                                                                               int q, const float* prev, float* dst)
{
    __m256 acc[G];
    for (int g = 0; g < G; ++g) acc[g] = prev ? _mm256_loadu_ps(prev + 8 * g) : _mm256_setzero_ps();
    for (int k = 0; k < q; ++k) {
        const __m256 f = _mm256_broadcast_ss(rev + k);
        for (int g = 0; g < G; ++g) acc[g] = _mm256_fmadd_ps(_mm256_loadu_ps(src + 8 * g + k), f, acc[g]);
    }
    for (int g = 0; g < G; ++g) _mm256_storeu_ps(dst + 8 * g, acc[g]);
}

__attribute__((target("avx2,fma"))) void quarterRun(const float* src, const float* rev, int q, const float* prev,
                                                    float* dst, int count)
{
    int i = 0;
    for (; i + 32 <= count; i += 32) quarterRunGroup<4>(src + i, rev, q, prev ? prev + i : nullptr, dst + i);
    if (i + 16 <= count) {
        quarterRunGroup<2>(src + i, rev, q, prev ? prev + i : nullptr, dst + i);
        i += 16;
    }
    for (; i < count; i += 8) quarterRunGroup<1>(src + i, rev, q, prev ? prev + i : nullptr, dst + i);
}

// FFTW's interleaved bins to split real and imaginary rows and back, and the scaled tail: moves
// and one product per value, eight at a time where the machine has AVX.
__attribute__((target("avx"))) void splitBinsAvx(const float* c, float* re, float* im, int bins)
{
    int k = 0;
    for (; k + 8 <= bins; k += 8) {
        const __m256 a = _mm256_loadu_ps(c + 2 * k), b = _mm256_loadu_ps(c + 2 * k + 8);
        const __m256 lo = _mm256_permute2f128_ps(a, b, 0x20), hi = _mm256_permute2f128_ps(a, b, 0x31);
        _mm256_storeu_ps(re + k, _mm256_shuffle_ps(lo, hi, 0x88));
        _mm256_storeu_ps(im + k, _mm256_shuffle_ps(lo, hi, 0xdd));
    }
    for (; k < bins; ++k) {
        re[k] = c[2 * k];
        im[k] = c[2 * k + 1];
    }
}

__attribute__((target("avx"))) void joinBinsAvx(const float* re, const float* im, float* c, int bins)
{
    int k = 0;
    for (; k + 8 <= bins; k += 8) {
        const __m256 r = _mm256_loadu_ps(re + k), i = _mm256_loadu_ps(im + k);
        const __m256 lo = _mm256_unpacklo_ps(r, i), hi = _mm256_unpackhi_ps(r, i);
        _mm256_storeu_ps(c + 2 * k, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(c + 2 * k + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }
    for (; k < bins; ++k) {
        c[2 * k] = re[k];
        c[2 * k + 1] = im[k];
    }
}

__attribute__((target("avx"))) void scaleAvx(const float* x, float s, float* y, int n)
{
    int i = 0;
    const __m256 v = _mm256_set1_ps(s);
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(y + i, _mm256_mul_ps(_mm256_loadu_ps(x + i), v));
    for (; i < n; ++i) y[i] = x[i] * s;
}

void splitBins(const fftwf_complex* c, float* re, float* im, int bins)
{
    if (g_macAvx) return splitBinsAvx(&c[0][0], re, im, bins);
    for (int k = 0; k < bins; ++k) {
        re[k] = c[k][0];
        im[k] = c[k][1];
    }
}

void joinBins(const float* re, const float* im, fftwf_complex* c, int bins)
{
    if (g_macAvx) return joinBinsAvx(re, im, &c[0][0], bins);
    for (int k = 0; k < bins; ++k) {
        c[k][0] = re[k];
        c[k][1] = im[k];
    }
}

void scale(const float* x, float s, float* y, int n)
{
    if (g_macAvx) return scaleAvx(x, s, y, n);
    for (int i = 0; i < n; ++i) y[i] = x[i] * s;
}

// Moves the history (hist samples before pos) to the front of the line when a call of n would
// run past room (at most the line's size less its slack); true when it moved (sums kept at line
// positions are then stale).
bool rewindLine(std::vector<float>& line, size_t& pos, size_t hist, int n, size_t room)
{
    if (pos + size_t(n) <= room) return false;
    std::memmove(line.data(), line.data() + pos - hist, sizeof(float) * hist);
    pos = hist;
    return true;
}
} // namespace

// The FFT part: the taps after the first partition, cut into P partitions of B, each against the
// spectrum of the 2B-sample frame ending P blocks ago. The sum for the next block is made when a
// block of input completes, so the output needs no latency.
struct FirConvolver::Fft {
    int B = 0, N = 0, P = 0, bins = 0, stride = 0; // stride: bins rounded up to 8
    float* time = nullptr;
    fftwf_complex* freq = nullptr;
    fftwf_plan r2c = nullptr, c2r = nullptr;
    std::vector<float> hr, hi; // P partition spectra, split
    std::vector<float> xr, xi; // P input spectra, a ring; slot `latest` is the newest
    std::vector<float> ar, ai; // accumulator
    std::vector<float> frame;  // the last 2B inputs, then slack for a short call's whole stores
    // The FFT's share of the current output block: B values at tail, with 16 before and after it
    // in tailBuf, so a short call's whole vectors may read past either end.
    std::vector<float> tailBuf;
    float* tail = nullptr;
    int latest = 0;
    int fill = 0;              // inputs of the current block so far
    bool stale = false;        // blocks were fed without their tail
    // Led: the frame whose spectrum is in slot `latest` (valid once one was transformed).
    std::vector<float> lastFrame;
    bool lastValid = false;
    // This run of spectra and the blocks pushed into it.
    uint64_t ring = newRing(), seq = 0;
    // Following: the leader's run and push whose spectrum the last block took, and how many of
    // the newest slots are the leader's newest (in order); P or more: all of them.
    uint64_t leadRing = 0, leadSeq = 0;
    int lock = 0;
    // Following: the next block's tail the leader made ahead, for its push `aheadSeq` of run
    // `aheadRing` (taken when this block matches that push with every slot the leader's).
    std::vector<float> aheadBuf;
    float* ahead = nullptr;
    uint64_t aheadRing = 0, aheadSeq = 0;
    bool aheadValid = false;

    Fft(int b, int parts) : B(b), N(2 * b), P(parts), bins(b + 1), stride((b + 1 + 7) / 8 * 8) {
        time = fftwf_alloc_real(size_t(N));
        freq = fftwf_alloc_complex(size_t(bins));
        {
            std::lock_guard<std::mutex> lock(vDSP_fftwPlannerMutex());
            r2c = fftwf_plan_dft_r2c_1d(N, time, freq, FFTW_ESTIMATE);
            c2r = fftwf_plan_dft_c2r_1d(N, freq, time, FFTW_ESTIMATE);
        }
        const size_t all = size_t(P) * size_t(stride);
        hr.assign(all, 0.f);
        hi.assign(all, 0.f);
        xr.assign(all, 0.f);
        xi.assign(all, 0.f);
        ar.assign(size_t(stride), 0.f);
        ai.assign(size_t(stride), 0.f);
        frame.assign(size_t(N + kSlack), 0.f);
        tailBuf.assign(size_t(B + 2 * kSlack), 0.f);
        tail = tailBuf.data() + kSlack;
    }
    ~Fft() {
        std::lock_guard<std::mutex> lock(vDSP_fftwPlannerMutex());
        if (r2c) fftwf_destroy_plan(r2c);
        if (c2r) fftwf_destroy_plan(c2r);
        fftwf_free(time);
        fftwf_free(freq);
    }
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    void clear() {
        std::fill(xr.begin(), xr.end(), 0.f);
        std::fill(xi.begin(), xi.end(), 0.f);
        std::fill(frame.begin(), frame.end(), 0.f);
        std::fill(tailBuf.begin(), tailBuf.end(), 0.f);
        latest = 0;
        fill = 0;
        stale = false;
        lastValid = false;
        ring = newRing();
        seq = 0;
        lock = 0;
        aheadValid = false;
    }

    void makeAhead() {
        aheadBuf.assign(size_t(B + 2 * kSlack), 0.f);
        ahead = aheadBuf.data() + kSlack;
        aheadValid = false;
    }

    // The tail from the sums in ar, ai.
    void finishTail(float* dst) {
        joinBins(ar.data(), ai.data(), freq, bins);
        fftwf_execute(c2r);
        scale(time + B, 1.f / float(N), dst, B);
    }

    // Taps h[B .. L) into the partition spectra.
    void load(const float* h, int L) {
        for (int p = 0; p < P; ++p) {
            const int start = B + p * B;
            const int len = std::max(0, std::min(B, L - start));
            std::fill(time, time + N, 0.f);
            if (len > 0) std::memcpy(time, h + start, sizeof(float) * size_t(len));
            fftwf_execute(r2c);
            splitBins(freq, hr.data() + size_t(p) * size_t(stride), hi.data() + size_t(p) * size_t(stride), bins);
        }
    }

    void computeTail() {
        float* accr = ar.data();
        float* acci = ai.data();
        if (g_fused) spectrumMacFma(hr.data(), hi.data(), xr.data(), xi.data(), accr, acci, P, latest, stride);
        else if (g_macAvx) spectrumMacAvx(hr.data(), hi.data(), xr.data(), xi.data(), accr, acci, P, latest, stride);
        else spectrumMacSse(hr.data(), hi.data(), xr.data(), xi.data(), accr, acci, P, latest, stride);
        finishTail(tail);
    }

    // A block of B inputs completed in frame[B .. 2B): its spectrum into the ring, taken from
    // the leader where it transformed this very frame (the same plan gives the same bins).
    // True when the leader's tail made ahead for this block was taken (the tail is then done).
    bool pushBlock(const Fft* leader, bool led, bool takeAhead = false) {
        latest = (latest + 1) % P;
        ++seq;
        float* r = xr.data() + size_t(latest) * size_t(stride);
        float* i = xi.data() + size_t(latest) * size_t(stride);
        const bool matched = leader && leader->lastValid && leader->N == N &&
                             std::memcmp(leader->lastFrame.data(), frame.data(), sizeof(float) * size_t(N)) == 0;
        bool took = false;
        if (leader) {
            // The slots before this one are still the leader's (each as far back from the newest
            // in both rings) when the last block took the leader's previous push of the same run.
            const bool same = matched && leader->P == P;
            const bool next = same && leader->ring == leadRing && leader->seq == leadSeq + 1;
            lock = next ? lock + 1 : same ? 1 : 0;
            leadRing = leader->ring;
            leadSeq = leader->seq;
            took = takeAhead && aheadValid && lock >= P && aheadRing == leader->ring && aheadSeq == leader->seq;
            aheadValid = false;
        }
        if (matched) {
            const float* lr = leader->xr.data() + size_t(leader->latest) * size_t(leader->stride);
            const float* li = leader->xi.data() + size_t(leader->latest) * size_t(leader->stride);
            std::memcpy(r, lr, sizeof(float) * size_t(bins));
            std::memcpy(i, li, sizeof(float) * size_t(bins));
        } else {
            std::memcpy(time, frame.data(), sizeof(float) * size_t(N));
            fftwf_execute(r2c);
            splitBins(freq, r, i, bins);
        }
        if (led) {
            if (lastFrame.size() == size_t(N)) {
                std::memcpy(lastFrame.data(), frame.data(), sizeof(float) * size_t(N));
                lastValid = true;
            } else {
                lastValid = false; // not prepared (follow() prepares it)
            }
        }
        std::memmove(frame.data(), frame.data() + B, sizeof(float) * size_t(B));
        if (took) {
            std::swap(tailBuf, aheadBuf);
            tail = tailBuf.data() + kSlack;
            ahead = aheadBuf.data() + kSlack;
        }
        return took;
    }
};

FirConvolver::FirConvolver() = default;
FirConvolver::~FirConvolver() {
    // Followers listed here follow nothing from now on; this one leaves its leader's list.
    for (Link& p : m_peers)
        if (p.p) p.p->m_leader.p = nullptr;
    follow(nullptr);
}
FirConvolver::FirConvolver(FirConvolver&&) noexcept = default;
FirConvolver& FirConvolver::operator=(FirConvolver&&) noexcept = default;

FirConvolver::FirConvolver(const FirConvolver& o) { *this = o; }

FirConvolver& FirConvolver::operator=(const FirConvolver& o) {
    if (this == &o) return *this;
    setLength(o.m_length, o.m_part > 0 ? o.m_part : -1);
    if (m_length > 0) setTaps(o.m_taps.data());
    return *this;
}

int FirConvolver::choosePartition(int L) {
    // From bench_vdsp (BM_firConvolver) at blocks of 16 and 128: below about 192 taps the direct
    // loop wins; 64 is best up to a few thousand taps, 128 beyond (4608 taps: 1.6x over 64).
    if (L < 192) return 0;
    if (L <= 2048) return 64;
    if (L <= 8192) return 128;
    return 256;
}

void FirConvolver::release() {
    m_fft.reset();
    m_taps.clear();
    m_rev.clear();
    m_line.clear();
    m_direct.clear();
    m_quarter.clear();
    m_steady.clear();
    m_quartered = false;
    m_length = m_part = m_headTaps = 0;
    m_pos = 0;
    m_steadyQ = m_quarterSpan = m_steadyLast = m_shortRoom = 0;
}

void FirConvolver::setLength(int L, int partition) {
    release();
    if (L < 1) return;
    int B = partition == 0 ? choosePartition(L) : partition;
    if (B < 16 || (B & (B - 1)) != 0 || B >= L) B = 0;
    m_length = L;
    m_part = B;
    m_headTaps = B ? B : L;
    m_taps.assign(size_t(L), 0.f);
    m_rev.assign(size_t(m_headTaps), 0.f);
    m_line.assign(size_t(m_headTaps - 1) + size_t(kChunk + kSlack), 0.f);
    m_shortRoom = m_line.size() - size_t(kSlack);
    m_direct.assign(size_t(kChunk + kOutputGroup), 0.f);
    m_pos = size_t(m_headTaps - 1);
    // Direct filters of 64 to 512 taps in fours of four take the quarter runs too, where a short
    // call in one pass over all taps would wait on one or two chains of multiply-adds (longer
    // ones lose more to the steady layout's size than they gain: 4608 taps ran 30 % slower).
    const int quartered = B >= 64 ? B : !B && L >= 64 && L <= 512 && L % 16 == 0 ? L : 0;
    if (quartered) {
        // Short calls keep to the front of the line: the line and the sums they step through
        // stay a few kilobytes, warm between calls, for a rewind (the history moved and the sums
        // made again from it) every few hundred samples.
        m_shortRoom = std::min(m_shortRoom, size_t(m_headTaps - 1) + size_t(std::max(512, 8 * quartered)));
        m_quarterSpan = m_shortRoom + size_t(quartered);
        m_quarter.assign(3 * m_quarterSpan, 0.f);
        m_steady.assign(size_t(quartered / 4 * kSteadyStride), 0.f);
        m_steadyQ = size_t(quartered / 4);
    }
    m_steadyLast = m_shortRoom - 16;
    if (B) {
        m_fft = std::make_unique<Fft>(B, (L - B + B - 1) / B);
        if (m_led) m_fft->lastFrame.assign(size_t(m_fft->N), 0.f);
        if (m_leader.p) m_fft->makeAhead();
    }
}

void FirConvolver::setTaps(const float* h) {
    if (m_length < 1 || !h) return;
    std::memcpy(m_taps.data(), h, sizeof(float) * size_t(m_length));
    for (int k = 0; k < m_headTaps; ++k) m_rev[size_t(k)] = m_taps[size_t(m_headTaps - 1 - k)];
    if (!m_steady.empty()) {
        const int q = m_headTaps / 4;
        for (int k = 0; k < q; ++k) {
            float* t = m_steady.data() + size_t(k * kSteadyStride);
            t[0] = m_rev[size_t(k)];
            t[1] = m_rev[size_t(q + k)];
            std::fill(t + 8, t + 24, m_rev[size_t(2 * q + k)]);
            std::fill(t + 24, t + 40, m_rev[size_t(3 * q + k)]);
        }
    }
    m_quartered = false;
    if (m_fft) {
        m_fft->aheadValid = false; // made with the taps before
        m_fft->load(m_taps.data(), m_length);
        m_fft->computeTail(); // the pending block from the spectra already held
        m_fft->stale = false;
    }
}

void FirConvolver::clearHistory() {
    std::fill(m_line.begin(), m_line.end(), 0.f);
    m_pos = m_headTaps > 0 ? size_t(m_headTaps - 1) : 0;
    m_quartered = false;
    if (m_fft) m_fft->clear();
}

void FirConvolver::direct(const float* in, float* out, int n) {
    const size_t hist = size_t(m_headTaps - 1);
    const size_t room = m_line.size() - size_t(kSlack); // the slack is read, never filled
    m_quartered = false;
    for (int off = 0; off < n; off += kChunk) {
        const int m = std::min(kChunk, n - off);
        if (m_pos + size_t(m) > room) {
            // Full: the history moves back to the front, once every kChunk samples at most.
            std::memmove(m_line.data(), m_line.data() + m_pos - hist, sizeof(float) * hist);
            m_pos = hist;
        }
        std::memcpy(m_line.data() + m_pos, in + off, sizeof(float) * size_t(m));
        const float* src = m_line.data() + (m_pos - hist);
        const float* taps = m_taps.data() + hist;
        if (g_fused) {
            // Whole groups of 8 (the extra outputs read the slack) into the spare buffer when ragged.
            const int whole = (m + kOutputGroup - 1) / kOutputGroup * kOutputGroup;
            float* dst = m == whole ? out + off : m_direct.data();
            directFma(src, m_rev.data(), dst, m_headTaps, whole);
            if (dst != out + off) std::memcpy(out + off, dst, sizeof(float) * size_t(m));
        } else if (m <= kShortCall) {
            // A short call: 8 or 16 outputs from the taps stored oldest first.
            const int whole = (m + kOutputGroup - 1) / kOutputGroup * kOutputGroup;
            float* dst = m == whole ? out + off : m_direct.data();
            if (g_macAvx) shortConvAvx(src, m_rev.data(), dst, m_headTaps, whole);
            else shortConvSse(src, m_rev.data(), dst, m_headTaps, whole);
            if (dst != out + off) std::memcpy(out + off, dst, sizeof(float) * size_t(m));
        } else if (m % kOutputGroup == 0) {
            vDSP_conv(src, 1, taps, -1, out + off, 1, vDSP_Length(m), vDSP_Length(m_headTaps));
        } else {
            // A short or ragged segment: whole groups into the spare buffer (each output is the
            // same sum whatever the group), then the m that exist.
            const int whole = (m + kOutputGroup - 1) / kOutputGroup * kOutputGroup;
            vDSP_conv(src, 1, taps, -1, m_direct.data(), 1, vDSP_Length(whole), vDSP_Length(m_headTaps));
            std::memcpy(out + off, m_direct.data(), sizeof(float) * size_t(m));
        }
        m_pos += size_t(m);
    }
}

// The sums are carried (so the taps, the history and the FFT part's tail are current) and a
// 16-sample call fits the line and the FFT block: the steady stream, in one pass.
inline void FirConvolver::filled(Fft& f, int n) {
    f.fill += n;
    if (f.fill == f.B) {
        blockEnd(f);
        f.fill = 0;
    }
}

void FirConvolver::blockEnd(Fft& f) {
    if (f.pushBlock(leaderFft(), m_led, true)) return;
    if (g_fused && (m_peers[0].p || m_peers[1].p)) tailsWithPeers(f);
    else f.computeTail();
}

void FirConvolver::tailsWithPeers(Fft& f) {
    // Peers whose every slot is this one's once their block matches this push: the one before
    // matched with all but the oldest slot this one's.
    Fft* q[kMaxPeers];
    int m = 0;
    for (const Link& p : m_peers) {
        Fft* g = p.p ? p.p->m_fft.get() : nullptr;
        if (g && g->ahead && g->P == f.P && g->stride == f.stride && g->N == f.N && g->leadRing == f.ring &&
            g->leadSeq + 1 == f.seq && g->lock + 1 >= g->P)
            q[m++] = g;
    }
    if (m == 0) return f.computeTail();
    const float* hr[1 + kMaxPeers] = {f.hr.data()};
    const float* hi[1 + kMaxPeers] = {f.hi.data()};
    float* ar[1 + kMaxPeers] = {f.ar.data()};
    float* ai[1 + kMaxPeers] = {f.ai.data()};
    for (int k = 0; k < m; ++k) {
        hr[k + 1] = q[k]->hr.data();
        hi[k + 1] = q[k]->hi.data();
        ar[k + 1] = q[k]->ar.data();
        ai[k + 1] = q[k]->ai.data();
    }
    if (m == 1) spectrumMacFmaShared<2>(hr, hi, f.xr.data(), f.xi.data(), ar, ai, f.P, f.latest, f.stride);
    else spectrumMacFmaShared<3>(hr, hi, f.xr.data(), f.xi.data(), ar, ai, f.P, f.latest, f.stride);
    f.finishTail(f.tail);
    for (int k = 0; k < m; ++k) {
        // The peer's own plan and buffers, as its computeTail uses them.
        q[k]->finishTail(q[k]->ahead);
        q[k]->aheadRing = f.ring;
        q[k]->aheadSeq = f.seq;
        q[k]->aheadValid = true;
    }
}

inline bool FirConvolver::steady16() const {
    return m_quartered && g_fused && m_fft && m_fft->fill + 16 <= m_fft->B && m_pos <= m_steadyLast;
}

void FirConvolver::process(const float* in, float* out, int n) {
    if (n == 16 && steady16()) return steadyCall(in, out);
    return processAny(in, out, n);
}

// Out of line, so that the steady pair's entry keeps no frame; other lengths than 16 never take
// the steady call.
void FirConvolver::processEach(FirConvolver& a, FirConvolver& b, float* xA, float* xB, int n) {
    if (n != 16) {
        a.processAny(xA, xA, n);
        b.processAny(xB, xB, n);
        return;
    }
    a.process(xA, xA, n);
    b.process(xB, xB, n);
}

void FirConvolver::processPair(FirConvolver& a, FirConvolver& b, float* xA, float* xB, int n) {
    if (n == 16 && a.steady16() && b.steady16()) return steadyPair(a, b, xA, xB);
    return processEach(a, b, xA, xB, n);
}

void FirConvolver::processAny(const float* in, float* out, int n) {
    if (n < 1) return;
    if (m_length < 1) {
        std::fill(out, out + n, 0.f);
        return;
    }
    if (!m_fft) {
        if (n <= kShortCall && g_fused && !m_steady.empty()) directQuarters(in, out, n);
        else direct(in, out, n);
        return;
    }
    Fft& f = *m_fft;
    if (f.stale) {
        // Fed without output: the pending tail from the spectra, as the last block made it.
        f.computeTail();
        f.stale = false;
    }
    if (g_fused && m_part >= 64 && n <= kShortCall) {
        quarterCall(in, out, n);
        return;
    }
    if (g_fused && (n == 8 || n == 16) && f.fill + n <= f.B) {
        // The many short calls of a small host block inside one FFT block: the direct part and
        // the tail in one pass, straight into the caller's buffer.
        const size_t hist = size_t(m_headTaps - 1);
        rewindLine(m_line, m_pos, hist, n, m_line.size() - size_t(kSlack));
        float* x = m_line.data() + m_pos;
        float* frame = f.frame.data() + f.B + f.fill;
        // Fixed-size copies, inlined.
        if (n == 16) {
            std::memcpy(x, in, sizeof(float) * 16);
            std::memcpy(frame, x, sizeof(float) * 16);
        } else {
            std::memcpy(x, in, sizeof(float) * 8);
            std::memcpy(frame, x, sizeof(float) * 8);
        }
        shortFmaWithTail(x - hist, m_rev.data(), f.tail + f.fill, out, m_headTaps, n);
        m_pos += size_t(n);
        filled(f, n);
        return;
    }
    while (n > 0) {
        // The direct part over the whole piece at once (it does not care where the FFT blocks
        // end), then its input, now in the line, into the FFT blocks and their tails added.
        const int c = std::min(n, kChunk);
        direct(in, out, c);
        const float* x = m_line.data() + (m_pos - size_t(c));
        for (int done = 0; done < c;) {
            const int seg = std::min(c - done, f.B - f.fill);
            std::memcpy(f.frame.data() + f.B + f.fill, x + done, sizeof(float) * size_t(seg));
            const float* t = f.tail + f.fill;
            float* o = out + done;
            for (int i = 0; i < seg; ++i) o[i] += t[i];
            filled(f, seg);
            done += seg;
        }
        in += c;
        out += c;
        n -= c;
    }
}

// A short call's rewind: the quarter sums kept for the positions ahead move with the history
// (the same values at the new positions), so they need not be made again.
void FirConvolver::rewindShort(int n) {
    const size_t hist = size_t(m_headTaps - 1), from = m_pos;
    if (!rewindLine(m_line, m_pos, hist, n, m_shortRoom) || !m_quartered) return;
    // Every position a later call reads; those past the last call's input hold nothing yet
    // and are made again before they are read.
    const size_t keep = 3 * m_steadyQ + 16;
    for (size_t k = 0; k < 3; ++k) {
        float* s = m_quarter.data() + k * m_quarterSpan;
        std::memmove(s + hist, s + from, sizeof(float) * keep);
    }
}

void FirConvolver::quarterCall(const float* in, float* out, int n) {
    Fft& f = *m_fft;
    const size_t hist = size_t(m_headTaps - 1);
    rewindShort(n);
    const size_t pos = m_pos;
    float* x = m_line.data() + pos;
    const int q = m_headTaps / 4;
    const size_t span = m_quarterSpan; // m_quarter holds three of these
    float* s1 = m_quarter.data();
    float* s2 = s1 + span;
    float* s3 = s2 + span;
    const float* line = m_line.data() + (pos - hist);
    const float* rev = m_rev.data();
    if (!m_quartered) {
        // The sums the earlier calls would have left, from the history alone (before x).
        quarterRun(line, rev, q, nullptr, s1 + pos, 3 * q);
        quarterRun(line + q, rev + q, q, s1 + pos, s2 + pos, 2 * q);
        quarterRun(line + 2 * q, rev + 2 * q, q, s2 + pos, s3 + pos, q);
        m_quartered = true;
    }
    const size_t uq = size_t(q);
    if (f.fill + n <= f.B) {
        quarterShort(in, n, x, f.frame.data() + f.B + f.fill, m_steady.data(), uq, s1 + pos + 2 * uq, s2 + pos + uq,
                     s3 + pos, s1 + pos + 3 * uq, s2 + pos + 2 * uq, s3 + pos + uq, f.tail + f.fill, out);
        m_pos += size_t(n);
        filled(f, n);
        return;
    }
    // Across the block's end (seg < n inputs left in it): whole vectors throughout, the lanes
    // past n masked off the caller's buffers only. The input goes whole into the line, and
    // into the frame, where the lanes past seg fall into its slack until the block is done.
    const int seg = f.B - f.fill;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i m0 = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lane);
    const __m256i m1 = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - 8), lane);
    const __m256 i0 = _mm256_maskload_ps(in, m0), i1 = _mm256_maskload_ps(in + 8, m1);
    float* frame = f.frame.data() + f.B;
    _mm256_storeu_ps(x, i0);
    _mm256_storeu_ps(x + 8, i1);
    _mm256_storeu_ps(frame + f.fill, i0);
    _mm256_storeu_ps(frame + f.fill + 8, i1);
    float* d = m_direct.data(); // the direct sums, then those with this block's tail
    quarterFma(x + 1 - q, rev, q, s1 + pos + 2 * uq, s2 + pos + uq, s3 + pos, s1 + pos + 3 * uq, s2 + pos + 2 * uq,
               s3 + pos + uq, d);
    const float* t = f.tail + f.fill; // the tail's slack covers the lanes past seg
    _mm256_storeu_ps(d + 16, _mm256_add_ps(_mm256_loadu_ps(d), _mm256_loadu_ps(t)));
    _mm256_storeu_ps(d + 24, _mm256_add_ps(_mm256_loadu_ps(d + 8), _mm256_loadu_ps(t + 8)));
    m_pos += size_t(n);
    blockEnd(f);
    f.fill = n - seg;
    _mm256_storeu_ps(frame, _mm256_loadu_ps(x + seg));
    _mm256_storeu_ps(frame + 8, _mm256_loadu_ps(x + seg + 8));
    // Lane j from seg on takes the next block's tail at j - seg (the lanes before read the
    // tail's front pad and are not taken).
    const float* u = f.tail - seg;
    const __m256i s = _mm256_set1_epi32(seg);
    const __m256 o0 = _mm256_blendv_ps(_mm256_add_ps(_mm256_loadu_ps(d), _mm256_loadu_ps(u)), _mm256_loadu_ps(d + 16),
                                       _mm256_castsi256_ps(_mm256_cmpgt_epi32(s, lane)));
    const __m256 o1 =
        _mm256_blendv_ps(_mm256_add_ps(_mm256_loadu_ps(d + 8), _mm256_loadu_ps(u + 8)), _mm256_loadu_ps(d + 24),
                         _mm256_castsi256_ps(_mm256_cmpgt_epi32(s, _mm256_add_epi32(lane, _mm256_set1_epi32(8)))));
    _mm256_maskstore_ps(out, m0, o0);
    _mm256_maskstore_ps(out + 8, m1, o1);
}

// A short call of a direct filter: quarterCall's runs without the FFT part.
void FirConvolver::directQuarters(const float* in, float* out, int n) {
    const size_t hist = size_t(m_headTaps - 1);
    rewindShort(n);
    const size_t pos = m_pos;
    const size_t uq = m_steadyQ;
    const int q = int(uq);
    float* s1 = m_quarter.data() + pos;
    float* s2 = s1 + m_quarterSpan;
    float* s3 = s2 + m_quarterSpan;
    if (!m_quartered) {
        const float* line = m_line.data() + (pos - hist);
        const float* rev = m_rev.data();
        quarterRun(line, rev, q, nullptr, s1, 3 * q);
        quarterRun(line + q, rev + q, q, s1, s2, 2 * q);
        quarterRun(line + 2 * q, rev + 2 * q, q, s2, s3, q);
        m_quartered = true;
    }
    quarterShort<false>(in, n, m_line.data() + pos, nullptr, m_steady.data(), uq, s1 + 2 * uq, s2 + uq, s3,
                        s1 + 3 * uq, s2 + 2 * uq, s3 + uq, nullptr, out);
    m_pos = pos + size_t(n);
}

inline FirConvolver::Fft* FirConvolver::steadyRun(const float* in, float* out) {
    Fft& f = *m_fft;
    const size_t pos = m_pos;
    const size_t uq = m_steadyQ;
    const size_t span = m_quarterSpan; // m_quarter holds three of these
    float* x = m_line.data() + pos;
    float* s1 = m_quarter.data() + pos;
    float* s2 = s1 + span;
    float* s3 = s2 + span;
    // The input is read before anything is written, so in may equal out.
    const __m256 i0 = _mm256_loadu_ps(in), i1 = _mm256_loadu_ps(in + 8);
    float* frame = f.frame.data() + f.B + f.fill;
    _mm256_storeu_ps(x, i0);
    _mm256_storeu_ps(x + 8, i1);
    _mm256_storeu_ps(frame, i0);
    _mm256_storeu_ps(frame + 8, i1);
    // quarterFma's runs, with the taps from the steady layout.
    __m256 a0 = _mm256_setzero_ps(), b0 = _mm256_setzero_ps();
    __m256 a1 = _mm256_loadu_ps(s1 + 2 * uq), b1 = _mm256_loadu_ps(s1 + 2 * uq + 8);
    __m256 a2 = _mm256_loadu_ps(s2 + uq), b2 = _mm256_loadu_ps(s2 + uq + 8);
    __m256 a3 = _mm256_loadu_ps(s3), b3 = _mm256_loadu_ps(s3 + 8);
    const float* src = x + 1 - uq;
    const float* t = m_steady.data();
    const float* const end = t + uq * kSteadyStride;
    // q is a power of two of at least 16: four steps a turn.
    for (; t != end; t += 4 * kSteadyStride, src += 4) {
        steadyStep(t, src, a0, b0, a1, b1, a2, b2, a3, b3);
        steadyStep(t + kSteadyStride, src + 1, a0, b0, a1, b1, a2, b2, a3, b3);
        steadyStep(t + 2 * kSteadyStride, src + 2, a0, b0, a1, b1, a2, b2, a3, b3);
        steadyStep(t + 3 * kSteadyStride, src + 3, a0, b0, a1, b1, a2, b2, a3, b3);
    }
    _mm256_storeu_ps(s1 + 3 * uq, a0);
    _mm256_storeu_ps(s1 + 3 * uq + 8, b0);
    _mm256_storeu_ps(s2 + 2 * uq, a1);
    _mm256_storeu_ps(s2 + 2 * uq + 8, b1);
    _mm256_storeu_ps(s3 + uq, a2);
    _mm256_storeu_ps(s3 + uq + 8, b2);
    const float* tail = f.tail + f.fill;
    _mm256_storeu_ps(out, _mm256_add_ps(a3, _mm256_loadu_ps(tail)));
    _mm256_storeu_ps(out + 8, _mm256_add_ps(b3, _mm256_loadu_ps(tail + 8)));
    m_pos = pos + 16;
    f.fill += 16;
    return f.fill == f.B ? &f : nullptr;
}

inline firwide::SteadyView FirConvolver::steadyView(const float* in, float* out) {
    Fft& f = *m_fft;
    float* s1 = m_quarter.data() + m_pos;
    return {in, out, m_line.data() + m_pos, f.frame.data() + f.B + f.fill, m_steady.data(), m_steadyQ, s1,
            s1 + m_quarterSpan, s1 + 2 * m_quarterSpan, f.tail + f.fill};
}

inline FirConvolver::Fft* FirConvolver::steadyAdvance() {
    Fft& f = *m_fft;
    m_pos += 16;
    f.fill += 16;
    return f.fill == f.B ? &f : nullptr;
}

void FirConvolver::steadyCall(const float* in, float* out) {
    Fft* end;
    if (g_wide) {
        firwide::steadyOne(steadyView(in, out));
        end = steadyAdvance();
    } else {
        end = steadyRun(in, out);
    }
    if (Fft* f = end) {
        blockEnd(*f);
        f->fill = 0;
    }
}

// Each filter's call as steadyCall makes it; a's block end before b's, as one call after the other.
void FirConvolver::steadyPair(FirConvolver& a, FirConvolver& b, float* xA, float* xB) {
    Fft* endA;
    Fft* endB;
    if (g_wide) {
        firwide::steadyTwo(a.steadyView(xA, xA), b.steadyView(xB, xB));
        endA = a.steadyAdvance();
        endB = b.steadyAdvance();
    } else {
        endA = a.steadyRun(xA, xA);
        endB = b.steadyRun(xB, xB);
    }
    if (endA) {
        a.blockEnd(*endA);
        endA->fill = 0;
    }
    if (endB) {
        b.blockEnd(*endB);
        endB->fill = 0;
    }
}


void FirConvolver::feed(const float* in, int n) {
    if (n < 1 || m_length < 1) return;
    const size_t hist = size_t(m_headTaps - 1);
    const size_t room = m_line.size() - size_t(kSlack);
    m_quartered = false;
    for (int off = 0; off < n; off += kChunk) {
        // The line as direct() keeps it.
        const int m = std::min(kChunk, n - off);
        if (m_pos + size_t(m) > room) {
            std::memmove(m_line.data(), m_line.data() + m_pos - hist, sizeof(float) * hist);
            m_pos = hist;
        }
        std::memcpy(m_line.data() + m_pos, in + off, sizeof(float) * size_t(m));
        m_pos += size_t(m);
        if (!m_fft) continue;
        // The blocks and their spectra as process() makes them; the tails wait for the next call.
        Fft& f = *m_fft;
        const float* x = m_line.data() + (m_pos - size_t(m));
        for (int done = 0; done < m;) {
            const int seg = std::min(m - done, f.B - f.fill);
            std::memcpy(f.frame.data() + f.B + f.fill, x + done, sizeof(float) * size_t(seg));
            f.fill += seg;
            if (f.fill == f.B) {
                f.pushBlock(leaderFft(), m_led);
                f.stale = true;
                f.fill = 0;
            }
            done += seg;
        }
    }
}

void FirConvolver::follow(FirConvolver* leader) {
    if (m_leader.p)
        for (Link& l : m_leader.p->m_peers)
            if (l.p == this) l.p = nullptr;
    m_leader.p = leader != this ? leader : nullptr;
    if (m_fft) {
        m_fft->lock = 0;
        m_fft->aheadValid = false;
    }
    if (FirConvolver* const l = m_leader.p) {
        l->m_led = true;
        if (l->m_fft) l->m_fft->lastFrame.assign(size_t(l->m_fft->N), 0.f);
        for (Link& p : l->m_peers)
            if (!p.p) {
                p.p = this;
                break;
            }
        if (m_fft && !m_fft->ahead) m_fft->makeAhead();
    }
}

const FirConvolver::Fft* FirConvolver::leaderFft() const { return m_leader.p ? m_leader.p->m_fft.get() : nullptr; }

bool FirConvolver::fused() { return g_fused; }

void FirConvolver::setFused(bool on) { g_fused = on && g_hasFma; }

bool FirConvolver::wide() { return g_wide; }

void FirConvolver::setWide(bool on) { g_wide = on && g_hasWide; }
