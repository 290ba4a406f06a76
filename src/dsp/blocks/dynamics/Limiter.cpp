/*
 * Turns knob positions into limiter settings and applies them to a mono buffer. The setters store
 * targets and coefficients; process glides the make-up gain and threshold towards their targets,
 * follows the peak envelope, then turns the level over the threshold into a gain reduction. The
 * glides and the envelope live in members between calls, so a stream may be cut into buffers of
 * any length.
 */
#include "dsp/blocks/dynamics/Limiter.h"

#include <algorithm>
#include <cmath>

#include "platform/vdsp/VecExpLog.h"

namespace {
// Knob positions: NaN refused, the rest clamped to 0..1.
bool knob(float& x) {
    // A NaN fails both comparisons of the clamp and would come through it, so it is caught first
    // and the setter keeps its old value.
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
    // The negated test also turns away a NaN rate; the old rate and coefficients then stay.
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
    // Reduction in dB per dB over the threshold: a ratio of 10 gives -0.9, so a level 10 dB over
    // is cut by 9 dB.
    const double slope = 1.0 / double(m_ratio) - 1.0;
    // In passes: the serial glides and envelope first, then the levels' logarithms and the
    // reductions' powers of ten in vector passes (per sample the values of levelDb and dbToGain).
    constexpr int kChunk = 256;
    float makeUp[kChunk], threshold[kChunk], env[kChunk], lg[kChunk], reduction[kChunk];
    double reductionDb[kChunk];
    for (int pos = 0; pos < n; pos += kChunk) {
        const int m = std::min(kChunk, n - pos);
        const float* x = src + pos;
        float* y = dst + pos;
        float mu = m_makeUpSmooth, ts = m_thresholdSmooth;
        DynLaw::Envelope e = m_env;
        for (int i = 0; i < m; ++i) {
            // Each sample covers 1% of the distance left, whatever the sample rate: from 0 towards
            // 1 it goes 0.01, then 0.0199.
            mu = float(double(mu) + 0.01 * double(m_makeUp - mu));
            ts = float(double(ts) + 0.01 * double(m_thresholdDb - ts));
            env[i] = e.step(x[i], m_attackCoef, m_releaseCoef);
            makeUp[i] = mu;
            threshold[i] = ts;
            // Levels below the floor read as the floor: their logarithm is not needed.
            lg[i] = double(env[i]) < DynLaw::kFloorEnvelope ? 1.f : env[i];
        }
        m_makeUpSmooth = mu, m_thresholdSmooth = ts, m_env = e;
        vecexplog::log10(lg, lg, m);
        float level = m_levelDb, db = m_reductionDb;
        for (int i = 0; i < m; ++i) {
            level = double(env[i]) < DynLaw::kFloorEnvelope ? -100.f : 20.f * lg[i];
            db = m_thresholdDb > level ? 0.f : float((double(level) - double(threshold[i])) * slope);
            reductionDb[i] = double(db);
        }
        m_levelDb = level, m_reductionDb = db;
        vecexplog::dbToGain(reductionDb, reduction, m);
        // Output is written only after the envelope pass has read the whole chunk, which lets src
        // and dst be the same buffer.
        for (int i = 0; i < m; ++i) y[i] = makeUp[i] * reduction[i] * x[i];
        m_reduction = reduction[m - 1];
        m_total = makeUp[m - 1] * m_reduction;
    }
}

// m_total is a linear factor; before the first process call it is 0 and reads as -100 dB.
float Limiter::getCurrentReducedGain() const { return DynLaw::levelDb(m_total); }
