// The chorus voice group's reads sixteen samples a register (AVX-512), for ChorusGroup.
#include "dsp/effects/modulation/ModulationUtil.h"
#include "platform/vdsp/Lanes.h"

#include <immintrin.h>

namespace modfx {

namespace {
const bool kWide = lanes::hasAvx512();

#define OV_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw")))

// GCC 12's AVX-512 headers leave their pass-through operands undefined on purpose, which its
// uninitialised-value check reports once the intrinsics are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// float(double(f * b) + (1 - double(f)) * double(a)) for eight lanes.
OV_AVX512 __attribute__((always_inline)) inline __m256 lerpHalf(__m256 f, __m256 a, __m256 fb) {
    const __m512d t = _mm512_mul_pd(_mm512_sub_pd(_mm512_set1_pd(1.0), _mm512_cvtps_pd(f)), _mm512_cvtps_pd(a));
    return _mm512_cvtpd_ps(_mm512_add_pd(_mm512_cvtps_pd(fb), t));
}

// Voice v's delays for sixteen samples from i: delays[v] -/+ depth x lfo, as read() forms them.
OV_AVX512 __attribute__((always_inline)) inline __m512 voiceDelay(float del, bool odd, const float* l, const float* dep,
                                                                  int i, __mmask16 k) {
    const __m512 dl = _mm512_mul_ps(_mm512_maskz_loadu_ps(k, dep + i), _mm512_maskz_loadu_ps(k, l + i));
    const __m512 b = _mm512_set1_ps(del);
    return odd ? _mm512_sub_ps(b, dl) : _mm512_add_ps(b, dl);
}

OV_AVX512 bool reads16(float* line, int len, int& wRef, const float* delays, const float* l, const float* dep,
                       const float* x, float* wet, int n, int voices) {
    // Every delay between 2 and len - n - 2 samples: each read lands on a slot written before its
    // sample (earlier in the chunk or before it) and never on one written after it, so the chunk's
    // writes may go first and the reads see what they would have seen one sample at a time.
    const __m512 lo = _mm512_set1_ps(2.f), hi = _mm512_set1_ps(float(len - n - 2));
    for (int i = 0; i < n; i += 16) {
        const __mmask16 k = n - i >= 16 ? __mmask16(0xffff) : __mmask16((1u << (n - i)) - 1);
        for (int v = 0; v < voices; ++v) {
            const __m512 d = voiceDelay(delays[v], v & 1, l, dep, i, k);
            const __mmask16 ok = _mm512_cmp_ps_mask(d, lo, _CMP_GE_OQ) & _mm512_cmp_ps_mask(d, hi, _CMP_LE_OQ);
            if ((ok & k) != k) return false;
        }
    }
    int w = wRef;
    for (int i = 0; i < n; ++i) {
        line[w] = flush(x[i]);
        w = w >= len - 1 ? 0 : w + 1;
    }
    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i lenI = _mm512_set1_epi32(len), lastI = _mm512_set1_epi32(len - 1), zeroI = _mm512_setzero_si512();
    const __m512i oneI = _mm512_set1_epi32(1);
    const __m512 lenF = _mm512_set1_ps(float(len));
    int wi = wRef;
    for (int i = 0; i < n; i += 16) {
        const __mmask16 k = n - i >= 16 ? __mmask16(0xffff) : __mmask16((1u << (n - i)) - 1);
        // Each sample's write position: wi + lane, wrapped.
        __m512i W = _mm512_add_epi32(_mm512_set1_epi32(wi), iota);
        W = _mm512_mask_sub_epi32(W, _mm512_cmp_epi32_mask(W, lenI, _MM_CMPINT_NLT), W, lenI);
        const __m512 Wf = _mm512_cvtepi32_ps(W);
        __m512 sum = _mm512_setzero_ps();
        for (int v = 0; v < voices; ++v) {
            __m512 p = _mm512_sub_ps(Wf, voiceDelay(delays[v], v & 1, l, dep, i, k));
            // floor: positions lie within +/- len, where truncation and a step down are exact
            __m512i j = _mm512_cvttps_epi32(p);
            j = _mm512_mask_sub_epi32(j, _mm512_cmp_ps_mask(_mm512_cvtepi32_ps(j), p, _CMP_GT_OQ), j, oneI);
            const __mmask16 below = _mm512_cmp_epi32_mask(j, zeroI, _MM_CMPINT_LT);
            p = _mm512_mask_add_ps(p, below, p, lenF);
            j = _mm512_mask_add_epi32(j, below, j, lenI);
            const __mmask16 past = _mm512_cmp_epi32_mask(j, lenI, _MM_CMPINT_NLT);
            p = _mm512_mask_sub_ps(p, past, p, lenF);
            j = _mm512_mask_sub_epi32(j, past, j, lenI);
            const __m512 f = _mm512_sub_ps(p, _mm512_cvtepi32_ps(j));
            const __m512i nx = _mm512_mask_mov_epi32(_mm512_add_epi32(j, oneI),
                                                     _mm512_cmp_epi32_mask(j, lastI, _MM_CMPINT_NLT), zeroI);
            const __m512 a = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), k, j, line, 4);
            const __m512 b = _mm512_mask_i32gather_ps(_mm512_setzero_ps(), k, nx, line, 4);
            const __m512 fb = _mm512_mul_ps(f, b);
            const __m256 rLo = lerpHalf(_mm512_castps512_ps256(f), _mm512_castps512_ps256(a), _mm512_castps512_ps256(fb));
            const __m256 rHi = lerpHalf(_mm512_extractf32x8_ps(f, 1), _mm512_extractf32x8_ps(a, 1), _mm512_extractf32x8_ps(fb, 1));
            sum = _mm512_add_ps(sum, _mm512_insertf32x8(_mm512_castps256_ps512(rLo), rHi, 1));
        }
        _mm512_mask_storeu_ps(wet + i, k, sum);
        wi = wi + 16 >= len ? wi + 16 - len : wi + 16;
    }
    wRef = w;
    return true;
}
#pragma GCC diagnostic pop
#undef OV_AVX512
} // namespace

bool chorusReadsWide(float* line, int len, int& w, const float* delays, const float* l, const float* dep, const float* x,
                     float* wet, int n, int voices) {
    if (!kWide || n < 1 || voices < 1 || voices > 4) return false;
    return reads16(line, len, w, delays, l, dep, x, wet, n, voices);
}

} // namespace modfx
