#include "dsp/blocks/pitch/PvCommon.h"
#include "dsp/blocks/pitch/PvNeighbours8.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "platform/vdsp/Lanes.h"
#include "platform/vdsp/vDSP.h"

namespace pv {

int maxInternalBlock(float hostRate)
{
    const float rate = std::clamp(hostRate, kMinRate, kSizingRate);
    return int(std::ceil(double(kMaxHostBlock) * kInternalRate / rate)) + 4;
}

void Ring::allocate(int capacity)
{
    if (capacity > m_buf.count)
        m_buf.resizeTo(capacity);
    clear();
}

void Ring::clear()
{
    m_buf.clear();
    m_read = m_write = m_count = 0;
}

void Ring::push(const float* x, int n)
{
    const int cap = m_buf.count;
    n = std::min(n, cap - m_count);
    int first = std::min(n, cap - m_write);
    std::copy(x, x + first, m_buf.data + m_write);
    std::copy(x + first, x + n, m_buf.data);
    m_write += n;
    if (m_write >= cap)
        m_write -= cap;
    m_count += n;
}

void Ring::pop(float* out, int n)
{
    const int cap = m_buf.count;
    n = std::min(n, m_count);
    const int first = std::min(n, cap - m_read);
    std::copy(m_buf.data + m_read, m_buf.data + m_read + first, out);
    std::copy(m_buf.data, m_buf.data + (n - first), out + first);
    drop(n);
}

float Ring::peek(int i) const
{
    int at = m_read + i;
    if (at >= m_buf.count)
        at -= m_buf.count;
    return m_buf.data[at];
}

void Ring::copyFrom(const Ring& o)
{
    if (o.m_buf.count != m_buf.count)
        return;
    std::copy(o.m_buf.data, o.m_buf.data + m_buf.count, m_buf.data);
    m_read = o.m_read;
    m_write = o.m_write;
    m_count = o.m_count;
}

float Ring::get(int i) const { return m_buf.data[slot(i)]; }

void Ring::set(int i, float v) { m_buf.data[slot(i)] = v; }

void Ring::drop(int n)
{
    n = std::min(n, m_count);
    m_read += n;
    if (m_read >= m_buf.count)
        m_read -= m_buf.count;
    m_count -= n;
}

namespace {

using lanes::V4;
typedef int I4 __attribute__((vector_size(16)));

constexpr float kPi = float(M_PI), kTwoPi = float(2 * M_PI), kInvTwoPi = float(1 / (2 * M_PI));
// Saturation bounds of the 32-bit conversion (the largest float below 2^31 above).
constexpr float kFixLo = -2147483648.0f, kFixHi = 2147483520.0f;

// The wrap on one value, in the order of its roundings: v + pi, the quotient by 2 pi truncated
// through a saturating 32-bit conversion (NaN gives 0), v less that many 2 pi (product rounded
// before the sum), 2 pi added when negative, pi taken off.
inline float wrap(float v)
{
    v = v + kPi;
    const float q = v * kInvTwoPi;
    const int i = q != q ? 0 : static_cast<int>(q < kFixLo ? kFixLo : (q > kFixHi ? kFixHi : q));
    v = float(i) * -kTwoPi + v;
    if (v < 0.0f)
        v += kTwoPi;
    return v + -kPi;
}

// The same on vector lanes (V floats, I the ints of the same width). Always inlined, also into
// the eight-lane loop below, so no vector crosses a call: the ABI note on their eight-lane forms
// (reported where the file ends) does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
template <class V, class I>
__attribute__((always_inline)) inline V wrapLanes(V v)
{
    const V lo = V{} + kFixLo, hi = V{} + kFixHi, zero = V{};
    v = v + kPi;
    const V q = v * kInvTwoPi;
    const V c = q < lo ? lo : (q > hi ? hi : q);
    I i = __builtin_convertvector(c, I);
    i = q != q ? I{} : i;
    v = __builtin_convertvector(i, V) * -kTwoPi + v;
    v = v < zero ? v + kTwoPi : v;
    return v + -kPi;
}
inline V4 wrap(V4 v) { return wrapLanes<V4, I4>(v); }

// Instantaneous frequency of one bin or four, in bins.
template <class T>
inline T binFrequencyAt(const float* prev, const float* cur, const float* expected, const float* bins,
                        float invOmega, int k)
{
    const T d = (lanes::get<T>(cur + k) - lanes::get<T>(prev + k)) - lanes::get<T>(expected + k);
    return wrap(d) * invOmega + lanes::get<T>(bins + k);
}

// Zero where the value is infinite or NaN.
inline float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }
template <class V, class I>
__attribute__((always_inline)) inline V finiteOrZeroLanes(V v)
{
    I bits;
    std::memcpy(&bits, &v, sizeof bits);
    const I exp = bits & 0x7f800000;
    return exp == 0x7f800000 ? V{} : v;
}
inline V4 finiteOrZero(V4 v) { return finiteOrZeroLanes<V4, I4>(v); }

// Sixteen or eight lanes at a time as lanes::width() allows (each lane does the same float
// operations, so the result does not depend on the width).
typedef float V8 __attribute__((vector_size(32)));
typedef int I8 __attribute__((vector_size(32)));
typedef float V16 __attribute__((vector_size(64)));
typedef int I16 __attribute__((vector_size(64)));


// The wrap on eight lanes in fewer steps, each value as wrapLanes gives it: below the low bound
// the conversion's own saturation value is the bound's; min keeps the high bound (and turns NaN
// into it: a NaN lane's quotient no longer matters, the finite product added to the NaN gives
// that NaN, as the product of 0 did); and 2 pi is added to the negative lanes as 0 to the rest,
// which moves only a -0 to +0, and both become -pi in the last sum.
//
// The conversion there and back is a truncation and the low bound: truncating the float keeps
// every value the round trip gives (only a quotient in (-1, 0) becomes -0, not +0, and its
// product, added to a nonzero v, leaves v as +0 did), and it takes one of the pipes the sums
// also need instead of two.
__attribute__((target("avx2"), always_inline)) inline __m256 truncBounded8(__m256 q)
{
    const __m256 t = _mm256_round_ps(_mm256_min_ps(q, _mm256_set1_ps(kFixHi)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    return _mm256_max_ps(t, _mm256_set1_ps(kFixLo));
}

__attribute__((target("avx2"), always_inline)) inline __m256 wrap8(__m256 v)
{
    v = _mm256_add_ps(v, _mm256_set1_ps(kPi));
    const __m256 q = _mm256_mul_ps(v, _mm256_set1_ps(kInvTwoPi));
    v = _mm256_add_ps(_mm256_mul_ps(truncBounded8(q), _mm256_set1_ps(-kTwoPi)), v);
    v = _mm256_add_ps(v, _mm256_and_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_LT_OQ), _mm256_set1_ps(kTwoPi)));
    return _mm256_add_ps(v, _mm256_set1_ps(-kPi));
}

__attribute__((target("avx2"), always_inline)) inline __m256 finiteOrZero8(__m256 v)
{
    const __m256i e = _mm256_set1_epi32(0x7f800000);
    const __m256i inf = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_castps_si256(v), e), e);
    return _mm256_andnot_ps(_mm256_castsi256_ps(inf), v);
}

