#include "dsp/effects/synth/SynthMod.h"
#include "platform/vdsp/Lanes.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr double kTwoPi = 6.283185307179586476925;
constexpr int kChunk = 64;

const bool kHasAvx2Fma = lanes::hasAvx2Fma();

// out[i] = float(std::sin(x[i])), four at a time. A double polynomial (quadrant reduction with
// pi/2 in three parts, then the classic degree-13 sine and degree-14 cosine kernels) lands within
// a few units of the last double place; where the float rounding of everything within that bound
// of it (and of the library's own result, which is within one unit) is one value, that value is
// the library's float. Anything closer to a float rounding boundary, or outside the reduction's
// range, takes the library call, so every value is the library's bit for bit.
__attribute__((target("avx2,fma"))) void sinToFloat(const double* x, float* out, int n)
{
    const __m256d twoOverPi = _mm256_set1_pd(6.36619772367581382433e-01);
    const __m256d p1 = _mm256_set1_pd(1.57079632673412561417e+00);
    const __m256d p2 = _mm256_set1_pd(6.07710050630396597660e-11);
    const __m256d p3 = _mm256_set1_pd(2.02226624879595063154e-21);
    const __m256d range = _mm256_set1_pd(64.0);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    const __m256d relErr = _mm256_set1_pd(0x1p-49), absErr = _mm256_set1_pd(0x1p-64);
    const __m256d one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d xv = _mm256_loadu_pd(x + i);
        const __m256d q = _mm256_round_pd(_mm256_mul_pd(xv, twoOverPi), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        __m256d r = _mm256_fnmadd_pd(q, p1, xv);
        r = _mm256_fnmadd_pd(q, p2, r);
        r = _mm256_fnmadd_pd(q, p3, r);
        const __m256d z = _mm256_mul_pd(r, r);
        // sin(r) = r + r^3 (S1 + z S2 + ...)
        const auto sine = [&]() __attribute__((target("avx2,fma"), always_inline)) {
            __m256d ps = _mm256_set1_pd(1.58969099521155010221e-10);
            ps = _mm256_fmadd_pd(ps, z, _mm256_set1_pd(-2.50507602534068634195e-08));
            ps = _mm256_fmadd_pd(ps, z, _mm256_set1_pd(2.75573137070700676789e-06));
            ps = _mm256_fmadd_pd(ps, z, _mm256_set1_pd(-1.98412698298579493134e-04));
            ps = _mm256_fmadd_pd(ps, z, _mm256_set1_pd(8.33333333332248946124e-03));
            ps = _mm256_fmadd_pd(ps, z, _mm256_set1_pd(-1.66666666666666324348e-01));
            return _mm256_fmadd_pd(_mm256_mul_pd(z, r), ps, r);
        };
        // cos(r) = 1 - z / 2 + z^2 (C1 + z C2 + ...)
        const auto cosine = [&]() __attribute__((target("avx2,fma"), always_inline)) {
            __m256d pc = _mm256_set1_pd(-1.13596475577881948265e-11);
            pc = _mm256_fmadd_pd(pc, z, _mm256_set1_pd(2.08757232129817482790e-09));
            pc = _mm256_fmadd_pd(pc, z, _mm256_set1_pd(-2.75573143513906633035e-07));
            pc = _mm256_fmadd_pd(pc, z, _mm256_set1_pd(2.48015872894767294178e-05));
            pc = _mm256_fmadd_pd(pc, z, _mm256_set1_pd(-1.38888888888741095749e-03));
            pc = _mm256_fmadd_pd(pc, z, _mm256_set1_pd(4.16666666666666019037e-02));
            return _mm256_fmadd_pd(_mm256_mul_pd(z, z), pc, _mm256_fnmadd_pd(half, z, one));
        };
        // Quadrant: 0 sin, 1 cos, 2 -sin, 3 -cos.
        const __m128i qi = _mm256_cvtpd_epi32(q);
        const __m256i quad = _mm256_cvtepi32_epi64(qi);
        const __m256i bit0 = _mm256_slli_epi64(quad, 63), bit1 = _mm256_slli_epi64(_mm256_srli_epi64(quad, 1), 63);
        // The slow phase keeps the four in one quadrant nearly always: then only the kernel
        // that quadrant takes is evaluated.
        const int odd = _mm256_movemask_pd(_mm256_castsi256_pd(bit0));
        __m256d y = odd == 0 ? sine() : odd == 0xf ? cosine() : _mm256_blendv_pd(sine(), cosine(), _mm256_castsi256_pd(bit0));
        y = _mm256_xor_pd(y, _mm256_castsi256_pd(bit1));
        const __m256d e = _mm256_fmadd_pd(_mm256_and_pd(y, absMask), relErr, absErr);
        const __m128 lo = _mm256_cvtpd_ps(_mm256_sub_pd(y, e)), hi = _mm256_cvtpd_ps(_mm256_add_pd(y, e));
        const __m128 f = _mm256_cvtpd_ps(y);
        const int sure = _mm_movemask_ps(_mm_cmpeq_ps(lo, hi)) &
                         _mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(xv, absMask), range, _CMP_LE_OQ));
        _mm_storeu_ps(out + i, f);
        if (sure != 0xf)
            for (int k = 0; k < 4; ++k)
                if (!(sure & (1 << k))) out[i + k] = float(std::sin(x[i + k]));
    }
    for (; i < n; ++i) out[i] = float(std::sin(x[i]));
}

