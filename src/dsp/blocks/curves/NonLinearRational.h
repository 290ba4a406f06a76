#pragma once
#include <cmath>

#include "dsp/blocks/ampstage/RationalClipper.h"

// Single-ended tube stage: linear between two knees, bending softly toward its limits beyond
// them, with a bias that follows the envelope of the driven signal.
class NonLinearRational {
public:
    NonLinearRational() = default;

    void setPreGain(float v) { preGain = v; }
    void setPreGainConst(float v) { preGainConst = v; }
    void setPostGain(float v) { postGain = v; }
    void setPostGainConst(float v) { postGainConst = v; }
    void setFixedBias(float v) { fixedBias = v; }
    void setDynamicBiasGain(float v) { dynamicBiasGain = v; }
    void setDynamicBiasAttack(float v) { dynamicBiasAttack = v; }
    // polarity becomes +1 when sign >= 0, else -1.
    void setCurveInfo(float hiLimit, float hiKnee, float loLimit, float loKnee, float sign);
    void reset() { env = 0.f; }

    void process(const float* in, float* out, int n);

    // process's arithmetic per sample with the state in locals, for loops that run several
    // stages per sample; keep() stores the envelope back.
    struct Run {
        float pre, post, H, L, attack, bias, biasGain, hiKnee, loKnee, env;
        float operator()(float x)
        {
            const float v = x * pre;
            env = env + (std::fabs(v) - env) * attack;
            const float u = v + bias + env * biasGain;
            float y;
            if (u > hiKnee) {
                const float d = u - hiKnee;
                y = hiKnee + H * d / (d + H);
            } else if (u < loKnee) {
                const float d = u - loKnee;
                y = loKnee + L * d / (L - d);
            } else {
                y = u;
            }
            return y * post;
        }
        // The serial part of operator(): the envelope advanced and the curve's argument.
        float drive(float x)
        {
            const float v = x * pre;
            env = env + (std::fabs(v) - env) * attack;
            return v + bias + env * biasGain;
        }
        // The curve as a clipper (slopes of 1 keep the same sums), to take before post.
        RationalClipper clipper() const { return RationalClipper{hiKnee, H, 1.f, H, loKnee, L, 1.f, L}; }
    };
    Run run() const
    {
        return {preGain * preGainConst, (float)polarity * postGain * postGainConst, hiLimit - hiKnee,
                std::fabs(loLimit) - std::fabs(loKnee), dynamicBiasAttack, fixedBias, dynamicBiasGain, hiKnee, loKnee, env};
    }
    void keep(const Run& r) { env = r.env; }
    // The curve and output gain of run() over a block of drive() values, four lanes at a time
    // without branches: the same float operations per sample as operator().
    static void bend(const Run& k, float* x, int n);
    float getEnvelope() const { return env; }

private:
    float env = 0.f;
    float fixedBias = 0.f;
    float dynamicBiasGain = 0.f;
    float dynamicBiasAttack = 0.001f; // every owner sets its own
    float preGain = 1.f, preGainConst = 1.f;
    float postGain = 1.f, postGainConst = 1.f;
    int polarity = 1;
    float hiLimit = 0.5f, hiKnee = 0.4f;
    float loLimit = -0.6f, loKnee = -0.5f;
};
