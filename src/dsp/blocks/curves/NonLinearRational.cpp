#include "dsp/blocks/curves/NonLinearRational.h"

#include <cmath>

void NonLinearRational::setCurveInfo(float hiLim, float hiK, float loLim, float loK, float sign)
{
    hiLimit = hiLim;
    hiKnee = hiK;
    loLimit = loLim;
    loKnee = loK;
    polarity = sign >= 0.f ? 1 : -1;
}

void NonLinearRational::process(const float* in, float* out, int n)
{
    const float pre = preGain * preGainConst;
    const float post = (float)polarity * postGain * postGainConst;
    const float H = hiLimit - hiKnee;
    const float L = std::fabs(loLimit) - std::fabs(loKnee);
    for (int i = 0; i < n; ++i) {
        const float v = in[i] * pre;
        env = env + (std::fabs(v) - env) * dynamicBiasAttack;
        const float u = v + fixedBias + env * dynamicBiasGain;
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
        out[i] = y * post;
    }
}
