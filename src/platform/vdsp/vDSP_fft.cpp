// FFT set-ups and transforms on FFTW (single precision). Every plan is made in the set-up on the
// set-up's own aligned scratch buffers, so a transform only copies, executes and copies back.
#include "platform/vdsp/vDSP.h"
#include "platform/vdsp/vDSP_fftw.h"
#include "platform/vdsp/RealFft.h"
#include "platform/vdsp/CheckNoise.h"
#include "platform/vdsp/Halves8.h"
#include "platform/vdsp/Regs8.h"
#include "platform/vdsp/Lanes.h"

#include <fftw3.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

// FFTW's planner is not thread-safe; execution is. Shared with the convolver's plans.
std::mutex& vDSP_fftwPlannerMutex()
{
    static std::mutex m;
    return m;
}

namespace {

std::mutex& plannerMutex() { return vDSP_fftwPlannerMutex(); }

constexpr vDSP_Length kMaxLog2n = 24;

struct SizePlans {
    fftwf_plan r2c = nullptr; // 2^L real -> 2^(L-1)+1 complex
    fftwf_plan c2r = nullptr;
    fftwf_plan fwd = nullptr; // 2^L complex, cplx -> cplx2
    fftwf_plan bwd = nullptr;
    // Where r2c is FFTW's radix-2 step on a complex transform of half the size (checked in the
    // set-up): that half-size transform, real -> cplx, and the step's twiddles cos and sin of
    // 2 pi k / 2^L, k <= 2^(L-2), for a wider form of the step.
    fftwf_plan half = nullptr;
    std::vector<float> twCos, twSin;
    // At 1024 points where AVX-512 or AVX2 runs (checked in the set-up): half on sixteen or on
    // eight lanes, and its radix-16 step's twiddles (the same for both).
    bool halfStepped = false;
    bool halfStepped8 = false;
    std::vector<float> halfTw;
    // Where c2r is FFTW's radix-4 step followed by two complex transforms of a quarter of the
    // size (checked in the set-up): those, cplx -> real, and the step's twiddles: cos and sin of
    // 2 pi j k / 2^L for j = 1, 2, 3, k <= 2^(L-3), one array each.
    fftwf_plan quarter = nullptr;
    std::vector<float> iw[6];
    // At 1024 points where AVX-512 or AVX2 runs (checked in the set-up): quarter on sixteen or on
    // eight lanes, and its radix-8 step's twiddles (the same for both).
    bool quarterStepped = false;
    bool quarterStepped8 = false;
    std::vector<float> quarterTw;
};

} // namespace

struct OpaqueFFTSetup {
    vDSP_Length log2n = 0;
    float* real = nullptr;          // 2^log2n floats
    fftwf_complex* cplx = nullptr;  // 2^log2n (+1) complex values
    fftwf_complex* cplx2 = nullptr; // output of the complex transform: out of place, FFTW needs no
                                    // buffers of its own while executing
    std::vector<SizePlans> plans;   // index L = 1 .. log2n
};

namespace {

void destroyPlans(OpaqueFFTSetup* s)
{
    for (auto& p : s->plans) {
        for (fftwf_plan q : {p.r2c, p.c2r, p.fwd, p.bwd, p.half, p.quarter})
            if (q)
                fftwf_destroy_plan(q);
    }
    s->plans.clear();
    if (s->real)
        fftwf_free(s->real);
    if (s->cplx)
        fftwf_free(s->cplx);
    if (s->cplx2)
        fftwf_free(s->cplx2);
    s->real = nullptr;
    s->cplx = nullptr;
    s->cplx2 = nullptr;
}

// Whether new set-ups prepare the stepped forward transform (tests turn it off to compare).
std::atomic<bool> g_steppedForward{true};
void prepareHalf(OpaqueFFTSetup* s, SizePlans& p, int L);
void prepareQuarter(OpaqueFFTSetup* s, SizePlans& p, int L);

} // namespace

bool vDSP_fft_forwardRealStepped(FFTSetup setup, vDSP_Length log2n)
{
    return setup && log2n <= setup->log2n && log2n > 0 && setup->plans[log2n].half;
}

bool vDSP_fft_inverseRealStepped(FFTSetup setup, vDSP_Length log2n)
{
    return setup && log2n <= setup->log2n && log2n > 0 && setup->plans[log2n].quarter;
}

extern "C++" {

FFTSetup vDSP_create_fftsetup(vDSP_Length log2n, FFTRadix radix)
{
    // Only power-of-two sizes are provided; the other radices also get power-of-two plans.
    if (log2n > kMaxLog2n || radix > kFFTRadix5)
        return nullptr;
    auto* s = new (std::nothrow) OpaqueFFTSetup;
    if (!s)
        return nullptr;
    s->log2n = log2n;
    const size_t nmax = size_t(1) << log2n;
    std::lock_guard<std::mutex> lock(plannerMutex());
    s->real = fftwf_alloc_real(nmax + 2);
    s->cplx = fftwf_alloc_complex(nmax + 1);
    s->cplx2 = fftwf_alloc_complex(nmax);
    if (!s->real || !s->cplx || !s->cplx2) {
        destroyPlans(s);
        delete s;
        return nullptr;
    }
    s->plans.resize(log2n + 1);
    for (vDSP_Length L = 1; L <= log2n; ++L) {
        const int n = 1 << L;
        SizePlans& p = s->plans[L];
        p.r2c = fftwf_plan_dft_r2c_1d(n, s->real, s->cplx, FFTW_ESTIMATE);
        p.c2r = fftwf_plan_dft_c2r_1d(n, s->cplx, s->real, FFTW_ESTIMATE);
        p.fwd = fftwf_plan_dft_1d(n, s->cplx, s->cplx2, FFTW_FORWARD, FFTW_ESTIMATE);
        p.bwd = fftwf_plan_dft_1d(n, s->cplx, s->cplx2, FFTW_BACKWARD, FFTW_ESTIMATE);
        if (!p.r2c || !p.c2r || !p.fwd || !p.bwd) {
            destroyPlans(s);
            delete s;
            return nullptr;
        }
        if (L <= 13 && g_steppedForward.load(std::memory_order_relaxed)) {
            prepareHalf(s, p, int(L));
            prepareQuarter(s, p, int(L));
        }
    }
    return s;
}

void vDSP_destroy_fftsetup(FFTSetup setup)
{
    if (!setup)
        return;
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        destroyPlans(setup);
    }
    delete setup;
}

