/*
 * Shapes samples through static transfer curves: rational functions, polynomials up to fourth
 * order and a cubic in eight segments. The setters store gains, bias, clip limits and
 * coefficients, or copy a tube's row from the tables; the process methods only read them, so no
 * sample depends on another. The symmetric rational forms work on |x| and restore the sign, while
 * the biased forms clip x * preGain + bias first. Biased block forms run by eights with AVX, then
 * by fours and singly; all widths repeat one formula and must be changed together.
 */
#include "dsp/blocks/curves/AudioNonLinearCurve.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

#include "platform/vdsp/Lanes.h"
#include "platform/vdsp/vDSP.h"

namespace {
// num0 to num4 are the coefficients of u^0 to u^4, and clipLo and clipHi bound u, the input after
// gain and bias.
struct PreampTube {
    const wchar_t* name;
    float num0, num1, num2, num3, num4, clipLo, clipHi;
};
// A first-order numerator over a second-order denominator. Every row has den0 at 1, which the
// biased rational forms rely on by using a literal 1 there.
struct PowerTube {
    const wchar_t* name;
    float num0, num1, den0, den1, den2, clipLo, clipHi;
};

// A row's position is the index that poly4SetCurve and preampTubeName take, so reordering rows
// changes which tube an index selects.
const PreampTube kPreampTubes[AudioNonLinearCurve::kPreampTubeCount] = {
    {L"12AX7", 0.47988397f, -1.7458496f, -1.4632617f, 0.82414556f, 1.0662631f, -0.61768f, 0.83328f},
    {L"12AT7", 0.4f, -1.5f, -1.2f, 0.884f, 1.066f, -0.6325f, 0.7511f},
    {L"12AU7", 0.35f, -1.3f, -1.1f, 1.8f, 2.166f, -0.4534f, 0.4966f},
    {L"12AY7", 0.3283f, -1.6255f, -1.1569f, 1.414f, 1.5058f, -0.6325f, 0.5811f},
    {L"12BH7", 0.3644f, -2.4161f, -2.0323f, 2.1801f, 2.6783f, -0.55f, 0.615f},
};

const PowerTube kPowerTubes[AudioNonLinearCurve::kPowerTubeCount] = {
    {L"6V6GT", 0.492f, -2.2f, 1.f, -0.6479f, 1.662f, -1.f, 1.f},
    {L"6G6GB", 0.49206388f, -2.206259f, 1.f, -0.6478665f, 1.3620616f, -0.60028f, 1.f},
    {L"EL34", 0.492f, -2.2f, 1.f, -0.6479f, 1.962f, -1.f, 1.f},
    {L"EL84", 0.492f, -2.2f, 1.f, -0.6479f, 3.162f, -1.f, 1.f},
    {L"6550", -0.2566f, -1.8153f, 1.f, 0.1939f, 0.9222f, -1.2f, 0.9f},
    {L"KT88", 0.1495f, -1.6134f, 1.f, -0.1947f, 0.7305f, -1.1f, 1.2f},
};

// An out-of-range index picks the nearest end, so -1 gives the first tube, and the lookups stay
// inside the tables.
int clampIndex(int index, int count) { return std::clamp(index, 0, count - 1); }
} // namespace

void AudioNonLinearCurve::setRational(float pre, float post, float n0, float n1, float n2, float d0, float d1, float d2)
{
    preGain = pre;
    postGain = post;
    num0 = n0;
    num1 = n1;
    num2 = n2;
    den0 = d0;
    den1 = d1;
    den2 = d2;
}

void AudioNonLinearCurve::setRational3(float pre, float post, float n0, float n1, float n2, float n3, float d0,
                                       float d1, float d2, float d3)
{
    setRational(pre, post, n0, n1, n2, d0, d1, d2);
    num3 = n3;
    den3 = d3;
}