__attribute__((target("avx2"), always_inline)) inline void advancePhaseOne8(const float* prev, const float* cur,
                                                                            const float* expected, const float* bins,
                                                                            __m256 invOmega, __m256 toPhase,
                                                                            const float* from, float* phase, int k)
{
    const __m256 d = _mm256_sub_ps(_mm256_sub_ps(_mm256_loadu_ps(cur + k), _mm256_loadu_ps(prev + k)),
                                   _mm256_loadu_ps(expected + k));
    const __m256 f = _mm256_add_ps(_mm256_mul_ps(wrap8(d), invOmega), _mm256_loadu_ps(bins + k));
    const __m256 ph = _mm256_add_ps(_mm256_mul_ps(f, toPhase), _mm256_loadu_ps(from + k));
    _mm256_storeu_ps(phase + k, finiteOrZero8(wrap8(ph)));
}

// wrap8 on each of v[0 .. R-1], each operation on all R before the next.
template <int R>
__attribute__((target("avx2"), always_inline)) inline void wrapRegs(__m256* v)
{
    const __m256 pi = _mm256_set1_ps(kPi), inv = _mm256_set1_ps(kInvTwoPi), fixHi = _mm256_set1_ps(kFixHi);
    const __m256 fixLo = _mm256_set1_ps(kFixLo);
    const __m256 minusTwoPi = _mm256_set1_ps(-kTwoPi), twoPi = _mm256_set1_ps(kTwoPi), minusPi = _mm256_set1_ps(-kPi);
    const __m256 zero = _mm256_setzero_ps();
    __m256 q[R];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) v[r] = _mm256_add_ps(v[r], pi);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) q[r] = _mm256_min_ps(_mm256_mul_ps(v[r], inv), fixHi);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) q[r] = _mm256_max_ps(_mm256_round_ps(q[r], _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), fixLo);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) v[r] = _mm256_add_ps(_mm256_mul_ps(q[r], minusTwoPi), v[r]);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) v[r] = _mm256_add_ps(v[r], _mm256_and_ps(_mm256_cmp_ps(v[r], zero, _CMP_LT_OQ), twoPi));
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) v[r] = _mm256_add_ps(v[r], minusPi);
}

