#pragma once
#include <cmath>

#include "dsp/blocks/dynamics/DynamicsLaw.h"
#include "dsp/blocks/gain/KnobLaws.h"
#include "dsp/blocks/ampstage/KnobMap.h"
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
// A knob exactly on a point takes the lower piece (the shared knob map's lower rule).
inline double pwl(double x, const double* xs, const double* ys, int n) { return KnobMap::eval(x, xs, ys, n); }

inline float dbToLin(double db) { return KnobLaw::dbToGainPrecise(db); }

// A design frequency kept below half the rate.
inline float safeFreq(float f) {
    const float ny = 0.45f * LibCommon::sampleRate;
    return f < ny ? f : ny;
}

} // namespace DynUtil