// num2 is not set because this curve's numerator stops at first order. d0 is stored, yet
// rationalBiasValue and its block forms take the constant term as 1, so the coefficients must
// already be scaled to d0 = 1.
void AudioNonLinearCurve::setRationalBias(float pre, float post, float b, float lo, float hi, float n0, float n1,
                                          float d0, float d1, float d2)
{
    preGain = pre;
    postGain = post;
    bias = b;
    clipLo = lo;
    clipHi = hi;
    num0 = n0;
    num1 = n1;
    den0 = d0;
    den1 = d1;
    den2 = d2;
}

void AudioNonLinearCurve::setPoly3Bias(float pre, float post, float b, float lo, float hi, float n0, float n1,
                                       float n2, float n3)
{
    preGain = pre;
    postGain = post;
    bias = b;
    clipLo = lo;
    clipHi = hi;
    num0 = n0;
    num1 = n1;
    num2 = n2;
    num3 = n3;
}

void AudioNonLinearCurve::setPoly4Bias(float pre, float post, float b, float lo, float hi, float n0, float n1,
                                       float n2, float n3, float n4)
{
    setPoly3Bias(pre, post, b, lo, hi, n0, n1, n2, n3);
    num4 = n4;
    poly4UpdateDC();
}

// Keeps the pointers without copying, so both tables must outlive their use here: eight rows of
// four coefficients and seven knots.
void AudioNonLinearCurve::cubic8Set(const float (*coefs)[4], const float* knots)
{
    cubicCoefs = coefs;
    cubicKnots = knots;
}

// The row replaces the curve and its clip limits; no gain or bias is copied, so one tube can be
// swapped for another at the same drive.
void AudioNonLinearCurve::poly4SetCurve(int index)
{
    const PreampTube& t = kPreampTubes[clampIndex(index, kPreampTubeCount)];
    num0 = t.num0;
    num1 = t.num1;
    num2 = t.num2;
    num3 = t.num3;
    num4 = t.num4;
    clipLo = t.clipLo;
    clipHi = t.clipHi;
    poly4UpdateDC();
}

// Unlike poly4SetCurve, no offset is removed: with bias 0 and postGain 1, EL34 gives 0.492 at
// silence. The push-pull and rest forms further down take such a resting value off.
void AudioNonLinearCurve::rationalSetCurve(int index)
{
    const PowerTube& t = kPowerTubes[clampIndex(index, kPowerTubeCount)];
    num0 = t.num0;
    num1 = t.num1;
    den0 = t.den0;
    den1 = t.den1;
    den2 = t.den2;
    clipLo = t.clipLo;
    clipHi = t.clipHi;
}

const wchar_t* AudioNonLinearCurve::preampTubeName(int index)
{
    return kPreampTubes[clampIndex(index, kPreampTubeCount)].name;
}

const wchar_t* AudioNonLinearCurve::powerTubeName(int index)
{
    return kPowerTubes[clampIndex(index, kPowerTubeCount)].name;
}

// Evaluates the polynomial at t and takes the result off num0, so the curve passes through zero
// there. All five coefficients must be set first. With t = 0 the value is num0 itself and num0
// becomes 0.
void AudioNonLinearCurve::poly4UpdateDCtoTargetBias(float t)
{
    const float t2 = t * t;
    const float v = num0 + num1 * t + num2 * t2 + num3 * t2 * t + num4 * t2 * t2;
    num0 = num0 - v;
}

void AudioNonLinearCurve::clear()
{
    num0 = num1 = num2 = 0.f;
    den0 = den1 = den2 = 0.f;
}

// The scalar forms evaluate in the same order as the vector forms, so both agree closely.
float AudioNonLinearCurve::rationalValue(float x) const
{
    // Working on |x| and putting the sign back gives 0.5 and -0.5 opposite results. At x = 0 the
    // result is num0 / den0 * postGain, so silence stays silent only with num0 at 0.
    const float a = std::fabs(x) * preGain;
    const float a2 = a * a;
    const float num = num0 + num1 * a + num2 * a2;
    const float den = den0 + den1 * a + den2 * a2;
    const float y = num / den * postGain;
    return x < 0.f ? -y : y;
}

