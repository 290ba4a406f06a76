#pragma once
#include <cmath>

// The odd-symmetric soft-knee clipper of the JHS-style drives: linear up to the threshold T,
// then bending towards T + a / b. `shape` is the bare curve; `KneeClipper` adds the pre-gain,
// the envelope-shifted operating point and the output gain.
namespace KneeClip {
inline constexpr float kThreshold = 0.9f;
inline constexpr float kA = 0.70794576f;
inline constexpr float kB = 5.f;
inline constexpr float kC = 1.f;

inline float shape(float y, float T = kThreshold, float a = kA, float b = kB, float c = kC) {
    float m = std::fabs(y);
    if (m > T) m = T + a * (m - T) / (b * (m - T) + c);
    return y < 0.f ? -m : m;
}
} // namespace KneeClip

struct KneeClipper {
    float gain = 1.f;        // pre-gain g
    float envAmount = 0.f;   // e: the envelope pulls the operating point down by e x env
    float offset = 0.f;      // o
    float outGain = 1.f;     // h
    float threshold = KneeClip::kThreshold;
    float a = KneeClip::kA, b = KneeClip::kB, c = KneeClip::kC;
    float envCoef = 1.f;     // k of the follower, per processed sample
    float env = 0.f;

    // Largest output magnitude the clipper can give.
    float ceiling() const { return (threshold + a / b) * outGain; }

    void process(float* x, int n) {
        float e = env;
        for (int i = 0; i < n; ++i) {
            const float s = x[i] * gain;
            e += (std::fabs(s) - e) * envCoef;
            x[i] = KneeClip::shape(s - envAmount * e - offset, threshold, a, b, c) * outGain;
        }
        env = e;
    }
};