// phase[k] = counter * w for the chunk's counters, four at a time while none of the four wraps
// (the scalar loop's tests on each next counter); returns how many it did, counter moved on.
__attribute__((target("avx2"))) int phaseLanes(int& counter, double w, float modRate, float rate, double* phase, int take)
{
    const __m128i step = _mm_setr_epi32(0, 1, 2, 3), one = _mm_set1_epi32(1), limit = _mm_set1_epi32((1 << 30) - 1);
    const __m128 mr = _mm_set1_ps(modRate), r = _mm_set1_ps(rate);
    const __m256d wv = _mm256_set1_pd(w);
    int k = 0;
    for (; k + 4 <= take; k += 4) {
        const __m128i c = _mm_add_epi32(_mm_set1_epi32(counter), step);
        const __m128i next = _mm_add_epi32(c, one);
        const __m128 wraps = _mm_or_ps(_mm_cmpge_ps(_mm_mul_ps(_mm_cvtepi32_ps(next), mr), r),
                                       _mm_castsi128_ps(_mm_cmpgt_epi32(next, limit)));
        if (_mm_movemask_ps(wraps)) break;
        _mm256_storeu_pd(phase + k, _mm256_mul_pd(_mm256_cvtepi32_pd(c), wv));
        counter += 4;
    }
    return k;
}