float AudioNonLinearCurve::rational3Value(float x) const
{
    const float a = std::fabs(x) * preGain;
    const float a2 = a * a;
    const float a3 = a2 * a;
    const float num = num0 + num1 * a + num2 * a2 + num3 * a3;
    const float den = den0 + den1 * a + den2 * a2 + den3 * a3;
    const float y = num / den * postGain;
    return x < 0.f ? -y : y;
}

// With EL34's row and u = 0.5, num is 0.492 - 1.1 = -0.608 and den is 1 - 0.324 + 0.4905 = 1.1665,
// giving about -0.521 before postGain; u = 0 gives 0.492, so the output falls as u rises here.
float AudioNonLinearCurve::rationalBiasValue(float x) const
{
    const float u = clipBiased(x);
    const float num = num0 + num1 * u;
    const float den = 1.f + den1 * u + den2 * (u * u);
    return num / den * postGain;
}

float AudioNonLinearCurve::poly3BiasValue(float x) const
{
    const float u = clipBiased(x);
    const float u2 = u * u;
    return (num0 + num1 * u + num2 * u2 + num3 * (u2 * u)) * postGain;
}

float AudioNonLinearCurve::poly4BiasValue(float x) const
{
    const float u = clipBiased(x);
    const float u2 = u * u;
    return (num0 + num1 * u + num2 * u2 + num3 * (u2 * u) + num4 * (u2 * u2)) * postGain;
}

// Limits x to -1..1, finds its segment and evaluates that row with the highest power first, the
// reverse of the num coefficients' order.
float AudioNonLinearCurve::cubic8Value(float x) const
{
    float c = x;
    if (c >= 1.f) c = 1.f;
    if (c <= -1.f) c = -1.f;
    if (!cubicCoefs || !cubicKnots) return c; // no tables set: a neutral curve
    const float* k = cubicKnots;
    int seg;
    // Three comparisons halve the seven knots, which must ascend. A value between k[4] and k[5]
    // passes k[3], fails k[5] and passes k[4], so it takes row 5; a value equal to a knot belongs
    // to the segment below it.
    if (c > k[3])
        seg = c > k[5] ? (c > k[6] ? 7 : 6) : (c > k[4] ? 5 : 4);
    else
        seg = c > k[1] ? (c > k[2] ? 3 : 2) : (c > k[0] ? 1 : 0);
    const float* C = cubicCoefs[seg];
    return C[0] * c * c * c + C[1] * c * c + C[2] * c + C[3];
}

void AudioNonLinearCurve::rationalProcess(const float* in, float* out, int n) const
{
    for (int i = 0; i < n; ++i) out[i] = rationalValue(in[i]);
}

void AudioNonLinearCurve::rational3Process(const float* in, float* out, int n) const
{
    for (int i = 0; i < n; ++i) out[i] = rational3Value(in[i]);
}

void AudioNonLinearCurve::rationalBiasProcess(const float* in, float* out, int n) const
{
    for (int i = 0; i < n; ++i) out[i] = rationalBiasValue(in[i]);
}

void AudioNonLinearCurve::poly3BiasProcess(const float* in, float* out, int n) const
{
    for (int i = 0; i < n; ++i) out[i] = poly3BiasValue(in[i]);
}

void AudioNonLinearCurve::poly4BiasProcess(const float* in, float* out, int n) const
{
    for (int i = 0; i < n; ++i) out[i] = poly4BiasValue(in[i]);
}

void AudioNonLinearCurve::cubic8Process(const float* in, float* out, int n) const
{
    for (int i = 0; i < n; ++i) out[i] = cubic8Value(in[i]);
}

