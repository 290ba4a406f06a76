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
    packKnee();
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
    packKnee();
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

void PowerSupply::processHardKnee(const float* in, float* out, unsigned n) { hardKnee<false>(in, out, int(n), 1.f); }

void PowerSupply::processHardKnee(const float* in, float* out, unsigned n, float preGain) {
    hardKnee<true>(in, out, int(n), preGain);
}

template <bool Scaled> void PowerSupply::hardKnee(const float* in, float* out, int m, float pre) {
    // Four envelope steps, then their four gains at once, all on one pass (in may equal out:
    // each group is read before it is written). Per sample the same float operations as
    // envelope() and the knee (after the product by pre when Scaled), so the same bits.
    const float release = m_release, attack = m_attack;
    float e = m_env;
    const auto step = [&](float x) {
        e = e - release * e;
        const float ax = std::fabs(x);
        if (ax > e) e += (ax - e) * attack;
        return e;
    };
    const auto at = [&](int i) { return Scaled ? pre * in[i] : in[i]; };
    int i = 0;
    if (!m_hardKneeValid) {
        for (; i < m; ++i) {
            const float x = at(i);
            step(x);
            out[i] = 1.f * x;
        }
        m_env = e;
        return;
    }
    using V = lanes::V4;
    const V t = lanes::load(m_kneeLanes[0]), k = lanes::load(m_kneeLanes[1]), s = lanes::load(m_kneeLanes[2]);
    const V one = lanes::splat<V>(1.f), zero = lanes::splat<V>(0.f);
    for (; i + 4 <= m; i += 4) {
        const V xi = Scaled ? lanes::splat<V>(pre) * lanes::load(in + i) : lanes::load(in + i);
        const float e0 = step(at(i)), e1 = step(at(i + 1)), e2 = step(at(i + 2)), e3 = step(at(i + 3));
        const V ei = V{e0, e1, e2, e3};
        // e > 0 here unless the threshold is not positive; no division by a zero envelope.
        const V g = (ei >= t) & (ei > zero) ? (t / ei + k) * s : one;
        lanes::store(out + i, g * xi);
    }
    const float T = m_threshZ, ks = m_k, ss = m_s;
    for (; i < m; ++i) {
        const float x = at(i), ei = step(x);
        const float g = (ei >= T) & (ei > 0.f) ? (T / ei + ks) * ss : 1.f;
        out[i] = g * x;
    }
    m_env = e;
}

void PowerSupply::packKnee() {
    for (int l = 0; l < 4; ++l) {
        m_kneeLanes[0][l] = m_threshZ;
        m_kneeLanes[1][l] = m_k;
        m_kneeLanes[2][l] = m_s;
    }
}
