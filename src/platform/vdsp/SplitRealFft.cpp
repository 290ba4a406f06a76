#include "platform/vdsp/SplitRealFft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <atomic>

#include <fftw3.h>
#include <immintrin.h>

#include "platform/vdsp/CheckNoise.h"
#include "platform/vdsp/Halves8.h"
#include "platform/vdsp/Lanes.h"
#include "platform/vdsp/vDSP_fftw.h"

// Every lane runs the plain float operations of the one-at-a-time tail in the same order (this
// file is built without contracted multiply-adds), so the width never changes a result.
namespace {

typedef float V8 __attribute__((vector_size(32)));
typedef int I8 __attribute__((vector_size(32)));
typedef float V16 __attribute__((vector_size(64)));
typedef int I16 __attribute__((vector_size(64)));


#pragma GCC diagnostic ignored "-Wpsabi"
template <class V> __attribute__((always_inline)) inline V ld(const float* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V> __attribute__((always_inline)) inline void st(float* p, V v) { std::memcpy(p, &v, sizeof v); }

// The lane selections of one register width: reversed, even and odd elements of two registers,
// the two halves of their interleaving.
template <class V> struct Shuffles;
template <> struct Shuffles<V8> {
    typedef I8 M;
    static constexpr M rev{7, 6, 5, 4, 3, 2, 1, 0};
    static constexpr M even{0, 2, 4, 6, 8, 10, 12, 14}, odd{1, 3, 5, 7, 9, 11, 13, 15};
    static constexpr M low{0, 8, 1, 9, 2, 10, 3, 11}, high{4, 12, 5, 13, 6, 14, 7, 15};
};
template <> struct Shuffles<V16> {
    typedef I16 M;
    static constexpr M rev{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    static constexpr M even{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
    static constexpr M odd{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31};
    static constexpr M low{0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23};
    static constexpr M high{8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31};
};
template <class V> constexpr int kLanes = int(sizeof(V) / sizeof(float));

// p[-(W-1)] .. p[0], last first.
template <class V> __attribute__((always_inline)) inline V ldRev(const float* p)
{
    return __builtin_shuffle(ld<V>(p - (kLanes<V> - 1)), Shuffles<V>::rev);
}
// At eight lanes from 128-bit halves: full-width permutes are slow where 256-bit operations split
// in two (see Halves8.h).
template <> __attribute__((target("avx2"), always_inline)) inline V8 ldRev<V8>(const float* p)
{
    return vdsp::halves8::loadReversed(p - 7);
}

// Forward separation for bins k of the half transform (yr, yi), one bin or a register of them.
template <class V>
__attribute__((always_inline)) inline void separate(const V& ar, const V& ai, const V& br, const V& bi, const V& c,
                                                    const V& s, V& re, V& im)
{
    const V sr = ar + br, si = ai - bi, dr = ar - br, di = ai + bi;
    re = sr + (c * di - s * dr);
    im = si - (s * di + c * dr);
}

// Inverse combination for bins k of the packed spectrum, one bin or a register of them.
template <class V>
__attribute__((always_inline)) inline void combine(const V& ar, const V& ai, const V& br, const V& bi, const V& c,
                                                   const V& s, V& re, V& im)
{
    const V sr = ar + br, si = ai - bi, dr = ar - br, di = ai + bi;
    re = sr - (s * dr + c * di);
    im = si + (c * dr - s * di);
}

// The lane loops, one register width each; every one returns the first index not done.
// At least AVX2 for every width, so the eight-lane moves inline (the loops run only inside the
// eight- and sixteen-lane entry points below).
#pragma GCC push_options
#pragma GCC target("avx2")
template <class V> struct Loops {
    static constexpr int W = kLanes<V>;
    __attribute__((always_inline)) static int deinterleave(const float* x, const float* w, float* zr, float* zi, int h)
    {
        int k = 0;
        if constexpr (W == 8)
            return deinterleave8(x, w, zr, zi, h);
        for (; k + W <= h; k += W) {
            V a = ld<V>(x + 2 * k), b = ld<V>(x + 2 * k + W);
            if (w) {
                a = a * ld<V>(w + 2 * k);
                b = b * ld<V>(w + 2 * k + W);
            }
            st(zr + k, __builtin_shuffle(a, b, Shuffles<V>::even));
            st(zi + k, __builtin_shuffle(a, b, Shuffles<V>::odd));
        }
        return k;
    }
    // The same at eight lanes, each row's quarters loaded as halves (the same products).
    __attribute__((always_inline)) static int deinterleave8(const float* x, const float* w, float* zr, float* zi, int h)
    {
        using namespace vdsp::halves8;
        int k = 0;
        for (; k + 8 <= h; k += 8) {
            const float* p = x + 2 * k;
            __m256 lo = load(p, p + 8), hi = load(p + 4, p + 12), e, o;
            if (w) {
                const float* q = w + 2 * k;
                lo = lo * load(q, q + 8);
                hi = hi * load(q + 4, q + 12);
            }
            evenOdd(lo, hi, e, o);
            _mm256_storeu_ps(zr + k, e);
            _mm256_storeu_ps(zi + k, o);
        }
        return k;
    }
    __attribute__((always_inline)) static int interleave(const float* yr, const float* yi, float* out, float scale,
                                                         int h)
    {
        int k = 0;
        for (; k + W <= h; k += W) {
            const V r = ld<V>(yr + k) * scale, m = ld<V>(yi + k) * scale;
            if constexpr (W == 8) {
                vdsp::halves8::storeInterleaved(out + 2 * k, r, m);
                continue;
            }
            st(out + 2 * k, __builtin_shuffle(r, m, Shuffles<V>::low));
            st(out + 2 * k + W, __builtin_shuffle(r, m, Shuffles<V>::high));
        }
        return k;
    }
    // interleave, then out[i] = w[i] * out[i] + q[i] * wr[-i] for i < L, each sample as the
    // crossfade after the interleave would make it: whole pairs of registers inside the fade
    // crossfaded as they are made, the pair across its end one sample at a time.
    __attribute__((always_inline)) static int interleaveFaded(const float* yr, const float* yi, float* out,
                                                              float scale, const float* w, const float* wr,
                                                              const float* q, int L, int h)
    {
        int k = 0;
        for (; k + W <= h && 2 * k + 2 * W <= L; k += W) {
            const int i = 2 * k;
            V a, b;
            if constexpr (W == 8) {
                __m256 x, y;
                vdsp::halves8::loadInterleavedScaled(yr + k, yi + k, scale, x, y);
                a = x, b = y;
            } else {
                const V r = ld<V>(yr + k) * scale, m = ld<V>(yi + k) * scale;
                a = __builtin_shuffle(r, m, Shuffles<V>::low), b = __builtin_shuffle(r, m, Shuffles<V>::high);
            }
            st(out + i, ld<V>(w + i) * a + ld<V>(q + i) * ldRev<V>(wr - i));
            st(out + i + W, ld<V>(w + i + W) * b + ld<V>(q + i + W) * ldRev<V>(wr - i - W));
        }
        const int faded = 2 * k;
        k += interleave(yr + k, yi + k, out + 2 * k, scale, h - k);
        for (int i = faded; i < std::min(L, 2 * k); ++i)
            out[i] = w[i] * out[i] + q[i] * wr[-i];
        return k;
    }
    // Bins from..h-1, each k with h-k: the forward separation or the inverse combination.
    template <bool forward>
    __attribute__((always_inline)) static int pairBins(const float* ar, const float* ai, const float* cs,
                                                       const float* sn, float* outR, float* outI, int from, int h)
    {
        int k = from;
        for (; k + W <= h; k += W) {
            const V a = ld<V>(ar + k), b = ld<V>(ai + k), c = ldRev<V>(ar + h - k), d = ldRev<V>(ai + h - k);
            V r, m;
            if constexpr (forward)
                separate<V>(a, b, c, d, ld<V>(cs + k), ld<V>(sn + k), r, m);
            else
                combine<V>(a, b, c, d, ld<V>(cs + k), ld<V>(sn + k), r, m);
            st(outR + k, r);
            st(outI + k, m);
        }
        return k;
    }
    __attribute__((always_inline)) static int separateBins(const float* yr, const float* yi, const float* cs,
                                                           const float* sn, float* re, float* im, int from, int h)
    {
        return pairBins<true>(yr, yi, cs, sn, re, im, from, h);
    }
    __attribute__((always_inline)) static int combineBins(const float* re, const float* im, const float* cs,
                                                          const float* sn, float* zr, float* zi, int from, int h)
    {
        return pairBins<false>(re, im, cs, sn, zr, zi, from, h);
    }
};
#pragma GCC pop_options

#define OV_WIDTHS(name, params, args)                                                                                  \
    __attribute__((target("avx2"))) int name##8 params { return Loops<V8>::name args; }                               \
    __attribute__((target("avx512f"))) int name##16 params { return Loops<V16>::name args; }                          \
    int name##Wide params { return lanes::width() == 16 ? name##16 args : lanes::width() == 8 ? name##8 args : 0; }
OV_WIDTHS(deinterleave, (const float* x, const float* w, float* zr, float* zi, int h), (x, w, zr, zi, h))
OV_WIDTHS(interleave, (const float* yr, const float* yi, float* out, float scale, int h), (yr, yi, out, scale, h))
OV_WIDTHS(interleaveFaded,
          (const float* yr, const float* yi, float* out, float scale, const float* w, const float* wr, const float* q,
           int L, int h),
          (yr, yi, out, scale, w, wr, q, L, h))
OV_WIDTHS(separateBins, (const float* yr, const float* yi, const float* cs, const float* sn, float* re, float* im,
                         int from, int h),
          (yr, yi, cs, sn, re, im, from, h))
OV_WIDTHS(combineBins, (const float* re, const float* im, const float* cs, const float* sn, float* zr, float* zi,
                        int from, int h),
          (re, im, cs, sn, zr, zi, from, h))
#undef OV_WIDTHS

fftwf_plan planSplit(int h, float* ri, float* ii, float* ro, float* io)
{
    fftwf_iodim dim{h, 1, 1};
    return fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, ri, ii, ro, io, FFTW_ESTIMATE);
}

// FFTW's split plan at 512 points is sixteen 32-point transforms (input stride 16, outputs 32
// apart) and then a radix-16 twiddle step over the outputs in place, both on eight lanes. Both
// below run on sixteen: the transforms side by side, one a lane, and the step.
constexpr int kStepHalf = 512, kStepRadix = 16, kStepSpan = kStepHalf / kStepRadix;

// GCC 12's AVX-512 headers start some intrinsics from an undefined register and warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "platform/vdsp/SplitLead16.inc"
#include "platform/vdsp/SplitStep16.inc"

// The forward transform's lead straight from the interleaved (windowed) input: each row of a
// half made as the deinterleave makes it, the same products in the same lanes.
template <bool kWindowed>
__attribute__((target("avx512f"), always_inline)) inline __m512 foldLoad(const float* x, const float* w, int i)
{
    __m512 a = _mm512_loadu_ps(x + i);
    if constexpr (kWindowed)
        a = _mm512_mul_ps(a, _mm512_loadu_ps(w + i));
    return a;
}
#define OV_FOLD_HALF(k, first)                                                                                         \
    _mm512_permutex2var_ps(foldLoad<kWindowed>(x, w, 2 * (k)),                                                         \
                           _mm512_setr_epi32(first, first + 2, first + 4, first + 6, first + 8, first + 10, first + 12,    \
                                             first + 14, first + 16, first + 18, first + 20, first + 22, first + 24,     \
                                             first + 26, first + 28, first + 30),                                        \
                           foldLoad<kWindowed>(x, w, 2 * (k) + 16))
#define OV_FOLD_RE(k) OV_FOLD_HALF(k, 0)
#define OV_FOLD_IM(k) OV_FOLD_HALF(k, 1)
#include "platform/vdsp/SplitLeadFold16.inc"
#undef OV_FOLD_RE
#undef OV_FOLD_IM
#undef OV_FOLD_HALF

// The step's stores: in place (on sixteen or eight lanes), or (backward: the first half the
// imaginary rows) interleaved, scaled and crossfaded into the caller's buffer as interleaveFaded
// makes them (a row pair across the fade's end is interleaved, then crossfaded one sample at a
// time, as its tail does).
struct StepInPlace {
    __attribute__((target("avx512f,avx512dq"), always_inline)) inline void operator()(float* a, __m512 va, float* b,
                                                                           __m512 vb) const
    {
        _mm512_storeu_ps(a, va);
        _mm512_storeu_ps(b, vb);
    }
    __attribute__((target("avx2"), always_inline)) inline void operator()(float* a, __m256 va, float* b,
                                                                      __m256 vb) const
    {
        _mm256_storeu_ps(a, va);
        _mm256_storeu_ps(b, vb);
    }
};
struct StepInterleaved {
    const float* base; // the real half's rows
    float* out;
    float scale;
    const float* w;
    const float* wr;
    const float* q;
    int L;
    __attribute__((target("avx512f,avx512dq"), always_inline)) inline void operator()(float*, __m512 vi, float* b,
                                                                           __m512 vr) const
    {
        const int i = 2 * int(b - base);
        const __m512 sc = _mm512_set1_ps(scale);
        const __m512 r = _mm512_mul_ps(vr, sc), m = _mm512_mul_ps(vi, sc);
        const __m512 lo = _mm512_permutex2var_ps(
            r, _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23), m);
        const __m512 hi = _mm512_permutex2var_ps(
            r, _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31), m);
        if (i + 32 <= L) {
            const __m512i rev = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
            const __m512 ra = _mm512_permutexvar_ps(rev, _mm512_loadu_ps(wr - i - 15));
            const __m512 rb = _mm512_permutexvar_ps(rev, _mm512_loadu_ps(wr - i - 16 - 15));
            _mm512_storeu_ps(out + i, _mm512_add_ps(_mm512_mul_ps(_mm512_loadu_ps(w + i), lo),
                                                    _mm512_mul_ps(_mm512_loadu_ps(q + i), ra)));
            _mm512_storeu_ps(out + i + 16, _mm512_add_ps(_mm512_mul_ps(_mm512_loadu_ps(w + i + 16), hi),
                                                         _mm512_mul_ps(_mm512_loadu_ps(q + i + 16), rb)));
            return;
        }
        _mm512_storeu_ps(out + i, lo);
        _mm512_storeu_ps(out + i + 16, hi);
        for (int j = i; j < std::min(L, i + 32); ++j)
            out[j] = w[j] * out[j] + q[j] * wr[-j];
    }
};
// The step with put's stores (StepInPlace or StepInterleaved).
template <class Put>
__attribute__((target("avx512f,avx512dq"))) void step16(float* ri, float* ii, const float* W, const Put& put)
{
    splitStep16(ri, ii, W, kStepSpan, kStepSpan / 16, put);
}
#pragma GCC diagnostic pop

// The same on eight lanes: FFTW's own registers with its strides fixed. The lead reading the
// interleaved input, or the step writing the crossfaded output, came out slower than the plain
// passes at this width; the step writes the scaled, interleaved output, then the crossfade runs
// over it in place.
#include "platform/vdsp/SplitLead8.inc"
#include "platform/vdsp/SplitStep8.inc"

struct StepInterleaved8 {
    const float* base; // the real half's rows
    float* out;
    float scale;
    __attribute__((target("avx2"), always_inline)) inline void operator()(float*, __m256 vi, float* b,
                                                                      __m256 vr) const
    {
        const __m256 sc = _mm256_set1_ps(scale);
        vdsp::halves8::storeInterleaved(out + 2 * (b - base), _mm256_mul_ps(vr, sc), _mm256_mul_ps(vi, sc));
    }
};
template <class Put>
__attribute__((target("avx2"))) void step8(float* ri, float* ii, const float* W, const Put& put)
{
    splitStep8(ri, ii, W, kStepSpan, kStepSpan / 16, put);
}
// out[i] = w[i] * out[i] + q[i] * wr[-i], i < L: the crossfade interleaveFaded makes of the
// samples it interleaves.
__attribute__((target("avx2"))) void fadeInPlace8(float* out, const float* w, const float* wr, const float* q, int L)
{
    int i = 0;
    for (; i + 8 <= L; i += 8)
        _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(w + i), _mm256_loadu_ps(out + i)),
                                                _mm256_mul_ps(_mm256_loadu_ps(q + i),
                                                              vdsp::halves8::loadReversed(wr - i - 7))));
    for (; i < L; ++i)
        out[i] = w[i] * out[i] + q[i] * wr[-i];
}

