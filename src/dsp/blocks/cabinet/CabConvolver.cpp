/*
 * Fits a response to the FIR length by cutting or zero-padding it in a staging buffer.
 */
#include "dsp/blocks/cabinet/CabConvolver.h"

#include <algorithm>
#include <cstring>

void CabConvolver::setFirLength(int L) {
    L = std::clamp(L, 1, kMaxLength);
    if (L == m_fir.length()) return;
    m_fir.setLength(L); // zeroes the history
    m_staging.assign(size_t(L), 0.f);
    load();
}

void CabConvolver::setResponse(const float* h, int len) {
    // Only the pointer is kept, and a later length change reads it again, so h must outlive its
    // use here.
    m_src = h;
    m_srcLen = h ? std::max(len, 0) : 0;
    if (m_fir.length() > 0) load();
}

void CabConvolver::load() {
    const int L = m_fir.length();
    if (L <= 0) return;
    const int copy = std::min(L, m_srcLen);
    if (copy > 0) std::memcpy(m_staging.data(), m_src, sizeof(float) * size_t(copy));
    std::fill(m_staging.begin() + copy, m_staging.end(), 0.f);
    m_fir.setTaps(m_staging.data());
}
