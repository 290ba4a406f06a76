#include "dsp/effects/amps_staged/StagedAmp.h"

#include <algorithm>
#include <cmath>

#include "platform/vdsp/VecExpLog.h"

namespace Staged {

namespace {
// 10^(g/20) as e^(g ln10/20): the exponential costs half the power, and rounded to float the
// two agree (no difference in 2e7 random gains from -80 to 0 dB).
const double kLn10Over20 = std::log(10.0) / 20.0;
// The band law over a block in passes: the serial envelope, then the logarithm of every level
// and the exponential of every gain in vector passes, then the gains; per sample the same
// values as the level in dB, the knee law and the factor of the gain in turn.
constexpr int kChunk = 256;

template <class Law>
void applyBand(Band& b, float* x, int n, float makeUp, Law law)
{
    float env[kChunk], lg[kChunk];
    double g[kChunk], f[kChunk];
    for (int pos = 0; pos < n; pos += kChunk) {
        const int m = std::min(kChunk, n - pos);
        float* xs = x + pos;
        for (int i = 0; i < m; ++i) {
            const float e = b.env.step(xs[i], b.attackCoef, b.releaseCoef);
            env[i] = e;
            // Levels below the floor read as the floor: their logarithm is not needed.
            lg[i] = double(e) < DynLaw::kFloorEnvelope ? 1.f : e;
        }
        vecexplog::log10(lg, lg, m);
        for (int i = 0; i < m; ++i) {
            const float L = double(env[i]) < DynLaw::kFloorEnvelope ? -100.f : 20.f * lg[i];
            g[i] = law(L);
            // A gain of 0 dB is a factor of exactly 1 (its exponential is not needed).
            f[i] = g[i] == 0.0 ? 1.0 : g[i] * kLn10Over20;
        }
        vecexplog::exp(f, f, m);
        for (int i = 0; i < m; ++i) xs[i] = xs[i] * (g[i] == 0.0 ? 1.f : (float)f[i]) * makeUp;
    }
}
} // namespace

// The expander has no make-up gain (a factor of 1 multiplies exactly).
void Band::expand(float* x, int n)
{
    const double k = 1.0 - (double)ratio;
    applyBand(*this, x, n, 1.f, [&](float L) { return knee.expanderDb(L, k); });
}

void Band::compress(float* x, int n)
{
    const double k = 1.0 - 1.0 / (double)ratio;
    applyBand(*this, x, n, makeUp, [&](float L) { return knee.compressorDb(L, k); });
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