// The step's twiddles for points k of each block of sixteen: cos and sin of 1, 3, 9 and 15
// turns of 2 pi k / 512, each row sixteen k.
void stepTwiddles(float* w)
{
    constexpr int kTurns[4] = {1, 3, 9, 15};
    for (int b = 0; b < kStepSpan / 16; ++b)
        for (int t = 0; t < 4; ++t)
            for (int v = 0; v < 16; ++v) {
                const double a = 2.0 * M_PI * double(kTurns[t] * (16 * b + v)) / double(kStepHalf);
                w[b * 128 + 2 * t * 16 + v] = float(std::cos(a));
                w[b * 128 + (2 * t + 1) * 16 + v] = float(std::sin(a));
            }
}

std::atomic<bool> g_splitStepped{true};

} // namespace

SplitRealFft::~SplitRealFft() { release(); }

void SplitRealFft::release()
{
    std::lock_guard<std::mutex> lock(vDSP_fftwPlannerMutex());
    if (m_fwd)
        fftwf_destroy_plan(static_cast<fftwf_plan>(m_fwd));
    if (m_bwd)
        fftwf_destroy_plan(static_cast<fftwf_plan>(m_bwd));
    m_fwd = m_bwd = nullptr;
    m_stepped = m_stepped8 = false;
    for (float** p : {&m_zr, &m_zi, &m_yr, &m_yi, &m_cos, &m_sin, &m_stepTw}) {
        if (*p)
            fftwf_free(*p);
        *p = nullptr;
    }
    m_n = m_half = 0;
}

