// Compiled with -ffp-contract=off (see CMakeLists.txt): AVX-512 has fused multiply-adds, and a
// fused a1 * y would not round as the section's own recursion does.
#include "dsp/blocks/filters/BiquadWave8Wide.h"

#include <cstdint>
#include <utility>

#include <immintrin.h>

#pragma GCC push_options
// GCC 12 takes the conversions' undefined pass-through operands for uninitialised reads.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC target("avx512f,avx512vl,avx512dq,avx2")
namespace {

template <int K, class F>
inline __attribute__((always_inline)) void unrolled(F&& f)
{
    [&]<int... I>(std::integer_sequence<int, I...>) __attribute__((always_inline)) {
        (f(std::integral_constant<int, I>{}), ...);
    }(std::make_integer_sequence<int, K>{});
}

// The sections of an n-sample call with a sample at step s (section k filters sample s - 2k).
constexpr __mmask8 liveAt(int s, int n)
{
    const int first = s < n ? 0 : (s - n + 2) >> 1;
    const int last = s >> 1;
    return __mmask8((0xFFu << first) & (last >= 7 ? 0xFFu : (2u << last) - 1));
}

// The registers of C eight-section cascades: coefficients, memories, the next step's inputs and
// the last step's outputs. Each lane does the arithmetic of FiltBiquad::Run term for term.
template <int C>
struct Wave8Regs {
    static constexpr int kLag = 14; // section 7's delay in steps
    __m256 b0[C], b1[C], b2[C], x[C], prev[C];
    __m512d a1[C], a2[C], y1[C], y2[C];

    inline __attribute__((always_inline)) void load(const BiquadLanes8* const* coefs, FiltBiquad* const* const* f)
    {
        unrolled<C>([&](auto c) __attribute__((always_inline)) {
            b0[c] = _mm256_loadu_ps(coefs[c]->b0[0]);
            b1[c] = _mm256_loadu_ps(coefs[c]->b1[0]);
            b2[c] = _mm256_loadu_ps(coefs[c]->b2[0]);
            a1[c] = _mm512_loadu_pd(coefs[c]->a1[0]);
            a2[c] = _mm512_loadu_pd(coefs[c]->a2[0]);
            alignas(64) double m1[8], m2[8];
            for (int k = 0; k < 8; ++k) {
                const FiltBiquad::Run r = f[c][k]->run();
                m1[k] = r.y1;
                m2[k] = r.y2;
            }
            y1[c] = _mm512_load_pd(m1);
            y2[c] = _mm512_load_pd(m2);
        });
    }

    // Step s of every cascade. act: the lanes whose section has a sample at this step; Emit:
    // section 7's output stored. next(c) is the cascade's sample for step s + 1.
    template <class Emit, class Next>
    inline __attribute__((always_inline)) void step(float* const* out, int s, __mmask8 act, Emit, Next next)
    {
        __m512d y[C];
        __m256 v[C], o[C];
        // The hand-over first: it bounds the step, and the scheduler favours older work.
        unrolled<C>([&](auto c) __attribute__((always_inline)) {
            v[c] = x[c];
            y[c] = _mm512_add_pd(_mm512_cvtps_pd(_mm256_mul_ps(b0[c], v[c])), y1[c]);
            o[c] = _mm512_cvtpd_ps(y[c]);
            // The previous step's outputs one lane up, the next sample into lane 0.
            x[c] = _mm256_castsi256_ps(
                _mm256_alignr_epi32(_mm256_castps_si256(prev[c]), _mm256_castps_si256(next(c)), 7));
            prev[c] = o[c];
        });
        unrolled<C>([&](auto c) __attribute__((always_inline)) {
            const __m512d p1 = _mm512_add_pd(y2[c], _mm512_cvtps_pd(_mm256_mul_ps(b1[c], v[c])));
            const __m512d p2 = _mm512_cvtps_pd(_mm256_mul_ps(b2[c], v[c]));
            if (act == 0xFF) {
                y1[c] = _mm512_sub_pd(p1, _mm512_mul_pd(a1[c], y[c]));
                y2[c] = _mm512_sub_pd(p2, _mm512_mul_pd(a2[c], y[c]));
            } else {
                y1[c] = _mm512_mask_sub_pd(y1[c], act, p1, _mm512_mul_pd(a1[c], y[c]));
                y2[c] = _mm512_mask_sub_pd(y2[c], act, p2, _mm512_mul_pd(a2[c], y[c]));
            }
            if constexpr (Emit::value) {
                // Lane 7 alone, stored where it lies (no shuffle): the masked-off lanes below the
                // sample are neither read nor written, nor can they fault.
                const uintptr_t at = reinterpret_cast<uintptr_t>(out[c] + s - kLag) - 7 * sizeof(float);
                _mm256_mask_storeu_ps(reinterpret_cast<float*>(at), 0x80, o[c]);
            }
        });
    }

