// Compiled with -ffp-contract=off (see CMakeLists.txt): AVX-512 has fused multiply-adds, and a
// fused a1 * y would not round as the section's own recursion does.
#include "dsp/blocks/filters/BiquadWave8Wide.h"

#include <cstring>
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

// The eight-section wavefront with all eight sections in the lanes of one register per cascade:
// float products in eight float lanes, double sums in eight double lanes, each lane the
// arithmetic of FiltBiquad::Run term for term. At step s section k filters sample s - 2k: a
// section's output waits one step before the next section takes it, so each step waits only on
// the sections' own recursions, not on the hand-over from one section to the next. Lanes ahead
// of the front run on what they are given and get their state back just before their first
// sample; lanes behind it hand their state over after their last. n >= 1.
template <int C>
void wave8(const BiquadLanes8* const* coefs, FiltBiquad* const* const* f, const float* const* inputs,
           float* const* outputs, int n)
{
    constexpr int kLag = 14; // section 7's delay in steps
    __m256 b0[C], b1[C], b2[C], x[C], prev[C];
    __m512d a1[C], a2[C], y1[C], y2[C], s1[C], s2[C];
    const float* in[C];
    float* out[C];
    unrolled<C>([&](auto c) __attribute__((always_inline)) {
        in[c] = inputs[c];
        out[c] = outputs[c];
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
        s1[c] = y1[c] = _mm512_load_pd(m1);
        s2[c] = y2[c] = _mm512_load_pd(m2);
        x[c] = _mm256_zextps128_ps256(_mm_set_ss(in[c][0])); // lanes 1 to 7 zero
        prev[c] = _mm256_setzero_ps();
    });
    // Step s of every cascade. back: lanes given their starting state after the step; done:
    // lanes whose final state is taken after it; Emit: section 7's output stored. next(c) is the
    // cascade's sample for step s + 1.
    const auto step = [&](int s, __mmask8 back, __mmask8 done, auto emit, auto next)
                          __attribute__((always_inline)) {
        unrolled<C>([&](auto c) __attribute__((always_inline)) {
            const __m256 v = x[c];
            const __m512d y = _mm512_add_pd(_mm512_cvtps_pd(_mm256_mul_ps(b0[c], v)), y1[c]);
            y1[c] = _mm512_sub_pd(_mm512_add_pd(y2[c], _mm512_cvtps_pd(_mm256_mul_ps(b1[c], v))),
                                  _mm512_mul_pd(a1[c], y));
            y2[c] = _mm512_sub_pd(_mm512_cvtps_pd(_mm256_mul_ps(b2[c], v)), _mm512_mul_pd(a2[c], y));
            const __m256 o = _mm512_cvtpd_ps(y);
            if constexpr (emit) {
                const int bits = _mm_extract_ps(_mm256_extractf128_ps(o, 1), 3);
                std::memcpy(out[c] + s - kLag, &bits, sizeof bits);
            }
            if (back) {
                y1[c] = _mm512_mask_mov_pd(y1[c], back, s1[c]);
                y2[c] = _mm512_mask_mov_pd(y2[c], back, s2[c]);
            }
            if (done) {
                s1[c] = _mm512_mask_mov_pd(s1[c], done, y1[c]);
                s2[c] = _mm512_mask_mov_pd(s2[c], done, y2[c]);
            }
            // The previous step's outputs one lane up, the next sample into lane 0.
            x[c] = _mm256_castsi256_ps(
                _mm256_alignr_epi32(_mm256_castps_si256(prev[c]), _mm256_castps_si256(next(c)), 7));
            prev[c] = o;
        });
    };
    using T = std::true_type;
    using F = std::false_type;
    // Section k gets its state back after step 2k - 1 and is done after step n - 1 + 2k.
    const auto backAt = [](int s) { return (s & 1) && s < kLag ? __mmask8(1u << ((s + 1) >> 1)) : __mmask8(0); };
    const auto doneAt = [&](int s) {
        const int d = s - (n - 1);
        return d >= 0 && (d & 1) == 0 && d <= kLag ? __mmask8(1u << (d >> 1)) : __mmask8(0);
    };
    const auto sample = [&](int s) __attribute__((always_inline)) {
        return [&, s](auto c) __attribute__((always_inline)) { return _mm256_broadcast_ss(in[c] + s); };
    };
    const auto zero = [](auto) __attribute__((always_inline)) { return _mm256_setzero_ps(); };
    if (n > kLag) {
        unrolled<kLag>([&](auto t) __attribute__((always_inline)) {
            constexpr int s = t;
            constexpr __mmask8 back = (s & 1) ? __mmask8(1u << ((s + 1) >> 1)) : 0;
            step(s, back, 0, F{}, sample(s + 1));
        });
        for (int s = kLag; s < n - 1; ++s) step(s, 0, 0, T{}, sample(s + 1));
        unrolled<kLag + 1>([&](auto d) __attribute__((always_inline)) {
            constexpr __mmask8 done = (d & 1) == 0 ? __mmask8(1u << (d >> 1)) : 0;
            step(n - 1 + d, 0, done, T{}, zero);
        });
    } else {
        // Short blocks: the first sections are done before the last start.
        for (int s = 0; s < n + kLag; ++s) {
            const __mmask8 back = backAt(s), done = doneAt(s);
            if (s < kLag) {
                if (s + 1 < n) step(s, back, done, F{}, sample(s + 1));
                else step(s, back, done, F{}, zero);
            } else {
                step(s, back, done, T{}, zero);
            }
        }
    }
    unrolled<C>([&](auto c) __attribute__((always_inline)) {
        alignas(64) double m1[8], m2[8];
        _mm512_store_pd(m1, s1[c]);
        _mm512_store_pd(m2, s2[c]);
        // One section at a time: GCC would make this a scatter, which is slow here.
        unrolled<8>([&](auto k) __attribute__((always_inline)) {
            FiltBiquad::Run r{};
            r.y1 = m1[k];
            r.y2 = m2[k];
            f[c][k]->keep(r);
        });
    });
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
    wave8<2>(c, f, in, out, n);
}