bool SplitRealFft::init(int log2n)
{
    release();
    if (log2n < 2 || log2n > 24)
        return false;
    const int n = 1 << log2n, h = n / 2;
    std::lock_guard<std::mutex> lock(vDSP_fftwPlannerMutex());
    for (float** p : {&m_zr, &m_zi, &m_yr, &m_yi, &m_cos, &m_sin}) {
        *p = fftwf_alloc_real(size_t(h));
        if (!*p)
            return false;
        std::memset(*p, 0, sizeof(float) * size_t(h));
    }
    fftwf_plan f = planSplit(h, m_zr, m_zi, m_yr, m_yi);
    // FFTW's split transforms run forwards only: swapping the halves of input and output gives
    // the backward one.
    fftwf_plan b = planSplit(h, m_zi, m_zr, m_yi, m_yr);
    if (!f || !b) {
        if (f)
            fftwf_destroy_plan(f);
        if (b)
            fftwf_destroy_plan(b);
        return false;
    }
    for (int k = 0; k < h; ++k) {
        // Quarter-turn points exact: cos(pi/2) is 0, not its double rounding.
        const double a = 2.0 * M_PI * double(k) / double(n);
        m_cos[k] = 4 * k == n ? 0.0f : float(std::cos(a));
        m_sin[k] = 4 * k == n ? 1.0f : float(std::sin(a));
    }
    m_fwd = f;
    m_bwd = b;
    m_n = n;
    m_half = h;
    if (h == kStepHalf && (lanes::hasAvx512() || lanes::hasAvx2()) && g_splitStepped.load(std::memory_order_relaxed))
        prepareStep();
    return true;
}

