#include "dsp/blocks/gain/PowerSupply.h"

#include "platform/vdsp/Lanes.h"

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
    // In pieces of kPiece: the envelope recursion alone (its state in a local, not reloaded
    // through the output), then the gains four lanes at a time. Per sample the same float
    // operations as envelope() and the knee, so the same bits.
    constexpr unsigned kPiece = 64;
    float env[kPiece];
    const float release = m_release, attack = m_attack, T = m_threshZ, k = m_k, s = m_s;
    const bool valid = m_hardKneeValid;
    float e = m_env;
    for (unsigned pos = 0; pos < n; pos += kPiece) {
        const int m = int(n - pos < kPiece ? n - pos : kPiece);
        const float* x = in + pos;
        float* y = out + pos;
        // Four steps a pass (the loop's own overhead is most of a step's cost), then the tail.
        auto step = [&](int i) {
            e = e - release * e;
            const float ax = std::fabs(x[i]);
            if (ax > e) e += (ax - e) * attack;
            env[i] = e;
        };
        int i = 0;
        for (; i + 4 <= m; i += 4) {
            step(i);
            step(i + 1);
            step(i + 2);
            step(i + 3);
        }
        for (; i < m; ++i) step(i);
        if (!valid) {
            for (int i = 0; i < m; ++i) y[i] = 1.f * x[i];
            continue;
        }
        lanes::each(m, [&](int i, auto tag) {
            using V = decltype(tag);
            const V ei = lanes::get<V>(env + i), xi = lanes::get<V>(x + i);
            const V one = lanes::splat<V>(1.f), t = lanes::splat<V>(T);
            // e > 0 here unless the threshold is not positive; no division by a zero envelope.
            const V g = (ei >= t) & (ei > lanes::splat<V>(0.f)) ? (t / ei + lanes::splat<V>(k)) * lanes::splat<V>(s) : one;
            lanes::put(y + i, g * xi);
        });
    }
    m_env = e;
}