// Four samples of the line at a time, the scalar loop's operations lane by lane, while every
// delay of the four is at least kFar samples: then no sample reads what the four write, so the
// reads come first and the writes (each fed back from the sample before) after. Returns how many
// samples it did.
constexpr float kFar = 6.f;
__attribute__((target("avx2"))) int lineLanes(const float* in, float* out, const float* delays, int n, float* buf, int len,
                                              int& write, float& last, float feedback, float mix)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.f), far = _mm_set1_ps(kFar);
    const __m128 lenF = _mm_set1_ps(float(len)), mixV = _mm_set1_ps(mix), tiny = _mm_set1_ps(1e-30f);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)), fb = _mm_set1_ps(feedback);
    const __m128i lenM1 = _mm_set1_epi32(len - 1), lenI = _mm_set1_epi32(len), step = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i spanTop = _mm_set1_epi32(6), oneI = _mm_set1_epi32(1);
    // Lane 3: the sample the next write feeds back.
    __m128 prev = _mm_set1_ps(last);
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128 d = _mm_loadu_ps(delays + k);
        if (_mm_movemask_ps(_mm_cmplt_ps(d, far))) break;
        const int w0 = write;
        __m128i wi = _mm_add_epi32(_mm_set1_epi32(w0), step);
        wi = _mm_sub_epi32(wi, _mm_and_si128(lenI, _mm_cmpgt_epi32(wi, lenM1)));
        __m128 pos = _mm_sub_ps(_mm_cvtepi32_ps(wi), d);
        pos = _mm_blendv_ps(pos, _mm_add_ps(pos, lenF), _mm_cmplt_ps(pos, zero));
        __m128i i = _mm_cvttps_epi32(pos);
        i = _mm_blendv_epi8(i, lenM1, _mm_cmpgt_epi32(i, lenM1));
        const __m128 frac = _mm_sub_ps(pos, _mm_cvtepi32_ps(i));
        // The four reads move by about a sample per sample: where they all fall in eight
        // samples of the line from one before the first (none at its end, so every next
        // sample is the one after), one load and two permutes read them, else two gathers.
        __m128 bi, bj;
        const int i0 = _mm_cvtsi128_si32(i) - 1;
        const __m128i rel = _mm_sub_epi32(i, _mm_set1_epi32(i0));
        if (i0 >= 0 && i0 + 8 <= len &&
            _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(rel, _mm_cmpgt_epi32(rel, spanTop)))) == 0) {
            const __m256 span = _mm256_loadu_ps(buf + i0);
            bi = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(span, _mm256_zextsi128_si256(rel)));
            bj = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(span, _mm256_zextsi128_si256(_mm_add_epi32(rel, oneI))));
        } else {
            __m128i j = _mm_add_epi32(i, oneI);
            j = _mm_andnot_si128(_mm_cmpgt_epi32(j, lenM1), j);
            bi = _mm_i32gather_ps(buf, i, 4);
            bj = _mm_i32gather_ps(buf, j, 4);
        }
        const __m256d y = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(frac), _mm256_cvtps_pd(bj)),
                                        _mm256_mul_pd(_mm256_cvtps_pd(_mm_sub_ps(one, frac)), _mm256_cvtps_pd(bi)));
        const __m128 yf = _mm256_cvtpd_ps(y);
        const __m128 x = _mm_loadu_ps(in + k);
        _mm_storeu_ps(out + k, _mm_add_ps(_mm_mul_ps(yf, mixV), x));
        const __m128 ys = _mm_blendv_ps(yf, zero, _mm_cmplt_ps(_mm_and_ps(yf, absMask), tiny));
        if (w0 + 4 <= len) {
            // The four writes side by side: each fed back from the sample before it.
            const __m128 before = _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(ys), _mm_castps_si128(prev), 12));
            _mm_storeu_ps(buf + w0, _mm_add_ps(_mm_mul_ps(fb, before), x));
        } else {
            alignas(16) float yv[4], xs[4];
            alignas(16) int ws[4];
            _mm_store_ps(yv, ys);
            _mm_store_ps(xs, x);
            _mm_store_si128(reinterpret_cast<__m128i*>(ws), wi);
            float l = _mm_cvtss_f32(_mm_shuffle_ps(prev, prev, _MM_SHUFFLE(3, 3, 3, 3)));
            for (int m = 0; m < 4; ++m) {
                buf[ws[m]] = feedback * l + xs[m];
                l = yv[m];
            }
        }
        prev = ys;
        write = w0 + 4 >= len ? w0 + 4 - len : w0 + 4;
    }
    last = _mm_cvtss_f32(_mm_shuffle_ps(prev, prev, _MM_SHUFFLE(3, 3, 3, 3)));
    return k;
}
// delays[c] = std::clamp(sine[c] * amount + delay, 0.f, hi) eight at a time (below zero gives
// zero, above hi gives hi, NaN stays); returns how many it did.
__attribute__((target("avx2"))) int clampLanes(const float* sine, float* delays, int n, float amount, float delay, float hi)
{
    const __m256 a = _mm256_set1_ps(amount), dv = _mm256_set1_ps(delay), top = _mm256_set1_ps(hi);
    const __m256 zero = _mm256_setzero_ps();
    int c = 0;
    for (; c + 8 <= n; c += 8) {
        const __m256 v = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(sine + c), a), dv);
        const __m256 upper = _mm256_blendv_ps(v, top, _mm256_cmp_ps(top, v, _CMP_LT_OQ));
        _mm256_storeu_ps(delays + c, _mm256_andnot_ps(_mm256_cmp_ps(v, zero, _CMP_LT_OQ), upper));
    }
    return c;
}

