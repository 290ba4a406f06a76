#pragma once
#include <cmath>

#include "dsp/blocks/ampstage/RationalClipper.h"

// Push-pull tube pair: the difference of one soft-kneed half curve driven with +v and -v,
// both shifted by a bias that follows the (limited) envelope of the signal.
class NonLinearPushPull {
public:
    NonLinearPushPull() = default;

    void setPreGain(float v) { preGain = v; }
    void setPreGainConst(float v) { preGainConst = v; }
    void setPostGain(float v) { postGain = v; }
    void setPostGainConst(float v) { postGainConst = v; }
    void setFixedBias(float v) { fixedBias = v; }
    void setDynamicBiasGain(float v) { dynamicBiasGain = v; }
    void setDynamicBiasAttack(float v) { dynamicBiasAttack = v; }
    void setBiasLimit(float v) { biasLimit = v; }
    // Restores the default knees, scales and offsets, then stores the two sharpness values.
    void setCurveInfo(float hiSharpness, float loSharpness);
    void reset() { env = 0.f; }

    void process(const float* in, float* out, int n);
    float getEnvelope() const { return env; }
    float halfCurve(float u) const;

    // process's arithmetic per sample with the state in locals, for loops that run several
    // stages per sample; keep() stores the envelope back.
    struct Run {
        float pre, post, attack, limit, biasGain, bias;
        float hiKnee, loKnee, hiScale, loScale, hiOffset, loOffset, hiSharpness, loSharpness;
        float env;
        float half(float u) const
        {
            if (u > hiKnee) {
                const float d = u - hiKnee;
                return hiKnee + hiScale * d / (hiSharpness * d + hiOffset);
            }
            if (u < loKnee) {
                const float d = u - loKnee;
                return loKnee + loScale * d / (loOffset - loSharpness * d);
            }
            return u;
        }
        float operator()(float x)
        {
            const float v = x * pre;
            env = env + (std::fabs(v) - env) * attack;
            if (env > limit) env = limit;
            const float s = env * biasGain;
            return (half(bias + v + s) - half(bias - v + s)) * post;
        }
        // The serial part of operator(): the envelope advanced and the two half curves'
        // arguments.
        void drive(float x, float& a, float& b)
        {
            const float v = x * pre;
            env = env + (std::fabs(v) - env) * attack;
            if (env > limit) env = limit;
            const float s = env * biasGain;
            a = bias + v + s;
            b = bias - v + s;
        }
        // The half curve as a clipper, to take (c(a) - c(b)) post.
        RationalClipper clipper() const
        {
            return RationalClipper{hiKnee, hiScale, hiSharpness, hiOffset, loKnee, loScale, loSharpness, loOffset};
        }
    };
    Run run() const
    {
        return {preGain * preGainConst, postGain * postGainConst, dynamicBiasAttack, biasLimit, dynamicBiasGain, fixedBias,
                hiKnee, loKnee, hiScale, loScale, hiOffset, loOffset, hiSharpness, loSharpness, env};
    }
    void keep(const Run& r) { env = r.env; }

private:
    float env = 0.f;
    float fixedBias = 0.f;
    float dynamicBiasGain = -0.8f;
    float dynamicBiasAttack = 0.001f; // every owner sets its own
    float preGain = 1.f, preGainConst = 1.f;
    float postGain = 1.f, postGainConst = 1.f;
    float hiKnee = 0.07f, loKnee = -0.1f;
    float hiScale = 0.84139514f, loScale = 0.84139514f;
    float hiOffset = 1.f, loOffset = 1.f;
    float hiSharpness = 50.f, loSharpness = 50.f;
    float biasLimit = 0.25f;
};