// Works in chunks of at most kVecChunk samples so the scratch arrays keep a fixed size whatever n
// is. Sign and magnitude are taken from in before the chunk's output is written, so in may equal
// out.
void AudioNonLinearCurve::vDSP_rationalProcess(const float* in, float* out, int n) const
{
    float sign[kVecChunk], a[kVecChunk], a2[kVecChunk], num[kVecChunk], den[kVecChunk], t[kVecChunk];
    const float zero = 0.f, one = 1.f;
    for (int off = 0; off < n; off += kVecChunk) {
        const vDSP_Length m = (vDSP_Length)std::min(kVecChunk, n - off);
        const float* x = in + off;
        // vDSP_vlim gives 1 where x is at or above 0 and -1 below, the same choice rationalValue
        // makes for zero.
        vDSP_vlim(x, 1, &zero, &one, sign, 1, m);
        vDSP_vabs(x, 1, a, 1, m);
        vDSP_vsmul(a, 1, &preGain, a, 1, m);
        vDSP_vsq(a, 1, a2, 1, m);
        vDSP_vsmsa(a, 1, &num1, &num0, num, 1, m);
        vDSP_vsma(a2, 1, &num2, num, 1, num, 1, m);
        vDSP_vsmsa(a, 1, &den1, &den0, den, 1, m);
        vDSP_vsma(a2, 1, &den2, den, 1, den, 1, m);
        // vDSP_vdiv takes the divisor first, so this is num / den.
        vDSP_vdiv(den, 1, num, 1, t, 1, m);
        vDSP_vsmul(t, 1, &postGain, t, 1, m);
        vDSP_vmul(t, 1, sign, 1, out + off, 1, m);
    }
}

namespace {
// The biased curves run four samples at a time in vector registers and the last samples one by
// one, each lane in the order of the vector-layer chain they replace (scale, bias, clip, powers,
// sums, output gain), so the bits are the chain's. in may equal out.
template <class F>
inline void eachSample(const float* in, float* out, int n, F f)
{
    lanes::each(n, [&](int i, auto tag) { lanes::put(out + i, f(lanes::get<decltype(tag)>(in + i))); });
}
using lanes::splat;
inline float clipTo(float x, float lo, float hi) { return lanes::clip(x, lo, hi); }
inline lanes::V4 clipTo(lanes::V4 x, float lo, float hi) { return lanes::clip(x, lo, hi); }

// The same lanes eight at a time where the processor has AVX. Without fused multiply-adds every
// lane does the four-lane form's operations, so the bits are the same. Each returns the
// samples it did (a multiple of eight); the caller does the rest.
const bool g_wideCurves = lanes::hasAvx();
// Arithmetic, comparison and ?: on this vector type work lane by lane, which OV_CURVE_INPUT's clip
// relies on.
typedef float V8 __attribute__((vector_size(32)));

// v in every lane, as lanes::splat gives it.
__attribute__((target("avx"))) inline V8 all8(float v) { return V8{v, v, v, v, v, v, v, v}; }
// A value already in every lane.
__attribute__((target("avx"))) inline V8 all8(V8 v) { return v; }
// A curve value in every lane, broadcast from memory (one instruction; a register splat takes two).
__attribute__((target("avx"))) inline V8 from(const float& v) { return V8(_mm256_broadcast_ss(&v)); }

// memcpy sets no alignment demand, so p may point at any sample of a float buffer.
__attribute__((target("avx"))) inline V8 load8(const float* p)
{
    V8 x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

// u = clip(x preGain + bias) as the four-lane form takes it.
#define OV_CURVE_INPUT(x)                                                                                              \
    V8 u = (x) * all8(preGain);                                                                                     \
    u = u + all8(bias);                                                                                             \
    {                                                                                                                  \
        const V8 l = all8(clipLo), h = all8(clipHi);                                                                 \
        u = u < l ? l : (u > h ? h : u);                                                                               \
    }

// rationalBiasWide's values and its arithmetic on one group of eight.
struct RationalBiasWide {
    // Read from the curve once, at construction. The names must stay as they are, since
    // OV_CURVE_INPUT finds them by name in the enclosing scope.
    V8 preGain, bias, clipLo, clipHi, num0, num1, den1, den2, postGain;
    __attribute__((target("avx"), always_inline)) explicit RationalBiasWide(const AudioNonLinearCurve& c)
        : preGain(from(c.preGain)), bias(from(c.bias)), clipLo(from(c.clipLo)), clipHi(from(c.clipHi)),
          num0(from(c.num0)), num1(from(c.num1)), den1(from(c.den1)), den2(from(c.den2)), postGain(from(c.postGain))
    {
    }
    __attribute__((target("avx"), always_inline)) V8 operator()(V8 x) const
    {
        OV_CURVE_INPUT(x)
        const V8 u2 = u * u;
        // The order of these sums is part of the result: regrouping them changes the rounding, and
        // the eight-lane samples would no longer match the ones done by four or one.
        V8 num = u * all8(num1) + all8(num0);
        V8 den = u * all8(den1) + all8(1.f);
        den = u2 * all8(den2) + den;
        num = num / den;
        return num * all8(postGain);
    }
};

// n = 21 does two groups and returns 16, leaving 5 for the caller.
__attribute__((target("avx"))) int rationalBiasWide(const AudioNonLinearCurve& c, const float* in, float* out, int n)
{
    const RationalBiasWide f(c);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const V8 y = f(load8(in + i));
        std::memcpy(out + i, &y, sizeof y);
    }
    return i;
}

__attribute__((target("avx"))) int poly3BiasWide(const AudioNonLinearCurve& c, const float* in, float* out, int n)
{
    const V8 preGain = from(c.preGain), bias = from(c.bias), clipLo = from(c.clipLo), clipHi = from(c.clipHi),
             num0 = from(c.num0), num1 = from(c.num1), num2 = from(c.num2), num3 = from(c.num3),
             postGain = from(c.postGain);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        OV_CURVE_INPUT(load8(in + i))
        const V8 u2 = u * u;
        const V8 u3 = u2 * u;
        V8 acc = u * all8(num1) + all8(num0);
        acc = u2 * all8(num2) + acc;
        acc = u3 * all8(num3) + acc;
        const V8 y = acc * all8(postGain);
        std::memcpy(out + i, &y, sizeof y);
    }
    return i;
}