void SplitRealFft::setStepped(bool on) { g_splitStepped.store(on, std::memory_order_relaxed); }

// Keeps the sixteen- and the eight-lane forms where they give the whole plan's bits on a few
// frames of noise at several levels (another plan or library would differ in most bins). Planner
// lock held.
void SplitRealFft::prepareStep()
{
    m_stepTw = fftwf_alloc_real(size_t(kStepSpan / 16 * 128));
    const int h = m_half;
    float* want = fftwf_alloc_real(size_t(2 * h));
    float* frame = fftwf_alloc_real(size_t(2 * h));
    float* window = fftwf_alloc_real(size_t(2 * h));
    const bool ready = m_stepTw && want && frame && window;
    if (ready)
        stepTwiddles(m_stepTw);
    for (const int wide : {16, 8}) {
        bool same = ready && (wide == 16 ? lanes::hasAvx512() : lanes::hasAvx2());
        unsigned seed = 0x6a09e667u;
        for (const float level : {1.0f, 1e-3f, 3e4f, 1e-30f}) {
            if (!same)
                break;
            checknoise::fill(frame, size_t(2 * h), level, seed);
            // The folded lead, with and without a window (the frame's reverse), on the frame read
            // as an interleaved signal.
            for (const bool windowed : {false, true}) {
                if (wide == 8)
                    break; // no folded lead at eight lanes
                for (int k = 0; k < h; ++k) {
                    m_zr[k] = windowed ? frame[2 * k] * frame[2 * h - 1 - 2 * k] : frame[2 * k];
                    m_zi[k] = windowed ? frame[2 * k + 1] * frame[2 * h - 2 - 2 * k] : frame[2 * k + 1];
                }
                fftwf_execute(static_cast<fftwf_plan>(m_fwd));
                std::memcpy(want, m_yr, sizeof(float) * size_t(h));
                std::memcpy(want + h, m_yi, sizeof(float) * size_t(h));
                for (int k = 0; k < 2 * h; ++k)
                    window[k] = frame[2 * h - 1 - k];
                runFolded(frame, windowed ? window : nullptr);
                same = same && std::memcmp(want, m_yr, sizeof(float) * size_t(h)) == 0 &&
                       std::memcmp(want + h, m_yi, sizeof(float) * size_t(h)) == 0;
            }
            for (const bool backward : {false, true}) {
                std::memcpy(m_zr, frame, sizeof(float) * size_t(h));
                std::memcpy(m_zi, frame + h, sizeof(float) * size_t(h));
                fftwf_execute(static_cast<fftwf_plan>(backward ? m_bwd : m_fwd));
                std::memcpy(want, m_yr, sizeof(float) * size_t(h));
                std::memcpy(want + h, m_yi, sizeof(float) * size_t(h));
                runStepped(backward, wide);
                same = same && std::memcmp(want, m_yr, sizeof(float) * size_t(h)) == 0 &&
                       std::memcmp(want + h, m_yi, sizeof(float) * size_t(h)) == 0;
            }
        }
        (wide == 16 ? m_stepped : m_stepped8) = same;
    }
    if (want)
        fftwf_free(want);
    if (frame)
        fftwf_free(frame);
    if (window)
        fftwf_free(window);
    std::memset(m_zr, 0, sizeof(float) * size_t(h));
    std::memset(m_zi, 0, sizeof(float) * size_t(h));
    if (!m_stepped && !m_stepped8 && m_stepTw) {
        fftwf_free(m_stepTw);
        m_stepTw = nullptr;
    }
}

