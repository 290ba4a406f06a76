#pragma once
#include <cmath>

// The peak detector and hard knee that the pedal, rack and opto compressors share.
namespace CompDetector {

// Highest level a detector follows: +12 dBFS. A burst of absurd samples would otherwise leave
// the envelope so high that the release takes many times its own time to bring the gain back.
inline constexpr float kCeiling = 4.f;

// The rectified detector input, bounded to the ceiling (NaN counts as silence).
inline float rectify(float x) {
    const float a = std::fabs(x);
    return a <= kCeiling ? a : (a > kCeiling ? kCeiling : 0.f);
}

// One sample of the peak envelope: it releases every sample and attacks where the rectified
// input rises above it; below 1e-20 it is flushed to 0 so a silent tail never turns denormal.
inline float peakStep(float env, float x, float attackCoef, float releaseCoef) {
    env -= releaseCoef * env;
    const float a = rectify(x);
    if (a > env)
        env += attackCoef * (a - env);
    if (env < 1e-20f)
        env = 0.f;
    return env;
}

// Gain reduction in dB of a hard knee: none while the level is under the threshold, above it
// the level's excess over the (gliding) threshold scaled by 1/ratio - 1.
inline float hardKneeDb(float levelDb, float thresholdDb, float thresholdSmoothDb, float invRatio) {
    return thresholdDb > levelDb ? 0.f : (levelDb - thresholdSmoothDb) * (invRatio - 1.f);
}

} // namespace CompDetector
