#pragma once
#include <cmath>

#include "dsp/blocks/KnobLaws.h"
// Knob laws of the second-generation drive pedals: closed formulas, the same at every rate.
namespace Zede2Laws {
// Soft-start taper, P(1) = 0.99881105 (single precision).
inline float softStart(float x) { return KnobLaw::taperQuarticAscending(x); }
// Fast-start taper, Q(1) = 1.00089899 (double precision, then single).
inline float fastStart(float x) { return KnobLaw::taperFastStart(x); }
inline float dbToGain(float db) { return KnobLaw::dbToGain(db); }

// Piecewise-linear remap of the rotary knobs; a breakpoint belongs to the segment below it.
inline float knobValueMapping(float v) {
    static constexpr float kX[] = {0.f, 0.09f, 0.18f, 0.35f, 0.5f, 0.65f, 0.82f, 0.91f, 1.f};
    static constexpr float kY[] = {0.f, 0.13f, 0.25f, 0.38f, 0.5f, 0.63f, 0.75f, 0.88f, 1.f};
    if (!(v > 0.f)) return 0.f;
    if (v >= 1.f) return 1.f;
    int i = 1;
    while (i < 8 && v > kX[i]) ++i;
    return kY[i - 1] + (kY[i] - kY[i - 1]) * (v - kX[i - 1]) / (kX[i] - kX[i - 1]);
}

// Envelope coefficient of a follower run per oversampled sample.
inline float envelopeCoeff(double tauSec, int factor, double rate) {
    return float(1.0 - std::exp(-1.0 / (tauSec * double(factor) * rate)));
}
} // namespace Zede2Laws