// The forward transform of x[i] * w[i] (w may be null) into (m_yr, m_yi), no deinterleave pass.
void SplitRealFft::runFolded(const float* x, const float* w)
{
    if (w)
        splitLeadFold16<true>(x, w, m_yr, m_yi);
    else
        splitLeadFold16<false>(x, nullptr, m_yr, m_yi);
    step16(m_yr, m_yi, m_stepTw, StepInPlace{});
}

// The backward transform is the forward one on swapped halves.
void SplitRealFft::runStepped(bool backward, int wide)
{
    if (wide == 8) {
        if (backward) {
            splitLead8(m_zi, m_zr, m_yi, m_yr);
            step8(m_yi, m_yr, m_stepTw, StepInPlace{});
        } else {
            splitLead8(m_zr, m_zi, m_yr, m_yi);
            step8(m_yr, m_yi, m_stepTw, StepInPlace{});
        }
        return;
    }
    if (backward) {
        splitLead16(m_zi, m_zr, m_yi, m_yr);
        step16(m_yi, m_yr, m_stepTw, StepInPlace{});
    } else {
        splitLead16(m_zr, m_zi, m_yr, m_yi);
        step16(m_yr, m_yi, m_stepTw, StepInPlace{});
    }
}

void SplitRealFft::forward(const float* x, const float* w, float* re, float* im)
{
    if (!m_fwd)
        return;
    const int h = m_half;
    const int wide = steppedLanes();
    if (wide == 16) {
        runFolded(x, w);
    } else {
        float* __restrict zr = m_zr;
        float* __restrict zi = m_zi;
        int k = deinterleaveWide(x, w, zr, zi, h);
        for (; k < h; ++k) {
            zr[k] = w ? x[2 * k] * w[2 * k] : x[2 * k];
            zi[k] = w ? x[2 * k + 1] * w[2 * k + 1] : x[2 * k + 1];
        }
        if (wide == 8)
            runStepped(false, 8);
        else
            fftwf_execute(static_cast<fftwf_plan>(m_fwd));
    }
    const float* yr = m_yr;
    const float* yi = m_yi;
    const float r0 = yr[0], i0 = yi[0];
    // Bins 1 .. h-1 pair k with h-k; the first register starts at bin 1.
    int k = std::max(1, separateBinsWide(yr, yi, m_cos, m_sin, re, im, 1, h));
    for (; k < h; ++k)
        separate<float>(yr[k], yi[k], yr[h - k], yi[h - k], m_cos[k], m_sin[k], re[k], im[k]);
    re[0] = 2.0f * (r0 + i0);
    im[0] = 2.0f * (r0 - i0);
}

