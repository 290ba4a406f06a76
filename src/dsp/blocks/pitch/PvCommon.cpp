#include "dsp/blocks/pitch/PvCommon.h"

#include <algorithm>
#include <cmath>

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

void mapping_phase(float* v, int count, int* scratch)
{
    if (count <= 0)
        return;
    const vDSP_Length n = vDSP_Length(count);
    const float pi = float(M_PI), twoPi = float(2 * M_PI), invTwoPi = float(1 / (2 * M_PI)), minusPi = -pi;
    vDSP_vsadd(v, 1, &pi, v, 1, n);
    const float minusTwoPi = -twoPi;
    float q[64];
    for (int base = 0; base < count; base += 64) {
        const int len = std::min(64, count - base);
        vDSP_vsmul(v + base, 1, &invTwoPi, q, 1, vDSP_Length(len));
        vDSP_vfix32(q, 1, scratch + base, 1, vDSP_Length(len));
        vDSP_vflt32(scratch + base, 1, q, 1, vDSP_Length(len));
        vDSP_vsma(q, 1, &minusTwoPi, v + base, 1, v + base, 1, vDSP_Length(len));
    }
    for (int i = 0; i < count; ++i)
        if (v[i] < 0.0f)
            v[i] += twoPi;
    vDSP_vsadd(v, 1, &minusPi, v, 1, n);
}

void binFrequency(const float* prev, const float* cur, const float* expected, const float* bins, float invOmega,
                  float* out, int count, int* scratch)
{
    if (count <= 0)
        return;
    const vDSP_Length n = vDSP_Length(count);
    vDSP_vsub(prev, 1, cur, 1, out, 1, n);     // cur - prev
    vDSP_vsub(expected, 1, out, 1, out, 1, n); // - k w
    mapping_phase(out, count, scratch);
    vDSP_vsmul(out, 1, &invOmega, out, 1, n);
    vDSP_vadd(out, 1, bins, 1, out, 1, n);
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
