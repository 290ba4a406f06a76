#include "dsp/effects/amps_staged/StagedAmp.h"

#include <cmath>

namespace Staged {

namespace {
// 10^(g/20) as e^(g ln10/20): the exponential costs half the power, and rounded to float the
// two agree (no difference in 2e7 random gains from -80 to 0 dB).
const double kLn10Over20 = std::log(10.0) / 20.0;
inline float dbFactor(double g) { return g == 0.0 ? 1.f : (float)std::exp(g * kLn10Over20); }
} // namespace

void Band::expand(float* x, int n)
{
    const double k = 1.0 - (double)ratio;
    for (int i = 0; i < n; ++i) {
        const float e = env.step(x[i], attackCoef, releaseCoef);
        const double g = knee.expanderDb(DynLaw::levelDb(e), k);
        x[i] = x[i] * dbFactor(g);
    }
}

void Band::compress(float* x, int n)
{
    const double k = 1.0 - 1.0 / (double)ratio;
    for (int i = 0; i < n; ++i) {
        const float e = env.step(x[i], attackCoef, releaseCoef);
        const double g = knee.compressorDb(DynLaw::levelDb(e), k);
        x[i] = x[i] * dbFactor(g) * makeUp;
    }
}

void Multiband::process(float* x, int n)
{
    float* lo = low.data;
    float* md = mid.data;
    auto s1 = split1.run();
    auto s2 = split2.run();
    for (int i = 0; i < n; ++i) {
        const float l1 = s1(x[i]);
        const float l = s2(l1);
        lo[i] = l;
        md[i] = l1 - l;
        x[i] = x[i] - l1; // high
    }
    split1.keep(s1);
    split2.keep(s2);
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
