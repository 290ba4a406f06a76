#include "dsp/blocks/dynamics/Limiter.h"

#include <cmath>

namespace {
// Knob positions: NaN refused, the rest clamped to 0..1.
bool knob(float& x) {
    if (std::isnan(x)) return false;
    x = x < 0.f ? 0.f : (x > 1.f ? 1.f : x);
    return true;
}
float coefFor(float seconds, float fs) {
    const float span = seconds * fs; // single precision, the exponential in double
    if (!(span > 0.f)) return 1.f;
    return float(1.0 - std::exp(-1.0 / double(span)));
}
} // namespace

Limiter::Limiter() {
    setThreshold(0.5f);
    setAttack(0.5f);
    setRelease(0.5f);
    setRatio(0.5f);
}

void Limiter::setSampleRate(float fs) {
    if (!(fs > 0.f) || !std::isfinite(fs)) return;
    m_fs = fs;
    m_attackCoef = coefFor(m_attackTime, m_fs);
    m_releaseCoef = coefFor(m_releaseTime, m_fs);
}

void Limiter::setAttack(float x) {
    if (!knob(x)) return;
    m_attackTime = float((99.5 * double(x) + 0.5) / 1000.0);
    m_attackCoef = coefFor(m_attackTime, m_fs);
}

void Limiter::setRelease(float x) {
    if (!knob(x)) return;
    m_releaseTime = (1980.f * x + 20.f) / 1000.f;
    m_releaseCoef = coefFor(m_releaseTime, m_fs);
}

void Limiter::setThreshold(float x) {
    if (!knob(x)) return;
    m_thresholdDb = (1.f - x) * 30.f - 20.f;
    m_threshold = DynLaw::dbToGain(m_thresholdDb);
}

void Limiter::setRatio(float x) {
    if (!knob(x)) return;
    m_ratio = 90.f * x + 10.f;
}

void Limiter::setGain(float x) {
    if (!knob(x)) return;
    m_makeUp = DynLaw::dbToGain(24.0 * double(x) - 12.0);
}

void Limiter::process(const float* src, float* dst, int n) {
    if (n <= 0) return;
    const double slope = 1.0 / double(m_ratio) - 1.0;
    for (int i = 0; i < n; ++i) {
        const float x = src[i];
        m_makeUpSmooth = float(double(m_makeUpSmooth) + 0.01 * double(m_makeUp - m_makeUpSmooth));
        m_thresholdSmooth = float(double(m_thresholdSmooth) + 0.01 * double(m_thresholdDb - m_thresholdSmooth));
        m_env.step(x, m_attackCoef, m_releaseCoef);
        m_levelDb = DynLaw::levelDb(m_env.value);
        m_reductionDb = m_thresholdDb > m_levelDb ? 0.f : float((double(m_levelDb) - double(m_thresholdSmooth)) * slope);
        m_reduction = DynLaw::dbToGain(m_reductionDb);
        m_total = m_makeUpSmooth * m_reduction;
        dst[i] = m_total * x;
    }
}

float Limiter::getCurrentReducedGain() const { return DynLaw::levelDb(m_total); }
