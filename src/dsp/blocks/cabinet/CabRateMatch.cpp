#include "dsp/blocks/cabinet/CabRateMatch.h"

#include <algorithm>
#include <cstring>

#include "dsp/framework/LibCommon.h"

CabRateMatch::CabRateMatch() : m_scratch(8228 + 2, 0.f), m_source(kSourceLength, 0.f) {}

int CabRateMatch::firLengthFor(float rate) {
    if (rate == 22050.f) return 471;
    if (rate == 32000.f) return 683;
    if (rate == 44100.f) return 942;
    if (rate == 48000.f) return 1028;
    if (rate == 88200.f) return 1885;
    if (rate == 96000.f) return 2057;
    return 0;
}

bool CabRateMatch::bring(const float* src, int srcLen, CabConvolver& conv) {
    const float rate = LibCommon::sampleRate;
    // The source is read as 942 samples; a shorter or missing response reads as zeros.
    const int have = src ? std::min(srcLen, kSourceLength) : 0;
    if (have > 0) std::memcpy(m_source.data(), src, sizeof(float) * size_t(have));
    std::fill(m_source.begin() + have, m_source.end(), 0.f);
    if (rate == 44100.f) {
        conv.setResponse(m_source.data(), kSourceLength);
        m_g = 1.f;
        return true;
    }
    const float r = rate / 44100.f;
    const int size = int(float(kSourceLength) * r * 1.5f);
    if (size < 471 || size > 8228) return false;
    std::fill(m_scratch.begin(), m_scratch.begin() + size, 0.f);
    // Reset first, so that the result does not depend on the previous selection.
    m_resample.reset();
    m_resample.setParameter(0, 0.f);
    m_resample.setParameter(1, r);
    int produced = 0;
    m_resample.process(m_source.data(), m_scratch.data(), kSourceLength, produced);
    produced = std::clamp(produced, 0, size);
    double eSrc = 0.0, eRes = 0.0;
    for (float x : m_source) eSrc += double(x) * x;
    for (int i = 0; i < produced; ++i) eRes += double(m_scratch[size_t(i)]) * m_scratch[size_t(i)];
    // A silent resampled response keeps unit level rather than dividing by zero.
    m_g = eRes > 0.0 ? float(eSrc / eRes) : 1.f;
    conv.setResponse(m_scratch.data(), produced);
    return true;
}