// The packed spectrum's bins paired into the half-size input, then the half-size transform
// into (m_yr, m_yi).
void SplitRealFft::runBackward(const float* re, const float* im)
{
    combineInto(re, im);
    if (const int wide = steppedLanes()) {
        runStepped(true, wide);
    } else {
        fftwf_execute(static_cast<fftwf_plan>(m_bwd));
    }
}

// The sixteen-lane backward transform of the combined bins, its step writing out (scaled,
// the first L crossfaded) as the interleave would; false where that route is not taken.
bool SplitRealFft::backwardInterleaved(const float* re, const float* im, float* out, float scale, const float* w,
                                       const float* wr, const float* q, int L)
{
    const int wide = steppedLanes();
    if (!wide)
        return false;
    combineInto(re, im);
    if (wide == 8) {
        splitLead8(m_zi, m_zr, m_yi, m_yr);
        step8(m_yi, m_yr, m_stepTw, StepInterleaved8{m_yr, out, scale});
        fadeInPlace8(out, w, wr, q, L);
        return true;
    }
    splitLead16(m_zi, m_zr, m_yi, m_yr);
    step16(m_yi, m_yr, m_stepTw, StepInterleaved{m_yr, out, scale, w, wr, q, L});
    return true;
}

// The width of the generated forms in use (16 or 8), or 0 for FFTW's plans.
int SplitRealFft::steppedLanes() const
{
    const int w = lanes::width();
    return w == 16 && m_stepped ? 16 : w == 8 && m_stepped8 ? 8 : 0;
}

