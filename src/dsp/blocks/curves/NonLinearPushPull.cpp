#include "dsp/blocks/curves/NonLinearPushPull.h"

#include <cmath>

void NonLinearPushPull::setCurveInfo(float hiSharp, float loSharp)
{
    hiKnee = 0.07f;
    loKnee = -0.1f;
    hiScale = loScale = 0.84139514f;
    hiOffset = loOffset = 1.f;
    hiSharpness = hiSharp;
    loSharpness = loSharp;
}

float NonLinearPushPull::halfCurve(float u) const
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

void NonLinearPushPull::process(const float* in, float* out, int n)
{
    const float pre = preGain * preGainConst;
    const float post = postGain * postGainConst;
    for (int i = 0; i < n; ++i) {
        const float v = in[i] * pre;
        env = env + (std::fabs(v) - env) * dynamicBiasAttack;
        if (env > biasLimit) env = biasLimit;
        const float s = env * dynamicBiasGain;
        out[i] = (halfCurve(fixedBias + v + s) - halfCurve(fixedBias - v + s)) * post;
    }
}