// poly4BiasWide's values and its arithmetic on one group of eight.
struct Poly4Wide {
    V8 preGain, bias, clipLo, clipHi, num0, num1, num2, num3, num4, postGain;
    __attribute__((target("avx"), always_inline)) explicit Poly4Wide(const AudioNonLinearCurve& c)
        : preGain(from(c.preGain)), bias(from(c.bias)), clipLo(from(c.clipLo)), clipHi(from(c.clipHi)),
          num0(from(c.num0)), num1(from(c.num1)), num2(from(c.num2)), num3(from(c.num3)), num4(from(c.num4)),
          postGain(from(c.postGain))
    {
    }
    __attribute__((target("avx"), always_inline)) V8 operator()(V8 x) const
    {
        OV_CURVE_INPUT(x)
        const V8 u2 = u * u;
        const V8 u3 = u2 * u;
        // Squaring u2, not multiplying u3 by u, keeps the rounding the same as in the scalar and
        // four-lane forms.
        const V8 u4 = u2 * u2;
        V8 acc = u * all8(num1) + all8(num0);
        acc = u2 * all8(num2) + acc;
        acc = u3 * all8(num3) + acc;
        acc = u4 * all8(num4) + acc;
        return acc * all8(postGain);
    }
};

__attribute__((target("avx"))) int poly4BiasWide(const AudioNonLinearCurve& c, const float* in, float* out, int n)
{
    // The curve's values in registers, read once: out might alias them as far as the compiler knows.
    const Poly4Wide f(c);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const V8 y = f(load8(in + i));
        std::memcpy(out + i, &y, sizeof y);
    }
    return i;
}
#undef OV_CURVE_INPUT
} // namespace

void AudioNonLinearCurve::vDSP_rationalBiasProcess(const float* in, float* out, int n) const
{
    // Without AVX done is 0 and the loop below takes everything. With it, in, out and n move past
    // the finished samples, so none is shaped twice when in equals out.
    const int done = g_wideCurves ? rationalBiasWide(*this, in, out, n) : 0;
    in += done;
    out += done;
    n -= done;
    eachSample(in, out, n, [this](auto x) {
        using T = decltype(x);
        T u = x * splat<T>(preGain);
        u = u + splat<T>(bias);
        u = clipTo(u, clipLo, clipHi);
        const T u2 = u * u;
        T num = u * splat<T>(num1) + splat<T>(num0);
        T den = u * splat<T>(den1) + splat<T>(1.f);
        den = u2 * splat<T>(den2) + den;
        num = num / den;
        return num * splat<T>(postGain);
    });
}

