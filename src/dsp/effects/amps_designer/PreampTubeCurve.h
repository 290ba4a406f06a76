#pragma once
#include <cmath>

#include "platform/vdsp/Lanes.h"

// The single-ended tube curve of the preamp tube stages (linear between two knees, bending
// softly toward its limits beyond them, a bias following the envelope of the driven signal),
// with the sample loop in two passes: the envelope recursion alone, then the bends four lanes
// at a time without branches. Every sample takes the same float operations as the one-pass
// form, so the output is the same bits.
class PreampTubeCurve {
public:
    void setPreGain(float v) { m_preGain = v; }
    void setPreGainConst(float v) { m_preGainConst = v; }
    void setPostGain(float v) { m_postGain = v; }
    void setPostGainConst(float v) { m_postGainConst = v; }
    void setFixedBias(float v) { m_fixedBias = v; }
    void setDynamicBiasGain(float v) { m_dynamicBiasGain = v; }
    void setDynamicBiasAttack(float v) { m_attack = v; }
    // polarity becomes +1 when sign >= 0, else -1.
    void setCurveInfo(float hiLimit, float hiKnee, float loLimit, float loKnee, float sign) {
        m_hiLimit = hiLimit;
        m_hiKnee = hiKnee;
        m_loLimit = loLimit;
        m_loKnee = loKnee;
        m_polarity = sign >= 0.f ? 1 : -1;
    }
    void reset() { m_env = 0.f; }
    float getEnvelope() const { return m_env; }

    // The per-sample constants of the loop, taken once per block.
    struct Step {
        float pre, post, bias, gain, attack, hk, lk, H, L;
        // One sample before the bend: scaled, the envelope (carried by the caller) stepped,
        // the fixed and the envelope bias added.
        float biased(float x, float& env) const {
            const float v = x * pre;
            env = env + (std::fabs(v) - env) * attack;
            return v + bias + env * gain;
        }
    };
    Step step() const {
        return {m_preGain * m_preGainConst, float(m_polarity) * m_postGain * m_postGainConst, m_fixedBias,
                m_dynamicBiasGain, m_attack, m_hiKnee, m_loKnee, m_hiLimit - m_hiKnee,
                std::fabs(m_loLimit) - std::fabs(m_loKnee)};
    }
    float& envelope() { return m_env; }

    // in may equal out.
    void process(const float* in, float* out, int n) {
        const Step k = step();
        float env = m_env;
        for (int i = 0; i < n; ++i) out[i] = k.biased(in[i], env);
        m_env = env;
        bend(k, out, n);
    }
    // The bends of a block of biased samples, times the output gain, four lanes at a time.
    static void bend(const Step& k, float* x, int n) {
        lanes::each(n, [&](int i, auto tag) {
            using T = decltype(tag);
            const T u = lanes::get<T>(x + i);
            const T hk = lanes::splat<T>(k.hk), lk = lanes::splat<T>(k.lk);
            const T H = lanes::splat<T>(k.H), L = lanes::splat<T>(k.L);
            const T dh = u - hk, dl = u - lk;
            const T up = hk + H * dh / (dh + H);
            const T down = lk + L * dl / (L - dl);
            const T y = u > hk ? up : (u < lk ? down : u);
            lanes::put(x + i, y * lanes::splat<T>(k.post));
        });
    }

private:
    float m_env = 0.f;
    float m_fixedBias = 0.f;
    float m_dynamicBiasGain = 0.f;
    float m_attack = 0.001f; // the owner sets its own
    float m_preGain = 1.f, m_preGainConst = 1.f;
    float m_postGain = 1.f, m_postGainConst = 1.f;
    int m_polarity = 1;
    float m_hiLimit = 0.5f, m_hiKnee = 0.4f;
    float m_loLimit = -0.6f, m_loKnee = -0.5f;
};
