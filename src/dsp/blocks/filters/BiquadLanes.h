#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "platform/vdsp/Lanes.h"

#include <emmintrin.h>
#include <immintrin.h>

// Chains of FiltBiquad designs run as FiltBiquad::process computes them (float products, a
// double recursion, float output between sections), with the memories kept here: the chain
// runs sample by sample, so the sections' recursions overlap instead of each waiting on its
// own last output, and two channels share the two lanes of one register. The samples equal
// those of calling each filter's process over the block in turn. The filters' own scalar
// memories stay unused; an owner clears these where it cleared those.
namespace BiquadLanes {

struct Memory {
    double s1 = 0.0, s2 = 0.0;
    void clear() { s1 = s2 = 0.0; }
};

namespace detail {
inline const bool avx = lanes::hasAvx();

// Two sections of two channels in the four lanes of one register (a 0, b 0, a 1, b 1), section 1
// two steps behind section 0 (it takes what section 0 made two steps before), so the two
// recursions do not wait on each other; run2's arithmetic in each lane.
struct TwoByTwo {
    __m128 b0, b1, b2, older, newer;
    __m256d a1, a2, s1, s2;

    __attribute__((target("avx"), always_inline)) inline void step(__m128 first)
    {
        const __m128 x = _mm_movelh_ps(first, older);
        const __m256d y = _mm256_add_pd(_mm256_cvtps_pd(_mm_mul_ps(b0, x)), s1);
        s1 = _mm256_sub_pd(_mm256_add_pd(s2, _mm256_cvtps_pd(_mm_mul_ps(b1, x))), _mm256_mul_pd(a1, y));
        s2 = _mm256_sub_pd(_mm256_cvtps_pd(_mm_mul_ps(b2, x)), _mm256_mul_pd(a2, y));
        older = newer;
        newer = _mm256_cvtpd_ps(y);
    }
    __attribute__((target("avx"), always_inline)) static inline __m128 in(const float* xa, const float* xb, int i)
    {
        return _mm_unpacklo_ps(_mm_load_ss(xa + i), _mm_load_ss(xb + i));
    }
    // Section 1's value of this step to xa[i], xb[i].
    __attribute__((target("avx"), always_inline)) inline void out(float* xa, float* xb, int i) const
    {
        const __m128 h = _mm_movehl_ps(newer, newer);
        _mm_store_ss(xa + i, h);
        _mm_store_ss(xb + i, _mm_movehdup_ps(h));
    }
};

// The register of two channels' two sections (lanes a0, b0, a1, b1), before any sample.
__attribute__((target("avx"), always_inline)) inline TwoByTwo twoByTwoOf(const FiltBiquad* const* fa,
                                                                         const FiltBiquad* const* fb, __m256d s1,
                                                                         __m256d s2)
{
    return TwoByTwo{_mm_setr_ps(fa[0]->getB0(), fb[0]->getB0(), fa[1]->getB0(), fb[1]->getB0()),
                    _mm_setr_ps(fa[0]->getB1(), fb[0]->getB1(), fa[1]->getB1(), fb[1]->getB1()),
                    _mm_setr_ps(fa[0]->getB2(), fb[0]->getB2(), fa[1]->getB2(), fb[1]->getB2()),
                    _mm_setzero_ps(),
                    _mm_setzero_ps(),
                    _mm256_setr_pd(fa[0]->getA1(), fb[0]->getA1(), fa[1]->getA1(), fb[1]->getA1()),
                    _mm256_setr_pd(fa[0]->getA2(), fb[0]->getA2(), fa[1]->getA2(), fb[1]->getA2()),
                    s1,
                    s2};
}

__attribute__((target("avx"))) inline void run2Two(const FiltBiquad* const* fa, Memory* const* ma,
                                                   const FiltBiquad* const* fb, Memory* const* mb, float* xa,
                                                   float* xb, int n)
{
    if (n <= 0) return;
    const __m256d s1in = _mm256_setr_pd(ma[0]->s1, mb[0]->s1, ma[1]->s1, mb[1]->s1);
    const __m256d s2in = _mm256_setr_pd(ma[0]->s2, mb[0]->s2, ma[1]->s2, mb[1]->s2);
    TwoByTwo w = twoByTwoOf(fa, fb, s1in, s2in);
    const __m128 zero = _mm_setzero_ps();
    __m256d k1, k2; // section 0's states after its last sample
    // Section 1 has no sample on steps 0 and 1, section 0 none on steps n and n + 1: those lanes
    // run on what they have, and the states are put right after.
    if (n >= 2) {
        w.step(TwoByTwo::in(xa, xb, 0));
        w.step(TwoByTwo::in(xa, xb, 1));
        w.s1 = _mm256_blend_pd(w.s1, s1in, 0xc);
        w.s2 = _mm256_blend_pd(w.s2, s2in, 0xc);
        for (int t = 2; t < n; ++t) {
            w.step(TwoByTwo::in(xa, xb, t));
            w.out(xa, xb, t - 2);
        }
        k1 = w.s1, k2 = w.s2;
        w.step(zero);
        w.out(xa, xb, n - 2);
    } else {
        w.step(TwoByTwo::in(xa, xb, 0));
        k1 = w.s1, k2 = w.s2;
        w.step(zero);
        w.s1 = _mm256_blend_pd(w.s1, s1in, 0xc);
        w.s2 = _mm256_blend_pd(w.s2, s2in, 0xc);
    }
    w.step(zero);
    w.out(xa, xb, n - 1);
    alignas(32) double v1[4], v2[4];
    _mm256_store_pd(v1, _mm256_blend_pd(k1, w.s1, 0xc));
    _mm256_store_pd(v2, _mm256_blend_pd(k2, w.s2, 0xc));
    ma[0]->s1 = v1[0], mb[0]->s1 = v1[1], ma[1]->s1 = v1[2], mb[1]->s1 = v1[3];
    ma[0]->s2 = v2[0], mb[0]->s2 = v2[1], ma[1]->s2 = v2[2], mb[1]->s2 = v2[3];
}

// Two sections of one channel in the two lanes of one register, section 1 two steps behind
// section 0 as in run2Two; run's arithmetic in each lane.
__attribute__((target("avx"))) inline void runTwo(const FiltBiquad* const* f, Memory* const* m, const float* in,
                                                  float* out, int n)
{
    if (n <= 0) return;
    const __m128 b0 = _mm_setr_ps(f[0]->getB0(), f[1]->getB0(), 0.f, 0.f),
                 b1 = _mm_setr_ps(f[0]->getB1(), f[1]->getB1(), 0.f, 0.f),
                 b2 = _mm_setr_ps(f[0]->getB2(), f[1]->getB2(), 0.f, 0.f);
    const __m128d a1 = _mm_setr_pd(f[0]->getA1(), f[1]->getA1()), a2 = _mm_setr_pd(f[0]->getA2(), f[1]->getA2());
    const __m128d s1in = _mm_setr_pd(m[0]->s1, m[1]->s1), s2in = _mm_setr_pd(m[0]->s2, m[1]->s2);
    __m128d s1 = s1in, s2 = s2in, k1, k2;
    __m128 older = _mm_setzero_ps(), newer = _mm_setzero_ps();
    const auto step = [&](__m128 first) __attribute__((target("avx"), always_inline)) {
        const __m128 x = _mm_unpacklo_ps(first, older);
        const __m128d y = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0, x)), s1);
        s1 = _mm_sub_pd(_mm_add_pd(s2, _mm_cvtps_pd(_mm_mul_ps(b1, x))), _mm_mul_pd(a1, y));
        s2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(b2, x)), _mm_mul_pd(a2, y));
        older = newer;
        newer = _mm_cvtpd_ps(y);
    };
    const auto emit = [&](int i) __attribute__((target("avx"), always_inline)) {
        _mm_store_ss(out + i, _mm_movehdup_ps(newer));
    };
    const __m128 zero = _mm_setzero_ps();
    if (n >= 2) {
        step(_mm_load_ss(in));
        step(_mm_load_ss(in + 1));
        s1 = _mm_blend_pd(s1, s1in, 2);
        s2 = _mm_blend_pd(s2, s2in, 2);
        for (int t = 2; t < n; ++t) {
            step(_mm_load_ss(in + t));
            emit(t - 2);
        }
        k1 = s1, k2 = s2;
        step(zero);
        emit(n - 2);
    } else {
        step(_mm_load_ss(in));
        k1 = s1, k2 = s2;
        step(zero);
        s1 = _mm_blend_pd(s1, s1in, 2);
        s2 = _mm_blend_pd(s2, s2in, 2);
    }
    step(zero);
    emit(n - 1);
    m[0]->s1 = _mm_cvtsd_f64(k1), m[0]->s2 = _mm_cvtsd_f64(k2);
    m[1]->s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(s1, s1)), m[1]->s2 = _mm_cvtsd_f64(_mm_unpackhi_pd(s2, s2));
}
} // namespace detail

