#include "dsp/effects/dynamics/RuveCompressor.h"

#include <algorithm>
#include <cmath>

#include "dsp/effects/dynamics/DynUtil.h"
#include "platform/vdsp/VecExpLog.h"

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

// In chunks: the recursions (the two glides and the envelope) run first, sample by sample; the
// logarithms and exponentials, which depend only on what those give, then go a chunk at a time
// through the vector forms (the library's own values). The law between them is per sample.
void compressor::process(const float* in, float* out, int frames) {
    constexpr int kChunk = 64;
    const float invRatio = 1.f / m_fRatio;
    float env[kChunk], thr[kChunk], smooth[kChunk], level[kChunk], gain[kChunk];
    double x[kChunk];
    for (int pos = 0; pos < frames; pos += kChunk) {
        const int n = std::min(kChunk, frames - pos);
        const float* src = in + pos;
        // The states in locals: stores to the members would be kept in step with every output.
        float gs = m_fGainSmooth, ts = m_fThresholdSmooth, e = m_fEnvelope;
        const float gt = m_fTargetGain, tt = m_fThresholdDb, rel = m_fReleaseCoef, att = m_fAttackCoef;
        for (int i = 0; i < n; ++i) {
            gs += 0.01f * (gt - gs);
            ts += 0.01f * (tt - ts);
            smooth[i] = gs;
            thr[i] = ts;
            const float a = std::fabs(src[i]);
            e -= rel * e;
            // Both sides formed and one picked: the attack comes and goes with the signal.
            const float up = e + att * (a - e);
            e = a > e ? up : e;
            env[i] = e;
        }
        m_fGainSmooth = gs;
        m_fThresholdSmooth = ts;
        m_fEnvelope = e;
        vecexplog::log10(env, level, n);
        for (int i = 0; i < n; ++i) {
            // DynUtil::levelDb on the logarithm just taken.
            const float lv = double(env[i]) < DynLaw::kFloorEnvelope ? -100.f : 20.f * level[i];
            m_fLevel = lv;
            float gr;
            if (m_fKneeWidth > 0.f && lv > m_fKneeLower && lv < m_fKneeUpper) {
                const float d = lv - m_fKneeLower;
                gr = -d * d / m_fKneeWidth * (1.f - invRatio) * 0.5f;
            } else if (lv >= m_fKneeUpper) {
                // A threshold above 0 dB puts the upper bound below it; never boost there.
                gr = std::min(0.f, (lv - thr[i]) * (invRatio - 1.f));
            } else {
                gr = 0.f;
            }
            level[i] = gr;
            x[i] = double(gr) * kLn10Over20;
        }
        // 10^(dB/20) through exp in double: the float it rounds to is the same as through pow,
        // at a fraction of the cost; no reduction is unity without it.
        vecexplog::exp(x, x, n);
        for (int i = 0; i < n; ++i) gain[i] = level[i] == 0.f ? 1.f : float(x[i]);
        float* dst = out + pos;
        for (int i = 0; i < n; ++i) dst[i] = gain[i] * src[i] * smooth[i];
        m_fGainReduction = level[n - 1];
        m_fGain = gain[n - 1];
    }
    if (frames > 0)
        m_fMeterGain.store(m_fGain, std::memory_order_relaxed);
}

float compressor::getCurrentReducedGain() const {
    const float g = m_fMeterGain.load(std::memory_order_relaxed);
    return g > 0.f ? 20.f * std::log10(g) : -INFINITY;
}

} // namespace RUVE