// advancePhaseOne8 on R registers a step, each operation on all R before the next (wrap8 and
// finiteOrZero8 spelt out): one register's chain is some twenty operations deep, and where a
// 256-bit operation takes two micro-ops the reorder window holds too few steps written one
// after the other to hide it. The phases are read from from and written to phase (which may be
// the same); phase must not overlap prev or cur (all R are read first).
template <int R>
__attribute__((target("avx2"), always_inline)) inline void advancePhaseStep8(const float* prev, const float* cur,
                                                                             const float* expected, const float* bins,
                                                                             __m256 invOmega, __m256 toPhase,
                                                                             const float* from, float* phase, int k)
{
    const __m256i e = _mm256_set1_epi32(0x7f800000);
    __m256 v[R];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        const int j = k + 8 * r;
        v[r] = _mm256_sub_ps(_mm256_sub_ps(_mm256_loadu_ps(cur + j), _mm256_loadu_ps(prev + j)),
                             _mm256_loadu_ps(expected + j));
    }
    wrapRegs<R>(v);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        const int j = k + 8 * r;
        const __m256 f = _mm256_add_ps(_mm256_mul_ps(v[r], invOmega), _mm256_loadu_ps(bins + j));
        v[r] = _mm256_add_ps(_mm256_mul_ps(f, toPhase), _mm256_loadu_ps(from + j));
    }
    wrapRegs<R>(v);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        const __m256i inf = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_castps_si256(v[r]), e), e);
        _mm256_storeu_ps(phase + k + 8 * r, _mm256_andnot_ps(_mm256_castsi256_ps(inf), v[r]));
    }
}

__attribute__((target("avx2"))) int advancePhase8(const float* prev, const float* cur, const float* expected,
                                                  const float* bins, float invOmega, float toPhase,
                                                  const float* from, float* phase, int count)
{
    const __m256 w = _mm256_set1_ps(invOmega), t = _mm256_set1_ps(toPhase);
    int k = 0;
    for (; k + 64 <= count; k += 64)
        advancePhaseStep8<8>(prev, cur, expected, bins, w, t, from, phase, k);
    for (; k + 32 <= count; k += 32)
        advancePhaseStep8<4>(prev, cur, expected, bins, w, t, from, phase, k);
    for (; k + 8 <= count; k += 8)
        advancePhaseOne8(prev, cur, expected, bins, w, t, from, phase, k);
    return k;
}

