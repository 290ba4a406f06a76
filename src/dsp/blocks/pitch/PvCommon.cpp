#include "dsp/blocks/pitch/PvCommon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// The same on four lanes.
inline V4 wrap(V4 v)
{
    const V4 lo = lanes::splat<V4>(kFixLo), hi = lanes::splat<V4>(kFixHi), zero = lanes::splat<V4>(0.0f);
    v = v + kPi;
    const V4 q = v * kInvTwoPi;
    const V4 c = q < lo ? lo : (q > hi ? hi : q);
    I4 i = __builtin_convertvector(c, I4);
    i = q != q ? I4{} : i;
    v = __builtin_convertvector(i, V4) * -kTwoPi + v;
    v = v < zero ? v + kTwoPi : v;
    return v + -kPi;
}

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
inline V4 finiteOrZero(V4 v)
{
    I4 bits;
    std::memcpy(&bits, &v, sizeof bits);
    const I4 exp = bits & 0x7f800000;
    return exp == 0x7f800000 ? lanes::splat<V4>(0.0f) : v;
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
    lanes::each(count, [&](int k, auto tag) {
        using T = decltype(tag);
        const T f = binFrequencyAt<T>(prev, cur, expected, bins, invOmega, k);
        lanes::put(phase + k, finiteOrZero(wrap(f * toPhase + lanes::get<T>(phase + k))));
    });
}

void RateIn::prepare(float hostRate)
{
    m_same = hostRate == kInternalRate;
    m_out.resizeTo(std::max(m_out.count, maxInternalBlock(hostRate) + 4));
    m_rs.setParameter(0, 0.0f);
    m_rs.setParameter(1, kInternalRate / hostRate);
    m_rs.reset();
}

void RateIn::reset() { m_rs.reset(); }

const float* RateIn::convert(const float* in, int n, int& m)
{
    if (m_same) {
        m = n;
        return in;
    }
    m_rs.process(in, m_out.data, n, m);
    return m_out.data;
}

} // namespace pv
