#pragma once
#include <algorithm>

#include "dsp/blocks/dynamics/DynamicsLaw.h"
#include "platform/vdsp/VecExpLog.h"

namespace DynLaw {

// A feed-forward gain law over a block in passes: the serial envelope first, then the levels'
// logarithms and the gains' powers of ten in vector passes, then out = in * gain * makeUp. Per
// sample the same values as levelDb, law(level) and dbToGain in turn. in may equal out.
template <class Law>
void runGainLaw(Envelope& env, float attackCoef, float releaseCoef, const float* in, float* out, int n, float makeUp,
                Law law)
{
    constexpr int kChunk = 256;
    float level[kChunk], lg[kChunk], gain[kChunk];
    double y[kChunk];
    for (int pos = 0; pos < n; pos += kChunk) {
        const int m = std::min(kChunk, n - pos);
        const float* x = in + pos;
        for (int i = 0; i < m; ++i) {
            const float e = env.step(x[i], attackCoef, releaseCoef);
            level[i] = e;
            // Levels below the floor read as the floor: their logarithm is not needed.
            lg[i] = double(e) < kFloorEnvelope ? 1.f : e;
        }
        vecexplog::log10(lg, lg, m);
        for (int i = 0; i < m; ++i) {
            const float L = double(level[i]) < kFloorEnvelope ? -100.f : 20.f * lg[i];
            y[i] = law(L) / 20.0;
        }
        vecexplog::tenPowToFloat(y, gain, m);
        float* o = out + pos;
        for (int i = 0; i < m; ++i) o[i] = x[i] * gain[i] * makeUp;
    }
}

} // namespace DynLaw
