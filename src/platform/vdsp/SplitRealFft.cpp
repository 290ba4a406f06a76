#include "platform/vdsp/SplitRealFft.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include <fftw3.h>

#include "platform/vdsp/vDSP_fftw.h"

// Every lane runs the plain float operations of the one-at-a-time tail in the same order (this
// file is built without contracted multiply-adds), so the width never changes a result.
namespace {

typedef float V8 __attribute__((vector_size(32)));
typedef int I8 __attribute__((vector_size(32)));

const bool g_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

#pragma GCC diagnostic ignored "-Wpsabi"
template <class V> __attribute__((always_inline, target("avx2"))) inline V ld(const float* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V> __attribute__((always_inline, target("avx2"))) inline void st(float* p, V v) { std::memcpy(p, &v, sizeof v); }
// p[-7] .. p[0], last first.
__attribute__((always_inline, target("avx2"))) inline V8 ldRev(const float* p)
{
    return __builtin_shuffle(ld<V8>(p - 7), I8{7, 6, 5, 4, 3, 2, 1, 0});
}

// Forward separation for bins k of the half transform (yr, yi), one bin or eight.
template <class V>
__attribute__((always_inline)) inline void separate(const V& ar, const V& ai, const V& br, const V& bi, const V& c,
                                                    const V& s, V& re, V& im)
{
    const V sr = ar + br, si = ai - bi, dr = ar - br, di = ai + bi;
    re = sr + (c * di - s * dr);
    im = si - (s * di + c * dr);
}

// Inverse combination for bins k of the packed spectrum, one bin or eight.
template <class V>
__attribute__((always_inline)) inline void combine(const V& ar, const V& ai, const V& br, const V& bi, const V& c,
                                                   const V& s, V& re, V& im)
{
    const V sr = ar + br, si = ai - bi, dr = ar - br, di = ai + bi;
    re = sr - (s * dr + c * di);
    im = si + (c * dr - s * di);
}

__attribute__((target("avx2"))) int deinterleave8(const float* x, const float* w, float* zr, float* zi, int h)
{
    int k = 0;
    for (; k + 8 <= h; k += 8) {
        V8 a = ld<V8>(x + 2 * k), b = ld<V8>(x + 2 * k + 8);
        if (w) {
            a = a * ld<V8>(w + 2 * k);
            b = b * ld<V8>(w + 2 * k + 8);
        }
        st(zr + k, __builtin_shuffle(a, b, I8{0, 2, 4, 6, 8, 10, 12, 14}));
        st(zi + k, __builtin_shuffle(a, b, I8{1, 3, 5, 7, 9, 11, 13, 15}));
    }
    return k;
}

__attribute__((target("avx2"))) int interleave8(const float* yr, const float* yi, float* out, float scale, int h)
{
    int k = 0;
    for (; k + 8 <= h; k += 8) {
        const V8 r = ld<V8>(yr + k) * scale, m = ld<V8>(yi + k) * scale;
        st(out + 2 * k, __builtin_shuffle(r, m, I8{0, 8, 1, 9, 2, 10, 3, 11}));
        st(out + 2 * k + 8, __builtin_shuffle(r, m, I8{4, 12, 5, 13, 6, 14, 7, 15}));
    }
    return k;
}

// Bins from..h-1 in eights; returns the first bin not done.
__attribute__((target("avx2"))) int separate8(const float* yr, const float* yi, const float* cs, const float* sn,
                                             float* re, float* im, int from, int h)
{
    int k = from;
    for (; k + 8 <= h; k += 8) {
        V8 r, m;
        separate<V8>(ld<V8>(yr + k), ld<V8>(yi + k), ldRev(yr + h - k), ldRev(yi + h - k), ld<V8>(cs + k),
                     ld<V8>(sn + k), r, m);
        st(re + k, r);
        st(im + k, m);
    }
    return k;
}

__attribute__((target("avx2"))) int combine8(const float* re, const float* im, const float* cs, const float* sn,
                                            float* zr, float* zi, int from, int h)
{
    int k = from;
    for (; k + 8 <= h; k += 8) {
        V8 r, m;
        combine<V8>(ld<V8>(re + k), ld<V8>(im + k), ldRev(re + h - k), ldRev(im + h - k), ld<V8>(cs + k),
                    ld<V8>(sn + k), r, m);
        st(zr + k, r);
        st(zi + k, m);
    }
    return k;
}

fftwf_plan planSplit(int h, float* ri, float* ii, float* ro, float* io)
{
    fftwf_iodim dim{h, 1, 1};
    return fftwf_plan_guru_split_dft(1, &dim, 0, nullptr, ri, ii, ro, io, FFTW_ESTIMATE);
}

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
    for (float** p : {&m_zr, &m_zi, &m_yr, &m_yi, &m_cos, &m_sin}) {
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
    return true;
}

void SplitRealFft::forward(const float* x, const float* w, float* re, float* im)
{
    if (!m_fwd)
        return;
    const int h = m_half;
    float* __restrict zr = m_zr;
    float* __restrict zi = m_zi;
    int k = g_avx2 ? deinterleave8(x, w, zr, zi, h) : 0;
    for (; k < h; ++k) {
        zr[k] = w ? x[2 * k] * w[2 * k] : x[2 * k];
        zi[k] = w ? x[2 * k + 1] * w[2 * k + 1] : x[2 * k + 1];
    }
    fftwf_execute(static_cast<fftwf_plan>(m_fwd));
    const float* yr = m_yr;
    const float* yi = m_yi;
    const float r0 = yr[0], i0 = yi[0];
    // Bins 1 .. h-1 pair k with h-k; the first eight lanes start at bin 1.
    k = g_avx2 ? separate8(yr, yi, m_cos, m_sin, re, im, 1, h) : 1;
    for (; k < h; ++k)
        separate<float>(yr[k], yi[k], yr[h - k], yi[h - k], m_cos[k], m_sin[k], re[k], im[k]);
    re[0] = 2.0f * (r0 + i0);
    im[0] = 2.0f * (r0 - i0);
}

void SplitRealFft::inverse(const float* re, const float* im, float* out, float scale)
{
    if (!m_bwd)
        return;
    const int h = m_half;
    float* __restrict zr = m_zr;
    float* __restrict zi = m_zi;
    // Bin 0: DC and Nyquist (both real) stand for the pair k = 0, h.
    combine<float>(re[0], 0.0f, im[0], 0.0f, m_cos[0], m_sin[0], zr[0], zi[0]);
    int k = g_avx2 ? combine8(re, im, m_cos, m_sin, zr, zi, 1, h) : 1;
    for (; k < h; ++k)
        combine<float>(re[k], im[k], re[h - k], im[h - k], m_cos[k], m_sin[k], zr[k], zi[k]);
    fftwf_execute(static_cast<fftwf_plan>(m_bwd));
    const float* yr = m_yr;
    const float* yi = m_yi;
    k = g_avx2 ? interleave8(yr, yi, out, scale, h) : 0;
    for (; k < h; ++k) {
        out[2 * k] = yr[k] * scale;
        out[2 * k + 1] = yi[k] * scale;
    }
}
