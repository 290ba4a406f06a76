/*
 * Convolves a stream with caller-supplied taps, carrying the last L - 1 inputs between chunks and
 * calls so that block boundaries don't show. The length must be set before the coefficients, which
 * are ignored while it is 0.
 */
#include "dsp/blocks/ProcessFIR.h"

#include <algorithm>
#include <cstring>

#include "platform/vdsp/vDSP.h"

void ProcessFIR::SetFIRLength(int L)
{
    if (L < 1) {
        m_length = 0;
        m_coef.clear();
        m_history.clear();
        m_work.clear();
        return;
    }
    m_length = L;
    m_coef.assign((size_t)L, 0.f);
    m_history.assign((size_t)L - 1, 0.f);
    m_work.assign((size_t)kChunk + (size_t)L - 1, 0.f);
}

void ProcessFIR::SetFIRCoef(const float* coefs)
{
    if (m_length > 0 && coefs) std::memcpy(m_coef.data(), coefs, sizeof(float) * (size_t)m_length);
}

void ProcessFIR::clearHistory() { std::fill(m_history.begin(), m_history.end(), 0.f); }

void ProcessFIR::Process(const float* in, float* out, int n)
{
    if (n < 1) return;
    const int L = m_length;
    if (L < 1) {
        std::fill(out, out + n, 0.f);
        return;
    }
    const size_t hist = (size_t)L - 1;
    float* work = m_work.data();
    for (int off = 0; off < n; off += kChunk) {
        const int m = std::min(kChunk, n - off);
        if (hist) std::memcpy(work, m_history.data(), sizeof(float) * hist);
        std::memcpy(work + hist, in + off, sizeof(float) * (size_t)m);
        // The stride of -1 from the last tap reverses the taps: with L = 3, out[0] = c[2] work[0]
        // + c[1] work[1] + c[0] work[2].
        vDSP_conv(work, 1, m_coef.data() + L - 1, -1, out + off, 1, (vDSP_Length)m, (vDSP_Length)L);
        // Taken from work because an in-place call has already overwritten in.
        if (hist) std::memcpy(m_history.data(), work + m, sizeof(float) * hist);
    }
}
