#pragma once
#include <cmath>

#include "dsp/blocks/gain/KnobLaws.h"
// Knob laws and control idioms of the second-generation drive pedals: closed formulas, the
// same at every rate.
namespace Zede2Laws {
// Soft-start taper, P(1) = 0.99881105 (single precision).
inline float softStart(float x) { return KnobLaw::taperQuarticAscending(x); }
// Fast-start taper, Q(1) = 1.00089899 (double precision, then single).
inline float fastStart(float x) { return KnobLaw::taperFastStart(x); }
// The same four coefficients in single precision.
inline float fastStartSingle(float x) {
    return 2.1152706f * x - 1.8343599f * x * x + 0.94106282f * x * x * x - 0.22107451f * x * x * x * x;
}
inline float dbToGain(float db) { return KnobLaw::dbToGain(db); }

// Piecewise-linear remap of the rotary knobs; a breakpoint belongs to the segment below it.
inline float knobValueMapping(float v) { return KnobLaw::knobValueMapping(v); }

// A quantity given at breakpoints of a control: linear between them, a breakpoint belonging
// to the segment below; past the last breakpoint the last segment's line goes on.
template <int N>
inline float breakpoint(float x, const float (&xs)[N], const float (&ys)[N]) {
    int i = 1;
    while (i < N - 1 && x > xs[i]) ++i;
    return ys[i - 1] + (ys[i] - ys[i - 1]) * (x - xs[i - 1]) / (xs[i] - xs[i - 1]);
}

// One smoothing step towards a target, s += (T - s) c, in single precision ...
inline float smooth(float s, float target, float c) { return s + (target - s) * c; }
// ... landing on the target once within 1e-5 of it (a control that redesigns filters then
// stops moving instead of creeping by rounding steps) ...
inline float smoothLanding(float s, float target, float c) {
    const float next = s + (target - s) * c;
    return std::fabs(target - next) < 1e-5f ? target : next;
}
// ... and with the product in double, stored as float.
inline float smoothPrecise(float s, float target, double c) { return KnobLaw::glide(s, target, c); }

// Envelope coefficient of a follower run per oversampled sample.
inline float envelopeCoeff(double tauSec, int factor, double rate) {
    return float(1.0 - std::exp(-1.0 / (tauSec * double(factor) * rate)));
}

// env += (|x| - env) k, run per oversampled sample; starts at 0.
struct EnvelopeFollower {
    float env = 0.f;
    float k = 1.f;
    void setTime(double tauSec, int factor, double rate) { k = envelopeCoeff(tauSec, factor, rate); }
    float next(float x) { return env += (std::fabs(x) - env) * k; }
};
} // namespace Zede2Laws
