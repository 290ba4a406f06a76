#pragma once
#include <cmath>

#include "dsp/blocks/DynamicsLaw.h"
#include "dsp/blocks/KnobLaws.h"
#include "dsp/framework/LibCommon.h"

namespace DynUtil {

// Largest block handled in one pass; longer calls are split so scratch buffers stay fixed.
inline constexpr int kMaxBlock = 4096;

// The library's quartic knob taper, single precision.
inline float taperQ(float x) { return KnobLaw::taperQuartic(x); }

// The detector's time coefficient and level floor live with the shared dynamics law.
using DynLaw::levelDb;
using DynLaw::timeCoef;

// Piecewise-linear map through n points (xs ascending); outside the ends the end values hold.
// A knob exactly on a point takes the lower piece; the pieces meet, so it is continuous.
inline double pwl(double x, const double* xs, const double* ys, int n) {
    if (x <= xs[0])
        return ys[0];
    for (int i = 1; i < n; ++i)
        if (x <= xs[i])
            return ys[i - 1] + (ys[i] - ys[i - 1]) * (x - xs[i - 1]) / (xs[i] - xs[i - 1]);
    return ys[n - 1];
}

inline float dbToLin(double db) { return KnobLaw::dbToGainPrecise(db); }

// A design frequency kept below half the rate.
inline float safeFreq(float f) {
    const float ny = 0.45f * LibCommon::sampleRate;
    return f < ny ? f : ny;
}

} // namespace DynUtil
