#pragma once
#include <cmath>

#include "platform/vdsp/Lanes.h"

// The push-pull tube pair of the designer poweramp (the difference of one soft-kneed half curve
// driven with +v and -v, both shifted by a bias following the limited envelope), with the
// sample loop in two passes: the envelope recursion alone (its state in a local), then both
// halves four lanes at a time without branches. Every sample takes the same float operations
// as the one-pass form, so the output is the same bits.
class PowerampPushPull {
public:
    void setPreGain(float v) { m_preGain = v; }
    void setPostGain(float v) { m_postGain = v; }
    void setFixedBias(float v) { m_fixedBias = v; }
    void setDynamicBiasGain(float v) { m_dynamicBiasGain = v; }
    void setDynamicBiasAttack(float v) { m_attack = v; }
    void setBiasLimit(float v) { m_biasLimit = v; }
    // Restores the default knees, scales and offsets, then stores the two sharpness values.
    void setCurveInfo(float hiSharpness, float loSharpness) {
        m_hiKnee = 0.07f;
        m_loKnee = -0.1f;
        m_hiScale = m_loScale = 0.84139514f;
        m_hiOffset = m_loOffset = 1.f;
        m_hiSharpness = hiSharpness;
        m_loSharpness = loSharpness;
    }
    void reset() { m_env = 0.f; }
    float getEnvelope() const { return m_env; }

    // in may equal out.
    void process(const float* in, float* out, int n) {
        constexpr int kPiece = 64;
        float v[kPiece], s[kPiece];
        const float pre = m_preGain * m_preGainConst, post = m_postGain * m_postGainConst;
        const float attack = m_attack, limit = m_biasLimit, gain = m_dynamicBiasGain;
        float env = m_env;
        for (int pos = 0; pos < n; pos += kPiece) {
            const int m = n - pos < kPiece ? n - pos : kPiece;
            const float* x = in + pos;
            float* y = out + pos;
            for (int i = 0; i < m; ++i) {
                v[i] = x[i] * pre;
                env = env + (std::fabs(v[i]) - env) * attack;
                if (env > limit) env = limit;
                s[i] = env * gain;
            }
            lanes::each(m, [&](int i, auto tag) {
                using T = decltype(tag);
                const T vi = lanes::get<T>(v + i), si = lanes::get<T>(s + i);
                const T bias = lanes::splat<T>(m_fixedBias);
                const T d = half(bias + vi + si) - half(bias - vi + si);
                lanes::put(y + i, d * lanes::splat<T>(post));
            });
        }
        m_env = env;
    }

private:
    template <class T>
    T half(T u) const {
        const auto k = [](float c) { return lanes::splat<T>(c); };
        const T dh = u - k(m_hiKnee), dl = u - k(m_loKnee);
        const T up = k(m_hiKnee) + k(m_hiScale) * dh / (k(m_hiSharpness) * dh + k(m_hiOffset));
        const T down = k(m_loKnee) + k(m_loScale) * dl / (k(m_loOffset) - k(m_loSharpness) * dl);
        return u > k(m_hiKnee) ? up : (u < k(m_loKnee) ? down : u);
    }

    float m_env = 0.f;
    float m_fixedBias = 0.f;
    float m_dynamicBiasGain = -0.8f;
    float m_attack = 0.001f; // the owner sets its own
    float m_preGain = 1.f, m_preGainConst = 1.f;
    float m_postGain = 1.f, m_postGainConst = 1.f;
    float m_hiKnee = 0.07f, m_loKnee = -0.1f;
    float m_hiScale = 0.84139514f, m_loScale = 0.84139514f;
    float m_hiOffset = 1.f, m_loOffset = 1.f;
    float m_hiSharpness = 50.f, m_loSharpness = 50.f;
    float m_biasLimit = 0.25f;
};