// lineLanes eight samples at a time, while every delay of the eight is at least kFar8 samples
// (the reads of lane k end before the sample lane 0 writes). Where the eight reads fall on eight
// consecutive samples of the line (the usual case: the delays move by far less than a sample per
// sample), two loads read them; elsewhere it stops and lineLanes goes on.
constexpr float kFar8 = 10.f;
__attribute__((target("avx2"))) int lineLanes8(const float* in, float* out, const float* delays, int n, float* buf,
                                               int len, int& writeRef, float& lastRef, float feedback, float mix)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.f), far = _mm256_set1_ps(kFar8);
    const __m256 lenF = _mm256_set1_ps(float(len)), mixV = _mm256_set1_ps(mix), tiny = _mm256_set1_ps(1e-30f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)), fb = _mm256_set1_ps(feedback);
    const __m256i lenM1 = _mm256_set1_epi32(len - 1), lenI = _mm256_set1_epi32(len);
    const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    int write = writeRef;
    // Lane 0: the sample the next write feeds back (the last output, rotated into place).
    __m256 prevRot = _mm256_set1_ps(lastRef);
    float last = lastRef;
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 d = _mm256_loadu_ps(delays + k);
        if (_mm256_movemask_ps(_mm256_cmp_ps(d, far, _CMP_LT_OQ))) break;
        const int w0 = write;
        __m256i wi = _mm256_add_epi32(_mm256_set1_epi32(w0), step);
        wi = _mm256_sub_epi32(wi, _mm256_and_si256(lenI, _mm256_cmpgt_epi32(wi, lenM1)));
        __m256 pos = _mm256_sub_ps(_mm256_cvtepi32_ps(wi), d);
        pos = _mm256_blendv_ps(pos, _mm256_add_ps(pos, lenF), _mm256_cmp_ps(pos, zero, _CMP_LT_OQ));
        __m256i i = _mm256_cvttps_epi32(pos);
        i = _mm256_blendv_epi8(i, lenM1, _mm256_cmpgt_epi32(i, lenM1));
        // Eight consecutive samples, none at the line's end (so every next one follows).
        const int i0 = _mm256_cvtsi256_si32(i);
        const __m256i want = _mm256_add_epi32(_mm256_set1_epi32(i0), step);
        if (i0 < 0 || i0 + 9 > len || _mm256_movemask_epi8(_mm256_cmpeq_epi32(i, want)) != -1) break;
        const __m256 frac = _mm256_sub_ps(pos, _mm256_cvtepi32_ps(i));
        const __m256 bi = _mm256_loadu_ps(buf + i0), bj = _mm256_loadu_ps(buf + i0 + 1);
        const __m256 rest = _mm256_sub_ps(one, frac);
        const auto half = [&](int h) __attribute__((target("avx2"), always_inline)) {
            const auto lo = [h](__m256 v) __attribute__((target("avx2"), always_inline)) {
                return _mm256_cvtps_pd(h ? _mm256_extractf128_ps(v, 1) : _mm256_castps256_ps128(v));
            };
            return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(lo(frac), lo(bj)), _mm256_mul_pd(lo(rest), lo(bi))));
        };
        const __m256 yf = _mm256_insertf128_ps(_mm256_castps128_ps256(half(0)), half(1), 1);
        const __m256 x = _mm256_loadu_ps(in + k);
        _mm256_storeu_ps(out + k, _mm256_add_ps(_mm256_mul_ps(yf, mixV), x));
        const __m256 ys = _mm256_andnot_ps(_mm256_cmp_ps(_mm256_and_ps(yf, absMask), tiny, _CMP_LT_OQ), yf);
        // Each write fed back from the sample before it.
        const __m256 rot = _mm256_permutevar8x32_ps(ys, rotate);
        const __m256 before = _mm256_blend_ps(rot, prevRot, 1);
        const __m256 fed = _mm256_add_ps(_mm256_mul_ps(fb, before), x);
        if (w0 + 8 <= len) {
            _mm256_storeu_ps(buf + w0, fed);
        } else {
            alignas(32) float f[8];
            alignas(32) int ws[8];
            _mm256_store_ps(f, fed);
            _mm256_store_si256(reinterpret_cast<__m256i*>(ws), wi);
            for (int m = 0; m < 8; ++m) buf[ws[m]] = f[m];
        }
        prevRot = rot;
        last = _mm256_cvtss_f32(rot);
        write = w0 + 8 >= len ? w0 + 8 - len : w0 + 8;
    }
    writeRef = write;
    lastRef = last;
    return k;
}
} // namespace

SynthMod::SynthMod() { m_buffer.resizeTo(m_length); }

void SynthMod::setSampleRate(float rate)
{
    if (std::isfinite(rate) && rate > 0.f) m_rate = rate;
    onSampleRateChanged();
}

