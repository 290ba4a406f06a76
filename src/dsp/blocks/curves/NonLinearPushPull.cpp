/*
 * Works through a block in pieces: a serial loop fills stack buffers with the driven signal and
 * its envelope shift, then a lane pass subtracts the two half curves. Only the envelope carries
 * over between pieces and calls. The bend formula in halfCurve, process and Run::half must stay
 * the same.
 */
#include "dsp/blocks/curves/NonLinearPushPull.h"

#include <cmath>

#include "platform/vdsp/Lanes.h"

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
        // With sharpness 50 the output levels off near 0.07 + 0.84139514 / 50, about 0.087.
        return hiKnee + hiScale * d / (hiSharpness * d + hiOffset);
    }
    if (u < loKnee) {
        const float d = u - loKnee;
        // d is negative here, so subtracting keeps the denominator positive for a positive
        // loSharpness.
        return loKnee + loScale * d / (loOffset - loSharpness * d);
    }
    return u;
}

// The envelope recursion alone over a piece, then both half curves of the piece in lanes
// without branches: the same float operations per sample as the one-pass form.
void NonLinearPushPull::process(const float* in, float* out, int n)
{
    constexpr int kPiece = 64;
    float v[kPiece], s[kPiece];
    const float pre = preGain * preGainConst, post = postGain * postGainConst;
    for (int pos = 0; pos < n; pos += kPiece) {
        const int m = n - pos < kPiece ? n - pos : kPiece;
        const float* x = in + pos;
        float* y = out + pos;
        for (int i = 0; i < m; ++i) {
            v[i] = x[i] * pre;
            env = env + (std::fabs(v[i]) - env) * dynamicBiasAttack;
            // The limit acts on the stored state, so decay starts from biasLimit as soon as the
            // input drops.
            if (env > biasLimit) env = biasLimit;
            s[i] = env * dynamicBiasGain;
        }
        lanes::each(m, [&](int i, auto tag) {
            using T = decltype(tag);
            const auto k = [](float c) { return lanes::splat<T>(c); };
            const auto half = [&](T u) {
                const T dh = u - k(hiKnee), dl = u - k(loKnee);
                // Both bends are computed for every lane; with sharpness 50 this denominator is
                // zero near u = 0.05, but the select below then takes u.
                const T up = k(hiKnee) + k(hiScale) * dh / (k(hiSharpness) * dh + k(hiOffset));
                const T down = k(loKnee) + k(loScale) * dl / (k(loOffset) - k(loSharpness) * dl);
                return T(u > k(hiKnee) ? up : (u < k(loKnee) ? down : u));
            };
            const T vi = lanes::get<T>(v + i), si = lanes::get<T>(s + i);
            const T bias = k(fixedBias);
            lanes::put(y + i, (half(bias + vi + si) - half(bias - vi + si)) * k(post));
        });
    }
}
