#include "dsp/blocks/gain/PowerSupply.h"

#include <cmath>

namespace {
float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
} // namespace

// Starts from the documented defaults so that a supply used before any set-up passes the signal.
PowerSupply::PowerSupply() { init(); }

float PowerSupply::coefficient(float sec) {
    const float product = sec * LibCommon::sampleRate;
    if (!(product > 0.f) || !std::isfinite(product)) return 1.f; // instant follower
    return float(1.0 - std::exp(-1.0 / double(product)));
}

void PowerSupply::init() {
    m_attack = coefficient(0.010f);
    m_release = coefficient(0.100f);
    m_threshZ = 0.5f;
    m_ratioZ = 1.f;
    m_hardKneeValid = false;
}

void PowerSupply::setAttack(float sec) { m_attack = coefficient(finiteOr(sec, 0.010f)); }
void PowerSupply::setRelease(float sec) { m_release = coefficient(finiteOr(sec, 0.100f)); }

void PowerSupply::setPowerSupplyHardKnee(float attackSec, float releaseSec, float threshold, float ratio) {
    setAttack(attackSec);
    setRelease(releaseSec);
    m_threshZ = finiteOr(threshold, 0.5f);
    m_ratioZ = finiteOr(ratio, 1.f);
    // The constants exist only for ratios above 1; below that the knee passes the signal.
    m_hardKneeValid = m_ratioZ > 1.f;
    if (m_hardKneeValid) {
        m_k = 1.f / (m_ratioZ - 1.f);
        m_s = 1.f / (m_k + 1.f);
    }
}

float PowerSupply::calcMakeupGain(float a, float b) { return (a * a - 2.f * a - b + 1.f) / (a * b * a - 2.f * a * b); }

inline float PowerSupply::envelope(float x) {
    float e = m_env - m_release * m_env;
    const float ax = std::fabs(x);
    if (ax > e) e += (ax - e) * m_attack;
    m_env = e;
    return e;
}

inline float PowerSupply::linearKnee(float e, float thresh, float ratio) {
    if (e < thresh) return 1.f;
    return 1.f - (thresh - e) * (1.f / ratio - 1.f);
}

void PowerSupply::process(const float* in, float* const gains[3], unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        const float e = envelope(in[i]);
        gains[0][i] = linearKnee(e, m_threshX, m_ratioX);
        gains[1][i] = linearKnee(e, m_threshY, m_ratioY);
        gains[2][i] = linearKnee(e, m_threshZ, m_ratioZ);
    }
}

void PowerSupply::processSoftKnee(float* buf, unsigned n) {
    for (unsigned i = 0; i < n; ++i) buf[i] *= linearKnee(envelope(buf[i]), m_threshZ, m_ratioZ);
}

void PowerSupply::processHardKnee(const float* in, float* out, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        const float x = in[i];
        const float e = envelope(x);
        float g = 1.f;
        // e > 0 here unless the threshold is not positive; no division by a zero envelope.
        if (m_hardKneeValid && e >= m_threshZ && e > 0.f) g = (m_threshZ / e + m_k) * m_s;
        out[i] = g * x;
    }
}