void SynthMod::onSampleRateChanged()
{
    const int len = std::max(4, int(std::lround(m_rate * kBufferSeconds)));
    if (len != m_length || m_buffer.count != len) {
        m_length = len;
        m_buffer.resizeTo(len);
    }
    m_buffer.clear();
    m_write = 0;
    m_modCounter = 0;
    m_modRate = m_storedRate;
    m_depth = m_storedDepth * m_rate;
    m_mix = m_storedMix;
    m_feedback = m_storedFeedback;
    m_delay = m_storedDelay * m_rate;
}

void SynthMod::setMode(int mode)
{
    m_mode = mode;
    float rate = 1.f, depth = 0.0012f, delay = 0.0053f, mix = 0.7f, fb = 0.f;
    switch (mode) {
    case 1: rate = 0.5f, depth = 0.0003f, delay = 0.00035f, mix = 0.4f; break;
    case 2: rate = 0.3f, depth = 0.0017f, delay = 0.002f, mix = 0.4f, fb = 0.7f; break;
    case 3: rate = 1.f, depth = 0.0001f, delay = 0.00025f + 0.00074f * m_depthLevel, mix = 0.4f; break;
    default: break;
    }
    setRate(rate);
    setDepthSec(depth);
    setDelaySec(delay);
    setMix(mix);
    setFeedback(fb);
}

void SynthMod::setDepthLevel(float x)
{
    if (!std::isfinite(x)) return;
    m_depthLevel = x;
    if (m_mode == 3) setDelaySec(0.00074f * x + 0.00025f);
}

void SynthMod::setRate(float hz)
{
    if (std::isfinite(hz)) m_storedRate = m_modRate = hz;
}

void SynthMod::setDelaySec(float s)
{
    if (!std::isfinite(s)) return;
    m_storedDelay = s;
    m_delay = s * m_rate;
}

void SynthMod::setDepthSec(float s)
{
    if (!std::isfinite(s)) return;
    m_storedDepth = s;
    m_depth = s * m_rate;
}

void SynthMod::setMix(float mix)
{
    if (std::isfinite(mix)) m_storedMix = m_mix = mix;
}

void SynthMod::setFeedback(float fb)
{
    if (std::isfinite(fb)) m_storedFeedback = m_feedback = fb;
}

void SynthMod::reset()
{
    m_buffer.clear();
    m_write = 0;
    m_modCounter = 0;
    m_last = 0.f;
}

void SynthMod::sines(float* sine, int take)
{
    const double w = kTwoPi * double(m_modRate) / double(m_rate);
    double phase[kChunk];
    int counter = m_modCounter;
    for (int k = kHasAvx2Fma ? phaseLanes(counter, w, m_modRate, m_rate, phase, take) : 0; k < take; ++k) {
        phase[k] = double(counter) * w;
        ++counter;
        if (float(counter) * m_modRate >= m_rate || counter >= (1 << 30)) counter = 0;
    }
    m_modCounter = counter;
    if (kHasAvx2Fma)
        sinToFloat(phase, sine, take);
    else
        for (int k = 0; k < take; ++k) sine[k] = float(std::sin(phase[k]));
}

void SynthMod::line(const float* in, float* out, const float* sine, int take)
{
    float* buf = m_buffer.data;
    const int len = m_length;
    const float amount = m_mode == 3 ? m_depth : m_depthLevel * m_depth;
    const float hi = maxDelay();
    // The state in locals: the compiler cannot keep members in registers across the writes to
    // the line and the output.
    const float delay = m_delay, feedback = m_feedback, mix = m_mix;
    int write = m_write;
    float last = m_last, d = m_modDelay;
    // Delays set past the line (or below zero) would read stale or unwritten samples.
    float delays[kChunk];
    int c = kHasAvx2Fma ? clampLanes(sine, delays, take, amount, delay, hi) : 0;
    {
        // std::clamp four at a time: below zero gives zero, above hi gives hi, NaN stays.
        const __m128 a = _mm_set1_ps(amount), dv = _mm_set1_ps(delay), top = _mm_set1_ps(hi), zero = _mm_setzero_ps();
        for (; c + 4 <= take; c += 4) {
            const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(sine + c), a), dv);
            const __m128 over = _mm_cmplt_ps(top, v);
            const __m128 upper = _mm_or_ps(_mm_and_ps(over, top), _mm_andnot_ps(over, v));
            _mm_storeu_ps(delays + c, _mm_andnot_ps(_mm_cmplt_ps(v, zero), upper));
        }
    }
    for (; c < take; ++c) delays[c] = std::clamp(sine[c] * amount + delay, 0.f, hi);
    d = delays[take - 1];
    int k = 0;
    if (kHasAvx2Fma) {
        k = lineLanes8(in, out, delays, take, buf, len, write, last, feedback, mix);
        k += lineLanes(in + k, out + k, delays + k, take - k, buf, len, write, last, feedback, mix);
    }
    for (; k < take; ++k) {
        const float x = in[k];
        d = delays[k];
        float pos = float(write) - d;
        if (pos < 0.f) pos += float(len);
        int i = int(pos);
        if (i >= len) i = len - 1;
        const float frac = pos - float(i);
        const int j = (i + 1 >= len) ? 0 : i + 1;
        buf[write] = feedback * last + x;
        const double y = double(frac) * buf[j] + double(1.f - frac) * buf[i];
        last = std::fabs(float(y)) < 1e-30f ? 0.f : float(y);
        out[k] = float(y) * mix + x;
        if (++write >= len) write = 0;
    }
    m_write = write;
    m_last = last;
    m_modDelay = d;
}

