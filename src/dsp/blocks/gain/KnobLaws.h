#pragma once
#include <cmath>

// Knob laws and glides shared by the effects. Where two models evaluate one law in a different
// order or precision (and so differ in the last bit), each form has its own name; an effect
// uses the form its sound was tuned with.
namespace KnobLaw {

// The library's quartic knob taper, single precision, highest power first (the Taper block's
// form); 0 at 0, 0.99881105 at 1.
inline float taperQuartic(float x) {
    return 0.1445363f * x * x * x * x + 0.16335705f * x * x * x + 0.31467932f * x * x + 0.37623838f * x;
}
// The same taper summed lowest power first.
inline float taperQuarticAscending(float x) {
    return 0.37623838f * x + 0.31467932f * x * x + 0.16335705f * x * x * x + 0.1445363f * x * x * x * x;
}
// Fast-start taper in double precision, rounded to float; 1.00089899 at 1.
inline float taperFastStart(float x) {
    const double d = x;
    return float(2.11527060954362 * d - 1.83435992861297 * d * d + 0.941062816522106 * d * d * d -
                 0.221074510317038 * d * d * d * d);
}

// Piecewise-linear map through n points (xs ascending). Outside the ends the end values hold;
// a knob exactly on a point takes the piece below it (the pieces meet, so it is continuous).
template <class T>
inline T piecewiseLinear(T x, const T* xs, const T* ys, int n) {
    if (!(x > xs[0])) return ys[0];
    for (int i = 1; i < n; ++i)
        if (x <= xs[i]) return ys[i - 1] + (ys[i] - ys[i - 1]) * (x - xs[i - 1]) / (xs[i] - xs[i - 1]);
    return ys[n - 1];
}

// The JHS-style remap of a rotary knob: piecewise linear through nine breakpoints, a knob on
// a breakpoint taking the segment below it.
inline float knobValueMapping(float v) {
    static constexpr float kX[] = {0.f, 0.09f, 0.18f, 0.35f, 0.5f, 0.65f, 0.82f, 0.91f, 1.f};
    static constexpr float kY[] = {0.f, 0.13f, 0.25f, 0.38f, 0.5f, 0.63f, 0.75f, 0.88f, 1.f};
    return piecewiseLinear(v, kX, kY, 9);
}

// Level in dB to a linear gain: 10^(dB/20) in single precision ...
inline float dbToGain(float db) { return std::pow(10.f, db / 20.f); }
// ... and in double precision, rounded to float.
inline float dbToGainPrecise(double db) { return float(std::pow(10.0, db / 20.0)); }

// One-pole coefficient of a time constant in seconds at a rate: 1 - e^(-1/(t*rate)), in
// double; 1 (no smoothing) for a time or rate that is not positive.
inline float timeCoef(double seconds, double rate) {
    if (!(seconds > 0.0) || !(rate > 0.0)) return 1.f;
    return float(1.0 - std::exp(-1.0 / (seconds * rate)));
}
// The coefficient that moves a one-pole glide of per-sample coefficient c as far in one step
// as n per-sample steps would: 1 - (1 - c)^n (for glides updated once per control span).
inline double spanCoef(double c, int n) { return 1.0 - std::pow(1.0 - c, double(n)); }

// One glide step: value + (target - value) * c, the product in double.
inline float glide(float value, float target, double c) { return float(double(value) + double(target - value) * c); }
// One glide step that lands on the target once within snap of it.
inline float glideSnap(float value, float target, double c, float snap) {
    float d = glide(value, target, c);
    if (std::fabs(target - d) < snap) d = target;
    return d;
}

// One glide step in single precision that lands on the target once a step no longer moves the
// value (the product rounds to nothing a few 1e-5 short of a target near 1, so it never arrives).
inline float glideLanding(float value, float target, float c) {
    const float next = value + (target - value) * c;
    return next == value ? target : next;
}

// Values this small are inaudible; flushing them keeps decaying loops off the subnormal path.
inline float flushDenormal(float x) { return std::fabs(x) < 1e-30f ? 0.f : x; }

// A knob's derived value gliding to its target with a one-pole law.
struct OnePoleGlide {
    float value = 0.f;
    float target = 0.f;
    double coef = 1.0;

    void setTime(double seconds, double rate) { coef = timeCoef(seconds, rate); }
    void jump(float v) { value = target = v; }
    // One sample.
    float next() { return value = glide(value, target, coef); }
    // One control span of n samples, as far as n samples would move it.
    float nextSpan(int n) { return value = glide(value, target, spanCoef(coef, n)); }
};

} // namespace KnobLaw