void vDSP_fft_zrip(FFTSetup setup, const DSPSplitComplex* C, vDSP_Stride IC, vDSP_Length log2n, FFTDirection direction)
{
    if (!setup || !C || log2n > setup->log2n || log2n == 0)
        return;
    const vDSP_Stride h = vDSP_Stride(1) << (log2n - 1); // complex elements = half the real length
    float* re = C->realp;
    float* im = C->imagp;
    float* x = setup->real;
    fftwf_complex* X = setup->cplx;
    const SizePlans& p = setup->plans[log2n];
    if (direction == kFFTDirection_Forward) {
        for (vDSP_Stride k = 0; k < h; ++k) {
            x[2 * k] = re[k * IC];
            x[2 * k + 1] = im[k * IC];
        }
        fftwf_execute(p.r2c);
        // Packed result, twice the DFT: DC and Nyquist (both real) share element 0.
        re[0] = 2.0f * X[0][0];
        im[0] = 2.0f * X[h][0];
        for (vDSP_Stride k = 1; k < h; ++k) {
            re[k * IC] = 2.0f * X[k][0];
            im[k * IC] = 2.0f * X[k][1];
        }
    } else if (direction == kFFTDirection_Inverse) {
        X[0][0] = re[0];
        X[0][1] = 0.0f;
        X[h][0] = im[0];
        X[h][1] = 0.0f;
        for (vDSP_Stride k = 1; k < h; ++k) {
            X[k][0] = re[k * IC];
            X[k][1] = im[k * IC];
        }
        fftwf_execute(p.c2r); // unnormalised: the real length times the inverse DFT
        for (vDSP_Stride k = 0; k < h; ++k) {
            re[k * IC] = x[2 * k];
            im[k * IC] = x[2 * k + 1];
        }
    }
}

void vDSP_fft_zip(FFTSetup setup, const DSPSplitComplex* C, vDSP_Stride IC, vDSP_Length log2n, FFTDirection direction)
{
    if (!setup || !C || log2n > setup->log2n || log2n == 0)
        return; // a single point is its own transform
    if (direction != kFFTDirection_Forward && direction != kFFTDirection_Inverse)
        return;
    const vDSP_Stride n = vDSP_Stride(1) << log2n;
    float* re = C->realp;
    float* im = C->imagp;
    fftwf_complex* X = setup->cplx;
    for (vDSP_Stride k = 0; k < n; ++k) {
        X[k][0] = re[k * IC];
        X[k][1] = im[k * IC];
    }
    fftwf_execute(direction == kFFTDirection_Forward ? setup->plans[log2n].fwd : setup->plans[log2n].bwd);
    const fftwf_complex* Y = setup->cplx2;
    for (vDSP_Stride k = 0; k < n; ++k) {
        re[k * IC] = Y[k][0];
        im[k * IC] = Y[k][1];
    }
}

} // extern "C++"