// One channel through f[0] .. f[K-1]; in may equal out.
template <int K>
void run(const FiltBiquad* const* f, Memory* const* m, const float* in, float* out, int n) {
    if constexpr (K == 2)
        if (detail::avx) {
            detail::runTwo(f, m, in, out, n);
            return;
        }
    float b0[K], b1[K], b2[K];
    double a1[K], a2[K], s1[K], s2[K];
#pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        b0[k] = f[k]->getB0();
        b1[k] = f[k]->getB1();
        b2[k] = f[k]->getB2();
        a1[k] = f[k]->getA1();
        a2[k] = f[k]->getA2();
        s1[k] = m[k]->s1;
        s2[k] = m[k]->s2;
    }
    for (int i = 0; i < n; ++i) {
        float x = in[i];
        // Unrolled, so that the states stay in registers across samples.
#pragma GCC unroll 16
        for (int k = 0; k < K; ++k) {
            const double y = static_cast<double>(b0[k] * x) + s1[k];
            s1[k] = s2[k] + static_cast<double>(b1[k] * x) - a1[k] * y;
            s2[k] = static_cast<double>(b2[k] * x) - a2[k] * y;
            x = static_cast<float>(y);
        }
        out[i] = x;
    }
#pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        m[k]->s1 = s1[k];
        m[k]->s2 = s2[k];
    }
}