void AudioNonLinearCurve::vDSP_poly3BiasProcess(const float* in, float* out, int n) const
{
    const int done = g_wideCurves ? poly3BiasWide(*this, in, out, n) : 0;
    in += done;
    out += done;
    n -= done;
    eachSample(in, out, n, [this](auto x) {
        using T = decltype(x);
        T u = x * splat<T>(preGain);
        u = u + splat<T>(bias);
        u = clipTo(u, clipLo, clipHi);
        const T u2 = u * u;
        const T u3 = u2 * u;
        T acc = u * splat<T>(num1) + splat<T>(num0);
        acc = u2 * splat<T>(num2) + acc;
        acc = u3 * splat<T>(num3) + acc;
        return acc * splat<T>(postGain);
    });
}

// Makes no check for AVX and drops the returned count, so the caller has to know the processor
// supports it and pass a multiple of eight; with n = 20, samples 16 to 19 of out are not written.
__attribute__((target("avx"))) void AudioNonLinearCurve::poly4BiasEights(const float* in, float* out, int n) const
{
    poly4BiasWide(*this, in, out, n);
}

// Shapes xa by a and xb by b in place. The conditions of poly4BiasEights hold for both channels,
// which share one n.
__attribute__((target("avx"))) void AudioNonLinearCurve::poly4BiasEightsPair(const AudioNonLinearCurve& a, float* xa,
                                                                           const AudioNonLinearCurve& b, float* xb,
                                                                           int n)
{
    // A group of each channel a turn: two independent chains, where a short call waits on one.
    const Poly4Wide fa(a), fb(b);
    for (int i = 0; i + 8 <= n; i += 8) {
        const V8 ya = fa(load8(xa + i)), yb = fb(load8(xb + i));
        std::memcpy(xa + i, &ya, sizeof ya);
        std::memcpy(xb + i, &yb, sizeof yb);
    }
}

// restA and restB are subtracted after postGain, so they must be output-level values, such as each
// curve's own result at silence.
__attribute__((target("avx"))) void AudioNonLinearCurve::rationalBiasEightsPair(const AudioNonLinearCurve& a, float* xa,
                                                                              float restA,
                                                                              const AudioNonLinearCurve& b, float* xb,
                                                                              float restB, int n)
{
    // As poly4BiasEightsPair: two independent chains a group; the rest taken off on the same pass.
    const RationalBiasWide fa(a), fb(b);
    const V8 ra = all8(restA), rb = all8(restB);
    for (int i = 0; i + 8 <= n; i += 8) {
        const V8 ya = fa(load8(xa + i)) - ra, yb = fb(load8(xb + i)) - rb;
        std::memcpy(xa + i, &ya, sizeof ya);
        std::memcpy(xb + i, &yb, sizeof yb);
    }
}