// GCC 12's AVX-512 headers leave their pass-through operands undefined on purpose, which its
// uninitialised-value check reports once the intrinsics are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// wrap8 and finiteOrZero8 on sixteen lanes, each value as they give it.
__attribute__((target("avx512f"), always_inline)) inline __m512 wrap16(__m512 v)
{
    v = _mm512_add_ps(v, _mm512_set1_ps(kPi));
    const __m512 q = _mm512_mul_ps(v, _mm512_set1_ps(kInvTwoPi));
    const __m512i i = _mm512_cvttps_epi32(_mm512_min_ps(q, _mm512_set1_ps(kFixHi)));
    v = _mm512_add_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(i), _mm512_set1_ps(-kTwoPi)), v);
    // 2 pi added only where v < 0, as the scalar form does, in one masked sum (wrap8 adds 0
    // elsewhere, which can only turn -0 into +0, and either zero plus -pi is -pi).
    v = _mm512_mask_add_ps(v, _mm512_cmp_ps_mask(v, _mm512_setzero_ps(), _CMP_LT_OQ), v, _mm512_set1_ps(kTwoPi));
    return _mm512_add_ps(v, _mm512_set1_ps(-kPi));
}

// The lanes whose exponent is all ones (infinities, quiet and signalling NaNs) found by their
// class in one step.
__attribute__((target("avx512f,avx512dq"), always_inline)) inline __m512 finiteOrZero16(__m512 v)
{
    const __mmask16 inf = _mm512_fpclass_ps_mask(v, 0x01 | 0x08 | 0x10 | 0x80);
    return _mm512_mask_blend_ps(inf, v, _mm512_setzero_ps());
}

__attribute__((target("avx512f,avx512dq"), always_inline)) inline void
advancePhaseStep16(const float* prev, const float* cur, const float* expected, const float* bins, __m512 invOmega,
                   __m512 toPhase, float* phase, int k)
{
    const __m512 d = _mm512_sub_ps(_mm512_sub_ps(_mm512_loadu_ps(cur + k), _mm512_loadu_ps(prev + k)),
                                   _mm512_loadu_ps(expected + k));
    const __m512 f = _mm512_add_ps(_mm512_mul_ps(wrap16(d), invOmega), _mm512_loadu_ps(bins + k));
    const __m512 ph = _mm512_add_ps(_mm512_mul_ps(f, toPhase), _mm512_loadu_ps(phase + k));
    _mm512_storeu_ps(phase + k, finiteOrZero16(wrap16(ph)));
}

// Scheduled before register allocation as well, so the two registers' chains interleave.
__attribute__((target("avx512f,avx512dq"), optimize("schedule-insns", "sched-pressure"))) int
advancePhase16(const float* prev, const float* cur, const float* expected, const float* bins, float invOmega,
               float toPhase, float* phase, int count)
{
    const __m512 w = _mm512_set1_ps(invOmega), t = _mm512_set1_ps(toPhase);
    int k = 0;
    // Two registers a step: their chains are independent and overlap.
    for (; k + 32 <= count; k += 32) {
        advancePhaseStep16(prev, cur, expected, bins, w, t, phase, k);
        advancePhaseStep16(prev, cur, expected, bins, w, t, phase, k + 16);
    }
    for (; k + 16 <= count; k += 16)
        advancePhaseStep16(prev, cur, expected, bins, w, t, phase, k);
    return k;
}
#pragma GCC diagnostic pop

// out[i] = g[i] * in[e[i]] + f[i] * in[e[i] + 1] over whole groups of eight (each product and
// the sum rounded, as one at a time); returns how many. in holds avail samples. Where a group's
// indices rise by at most seven and the nine samples from its first are there (a hop resampled
// up, as the down-shifters do), both sources are permutations of two plain loads, not gathers.
__attribute__((target("avx2"))) int lerpTable8(const float* in, const int* e, const float* f, const float* g,
                                               float* out, int n, int avail)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i j = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + i));
        const int j0 = e[i];
        __m256 a, b;
        pv::neighbours8(in, avail, j, j0, e[i + 7], a, b);
        const __m256 y = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(g + i), a), _mm256_mul_ps(_mm256_loadu_ps(f + i), b));
        _mm256_storeu_ps(out + i, y);
    }
    return i;
}

} // namespace

void mapping_phase(float* v, int count)
{
    lanes::each(count, [&](int i, auto tag) {
        using T = decltype(tag);
        lanes::put(v + i, wrap(lanes::get<T>(v + i)));
    });
}

