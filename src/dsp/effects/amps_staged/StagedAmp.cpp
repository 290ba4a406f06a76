#include "dsp/effects/amps_staged/StagedAmp.h"

#include <cmath>

namespace Staged {

void Band::expand(float* x, int n)
{
    const double k = 1.0 - (double)ratio;
    for (int i = 0; i < n; ++i) {
        const float e = env.step(x[i], attackCoef, releaseCoef);
        const double g = knee.expanderDb(DynLaw::levelDb(e), k);
        x[i] = x[i] * (float)std::pow(10.0, g / 20.0);
    }
}

void Band::compress(float* x, int n)
{
    const double k = 1.0 - 1.0 / (double)ratio;
    for (int i = 0; i < n; ++i) {
        const float e = env.step(x[i], attackCoef, releaseCoef);
        const double g = knee.compressorDb(DynLaw::levelDb(e), k);
        x[i] = x[i] * (float)std::pow(10.0, g / 20.0) * makeUp;
    }
}

void Multiband::process(float* x, int n)
{
    float* lo = low.data;
    float* md = mid.data;
    split1.process(x, md, n);  // L1
    split2.process(md, lo, n); // low
    for (int i = 0; i < n; ++i) {
        const float l1 = md[i];
        md[i] = l1 - lo[i];
        x[i] = x[i] - l1; // high
    }
    if (enabled[0]) band[0].expand(md, n);
    if (enabled[1]) band[1].compress(md, n);
    if (enabled[2]) band[2].compress(lo, n);
    for (int i = 0; i < n; ++i) x[i] = lo[i] + md[i] + x[i];
}

} // namespace Staged

void StagedAmp::process(float** in, float** out, int n)
{
    processWithFade(in, out, n, 1, [&] {
        for (int pos = 0; pos < n; pos += Staged::kMaxBlock) {
            const int m = n - pos < Staged::kMaxBlock ? n - pos : Staged::kMaxBlock;
            kernel(in[0] + pos, out[0] + pos, m);
        }
    });
}
