#pragma once
#include <cmath>
#include <cstring>

// Small helpers shared by the reverb engines and models.
namespace reverb {

// Values this small are inaudible; flushing them keeps decaying tails off the slow subnormal path.
inline float flush(float x) { return std::fabs(x) < 1e-30f ? 0.f : x; }

inline void flushBlock(float* x, int n) {
    for (int i = 0; i < n; ++i) x[i] = flush(x[i]);
}

// Rounds to the nearest integer, halves away from zero.
inline int roundHalfAway(double v) { return int(v < 0.0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// Largest block a model works on at once; longer host blocks are split.
constexpr int kChunk = 4096;

// A knob value in 0..1; NaN keeps the previous value.
inline bool acceptKnob(float& stored, float v) {
    if (std::isnan(v)) return false;
    stored = v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
    return true;
}

} // namespace reverb