void binFrequency(const float* prev, const float* cur, const float* expected, const float* bins, float invOmega,
                  float* out, int count)
{
    lanes::each(count, [&](int k, auto tag) {
        using T = decltype(tag);
        lanes::put(out + k, binFrequencyAt<T>(prev, cur, expected, bins, invOmega, k));
    });
}

void advancePhase(const float* prev, const float* cur, const float* expected, const float* bins, float invOmega,
                  float toPhase, float* phase, int count)
{
    advancePhase(prev, cur, expected, bins, invOmega, toPhase, phase, phase, count);
}

void advancePhase(const float* prev, const float* cur, const float* expected, const float* bins, float invOmega,
                  float toPhase, const float* from, float* phase, int count)
{
    const int width = lanes::width();
    int done = 0;
    if (width == 16) {
        // The sixteen-lane pass works in place.
        if (from != phase)
            std::copy(from, from + count, phase);
        from = phase;
        done = advancePhase16(prev, cur, expected, bins, invOmega, toPhase, phase, count);
    } else if (width == 8) {
        done = advancePhase8(prev, cur, expected, bins, invOmega, toPhase, from, phase, count);
    }
    lanes::each(count - done, [&, done](int i, auto tag) {
        using T = decltype(tag);
        const int k = done + i;
        const T f = binFrequencyAt<T>(prev, cur, expected, bins, invOmega, k);
        lanes::put(phase + k, finiteOrZero(wrap(f * toPhase + lanes::get<T>(from + k))));
    });
}

void holdPhaseLock(const float* cur, float* offset, float* phase, int count, bool capture, float limit)
{
    if (capture) {
        lanes::each(count, [&](int k, auto tag) {
            using T = decltype(tag);
            lanes::put(offset + k, wrap(lanes::get<T>(phase + k) - lanes::get<T>(cur + k)));
        });
        return;
    }
    // A NaN offset or analysis phase leaves the bin alone (no comparison holds).
    lanes::each(count, [&](int k, auto tag) {
        using T = decltype(tag);
        const T ref = lanes::get<T>(cur + k) + lanes::get<T>(offset + k);
        const T ph = lanes::get<T>(phase + k);
        const T drift = wrap(ph - ref);
        const T above = wrap(ref + limit), below = wrap(ref - limit);
        lanes::put(phase + k, drift > limit ? above : (drift < -limit ? below : ph));
    });
}

void RateIn::prepare(float hostRate)
{
    m_same = hostRate == kInternalRate;
    m_out.resizeTo(std::max(m_out.count, maxInternalBlock(hostRate) + 4));
    const float ratio = kInternalRate / hostRate;
    m_step = 1.0f / ratio;
    reset();
}

void RateIn::reset()
{
    m_pos = 0.0f;
    m_prev = 0.0f;
}

int RateIn::run(const float* in, int n)
{
    if (n < 1)
        return 0;
    float* __restrict out = m_out.data;
    const float step = m_step;
    int w = 0;
    float pos = m_pos;
    while (pos < 0.0f) {
        const float p1 = pos + 1.0f;
        const float frac = p1 - std::floor(p1);
        out[w++] = (1.0f - frac) * m_prev + frac * in[0];
        pos += step;
    }
    // pos >= 0 from here: truncation is the floor.
    int k = int(pos);
    while (k + 1 < n) {
        const float frac = pos - float(k);
        out[w++] = (1.0f - frac) * in[k] + frac * in[k + 1];
        pos += step;
        k = int(pos);
    }
    m_prev = in[n - 1];
    m_pos = pos - float(n);
    return w;
}