namespace {
// Lane selections between the packed pairs and the split halves.
typedef int Mask4 __attribute__((vector_size(16)));
constexpr Mask4 kEven = {0, 2, 4, 6}, kOdd = {1, 3, 5, 7}, kLow = {0, 4, 1, 5}, kHigh = {2, 6, 3, 7};

// The copies around the real plans sixteen or eight lanes at a time (lanes::width()): each lane the same single product as the four-lane and the one-at-a-time
// loops. Each returns how far it got.
typedef float V8 __attribute__((vector_size(32)));
typedef int Mask8 __attribute__((vector_size(32)));
typedef float V16 __attribute__((vector_size(64)));
typedef int Mask16 __attribute__((vector_size(64)));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class V> __attribute__((always_inline)) inline V load8(const float* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V> __attribute__((always_inline)) inline void store8(float* p, V v) { std::memcpy(p, &v, sizeof v); }

// The lane selections of one width: even and odd elements of two registers, and the two halves
// of their interleaving.
template <class V, class M> struct Pairs;
template <> struct Pairs<V8, Mask8> {
    static constexpr Mask8 even{0, 2, 4, 6, 8, 10, 12, 14}, odd{1, 3, 5, 7, 9, 11, 13, 15};
    static constexpr Mask8 low{0, 8, 1, 9, 2, 10, 3, 11}, high{4, 12, 5, 13, 6, 14, 7, 15};
};
template <> struct Pairs<V16, Mask16> {
    static constexpr Mask16 even{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
    static constexpr Mask16 odd{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31};
    static constexpr Mask16 low{0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23};
    static constexpr Mask16 high{8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31};
};

template <class V>
__attribute__((always_inline)) inline long mulLanes(const float* __restrict a, const float* __restrict b,
                                                    float* __restrict out, float s, long n)
{
    constexpr long W = long(sizeof(V) / sizeof(float));
    long i = 0;
    if (b)
        for (; i + W <= n; i += W)
            store8(out + i, load8<V>(a + i) * load8<V>(b + i));
    else
        for (; i + W <= n; i += W)
            store8(out + i, load8<V>(a + i) * s);
    return i;
}

// Packed pairs to halves (times two) and back; h complex values. At least AVX2 for every width, so
// the eight-lane moves of 128-bit halves (Halves8.h) inline; they run only inside the eight- and
// sixteen-lane entry points.
#pragma GCC push_options
#pragma GCC target("avx2")
template <class V, class M>
__attribute__((always_inline)) inline long splitLanes(const float* __restrict X, float* __restrict re,
                                                      float* __restrict im, long h)
{
    constexpr long W = long(sizeof(V) / sizeof(float));
    long k = 0;
    for (; k + W <= h; k += W) {
        if constexpr (W == 8) {
            __m256 e, o;
            vdsp::halves8::loadEvenOdd(X + 2 * k, e, o);
            store8(re + k, V(e) * 2.0f);
            store8(im + k, V(o) * 2.0f);
            continue;
        }
        const V a = load8<V>(X + 2 * k), b = load8<V>(X + 2 * k + W);
        store8(re + k, __builtin_shuffle(a, b, Pairs<V, M>::even) * 2.0f);
        store8(im + k, __builtin_shuffle(a, b, Pairs<V, M>::odd) * 2.0f);
    }
    return k;
}

template <class V, class M>
__attribute__((always_inline)) inline long joinLanes(const float* __restrict re, const float* __restrict im,
                                                     float* __restrict X, long h)
{
    constexpr long W = long(sizeof(V) / sizeof(float));
    long k = 0;
    for (; k + W <= h; k += W) {
        const V r = load8<V>(re + k), m = load8<V>(im + k);
        if constexpr (W == 8) {
            vdsp::halves8::storeInterleaved(X + 2 * k, r, m);
            continue;
        }
        store8(X + 2 * k, __builtin_shuffle(r, m, Pairs<V, M>::low));
        store8(X + 2 * k + W, __builtin_shuffle(r, m, Pairs<V, M>::high));
    }
    return k;
}
#pragma GCC pop_options

__attribute__((target("avx2"))) long mul8(const float* a, const float* b, float* out, float s, long n)
{
    return mulLanes<V8>(a, b, out, s, n);
}
__attribute__((target("avx512f"))) long mul16(const float* a, const float* b, float* out, float s, long n)
{
    return mulLanes<V16>(a, b, out, s, n);
}
__attribute__((target("avx2"))) long split8(const float* X, float* re, float* im, long h)
{
    return splitLanes<V8, Mask8>(X, re, im, h);
}
__attribute__((target("avx512f"))) long split16(const float* X, float* re, float* im, long h)
{
    return splitLanes<V16, Mask16>(X, re, im, h);
}
__attribute__((target("avx2"))) long join8(const float* re, const float* im, float* X, long h)
{
    return joinLanes<V8, Mask8>(re, im, X, h);
}
__attribute__((target("avx512f"))) long join16(const float* re, const float* im, float* X, long h)
{
    return joinLanes<V16, Mask16>(re, im, X, h);
}

// out[i] = w[i] * (buf[i] * s) + q[i] * wr[-i], the product rounded before the crossfade's, over
// whole groups of eight or sixteen; returns how far it got.
__attribute__((target("avx2"))) long fade8(const float* __restrict buf, float s, const float* __restrict w,
                                           const float* __restrict wr, const float* __restrict q,
                                           float* __restrict out, long L)
{
    constexpr Mask8 reversed{7, 6, 5, 4, 3, 2, 1, 0};
    long i = 0;
    for (; i + 8 <= L; i += 8) {
        const V8 y = load8<V8>(buf + i) * s;
        const V8 r = __builtin_shuffle(load8<V8>(wr - i - 7), reversed);
        store8(out + i, load8<V8>(w + i) * y + load8<V8>(q + i) * r);
    }
    return i;
}
__attribute__((target("avx512f"))) long fade16(const float* __restrict buf, float s, const float* __restrict w,
                                              const float* __restrict wr, const float* __restrict q,
                                              float* __restrict out, long L)
{
    constexpr Mask16 reversed{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    long i = 0;
    for (; i + 16 <= L; i += 16) {
        const V16 y = load8<V16>(buf + i) * s;
        const V16 r = __builtin_shuffle(load8<V16>(wr - i - 15), reversed);
        store8(out + i, load8<V16>(w + i) * y + load8<V16>(q + i) * r);
    }
    return i;
}

// The widest of the above lanes::width() allows.
long mulWide(const float* a, const float* b, float* out, float s, long n)
{
    const int w = lanes::width();
    return w == 16 ? mul16(a, b, out, s, n) : w == 8 ? mul8(a, b, out, s, n) : 0;
}
long splitWide(const float* X, float* re, float* im, long h)
{
    const int w = lanes::width();
    return w == 16 ? split16(X, re, im, h) : w == 8 ? split8(X, re, im, h) : 0;
}
long joinWide(const float* re, const float* im, float* X, long h)
{
    const int w = lanes::width();
    return w == 16 ? join16(re, im, X, h) : w == 8 ? join8(re, im, X, h) : 0;
}
#pragma GCC diagnostic pop
} // namespace

namespace {
typedef float V8s __attribute__((vector_size(32)));
typedef int M8s __attribute__((vector_size(32)));
typedef float V16s __attribute__((vector_size(64)));
typedef int M16s __attribute__((vector_size(64)));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class V> struct StepMasks;
template <> struct StepMasks<V8s> {
    static constexpr M8s even{0, 2, 4, 6, 8, 10, 12, 14}, odd{1, 3, 5, 7, 9, 11, 13, 15};
    static constexpr M8s rev{7, 6, 5, 4, 3, 2, 1, 0};
};
template <> struct StepMasks<V16s> {
    static constexpr M16s even{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
    static constexpr M16s odd{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31};
    static constexpr M16s rev{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
};

// FFTW's radix-2 step of its real plans on the half-size transform's bins k and h - k (k of
// 1..h/2 - 1), as its two-lane codelet computes them, lane by lane: the conjugate of bin h - k
// with bin k, their difference turned by the twiddle, halves of sum and difference; then the
// packed layout's doubling. The lanes may take k = h/2 too (its bin is set again after).
template <class T>
__attribute__((always_inline)) inline void radix2Step(T zkr, T zki, T zjr, T zji, T c, T s, T& pr, T& pi, T& mr,
                                                      T& mi)
{
    const T ar = zjr, ai = -zji;
    const T sr = ar + zkr, si = ai + zki, dr = ar - zkr, di = ai - zki;
    const T ur = s * dr + c * -di, ui = s * di + c * dr;
    mr = ((sr - ur) * 0.5f) * 2.0f;
    mi = -((si - ui) * 0.5f) * 2.0f;
    pr = ((ur + sr) * 0.5f) * 2.0f;
    pi = ((ui + si) * 0.5f) * 2.0f;
}

// At least AVX2 for every width, as splitLanes.
#pragma GCC push_options
#pragma GCC target("avx2")
template <class V>
__attribute__((always_inline)) inline int radix2Lanes(const float* __restrict z, const float* __restrict c,
                                                      const float* __restrict s, float* __restrict re,
                                                      float* __restrict im, int h)
{
    constexpr int W = int(sizeof(V) / sizeof(float));
    const int quarter = h / 2;
    int k = 1;
    for (; k + W - 1 <= quarter; k += W) {
        const int j0 = h - k - (W - 1); // the lowest bin h - k of the register
        if constexpr (W == 8) {
            using namespace vdsp::halves8;
            if (k + 2 * W - 1 <= quarter) {
                // Two registers a step (see Regs8.h).
                vdsp::Regs8<2> zkr, zki, zjr, zji, cc, ss;
                for (int r = 0; r < 2; ++r) {
                    __m256 a, b;
                    loadEvenOdd(z + 2 * (k + r * W), a, b);
                    zkr.v[r] = a, zki.v[r] = b;
                    loadEvenOddReversed(z + 2 * (j0 - r * W), a, b);
                    zjr.v[r] = a, zji.v[r] = b;
                    cc.v[r] = load8<V>(c + k + r * W);
                    ss.v[r] = load8<V>(s + k + r * W);
                }
                vdsp::Regs8<2> pr, pi, mr, mi;
                radix2Step<vdsp::Regs8<2>>(zkr, zki, zjr, zji, cc, ss, pr, pi, mr, mi);
                for (int r = 0; r < 2; ++r) {
                    storeReversed(re + j0 - r * W, mr.v[r]);
                    storeReversed(im + j0 - r * W, mi.v[r]);
                    store8(re + k + r * W, pr.v[r]);
                    store8(im + k + r * W, pi.v[r]);
                }
                k += W;
                continue;
            }
            __m256 zkr, zki, zjr, zji;
            loadEvenOdd(z + 2 * k, zkr, zki);
            loadEvenOddReversed(z + 2 * j0, zjr, zji);
            V pr, pi, mr, mi;
            radix2Step<V>(zkr, zki, zjr, zji, load8<V>(c + k), load8<V>(s + k), pr, pi, mr, mi);
            storeReversed(re + j0, mr);
            storeReversed(im + j0, mi);
            store8(re + k, pr);
            store8(im + k, pi);
            continue;
        }
        const V a = load8<V>(z + 2 * k), b = load8<V>(z + 2 * k + W);
        const V e = load8<V>(z + 2 * j0), f = load8<V>(z + 2 * j0 + W);
        const V zkr = __builtin_shuffle(a, b, StepMasks<V>::even), zki = __builtin_shuffle(a, b, StepMasks<V>::odd);
        const V zjr = __builtin_shuffle(__builtin_shuffle(e, f, StepMasks<V>::even), StepMasks<V>::rev);
        const V zji = __builtin_shuffle(__builtin_shuffle(e, f, StepMasks<V>::odd), StepMasks<V>::rev);
        V pr, pi, mr, mi;
        radix2Step<V>(zkr, zki, zjr, zji, load8<V>(c + k), load8<V>(s + k), pr, pi, mr, mi);
        store8(re + j0, __builtin_shuffle(mr, StepMasks<V>::rev));
        store8(im + j0, __builtin_shuffle(mi, StepMasks<V>::rev));
        store8(re + k, pr);
        store8(im + k, pi);
    }
    return k;
}
#pragma GCC pop_options
__attribute__((target("avx2"))) int radix2Lanes8(const float* z, const float* c, const float* s, float* re, float* im,
                                                 int h)
{
    return radix2Lanes<V8s>(z, c, s, re, im, h);
}
__attribute__((target("avx512f"))) int radix2Lanes16(const float* z, const float* c, const float* s, float* re,
                                                     float* im, int h)
{
    return radix2Lanes<V16s>(z, c, s, re, im, h);
}
#pragma GCC diagnostic pop

// The packed spectrum (re, im: h = 2^(L-1) values each) from the half-size transform z.
void radix2Packed(const SizePlans& p, const fftwf_complex* zc, float* re, float* im, int h)
{
    const float* z = reinterpret_cast<const float*>(zc);
    const float* c = p.twCos.data();
    const float* s = p.twSin.data();
    const int width = lanes::width();
    int k = width == 16 ? radix2Lanes16(z, c, s, re, im, h) : width == 8 ? radix2Lanes8(z, c, s, re, im, h) : 1;
    for (; k < h / 2; ++k) {
        const int j = h - k;
        float pr, pi, mr, mi;
        radix2Step<float>(z[2 * k], z[2 * k + 1], z[2 * j], z[2 * j + 1], c[k], s[k], pr, pi, mr, mi);
        re[j] = mr;
        im[j] = mi;
        re[k] = pr;
        im[k] = pi;
    }
    // Bin 0: DC and Nyquist from the half-size bin 0; bin h/2 (the lanes may have done it with
    // the step) as FFTW's plan takes it, the conjugate of the half-size bin.
    re[0] = 2.0f * (z[0] + z[1]);
    im[0] = 2.0f * (z[0] - z[1]);
    re[h / 2] = 2.0f * z[h];
    im[h / 2] = 2.0f * -z[h + 1];
}

// The packed spectrum from r2c's output (h + 1 bins), as vDSP_fft_forwardReal has it.
void packedFromR2c(const fftwf_complex* Xc, float* re, float* im, int h)
{
    const float* X = reinterpret_cast<const float*>(Xc);
    for (int k = 0; k < h; ++k) {
        re[k] = 2.0f * X[2 * k];
        im[k] = 2.0f * X[2 * k + 1];
    }
    im[0] = 2.0f * X[2 * h];
}

#pragma GCC diagnostic ignored "-Wpsabi"
// FFTW's complex plan at 512 points is sixteen 32-point transforms (input stride 16, outputs 32
// apart) and then a radix-16 twiddle step over the outputs in place, both on eight lanes. Both
// below run on sixteen: eight transforms side by side a register, and the step.
// GCC 12's AVX-512 headers start some intrinsics from an undefined register and warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "platform/vdsp/HalfLead16.inc"
#include "platform/vdsp/HalfLeadWindow16.inc"
#include "platform/vdsp/HalfStep16.inc"
#include "platform/vdsp/QuarterLead16.inc"
#include "platform/vdsp/QuarterStep16.inc"
#pragma GCC diagnostic pop
// The same on eight lanes: FFTW's own registers with its strides fixed.
#include "platform/vdsp/HalfLead8.inc"
#include "platform/vdsp/HalfLeadWindow8.inc"
#include "platform/vdsp/HalfStep8.inc"
#include "platform/vdsp/QuarterLead8.inc"
#include "platform/vdsp/QuarterStep8.inc"

constexpr int kHalfStepSize = 512, kHalfStepSpan = kHalfStepSize / 16;

// p.half by the generated forms on L lanes (16 or 8): the lead, then the steps in place.
template <int L>
void halfForm(const SizePlans& p, const float* in, fftwf_complex* out)
{
    float* y = reinterpret_cast<float*>(out);
    (L == 16 ? halfLead16 : halfLead8)(in, in + 1, y, y + 1);
    (L == 16 ? halfStep16 : halfStep8)(y, p.halfTw.data(), 2 * kHalfStepSpan, kHalfStepSpan / 8);
}

// halfForm of the windowed frame x[i] * w[i], the lead taking the products as it reads them
// (the window pass's products), so that pass goes.
template <int L>
void halfFormWindowed(const SizePlans& p, const float* x, const float* w, fftwf_complex* out)
{
    float* y = reinterpret_cast<float*>(out);
    (L == 16 ? halfLeadWindow16 : halfLeadWindow8)(x, w, y, y + 1);
    (L == 16 ? halfStep16 : halfStep8)(y, p.halfTw.data(), 2 * kHalfStepSpan, kHalfStepSpan / 8);
}

// The width of the generated half forms in use (16 or 8), or 0 for FFTW's plan.
int halfLanes(const SizePlans& p)
{
    const int w = lanes::width();
    return w == 16 && p.halfStepped ? 16 : w == 8 && p.halfStepped8 ? 8 : 0;
}

// p.half from s->real into out.
void runHalf(const SizePlans& p, const float* in, fftwf_complex* out)
{
    const int wide = halfLanes(p);
    if (wide == 16)
        halfForm<16>(p, in, out);
    else if (wide == 8)
        halfForm<8>(p, in, out);
    else
        fftwf_execute(p.half);
}

// For each width (16, then 8) the machine has: sets its flag while agrees(width, level, seed)
// holds on a frame at each of the check levels, seed running on from seed0 through them.
template <class F>
void checkWidths(unsigned seed0, bool& sixteen, bool& eight, F&& agrees)
{
    for (const int wide : {16, 8}) {
        unsigned seed = seed0;
        bool same = wide == 16 ? lanes::hasAvx512() : lanes::hasAvx2();
        for (const float level : {1.0f, 1e-3f, 3e4f, 1e-30f}) {
            if (!same)
                break;
            same = agrees(wide, level, seed);
        }
        (wide == 16 ? sixteen : eight) = same;
    }
}

// Sets p.halfStepped where the sixteen-lane forms give p.half's bits on a few frames of noise at
// several levels. Planner lock held.
void prepareHalfStep(OpaqueFFTSetup* s, SizePlans& p)
{
    const int h = kHalfStepSize;
    // Per block of eight points k: cos and sin of 1, 3, 9 and 15 turns of 2 pi k / 512, each row
    // eight (cos, sin) pairs.
    constexpr int kTurns[4] = {1, 3, 9, 15};
    p.halfTw.assign(size_t(kHalfStepSpan / 8 * 64), 0.0f);
    for (int b = 0; b < kHalfStepSpan / 8; ++b)
        for (int t = 0; t < 4; ++t)
            for (int v = 0; v < 8; ++v) {
                const double a = 2.0 * M_PI * double(kTurns[t] * (8 * b + v)) / double(h);
                p.halfTw[size_t(b * 64 + t * 16 + 2 * v)] = float(std::cos(a));
                p.halfTw[size_t(b * 64 + t * 16 + 2 * v + 1)] = float(std::sin(a));
            }
    std::vector<float> frame(size_t(2 * h)), want(size_t(2 * h));
    const std::vector<float> ones(size_t(2 * h), 1.0f);
    checkWidths(0xbb67ae85u, p.halfStepped, p.halfStepped8, [&](int wide, float level, unsigned& seed) {
        checknoise::fill(frame.data(), frame.size(), level, seed);
        std::copy(frame.begin(), frame.end(), s->real);
        fftwf_execute(p.half);
        std::memcpy(want.data(), s->cplx, sizeof(float) * size_t(2 * h));
        std::copy(frame.begin(), frame.end(), s->real);
        (wide == 16 ? halfForm<16> : halfForm<8>)(p, s->real, s->cplx);
        bool same = std::memcmp(want.data(), s->cplx, sizeof(float) * size_t(2 * h)) == 0;
        // And with the window taken as the lead reads (a window of ones: the same frame).
        (wide == 16 ? halfFormWindowed<16> : halfFormWindowed<8>)(p, frame.data(), ones.data(), s->cplx);
        return same && std::memcmp(want.data(), s->cplx, sizeof(float) * size_t(2 * h)) == 0;
    });
    if (!p.halfStepped && !p.halfStepped8)
        p.halfTw.clear();
}

// FFTW's quarter plans at 1024 points: two 256-point backward transforms (outputs alternate),
// each eight 32-point transforms (input stride 8, outputs 2 apart and 64 apart) and then a
// radix-8 twiddle step over the outputs in place at a stride of 2, all on eight lanes. Here the
// 32-point transforms run eight a register, both transforms' at once so that their outputs,
// side by side, are stored as pairs; and the step takes both transforms' points k..k+3 at once:
// its rows hold each k's twiddle twice.
constexpr int kQuarterSize = 256, kQuarterSpan = kQuarterSize / 8;

// The step's stores: in place, or scaled into the caller's buffer as the inverse's last pass
// would (sample i of base to out[i]: buf[i] * scale, the first L crossfaded as fade16 and its
// one-at-a-time tail do), which saves that pass.
struct InPlace {
    __attribute__((target("avx512f,avx512dq"), always_inline)) inline void operator()(float* at, __m512 v) const
    {
        _mm512_storeu_ps(at, v);
    }
};
// Where a scaled-out step puts its samples: sample i of base to out[i] times scale, the first L
// crossfaded as out[i] = w[i] * y + q[i] * wr[-i].
struct FadeOut {
    const float* base;
    float* out;
    float scale;
    const float* w;
    const float* wr;
    const float* q;
    long L;
};
struct ScaledOut : FadeOut {
    __attribute__((target("avx512f,avx512dq"), always_inline)) inline void operator()(float* at, __m512 v) const
    {
        const long i = at - base;
        const __m512 y = _mm512_mul_ps(v, _mm512_set1_ps(scale));
        if (i >= L) {
            _mm512_storeu_ps(out + i, y);
        } else if (i + 16 <= L) {
            const __m512 r = _mm512_permutexvar_ps(_mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                                                   _mm512_loadu_ps(wr - i - 15));
            _mm512_storeu_ps(out + i, _mm512_add_ps(_mm512_mul_ps(_mm512_loadu_ps(w + i), y),
                                                    _mm512_mul_ps(_mm512_loadu_ps(q + i), r)));
        } else {
            alignas(64) float t[16];
            _mm512_store_ps(t, y);
            for (long j = 0; j < 16; ++j)
                out[i + j] = i + j < L ? w[i + j] * t[j] + q[i + j] * wr[-(i + j)] : t[j];
        }
    }
};
struct InPlace8 {
    __attribute__((target("avx2"), always_inline)) inline void operator()(float* at, __m256 v) const
    {
        _mm256_storeu_ps(at, v);
    }
};
__attribute__((target("avx512f,avx512dq"))) void quarterStepInPlace(float* ri, float* ii, const float* W, long rs,
                                                                     int blocks)
{
    quarterStep16(ri, ii, W, rs, blocks, InPlace{});
}
__attribute__((target("avx512f,avx512dq"))) void quarterStepOut(float* ri, float* ii, const float* W, long rs,
                                                                 int blocks, const ScaledOut& put)
{
    quarterStep16(ri, ii, W, rs, blocks, put);
}

// p.quarter from s->cplx into s->real (or with put, scaled into the caller's buffer). The
// backward codelets take the imaginary halves first.
void quarterSixteen(const SizePlans& p, const fftwf_complex* in, float* out, const ScaledOut* put = nullptr)
{
    const float* x = reinterpret_cast<const float*>(in);
    quarterLead16(x + 1, x, out + 1, out); // both transforms: the second's input 2 * 256 floats on
    static_assert(2 * kQuarterSize == 512, "the lead's second transform");
    if (put)
        quarterStepOut(out + 1, out, p.quarterTw.data(), 4 * kQuarterSpan, kQuarterSpan / 4, *put);
    else
        quarterStepInPlace(out + 1, out, p.quarterTw.data(), 4 * kQuarterSpan, kQuarterSpan / 4);
}

// The step's stores scaled into the caller's buffer (sample i of base to out[i]), the rows
// inside the fade's whole rows crossfaded as fade8 does; the caller crossfades the rest of the
// fade in place. A put that also takes the row across the fade's end one sample at a time (as
// the sixteen-lane one does) came out slower than the passes after the step at this width.
struct Scaled8 : FadeOut { // L: the fade's whole rows
    __attribute__((target("avx2"), always_inline)) inline void operator()(float* at, __m256 v) const
    {
        const long i = at - base;
        const __m256 y = _mm256_mul_ps(v, _mm256_set1_ps(scale));
        if (i < L)
            _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(w + i), y),
                                                    _mm256_mul_ps(_mm256_loadu_ps(q + i),
                                                                  vdsp::halves8::loadReversed(wr - i - 7))));
        else
            _mm256_storeu_ps(out + i, y);
    }
};

// The same on eight lanes, in place or (with put) scaled out.
__attribute__((target("avx2"))) void quarterEight(const SizePlans& p, const fftwf_complex* in, float* out,
                                                  const Scaled8* put = nullptr)
{
    const float* x = reinterpret_cast<const float*>(in);
    quarterLead8(x + 1, x, out + 1, out);
    if (put)
        quarterStep8(out + 1, out, p.quarterTw.data(), 4 * kQuarterSpan, kQuarterSpan / 4, *put);
    else
        quarterStep8(out + 1, out, p.quarterTw.data(), 4 * kQuarterSpan, kQuarterSpan / 4, InPlace8{});
}

// The width of the generated quarter forms in use (16 or 8), or 0 for FFTW's plan.
int quarterLanes(const SizePlans& p)
{
    const int w = lanes::width();
    return w == 16 && p.quarterStepped ? 16 : w == 8 && p.quarterStepped8 ? 8 : 0;
}

void runQuarter(const SizePlans& p, const fftwf_complex* in, float* out)
{
    const int wide = quarterLanes(p);
    if (wide == 16)
        quarterSixteen(p, in, out);
    else if (wide == 8)
        quarterEight(p, in, out);
    else
        fftwf_execute(p.quarter);
}

// Sets p.quarterStepped where the sixteen-lane forms give p.quarter's bits on a few frames of
// noise at several levels. Planner lock held.
void prepareQuarterStep(OpaqueFFTSetup* s, SizePlans& p)
{
    // Per block of four points k: rows for 1..7 turns of 2 pi k / 256, each k's (cos, sin) twice.
    const int rows = 7, row = 16;
    p.quarterTw.assign(size_t(kQuarterSpan / 4 * rows * row), 0.0f);
    for (int b = 0; b < kQuarterSpan / 4; ++b)
        for (int t = 0; t < rows; ++t)
            for (int i = 0; i < 4; ++i)
                for (int d = 0; d < 2; ++d) {
                    const double a = 2.0 * M_PI * double((t + 1) * (4 * b + i)) / double(kQuarterSize);
                    float* w = p.quarterTw.data() + (b * rows + t) * row + 4 * i + 2 * d;
                    w[0] = float(std::cos(a));
                    w[1] = float(std::sin(a));
                }
    const int n = 4 * kQuarterSize;
    std::vector<float> frame(static_cast<size_t>(n)), want(static_cast<size_t>(n));
    checkWidths(0x3c6ef372u, p.quarterStepped, p.quarterStepped8, [&](int wide, float level, unsigned& seed) {
        checknoise::fill(frame.data(), frame.size(), level, seed);
        std::memcpy(s->cplx, frame.data(), sizeof(float) * size_t(n));
        fftwf_execute(p.quarter);
        std::memcpy(want.data(), s->real, sizeof(float) * size_t(n));
        std::memcpy(s->cplx, frame.data(), sizeof(float) * size_t(n));
        if (wide == 16)
            quarterSixteen(p, s->cplx, s->real);
        else
            quarterEight(p, s->cplx, s->real);
        return std::memcmp(want.data(), s->real, sizeof(float) * size_t(n)) == 0;
    });
    if (!p.quarterStepped && !p.quarterStepped8)
        p.quarterTw.clear();
}

// Sets up p.half where the half-size transform and the wider step give r2c's bits: checked on
// a few frames of noise at several levels (any other plan than the one the step repeats would
// differ in most bins). Planner lock held.
void prepareHalf(OpaqueFFTSetup* s, SizePlans& p, int L)
{
    const int n = 1 << L, h = n / 2;
    if (n < 32)
        return;
    p.half = fftwf_plan_dft_1d(h, reinterpret_cast<fftwf_complex*>(s->real), s->cplx, FFTW_FORWARD, FFTW_ESTIMATE);
    if (!p.half)
        return;
    p.twCos.resize(size_t(h / 2 + 16));
    p.twSin.resize(size_t(h / 2 + 16));
    for (int k = 0; k <= h / 2; ++k) {
        const double a = 2.0 * M_PI * double(k) / double(n);
        p.twCos[size_t(k)] = float(std::cos(a));
        p.twSin[size_t(k)] = float(std::sin(a));
    }
    std::vector<float> frame(static_cast<size_t>(n)), want(static_cast<size_t>(n)), got(static_cast<size_t>(n));
    unsigned seed = 0x2545f491u;
    bool same = true;
    for (const float level : {1.0f, 1e-3f, 3e4f, 1e-30f}) {
        checknoise::fill(frame.data(), frame.size(), level, seed);
        std::copy(frame.begin(), frame.end(), s->real);
        fftwf_execute(p.r2c);
        packedFromR2c(s->cplx, want.data(), want.data() + h, h);
        std::copy(frame.begin(), frame.end(), s->real);
        fftwf_execute(p.half);
        radix2Packed(p, s->cplx, got.data(), got.data() + h, h);
        same = same && std::memcmp(want.data(), got.data(), sizeof(float) * size_t(n)) == 0;
    }
    if (!same) {
        fftwf_destroy_plan(p.half);
        p.half = nullptr;
        return;
    }
    if (h == kHalfStepSize && (lanes::hasAvx512() || lanes::hasAvx2()))
        prepareHalfStep(s, p);
}

// The wide lanes' values cross no call the ABI note is about (all inlined or target-matched);
// the note is reported where the file ends, so it is silenced for the rest of the file.
#pragma GCC diagnostic ignored "-Wpsabi"
// FFTW's radix-4 step of its real inverse plans (the two-lane codelet's operations, lane by
// lane) for bins k of 1..q/2 - 1 of the packed spectrum (q = n/4, h = n/2): A = X[k], B = X[h - k],
// C = X[q + k], D = X[q - k] into the two quarter-size transforms' inputs Z[k], Z[q - k] and
// Z[q + k], Z[h - k]. w holds cos and sin of k, 2k and 3k turns of 2 pi / n.
template <class T>
__attribute__((always_inline)) inline void radix4Step(T ar, T ai, T br, T bi, T cr, T ci, T dr, T di, const T* w,
                                                      T* z)
{
    bi = -bi;
    di = -di;
    const T s1r = ar + br, s1i = ai + bi, d1r = ar - br, d1i = ai - bi;
    const T s2r = dr + cr, s2i = di + ci, d2r = cr - dr, d2i = ci - di;
    const T er = -d2i, ei = d2r;
    const T sr = s1r + s2r, si = s1i + s2i, pr = d1r + er, pi = d1i + ei;
    const T qr = d1r - er, qi = d1i - ei, ur = s1r - s2r, ui = s1i - s2i;
    const T tr = w[0] * -pi - w[1] * pr, ti = w[0] * pr - w[1] * pi;
    const T vr = w[4] * -qi - w[5] * qr, vi = w[4] * qr - w[5] * qi;
    const T xr = w[3] * -ui + w[2] * ur, xi = w[3] * ur + w[2] * ui;
    z[0] = sr + tr, z[1] = si + ti;         // Z[k]
    z[2] = sr - tr, z[3] = -(si - ti);      // Z[q - k]
    z[4] = vr + xr, z[5] = vi + xi;         // Z[q + k]
    z[6] = xr - vr, z[7] = -(xi - vi);      // Z[h - k]
}

// At least AVX2 for every width, as splitLanes.
#pragma GCC push_options
#pragma GCC target("avx2")
template <class V> struct JoinMasks;
template <> struct JoinMasks<V8s> {
    static constexpr M8s low{0, 8, 1, 9, 2, 10, 3, 11}, high{4, 12, 5, 13, 6, 14, 7, 15};
};
template <> struct JoinMasks<V16s> {
    static constexpr M16s low{0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23};
    static constexpr M16s high{8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31};
};

template <class V>
__attribute__((always_inline)) inline void storeComplex(float* z, V r, V i)
{
    constexpr int W = int(sizeof(V) / sizeof(float));
    store8(z, __builtin_shuffle(r, i, JoinMasks<V>::low));
    store8(z + W, __builtin_shuffle(r, i, JoinMasks<V>::high));
}

template <class V> __attribute__((always_inline)) inline V rev(V v) { return __builtin_shuffle(v, StepMasks<V>::rev); }

// The step in registers of bins k .. k + W - 1 from k = 1 while they stay within q/2 (which the
// caller sets again); returns the first bin not done.
template <class V>
__attribute__((always_inline)) inline int radix4Lanes(const float* __restrict re, const float* __restrict im,
                                                      const std::vector<float>* iw, float* __restrict z, int q)
{
    constexpr int W = int(sizeof(V) / sizeof(float));
    const int h = 2 * q;
    int k = 1;
    for (; k + W - 1 <= q / 2; k += W) {
        const int hb = h - k - (W - 1), qb = q - k - (W - 1); // the lowest bins h - k, q - k
        V w[6];
        for (int j = 0; j < 6; ++j)
            w[j] = load8<V>(iw[j].data() + k);
        V o[8];
        if constexpr (W == 8) {
            using namespace vdsp::halves8;
            radix4Step<V>(load8<V>(re + k), load8<V>(im + k), loadReversed(re + hb), loadReversed(im + hb),
                          load8<V>(re + q + k), load8<V>(im + q + k), loadReversed(re + qb), loadReversed(im + qb), w,
                          o);
            storeInterleaved(z + 2 * k, o[0], o[1]);
            storeInterleavedReversed(z + 2 * qb, o[2], o[3]);
            storeInterleaved(z + 2 * (q + k), o[4], o[5]);
            storeInterleavedReversed(z + 2 * hb, o[6], o[7]);
            continue;
        }
        radix4Step<V>(load8<V>(re + k), load8<V>(im + k), rev(load8<V>(re + hb)), rev(load8<V>(im + hb)),
                      load8<V>(re + q + k), load8<V>(im + q + k), rev(load8<V>(re + qb)), rev(load8<V>(im + qb)), w,
                      o);
        storeComplex<V>(z + 2 * k, o[0], o[1]);
        storeComplex<V>(z + 2 * qb, rev(o[2]), rev(o[3]));
        storeComplex<V>(z + 2 * (q + k), o[4], o[5]);
        storeComplex<V>(z + 2 * hb, rev(o[6]), rev(o[7]));
    }
    return k;
}
#pragma GCC pop_options
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
__attribute__((target("avx2"))) int radix4Lanes8(const float* re, const float* im, const std::vector<float>* iw,
                                                 float* z, int q)
{
    return radix4Lanes<V8s>(re, im, iw, z, q);
}
__attribute__((target("avx512f"))) int radix4Lanes16(const float* re, const float* im, const std::vector<float>* iw,
                                                     float* z, int q)
{
    return radix4Lanes<V16s>(re, im, iw, z, q);
}
#pragma GCC diagnostic pop


// The quarter-size transforms' inputs (q = 2^(L-2) complex each, one after the other in zc) from
// the packed spectrum: the step, then bin 0 with DC, Nyquist and bin q, and bin q/2 with bin
// 3q/2, as FFTW's plan takes them.
void radix4Inputs(const SizePlans& p, const float* re, const float* im, fftwf_complex* zc, int q)
{
    float* z = reinterpret_cast<float*>(zc);
    const int h = 2 * q;
    const int width = lanes::width();
    int k = width == 16 ? radix4Lanes16(re, im, p.iw, z, q) : width == 8 ? radix4Lanes8(re, im, p.iw, z, q) : 1;
    for (; k < q / 2; ++k) {
        float w[6], o[8];
        for (int j = 0; j < 6; ++j)
            w[j] = p.iw[j][size_t(k)];
        radix4Step<float>(re[k], im[k], re[h - k], im[h - k], re[q + k], im[q + k], re[q - k], im[q - k], w, o);
        z[2 * k] = o[0], z[2 * k + 1] = o[1];
        z[2 * (q - k)] = o[2], z[2 * (q - k) + 1] = o[3];
        z[2 * (q + k)] = o[4], z[2 * (q + k) + 1] = o[5];
        z[2 * (h - k)] = o[6], z[2 * (h - k) + 1] = o[7];
    }
    {
        const float c0 = re[0], c1 = re[q], s1 = im[q], c2 = im[0];
        const float t = c2 + c0, d = c0 - c2;
        z[0] = t + (c1 + c1), z[1] = d - (s1 + s1);
        z[2 * q] = t - (c1 + c1), z[2 * q + 1] = d + (s1 + s1);
    }
    {
        const int m = q / 2;
        const float c0 = re[m], s0 = im[m], c1 = re[m + q], s1 = im[m + q];
        const float a = c1 + c0, b = s1 - s0, e = c0 - c1, f = s1 + s0;
        constexpr float kSqrt2 = 1.41421354f;
        z[2 * m] = a + a, z[2 * m + 1] = (e - f) * kSqrt2;
        z[2 * (m + q)] = b + b, z[2 * (m + q) + 1] = -((f + e) * kSqrt2);
    }
}

// Sets up p.quarter where the step and the quarter-size transforms give c2r's bits (checked as
// prepareHalf checks). Planner lock held.
void prepareQuarter(OpaqueFFTSetup* s, SizePlans& p, int L)
{
    const int n = 1 << L, h = n / 2, q = n / 4;
    if (n < 64)
        return;
    fftwf_iodim dim{q, 1, 2}, vec{2, q, 1};
    p.quarter = fftwf_plan_guru_dft(1, &dim, 1, &vec, s->cplx, reinterpret_cast<fftwf_complex*>(s->real),
                                    FFTW_BACKWARD, FFTW_ESTIMATE);
    if (!p.quarter)
        return;
    for (int j = 0; j < 6; ++j)
        p.iw[j].assign(size_t(q / 2 + 16), 0.0f);
    for (int k = 0; k <= q / 2; ++k)
        for (int j = 0; j < 3; ++j) {
            const double a = 2.0 * M_PI * double((j + 1) * k) / double(n);
            p.iw[2 * j][size_t(k)] = float(std::cos(a));
            p.iw[2 * j + 1][size_t(k)] = float(std::sin(a));
        }
    std::vector<float> spec(static_cast<size_t>(n)), want(static_cast<size_t>(n));
    unsigned seed = 0x61c88647u;
    bool same = true;
    for (const float level : {1.0f, 1e-3f, 3e4f, 1e-30f}) {
        checknoise::fill(spec.data(), spec.size(), level, seed);
        const float* re = spec.data();
        const float* im = spec.data() + h;
        float* X = reinterpret_cast<float*>(s->cplx);
        for (int k = 0; k < h; ++k)
            X[2 * k] = re[k], X[2 * k + 1] = im[k];
        X[1] = 0.0f;
        X[2 * h] = im[0];
        X[2 * h + 1] = 0.0f;
        fftwf_execute(p.c2r);
        std::copy(s->real, s->real + n, want.begin());
        radix4Inputs(p, re, im, s->cplx, q);
        fftwf_execute(p.quarter);
        same = same && std::memcmp(want.data(), s->real, sizeof(float) * size_t(n)) == 0;
    }
    if (!same) {
        fftwf_destroy_plan(p.quarter);
        p.quarter = nullptr;
        return;
    }
    if (q == kQuarterSize && (lanes::hasAvx512() || lanes::hasAvx2()))
        prepareQuarterStep(s, p);
}

} // namespace

void vDSP_fft_forwardReal(FFTSetup setup, const float* x, const float* w, const DSPSplitComplex* out,
                          vDSP_Length log2n)
{
    if (!setup || !out || log2n > setup->log2n || log2n == 0)
        return;
    const vDSP_Stride n = vDSP_Stride(1) << log2n, h = n / 2;
    const SizePlans& p = setup->plans[log2n];
    if (const int wide = p.half && w ? halfLanes(p) : 0) {
        (wide == 16 ? halfFormWindowed<16> : halfFormWindowed<8>)(p, x, w, setup->cplx);
        radix2Packed(p, setup->cplx, out->realp, out->imagp, int(h));
        return;
    }
    float* __restrict buf = setup->real;
    // Four lanes at a time, the same products and doublings as one at a time.
    vDSP_Stride i = mulWide(x, w, buf, 1.0f, n);
    for (; i + 4 <= n; i += 4)
        lanes::store(buf + i, lanes::load(x + i) * lanes::load(w + i));
    for (; i < n; ++i)
        buf[i] = x[i] * w[i];
    float* __restrict re = out->realp;
    float* __restrict im = out->imagp;
    if (p.half) {
        // FFTW's real plan is its radix-2 step on this half-size transform: the step in wider
        // lanes gives its bits.
        runHalf(p, buf, setup->cplx);
        radix2Packed(p, setup->cplx, re, im, int(h));
        return;
    }
    fftwf_execute(p.r2c);
    const float* __restrict X = reinterpret_cast<const float*>(setup->cplx);
    const float nyquist = X[2 * h];
    vDSP_Stride k = splitWide(X, re, im, h);
    for (; k + 4 <= h; k += 4) {
        const lanes::V4 a = lanes::load(X + 2 * k), b = lanes::load(X + 2 * k + 4);
        lanes::store(re + k, __builtin_shuffle(a, b, kEven) * 2.0f);
        lanes::store(im + k, __builtin_shuffle(a, b, kOdd) * 2.0f);
    }
    for (; k < h; ++k) {
        re[k] = 2.0f * X[2 * k];
        im[k] = 2.0f * X[2 * k + 1];
    }
    im[0] = 2.0f * nyquist;
}

namespace {

// On the sixteen-lane quarter route the step's values go out scaled (the first L crossfaded)
// as the inverse's last pass would write them; false where that route is not taken.
bool inverseSteppedOut(FFTSetup setup, const DSPSplitComplex* in, vDSP_Length log2n, float* out, float scale,
                       const float* w, const float* wr, const float* q, long L)
{
    const SizePlans& p = setup->plans[log2n];
    const int wide = p.quarter ? quarterLanes(p) : 0;
    if (!wide)
        return false;
    const vDSP_Stride h = (vDSP_Stride(1) << log2n) / 2;
    radix4Inputs(p, in->realp, in->imagp, setup->cplx, int(h / 2));
    if (wide == 8) {
        const Scaled8 put{{setup->real, out, scale, w, wr, q, L & ~7L}};
        quarterEight(p, setup->cplx, setup->real, &put);
        for (long i = L & ~7L; i < L; ++i)
            out[i] = w[i] * out[i] + q[i] * wr[-i];
        return true;
    }
    const ScaledOut put{{setup->real, out, scale, w, wr, q, L}};
    quarterSixteen(p, setup->cplx, setup->real, &put);
    return true;
}

// The packed spectrum into FFTW's interleaved layout, then the real inverse into setup->real.
void inverseIntoReal(FFTSetup setup, const DSPSplitComplex* in, vDSP_Length log2n)
{
    const vDSP_Stride h = (vDSP_Stride(1) << log2n) / 2;
    const float* __restrict re = in->realp;
    const float* __restrict im = in->imagp;
    const SizePlans& p = setup->plans[log2n];
    if (p.quarter) {
        // FFTW's real inverse is its radix-4 step and two quarter-size transforms: the step in
        // wider lanes, straight from the packed halves, gives its bits.
        radix4Inputs(p, re, im, setup->cplx, int(h / 2));
        runQuarter(p, setup->cplx, setup->real);
        return;
    }
    float* __restrict X = reinterpret_cast<float*>(setup->cplx);
    vDSP_Stride k = joinWide(re, im, X, h);
    for (; k + 4 <= h; k += 4) {
        const lanes::V4 r = lanes::load(re + k), m = lanes::load(im + k);
        lanes::store(X + 2 * k, __builtin_shuffle(r, m, kLow));
        lanes::store(X + 2 * k + 4, __builtin_shuffle(r, m, kHigh));
    }
    for (; k < h; ++k) {
        X[2 * k] = re[k];
        X[2 * k + 1] = im[k];
    }
    X[1] = 0.0f;
    X[2 * h] = im[0];
    X[2 * h + 1] = 0.0f;
    fftwf_execute(setup->plans[log2n].c2r);
}

} // namespace

void vDSP_fft_inverseReal(FFTSetup setup, const DSPSplitComplex* in, float* out, float scale, vDSP_Length log2n)
{
    if (!setup || !in || log2n > setup->log2n || log2n == 0)
        return;
    const vDSP_Stride n = vDSP_Stride(1) << log2n;
    if (inverseSteppedOut(setup, in, log2n, out, scale, nullptr, nullptr, nullptr, 0))
        return;
    inverseIntoReal(setup, in, log2n);
    const float* __restrict buf = setup->real;
    vDSP_Stride i = mulWide(buf, nullptr, out, scale, n);
    for (; i + 4 <= n; i += 4)
        lanes::store(out + i, lanes::load(buf + i) * scale);
    for (; i < n; ++i)
        out[i] = buf[i] * scale;
}

void vDSP_fft_inverseRealFaded(FFTSetup setup, const DSPSplitComplex* in, float* out, float scale, vDSP_Length log2n,
                               const float* w, const float* wr, const float* q, long L)
{
    if (!setup || !in || log2n > setup->log2n || log2n == 0)
        return;
    const vDSP_Stride n = vDSP_Stride(1) << log2n;
    L = std::clamp<long>(L, 0, long(n));
    if (inverseSteppedOut(setup, in, log2n, out, scale, w, wr, q, L))
        return;
    inverseIntoReal(setup, in, log2n);
    const float* __restrict buf = setup->real;
    // The first L samples crossfaded as they are scaled, the rest scaled as vDSP_fft_inverseReal does.
    const int width = lanes::width();
    long i = width == 16 ? fade16(buf, scale, w, wr, q, out, L) : width == 8 ? fade8(buf, scale, w, wr, q, out, L) : 0;
    for (; i < L; ++i) {
        const float y = buf[i] * scale;
        out[i] = w[i] * y + q[i] * wr[-i];
    }
    i += mulWide(buf + i, nullptr, out + i, scale, n - i);
    for (; i + 4 <= n; i += 4)
        lanes::store(out + i, lanes::load(buf + i) * scale);
    for (; i < n; ++i)
        out[i] = buf[i] * scale;
}

void vDSP_fft_setSteppedForward(bool on) { g_steppedForward.store(on, std::memory_order_relaxed); }