void SplitRealFft::combineInto(const float* re, const float* im)
{
    const int h = m_half;
    float* __restrict zr = m_zr;
    float* __restrict zi = m_zi;
    // Bin 0: DC and Nyquist (both real) stand for the pair k = 0, h.
    combine<float>(re[0], 0.0f, im[0], 0.0f, m_cos[0], m_sin[0], zr[0], zi[0]);
    int k = std::max(1, combineBinsWide(re, im, m_cos, m_sin, zr, zi, 1, h));
    for (; k < h; ++k)
        combine<float>(re[k], im[k], re[h - k], im[h - k], m_cos[k], m_sin[k], zr[k], zi[k]);
}

void SplitRealFft::inverse(const float* re, const float* im, float* out, float scale)
{
    if (!m_bwd)
        return;
    const int h = m_half;
    if (backwardInterleaved(re, im, out, scale, nullptr, nullptr, nullptr, 0))
        return;
    runBackward(re, im);
    const float* yr = m_yr;
    const float* yi = m_yi;
    int k = interleaveWide(yr, yi, out, scale, h);
    for (; k < h; ++k) {
        out[2 * k] = yr[k] * scale;
        out[2 * k + 1] = yi[k] * scale;
    }
}

void SplitRealFft::inverseFaded(const float* re, const float* im, float* out, float scale, const float* w,
                                const float* wr, const float* q, int L)
{
    if (!m_bwd)
        return;
    const int h = m_half;
    L = std::clamp(L, 0, m_n);
    if (backwardInterleaved(re, im, out, scale, w, wr, q, L))
        return;
    runBackward(re, im);
    const float* yr = m_yr;
    const float* yi = m_yi;
    // The lanes crossfade what they interleave; the rest is crossfaded after.
    const int wide = interleaveFadedWide(yr, yi, out, scale, w, wr, q, L, h);
    for (int k = wide; k < h; ++k) {
        out[2 * k] = yr[k] * scale;
        out[2 * k + 1] = yi[k] * scale;
    }
    for (int i = std::min(2 * wide, L); i < L; ++i)
        out[i] = w[i] * out[i] + q[i] * wr[-i];
}