namespace {
// One side of a push-pull stage: the pushing curve on x less the pulling curve on -x, or less
// its value at silence (the same lanes' arithmetic on zeros, done once).
template <bool PushPull>
struct PushPullWide {
    RationalBiasWide p, q;
    // Has to be declared after q: members are initialised in declaration order, and the
    // constructor evaluates q to fill this one.
    V8 rest;
    __attribute__((target("avx"), always_inline)) PushPullWide(const AudioNonLinearCurve& cp,
                                                               const AudioNonLinearCurve& cq)
        : p(cp), q(cq), rest(PushPull ? V8{} : q(V8{}))
    {
    }
    // With EL34's row on both sides, unit gains and bias 0, x = 0.5 gives p(0.5) = -0.521 and
    // q(-0.5) = 0.877, so push-pull yields about -1.399; the other form subtracts q's resting
    // 0.492 and yields about -1.013. Equal curves give 0 at silence either way.
    __attribute__((target("avx"), always_inline)) V8 operator()(V8 x) const
    {
        if constexpr (PushPull)
            return p(x) - q(-x);
        else
            return p(x) - rest;
    }
};

template <bool A>
__attribute__((target("avx"))) void pushPullRun(const AudioNonLinearCurve& p, const AudioNonLinearCurve& q, float* x,
                                                int n)
{
    const PushPullWide<A> f(p, q);
    for (int i = 0; i + 8 <= n; i += 8) {
        const V8 y = f(load8(x + i));
        std::memcpy(x + i, &y, sizeof y);
    }
}

// A and B are separate so that two channels in different modes can still share one loop, with no
// test per sample.
template <bool A, bool B>
__attribute__((target("avx"))) void pushPullRunPair(const AudioNonLinearCurve& pa, const AudioNonLinearCurve& qa,
                                                    float* xa, const AudioNonLinearCurve& pb,
                                                    const AudioNonLinearCurve& qb, float* xb, int n)
{
    const PushPullWide<A> fa(pa, qa);
    const PushPullWide<B> fb(pb, qb);
    for (int i = 0; i + 8 <= n; i += 8) {
        const V8 ya = fa(load8(xa + i)), yb = fb(load8(xb + i));
        std::memcpy(xa + i, &ya, sizeof ya);
        std::memcpy(xb + i, &yb, sizeof yb);
    }
}
} // namespace

// Turns the run-time flag into one of two compiled loops. x is overwritten in whole groups of
// eight and AVX is required, as in the other methods of this kind; q matters even without
// push-pull, for its value at silence.
__attribute__((target("avx"))) void AudioNonLinearCurve::rationalBiasPushPullEights(const AudioNonLinearCurve& p,
                                                                                  const AudioNonLinearCurve& q,
                                                                                  bool pushPull, float* x, int n)
{
    if (pushPull)
        pushPullRun<true>(p, q, x, n);
    else
        pushPullRun<false>(p, q, x, n);
}

// Channel a uses pa, qa and pushA, channel b uses pb, qb and pushB; the two flags select one of
// four compiled loops.
__attribute__((target("avx"))) void AudioNonLinearCurve::rationalBiasPushPullEightsPair(
    const AudioNonLinearCurve& pa, const AudioNonLinearCurve& qa, bool pushA, float* xa, const AudioNonLinearCurve& pb,
    const AudioNonLinearCurve& qb, bool pushB, float* xb, int n)
{
    if (pushA) {
        if (pushB)
            pushPullRunPair<true, true>(pa, qa, xa, pb, qb, xb, n);
        else
            pushPullRunPair<true, false>(pa, qa, xa, pb, qb, xb, n);
    } else {
        if (pushB)
            pushPullRunPair<false, true>(pa, qa, xa, pb, qb, xb, n);
        else
            pushPullRunPair<false, false>(pa, qa, xa, pb, qb, xb, n);
    }
}

void AudioNonLinearCurve::vDSP_poly4BiasProcess(const float* in, float* out, int n) const
{
    const int done = g_wideCurves ? poly4BiasWide(*this, in, out, n) : 0;
    in += done;
    out += done;
    n -= done;
    eachSample(in, out, n, [this](auto x) {
        using T = decltype(x);
        T u = x * splat<T>(preGain);
        u = u + splat<T>(bias);
        u = clipTo(u, clipLo, clipHi);
        const T u2 = u * u;
        const T u3 = u2 * u;
        const T u4 = u2 * u2;
        // Sums run from the lowest power up, as in Poly4Wide. Whether a sample lands here or in a
        // group of eight depends on n, so a different order would make its value vary with the
        // block length.
        T acc = u * splat<T>(num1) + splat<T>(num0);
        acc = u2 * splat<T>(num2) + acc;
        acc = u3 * splat<T>(num3) + acc;
        acc = u4 * splat<T>(num4) + acc;
        return acc * splat<T>(postGain);
    });
}