void SynthMod::process(const float* in, float* out, int count)
{
    if (!in || !out || count <= 0) return;
    if (m_mode == 0) {
        if (in != out) std::copy(in, in + count, out);
        return;
    }
    float sine[kChunk];
    for (int s0 = 0; s0 < count; s0 += kChunk) {
        // The modulation's sines of the chunk in one pass, the counter run ahead.
        const int take = std::min(kChunk, count - s0);
        sines(sine, take);
        line(in + s0, out + s0, sine, take);
    }
}

void SynthMod::processSeries(SynthMod& a, SynthMod& b, float* io, int count)
{
    if (!io || count <= 0) return;
    // Two stages on one modulation phase (one rate, one counter) have the same sines, sample
    // for sample: they are made once. Chunk by chunk, b runs on what a just gave.
    const bool same = a.m_mode != 0 && b.m_mode != 0 && a.m_modRate == b.m_modRate && a.m_rate == b.m_rate &&
                      a.m_modCounter == b.m_modCounter;
    if (!same) {
        a.process(io, io, count);
        b.process(io, io, count);
        return;
    }
    float sine[kChunk];
    for (int s0 = 0; s0 < count; s0 += kChunk) {
        const int take = std::min(kChunk, count - s0);
        a.sines(sine, take);
        b.m_modCounter = a.m_modCounter;
        a.line(io + s0, io + s0, sine, take);
        b.line(io + s0, io + s0, sine, take);
    }
}

void SynthMod::processSeriesPair(SynthMod& a0, SynthMod& b0, float* io0, SynthMod& a1, SynthMod& b1, float* io1,
                                 int count)
{
    if (!io0 || !io1 || count <= 0) return;
    SynthMod* const stage[4] = {&a0, &b0, &a1, &b1};
    float* const io[4] = {io0, io0, io1, io1};
    float sine[4][kChunk];
    for (int s0 = 0; s0 < count; s0 += kChunk) {
        const int take = std::min(kChunk, count - s0);
        // Which stage's sines each one takes: an earlier one standing at the same phase (the
        // sines depend on the rate, the sample rate and the counter alone), else its own.
        int from[4];
        for (int k = 0; k < 4; ++k) {
            const SynthMod& x = *stage[k];
            from[k] = k;
            if (x.m_mode == 0) continue;
            for (int e = 0; e < k; ++e) {
                const SynthMod& y = *stage[e];
                if (y.m_mode != 0 && from[e] == e && y.m_modRate == x.m_modRate && y.m_rate == x.m_rate &&
                    y.m_modCounter == x.m_modCounter) {
                    from[k] = e;
                    break;
                }
            }
        }
        for (int k = 0; k < 4; ++k) {
            SynthMod& x = *stage[k];
            if (x.m_mode == 0) continue;
            if (from[k] == k)
                x.sines(sine[k], take);
            else
                x.m_modCounter = stage[from[k]]->m_modCounter;
        }
        // Mode 0 passes the input through (in place: nothing to do).
        for (int k = 0; k < 4; ++k)
            if (stage[k]->m_mode != 0) stage[k]->line(io[k] + s0, io[k] + s0, sine[from[k]], take);
    }
}
