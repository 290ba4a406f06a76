#pragma once
#include <cmath>

#include "dsp/blocks/gain/KnobLaws.h"

// The level detector and soft-knee gain law of the feed-forward compressors and expanders
// (amp post compressors, preamp band dynamics, staged-amp dynamics, mastering compressors).
namespace DynLaw {

// Envelopes below this read as the floor level.
inline constexpr double kFloorEnvelope = 0.00001;

// 20 log10 of an envelope, with a floor for an envelope below 1e-5 (compared in double).
inline float levelDb(float e, float floorDb = -100.f) {
    return double(e) < kFloorEnvelope ? floorDb : 20.f * std::log10(e);
}

// One-pole coefficient for a time constant in seconds at a rate, 1 - e^(-1/(t*rate)) in double;
// 1 (no smoothing) for a time or rate that is not positive.
using KnobLaw::timeCoef;

// The same coefficient for a time in milliseconds with the exponent formed in double and the
// exponential taken in single precision (the amp compressors' form). A time of 0 gives 1.
inline float timeCoefMs(float ms, float rate) {
    const double span = double(rate) * (double(ms) * 0.001);
    if (!(span > 0.0)) return 1.f;
    return 1.f - std::exp(float(-1.0 / span));
}

// Peak envelope: per sample it first releases towards 0, then attacks towards |x| where |x|
// exceeds it. A NaN sample leaves it alone; a silent tail is flushed to 0 before it turns
// denormal (it reads as the floor long before).
struct Envelope {
    float value = 0.f;

    float step(float x, float attackCoef, float releaseCoef) {
        float e = value + (0.f - value) * releaseCoef;
        const float a = std::fabs(x);
        if (a > e) e = e + (a - e) * attackCoef;
        if (e < 1e-20f) e = 0.f;
        return value = e;
    }
    void reset() { value = 0.f; }
};

// A knee centred on the threshold, its width a fraction of the threshold's magnitude.
struct SoftKnee {
    float thresholdDb = 0.f;
    float knee = 0.f; // width as a fraction of -threshold
    float width = 0.f;
    float top = 0.f;
    float bottom = 0.f;

    void set(float threshDb, float kneeFraction) {
        thresholdDb = threshDb;
        knee = kneeFraction;
        // The magnitude: a threshold above 0 dB gave a negative width, the bottom edge above the
        // threshold, and an expander raised what lay between them by (ratio - 1) dB a dB.
        width = std::fabs(thresholdDb) * knee;
        bottom = thresholdDb - width * 0.5f;
        top = width * 0.5f + thresholdDb;
    }

    // Downward compression with k = 1 - 1/ratio: quadratic inside the knee (strict edges),
    // linear from the top up, none below.
    double compressorDb(float L, double k) const {
        if (width > 0.f && bottom < L && L < top) {
            const double d = double(L) - double(bottom);
            return -(d / (2.0 * double(width))) * k * d;
        }
        if (L >= top) return (double(L) - double(thresholdDb)) * -k;
        return 0.0;
    }

    // Downward expansion with k = 1 - ratio: quadratic inside the knee (strict edges), linear
    // from the bottom down, none above.
    double expanderDb(float L, double k) const {
        if (width > 0.f && bottom < L && L < top) {
            const double d = double(L) - double(top);
            return (d / (2.0 * double(width))) * k * d;
        }
        if (L <= bottom) return -(double(L) - double(thresholdDb)) * k;
        return 0.0;
    }
};

// A gain in dB as a factor, in double precision and rounded to float.
inline float dbToGain(double db) { return KnobLaw::dbToGainPrecise(db); }

} // namespace DynLaw
