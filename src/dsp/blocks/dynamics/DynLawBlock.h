#pragma once
#include <algorithm>
#include <cmath>

#include <immintrin.h>

#include "dsp/blocks/dynamics/DynamicsLaw.h"
#include "platform/vdsp/VecExpLog.h"

namespace DynLaw {

// One sample of runGainLaw's serial envelope pass.
template <class Flat>
[[gnu::always_inline]] inline void gainLawEnvelope(Envelope& env, float attackCoef, float releaseCoef, float x,
                                                   float& level, float& lg, bool& allFlat, Flat& flat)
{
    const float e = env.step(x, attackCoef, releaseCoef);
    level = e;
    allFlat = allFlat && flat(e);
    // Levels below the floor read as the floor: their logarithm is not needed.
    lg = double(e) < kFloorEnvelope ? 1.f : e;
}

// o[i] = x[i] * 1.f * makeUp (the factor of a 0 dB gain), four at a time; x may equal o.
inline void scaleByOne(const float* x, float* o, int m, float makeUp)
{
    const __m128 mu = _mm_set1_ps(makeUp), one = _mm_set1_ps(1.f);
    int i = 0;
    for (; i + 4 <= m; i += 4) _mm_storeu_ps(o + i, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(x + i), one), mu));
    for (; i < m; ++i) o[i] = x[i] * 1.f * makeUp;
}

// o[i] = x[i] * gain[i] * makeUp, four at a time; x may equal o.
inline void scaleByGain(const float* x, const float* gain, float* o, int m, float makeUp)
{
    const __m128 mu = _mm_set1_ps(makeUp);
    int i = 0;
    for (; i + 4 <= m; i += 4)
        _mm_storeu_ps(o + i, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(gain + i)), mu));
    for (; i < m; ++i) o[i] = x[i] * gain[i] * makeUp;
}

// runGainLaw's passes after the envelope over one chunk of at most 256 samples.
template <class Law, class LawLanes>
inline void gainLawChunk(const float* x, float* o, int m, float makeUp, const float* level, float* lg, bool allFlat,
                         Law& law, LawLanes& lawLanes)
{
    constexpr int kChunk = 256;
    float gain[kChunk];
    double y[kChunk];
    if (allFlat) {
        scaleByOne(x, o, m, makeUp);
        return;
    }
    vecexplog::log10(lg, lg, m);
    // lawLanes(level, lg, g, m, any): the law of every level at once, or false.
    bool any = true;
    if (lawLanes(level, lg, y, m, any)) {
        if (!any) { // every gain 0 dB: a factor of exactly 1
            scaleByOne(x, o, m, makeUp);
            return;
        }
    } else {
        for (int i = 0; i < m; ++i) {
            const float L = double(level[i]) < kFloorEnvelope ? -100.f : 20.f * lg[i];
            y[i] = law(L);
        }
    }
    vecexplog::dbToGain(y, gain, m);
    scaleByGain(x, gain, o, m, makeUp);
}

// A feed-forward gain law over a block in passes: the serial envelope first, then the levels'
// logarithms and the gains' powers of ten in vector passes, then out = in * gain * makeUp. Per
// sample the same values as levelDb, law(level) and dbToGain in turn. in may equal out.
// flat(e) tells an envelope whose law is certainly 0 dB (a gain of exactly 1); a chunk of such
// envelopes skips the logarithms and powers and multiplies by 1 as the full path would.
template <class Law, class Flat, class LawLanes>
void runGainLaw(Envelope& env, float attackCoef, float releaseCoef, const float* in, float* out, int n, float makeUp,
                Law law, Flat flat, LawLanes lawLanes)
{
    constexpr int kChunk = 256;
    float level[kChunk], lg[kChunk];
    for (int pos = 0; pos < n; pos += kChunk) {
        const int m = std::min(kChunk, n - pos);
        const float* x = in + pos;
        bool allFlat = true;
        for (int i = 0; i < m; ++i) gainLawEnvelope(env, attackCoef, releaseCoef, x[i], level[i], lg[i], allFlat, flat);
        gainLawChunk(x, out + pos, m, makeUp, level, lg, allFlat, law, lawLanes);
    }
}

template <class Law, class Flat>
void runGainLaw(Envelope& env, float attackCoef, float releaseCoef, const float* in, float* out, int n, float makeUp,
                Law law, Flat flat)
{
    runGainLaw(env, attackCoef, releaseCoef, in, out, n, makeUp, law, flat,
               [](const float*, const float*, double*, int, bool&) { return false; });
}

template <class Law>
void runGainLaw(Envelope& env, float attackCoef, float releaseCoef, const float* in, float* out, int n, float makeUp,
                Law law)
{
    runGainLaw(env, attackCoef, releaseCoef, in, out, n, makeUp, law, [](float) { return false; });
}

// Envelope bounds of a soft knee's flat part, kept 0.01 dB inside it (far beyond the rounding
// of a level in dB), so an envelope past them certainly reads as 0 dB of gain change.
// A compressor changes nothing below its knee: flat for e < compressorFlatBelow.
inline double compressorFlatBelow(const SoftKnee& k)
{
    const double z = k.width > 0.f ? double(k.bottom) : double(k.top);
    return z > -99.99 ? std::pow(10.0, (z - 0.01) / 20.0) : 0.0; // the floor reads -100 dB
}
// An expander changes nothing above its knee: flat for e > expanderFlatAbove.
inline double expanderFlatAbove(const SoftKnee& k)
{
    const double z = k.width > 0.f ? double(k.top) : double(k.bottom);
    return std::max(std::pow(10.0, (z + 0.01) / 20.0), kFloorEnvelope);
}

} // namespace DynLaw