int RateIn::runTwo(RateIn& b, const float* inA, const float* inB, int n)
{
    // run's operations on both streams, the position steps once.
    if (n < 1)
        return 0;
    float* __restrict outA = m_out.data;
    float* __restrict outB = b.m_out.data;
    const float step = m_step;
    int w = 0;
    float pos = m_pos;
    while (pos < 0.0f) {
        const float p1 = pos + 1.0f;
        const float frac = p1 - std::floor(p1);
        outA[w] = (1.0f - frac) * m_prev + frac * inA[0];
        outB[w++] = (1.0f - frac) * b.m_prev + frac * inB[0];
        pos += step;
    }
    int k = int(pos);
    while (k + 1 < n) {
        const float frac = pos - float(k);
        const float g = 1.0f - frac;
        outA[w] = g * inA[k] + frac * inA[k + 1];
        outB[w++] = g * inB[k] + frac * inB[k + 1];
        pos += step;
        k = int(pos);
    }
    m_prev = inA[n - 1];
    b.m_prev = inB[n - 1];
    m_pos = b.m_pos = pos - float(n);
    return w;
}

bool RateIn::convertTwo(RateIn& a, const float* inA, const float*& xa, RateIn& b, const float* inB,
                        const float*& xb, int n, int& m)
{
    if (a.m_same != b.m_same || std::memcmp(&a.m_step, &b.m_step, sizeof a.m_step) != 0 ||
        std::memcmp(&a.m_pos, &b.m_pos, sizeof a.m_pos) != 0 || a.m_out.count != b.m_out.count)
        return false;
    if (a.m_same) {
        m = n;
        xa = inA;
        xb = inB;
        return true;
    }
    m = a.runTwo(b, inA, inB, n);
    xa = a.m_out.data;
    xb = b.m_out.data;
    return true;
}

bool RateIn::sameAs(const RateIn& o) const
{
    // Bitwise: a zero's sign would carry into the samples.
    return m_same == o.m_same && std::memcmp(&m_step, &o.m_step, sizeof m_step) == 0 &&
           std::memcmp(&m_pos, &o.m_pos, sizeof m_pos) == 0 && std::memcmp(&m_prev, &o.m_prev, sizeof m_prev) == 0;
}

const float* RateIn::convert(const float* in, int n, int& m)
{
    if (m_same) {
        m = n;
        return in;
    }
    m = run(in, n);
    return m_out.data;
}

void FixedResampler::design(int n, int m)
{
    // The positions of Resample::process_fixed_outsize, in the same double steps.
    const double r = double(n) / double(m);
    double b = r - 1.00001;
    m_lead = m_body = 0;
    int i = 0;
    for (; i < m; ++i, b += r) {
        int e = int(std::floor(b));
        if (e > n - 1)
            e = n - 1;
        if (e < -1)
            e = -1;
        m_index[i] = e;
        if (b < double(n - 1)) {
            const float f = float(b - double(e));
            m_frac[i] = f;
            m_rest[i] = 1.0f - f;
            if (e < 0)
                ++m_lead;
            else
                ++m_body;
        }
    }
    m_n = n;
    m_m = m;
}

void FixedResampler::process(const float* in, float* out, int n, int m)
{
    if (n < 1 || m < 1)
        return;
    if (m > kMaxOut) {
        const float prev = m_prev;
        // Longer than any hop: the plain form, with this resampler's last sample.
        const double r = double(n) / double(m);
        double b = r - 1.00001;
        for (int i = 0; i < m; ++i, b += r) {
            int e = int(std::floor(b));
            e = std::clamp(e, -1, n - 1);
            if (b < double(n - 1)) {
                const float f = float(b - double(e));
                out[i] = (1.0f - f) * (e >= 0 ? in[e] : prev) + f * in[e + 1];
            } else {
                out[i] = in[e];
            }
        }
        m_prev = in[n - 1];
        return;
    }
    if (n != m_n || m != m_m)
        design(n, m);
    const int* __restrict e = m_index;
    const float* __restrict f = m_frac;
    const float* __restrict g = m_rest;
    int i = 0;
    for (; i < m_lead; ++i)
        out[i] = g[i] * m_prev + f[i] * in[e[i] + 1];
    const int end = m_lead + m_body;
    if (lanes::width() >= 8)
        i += lerpTable8(in, e + i, f + i, g + i, out + i, end - i, n);
    for (; i < end; ++i)
        out[i] = g[i] * in[e[i]] + f[i] * in[e[i] + 1];
    for (; i < m; ++i)
        out[i] = in[e[i]];
    m_prev = in[n - 1];
}

} // namespace pv
