/*
 * Runs the envelope serially, since each sample needs the previous one's value, leaving the curve
 * arguments in out, which bend then overwrites with the shaped, scaled result.
 */
#include "dsp/blocks/curves/NonLinearRational.h"

#include <cmath>

#include "platform/vdsp/Lanes.h"

void NonLinearRational::setCurveInfo(float hiLim, float hiK, float loLim, float loK, float sign)
{
    hiLimit = hiLim;
    hiKnee = hiK;
    loLimit = loLim;
    loKnee = loK;
    polarity = sign >= 0.f ? 1 : -1;
}

// The envelope recursion alone, then the bends of the whole block in lanes.
void NonLinearRational::process(const float* in, float* out, int n)
{
    Run r = run();
    for (int i = 0; i < n; ++i) out[i] = r.drive(in[i]);
    keep(r);
    bend(r, out, n);
}

void NonLinearRational::bend(const Run& k, float* x, int n)
{
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        const T u = lanes::get<T>(x + i);
        const T hk = lanes::splat<T>(k.hiKnee), lk = lanes::splat<T>(k.loKnee);
        const T H = lanes::splat<T>(k.H), L = lanes::splat<T>(k.L);
        const T dh = u - hk, dl = u - lk;
        // The slope is 1 at the knee and the limit is only approached: with knee 0.4 and H 0.1, u
        // = 0.5 gives 0.45.
        const T up = hk + H * dh / (dh + H);
        const T down = lk + L * dl / (L - dl);
        const T y = u > hk ? up : (u < lk ? down : u);
        lanes::put(x + i, y * lanes::splat<T>(k.post));
    });
}
