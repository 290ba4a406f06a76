#include "dsp/effects/dynamics/RuveCompressor.h"

#include <algorithm>
#include <cmath>

#include "dsp/effects/dynamics/DynUtil.h"

namespace RUVE {

namespace {
constexpr double kLn10Over20 = 0.11512925464970228420089957273422; // ln(10) / 20
}

void compressor::setAttack(float x) {
    m_fAttackTime = (99.5f * x + 0.5f) / 1000.f;
    m_fAttackCoef = DynUtil::timeCoef(m_fAttackTime, m_fSampleRate);
}

void compressor::setRelease(float x) {
    m_fReleaseTime = (1980.f * x + 20.f) / 1000.f;
    m_fReleaseCoef = DynUtil::timeCoef(m_fReleaseTime, m_fSampleRate);
}

void compressor::rebuildKnee() {
    m_fKneeFactor = std::clamp(m_fKneeFactor, 0.f, 1.f);
    m_fKneeWidth = -m_fThresholdDb * m_fKneeFactor;
    m_fKneeLower = m_fThresholdDb - m_fKneeWidth * 0.5f;
    m_fKneeUpper = m_fThresholdDb + m_fKneeWidth * 0.5f;
}

void compressor::setThreshold(float x) {
    m_fThresholdDb = 26.f * x - 20.f;
    m_fThreshold = DynUtil::dbToLin(m_fThresholdDb);
    rebuildKnee();
}

void compressor::setKnee(float k) {
    m_fKneeFactor = std::isnan(k) ? 0.f : k;
    rebuildKnee();
}

void compressor::setRatio(float x) { m_fRatio = std::pow(10.f, x); }

void compressor::setGain(float x) { m_fTargetGain = DynUtil::dbToLin(24.0 * x - 12.0); }

void compressor::clearDetector() {
    m_fEnvelope = 0.f;
    m_fLevel = -96.f;
    m_fGain = 1.f;
    m_fGainReduction = 0.f;
}

void compressor::process(const float* in, float* out, int frames) {
    const float invRatio = 1.f / m_fRatio;
    for (int i = 0; i < frames; ++i) {
        const float s = in[i];
        m_fGainSmooth += 0.01f * (m_fTargetGain - m_fGainSmooth);
        m_fThresholdSmooth += 0.01f * (m_fThresholdDb - m_fThresholdSmooth);
        const float a = std::fabs(s);
        m_fEnvelope -= m_fReleaseCoef * m_fEnvelope;
        if (a > m_fEnvelope)
            m_fEnvelope += m_fAttackCoef * (a - m_fEnvelope);
        m_fLevel = DynUtil::levelDb(m_fEnvelope);
        if (m_fKneeWidth > 0.f && m_fLevel > m_fKneeLower && m_fLevel < m_fKneeUpper) {
            const float d = m_fLevel - m_fKneeLower;
            m_fGainReduction = -d * d / m_fKneeWidth * (1.f - invRatio) * 0.5f;
        } else if (m_fLevel >= m_fKneeUpper) {
            // A threshold above 0 dB puts the upper bound below it; never boost there.
            m_fGainReduction = std::min(0.f, (m_fLevel - m_fThresholdSmooth) * (invRatio - 1.f));
        } else {
            m_fGainReduction = 0.f;
        }
        // 10^(dB/20) through exp in double: the float it rounds to is the same as through pow,
        // at a fraction of the cost; no reduction is unity without either.
        m_fGain = m_fGainReduction == 0.f ? 1.f : float(std::exp(double(m_fGainReduction) * kLn10Over20));
        out[i] = m_fGain * s * m_fGainSmooth;
    }
    if (frames > 0)
        m_fMeterGain.store(m_fGain, std::memory_order_relaxed);
}

float compressor::getCurrentReducedGain() const {
    const float g = m_fMeterGain.load(std::memory_order_relaxed);
    return g > 0.f ? 20.f * std::log10(g) : -INFINITY;
}

} // namespace RUVE
