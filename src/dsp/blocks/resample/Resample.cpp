/*
 * Interpolates linearly between neighbouring inputs, with m_prev standing in for index -1. process
 * carries its read position from block to block, while process_fixed_outsize spaces each block
 * afresh; both overwrite m_prev.
 */
#include "dsp/blocks/resample/Resample.h"

#include <cmath>

void Resample::setParameter(int index, float value)
{
    if (index != 1) return;
    if (!std::isfinite(value) || value <= 0.f) return;
    m_ratio = value;
    m_step = 1.f / value;
}

void Resample::reset()
{
    m_pos = 0.f;
    m_prev = 0.f;
}

void Resample::process(const float* in, float* out, int n, int& outCount)
{
    outCount = 0;
    if (n < 1) return;
    int w = 0;
    float pos = m_pos;
    while (pos < 0.f) {
        const float p1 = pos + 1.f;
        const float frac = p1 - std::floor(p1);
        out[w++] = (1.f - frac) * m_prev + frac * in[0];
        pos += m_step;
    }
    int k = (int)std::floor(pos);
    while (k + 1 < n) {
        const float frac = pos - (float)k;
        out[w++] = (1.f - frac) * in[k] + frac * in[k + 1];
        pos += m_step;
        k = (int)std::floor(pos);
    }
    m_prev = in[n - 1];
    // The loop stops at n - 1 or later, so the rebased position is at least -1. With step 2, n = 3
    // and pos 0 it stops at 2 and keeps -1, which next reads m_prev exactly.
    m_pos = pos - (float)n;
    outCount = w;
}

void Resample::process_fixed_outsize(const float* in, float* out, int n, int m)
{
    if (n < 1 || m < 1) return;
    const double r = (double)n / (double)m;
    // For n = 4, m = 2 the positions are 0.99999 and 2.99999, so the last output is nearly in[3].
    double b = r - 1.00001;
    for (int i = 0; i < m; ++i, b += r) {
        int e = (int)std::floor(b);
        if (e > n - 1) e = n - 1;
        if (e < -1) e = -1;
        if (b < (double)(n - 1)) {
            const float f = (float)(b - (double)e);
            const float s = e >= 0 ? in[e] : m_prev;
            out[i] = (1.f - f) * s + f * in[e + 1];
        } else {
            out[i] = in[e];
        }
    }
    m_prev = in[n - 1];
}