// Two channels, a through fa with memories ma and b through fb with mb, one in each lane.
template <int K>
void run2(const FiltBiquad* const* fa, Memory* const* ma, const FiltBiquad* const* fb, Memory* const* mb, float* xa, float* xb, int n) {
    if constexpr (K == 2)
        if (detail::avx) {
            detail::run2Two(fa, ma, fb, mb, xa, xb, n);
            return;
        }
    __m128 b0[K], b1[K], b2[K];
    __m128d a1[K], a2[K], s1[K], s2[K];
#pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        b0[k] = _mm_setr_ps(fa[k]->getB0(), fb[k]->getB0(), 0.f, 0.f);
        b1[k] = _mm_setr_ps(fa[k]->getB1(), fb[k]->getB1(), 0.f, 0.f);
        b2[k] = _mm_setr_ps(fa[k]->getB2(), fb[k]->getB2(), 0.f, 0.f);
        a1[k] = _mm_setr_pd(fa[k]->getA1(), fb[k]->getA1());
        a2[k] = _mm_setr_pd(fa[k]->getA2(), fb[k]->getA2());
        s1[k] = _mm_setr_pd(ma[k]->s1, mb[k]->s1);
        s2[k] = _mm_setr_pd(ma[k]->s2, mb[k]->s2);
    }
    for (int i = 0; i < n; ++i) {
        __m128 x = _mm_setr_ps(xa[i], xb[i], 0.f, 0.f);
#pragma GCC unroll 16
        for (int k = 0; k < K; ++k) {
            const __m128d y = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0[k], x)), s1[k]);
            s1[k] = _mm_sub_pd(_mm_add_pd(s2[k], _mm_cvtps_pd(_mm_mul_ps(b1[k], x))), _mm_mul_pd(a1[k], y));
            s2[k] = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(b2[k], x)), _mm_mul_pd(a2[k], y));
            x = _mm_cvtpd_ps(y);
        }
        alignas(16) float o[4];
        _mm_store_ps(o, x);
        xa[i] = o[0];
        xb[i] = o[1];
    }
#pragma GCC unroll 16
    for (int k = 0; k < K; ++k) {
        alignas(16) double v[2];
        _mm_store_pd(v, s1[k]);
        ma[k]->s1 = v[0];
        mb[k]->s1 = v[1];
        _mm_store_pd(v, s2[k]);
        ma[k]->s2 = v[0];
        mb[k]->s2 = v[1];
    }
}

// One channel with its memories side by side in m[0] .. m[K-1].
template <int K>
void run(const FiltBiquad* const* f, Memory* m, const float* in, float* out, int n) {
    Memory* p[K];
    for (int k = 0; k < K; ++k) p[k] = &m[k];
    run<K>(f, p, in, out, n);
}

// A chain of N sections for one or two channels that keeps its memories itself.
template <int N>
class Chain {
public:
    void clear() {
        for (auto& side : m_mem)
            for (auto& m : side) m.clear();
    }

    // Channel 0 alone; in place.
    void processMono(const FiltBiquad* const* f, float* x, int n) { run<N>(f, m_mem[0], x, x, n); }

    // Channel 0 through left[], channel 1 through right[]; in place.
    void processStereo(const FiltBiquad* const* left, const FiltBiquad* const* right, float* l, float* r, int n) {
        Memory* a[N];
        Memory* b[N];
        for (int k = 0; k < N; ++k) a[k] = &m_mem[0][k], b[k] = &m_mem[1][k];
        run2<N>(left, a, right, b, l, r, n);
    }

    // Either form, by channel count.
    void process(const FiltBiquad* const* left, const FiltBiquad* const* right, float* l, float* r, int n,
                 int channels) {
        if (channels >= 2) processStereo(left, right, l, r, n);
        else processMono(left, l, n);
    }

private:
    Memory m_mem[2][N];
};

} // namespace BiquadLanes