    inline __attribute__((always_inline)) void keep(FiltBiquad* const* const* f)
    {
        unrolled<C>([&](auto c) __attribute__((always_inline)) {
            alignas(64) double m1[8], m2[8];
            _mm512_store_pd(m1, y1[c]);
            _mm512_store_pd(m2, y2[c]);
            // One section at a time: GCC would make this a scatter, which is slow here.
            unrolled<8>([&](auto k) __attribute__((always_inline)) {
                FiltBiquad::Run r{};
                r.y1 = m1[k];
                r.y2 = m2[k];
                f[c][k]->keep(r);
            });
        });
    }
};

// The eight-section wavefront with all eight sections in the lanes of one register per cascade:
// float products in eight float lanes, double sums in eight double lanes, each lane the
// arithmetic of FiltBiquad::Run term for term. At step s section k filters sample s - 2k: a
// section's output waits one step before the next section takes it, so each step waits only on
// the sections' own recursions, not on the hand-over from one section to the next. A lane's
// memories move only while its section has a sample (masked updates), so the lanes ahead of the
// front and behind it keep their state. n >= 1.
template <int C>
void wave8(const BiquadLanes8* const* coefs, FiltBiquad* const* const* f, const float* const* inputs,
           float* const* outputs, int n)
{
    constexpr int kLag = Wave8Regs<C>::kLag;
    Wave8Regs<C> w;
    const float* in[C];
    float* out[C];
    w.load(coefs, f);
    unrolled<C>([&](auto c) __attribute__((always_inline)) {
        in[c] = inputs[c];
        out[c] = outputs[c];
        w.x[c] = _mm256_zextps128_ps256(_mm_set_ss(in[c][0])); // lanes 1 to 7 zero
        w.prev[c] = _mm256_setzero_ps();
    });
    const auto step = [&](int s, __mmask8 act, auto emit, auto next) __attribute__((always_inline)) {
        w.step(out, s, act, emit, next);
    };
    using T = std::true_type;
    using F = std::false_type;
    const auto sample = [&](int s) __attribute__((always_inline)) {
        return [&, s](auto c) __attribute__((always_inline)) { return _mm256_broadcast_ss(in[c] + s); };
    };
    const auto zero = [](auto) __attribute__((always_inline)) { return _mm256_setzero_ps(); };
    if (n > kLag) {
        unrolled<kLag>([&](auto t) __attribute__((always_inline)) {
            constexpr int s = t;
            step(s, __mmask8((2u << (s >> 1)) - 1), F{}, sample(s + 1));
        });
        for (int s = kLag; s < n - 1; ++s) step(s, 0xFF, T{}, sample(s + 1));
        unrolled<kLag + 1>([&](auto d) __attribute__((always_inline)) {
            step(n - 1 + d, __mmask8(0xFFu << ((d + 1) >> 1)), T{}, zero);
        });
    } else {
        // Short blocks: the first sections are done before the last start.
        for (int s = 0; s < n + kLag; ++s) {
            const __mmask8 act = liveAt(s, n);
            if (s < kLag) {
                if (s + 1 < n) step(s, act, F{}, sample(s + 1));
                else step(s, act, F{}, zero);
            } else {
                step(s, act, T{}, zero);
            }
        }
    }
    w.keep(f);
}

// wave8 for two cascades, with both cascades' live sections in one register while only sections
// 0-3 have samples (the first eight steps) or only 4-7 (the last eight): a's in lanes 0-3, b's in
// 4-7. Those steps then do half the work, and their lane shift stays within 128-bit lanes, which
// shortens the hand-over they wait on. Each lane's arithmetic is wave8's. n >= 9.
void wave8Pair(const BiquadLanes8* const* coefs, FiltBiquad* const* const* f, const float* const* in,
               float* const* out, int n)
{
    constexpr int kLag = Wave8Regs<2>::kLag;
    Wave8Regs<2> w;
    w.load(coefs, f);
    auto& [b0, b1, b2, x, prev, a1, a2, y1, y2] = w;
    // The packed form of row g (sections 4g to 4g + 3): a's in lanes 0-3, b's in lanes 4-7.
    // The immediate picked at compile time: unoptimised builds do not fold a ternary into it.
    const auto packF = [](__m256 a, __m256 b, auto g) __attribute__((always_inline)) {
        if constexpr (decltype(g)::value) return _mm256_permute2f128_ps(a, b, 0x31);
        else return _mm256_permute2f128_ps(a, b, 0x20);
    };
    const auto packD = [](__m512d a, __m512d b, auto g) __attribute__((always_inline)) {
        return g ? _mm512_shuffle_f64x2(a, b, 0xEE) : _mm512_shuffle_f64x2(a, b, 0x44);
    };
    __m256 pb0, pb1, pb2, px, pp;
    __m512d pa1, pa2, py1, py2;
    const auto packAll = [&](auto g) __attribute__((always_inline)) {
        pb0 = packF(b0[0], b0[1], g);
        pb1 = packF(b1[0], b1[1], g);
        pb2 = packF(b2[0], b2[1], g);
        pa1 = packD(a1[0], a1[1], g);
        pa2 = packD(a2[0], a2[1], g);
        py1 = packD(y1[0], y1[1], g);
        py2 = packD(y2[0], y2[1], g);
    };
    // Packed step. nx: in lanes 3 and 7, a's and b's input to the row's first section at the
    // next step.
    const auto pstep = [&](__mmask8 act, __m256 nx) __attribute__((always_inline)) {
        const __m256 v = px;
        const __m512d y = _mm512_add_pd(_mm512_cvtps_pd(_mm256_mul_ps(pb0, v)), py1);
        const __m256 o = _mm512_cvtpd_ps(y);
        px = _mm256_castsi256_ps(_mm256_alignr_epi8(_mm256_castps_si256(pp), _mm256_castps_si256(nx), 12));
        pp = o;
        const __m512d p1 = _mm512_add_pd(py2, _mm512_cvtps_pd(_mm256_mul_ps(pb1, v)));
        const __m512d p2 = _mm512_cvtps_pd(_mm256_mul_ps(pb2, v));
        py1 = _mm512_mask_sub_pd(py1, act, p1, _mm512_mul_pd(pa1, y));
        py2 = _mm512_mask_sub_pd(py2, act, p2, _mm512_mul_pd(pa2, y));
        return o;
    };
    const auto step = [&](int s, __mmask8 act, auto emit, auto next) __attribute__((always_inline)) {
        w.step(out, s, act, emit, next);
    };
    using T = std::true_type;
    using F = std::false_type;
    const auto sample = [&](int s) __attribute__((always_inline)) {
        return [&, s](auto c) __attribute__((always_inline)) { return _mm256_broadcast_ss(in[c] + s); };
    };
    const auto zero = [](auto) __attribute__((always_inline)) { return _mm256_setzero_ps(); };
    // Steps 0-7: sections 0-3 (n >= 9, so none is done yet).
    packAll(F{});
    px = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set_ss(in[0][0])), _mm_set_ss(in[1][0]), 1);
    pp = _mm256_setzero_ps();
    __m256 o6;
    unrolled<8>([&](auto t) __attribute__((always_inline)) {
        constexpr int s = t;
        constexpr unsigned m = (2u << (s >> 1)) - 1;
        if constexpr (s == 7) {
            // The full form takes over from step 8, with its own lane shift.
            o6 = pp;
            pstep(__mmask8(m | m << 4), _mm256_setzero_ps());
        } else {
            pstep(__mmask8(m | m << 4),
                  _mm256_blend_ps(_mm256_broadcast_ss(in[0] + s + 1), _mm256_broadcast_ss(in[1] + s + 1), 0xF0));
        }
    });
    const auto half = [](__m256 p, auto c) __attribute__((always_inline)) {
        return c ? _mm256_zextps128_ps256(_mm256_extractf128_ps(p, 1))
                 : _mm256_zextps128_ps256(_mm256_castps256_ps128(p));
    };
    unrolled<2>([&](auto c) __attribute__((always_inline)) {
        x[c] = _mm256_castsi256_ps(_mm256_alignr_epi32(_mm256_castps_si256(half(o6, c)),
                                                       _mm256_castps_si256(_mm256_broadcast_ss(in[c] + 8)), 7));
        prev[c] = half(pp, c);
    });
    y1[0] = _mm512_mask_blend_pd(0x0F, y1[0], py1);
    y2[0] = _mm512_mask_blend_pd(0x0F, y2[0], py2);
    y1[1] = _mm512_shuffle_f64x2(py1, y1[1], 0xEE);
    y2[1] = _mm512_shuffle_f64x2(py2, y2[1], 0xEE);
    // Steps 8 to n + 5: every section may have a sample.
    if (n > kLag) {
        unrolled<kLag - 8>([&](auto t) __attribute__((always_inline)) {
            constexpr int s = 8 + t;
            step(s, liveAt(s, kLag + 1), F{}, sample(s + 1));
        });
        for (int s = kLag; s < n - 1; ++s) step(s, 0xFF, T{}, sample(s + 1));
        step(n - 1, 0xFF, T{}, zero);
        unrolled<6>([&](auto d) __attribute__((always_inline)) {
            step(n + d, __mmask8(0xFFu << ((d >> 1) + 1)), T{}, zero);
        });
    } else {
        for (int s = 8; s <= n + 5; ++s) {
            const __mmask8 act = liveAt(s, n);
            const auto nx = [&](auto c) __attribute__((always_inline)) {
                return s + 1 < n ? _mm256_broadcast_ss(in[c] + s + 1) : _mm256_setzero_ps();
            };
            if (s >= kLag) step(s, act, T{}, nx);
            else step(s, act, F{}, nx);
        }
    }
    // Steps n + 6 to n + 13: sections 4-7. Section 4 still takes section 3's output of step n + 5.
    packAll(T{});
    const __m256 n5 = packF(prev[0], prev[1], F{});
    px = packF(x[0], x[1], T{});
    pp = packF(prev[0], prev[1], T{});
    unrolled<8>([&](auto d) __attribute__((always_inline)) {
        // Section 4 + j has its last sample at step n + 7 + 2j.
        constexpr int first = d < 2 ? 0 : ((d - 2) >> 1) + 1;
        constexpr unsigned m = (0xFu << first) & 0xFu;
        const __m256 o = pstep(__mmask8(m | m << 4), d == 0 ? n5 : _mm256_setzero_ps());
        // Section 7's lanes stored where they lie, as in wave8.
        const uintptr_t at = reinterpret_cast<uintptr_t>(out[0] + n - 8 + d) - 3 * sizeof(float);
        _mm256_mask_storeu_ps(reinterpret_cast<float*>(at), 0x08, o);
        const uintptr_t bt = reinterpret_cast<uintptr_t>(out[1] + n - 8 + d) - 7 * sizeof(float);
        _mm256_mask_storeu_ps(reinterpret_cast<float*>(bt), 0x80, o);
    });
    y1[0] = _mm512_shuffle_f64x2(y1[0], py1, 0x44);
    y2[0] = _mm512_shuffle_f64x2(y2[0], py2, 0x44);
    y1[1] = _mm512_shuffle_f64x2(y1[1], py1, 0xE4);
    y2[1] = _mm512_shuffle_f64x2(y2[1], py2, 0xE4);
    w.keep(f);
}

} // namespace
#pragma GCC diagnostic pop
#pragma GCC pop_options

void biquadWave8Avx512(const BiquadLanes8& lanes, FiltBiquad* const* filters, const float* in, float* out, int n)
{
    const BiquadLanes8* c = &lanes;
    wave8<1>(&c, &filters, &in, &out, n);
}

void biquadWave8PairAvx512(const BiquadLanes8& la, FiltBiquad* const* a, const BiquadLanes8& lb, FiltBiquad* const* b,
                           const float* inA, float* outA, const float* inB, float* outB, int n)
{
    const BiquadLanes8* c[2] = {&la, &lb};
    FiltBiquad* const* f[2] = {a, b};
    const float* in[2] = {inA, inB};
    float* out[2] = {outA, outB};
    if (n >= 9) wave8Pair(c, f, in, out, n);
    else wave8<2>(c, f, in, out, n);
}
