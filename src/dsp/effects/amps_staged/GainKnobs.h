#pragma once
// Gain-knob laws of two staged models, kept apart from their model files so that the derived
// values the voicing relies on can be checked on their own.
#include "dsp/effects/amps_staged/StagedAmp.h"

namespace Staged {

// The four-channel lead model's preamp drive P(u) in dB over u = 0.8 gain + 0.2.
namespace leadDrive {
inline constexpr double pts[] = {0, 0.13, 0.25, 0.38, 0.5, 0.63, 0.75, 1};
inline constexpr double pDb[] = {-60, -30, -14, -5.6, 0, 7.4, 12.2, 14};
} // namespace leadDrive

inline float leadDriveU(float gainKnob) { return 0.8f * gainKnob + 0.2f; }
inline float leadDriveDb(float u) { return map(u, leadDrive::pts, leadDrive::pDb); }

// The British head's one-pole high-pass between its two preamp clippers: 100 Hz up to
// g0 = 0.5, then 48 Hz more per unit of g0 (g0 = 0.2 + 0.65 gain).
inline float rockInterStageG0(float gainKnob) { return 0.2f + 0.65f * gainKnob; }
inline float rockInterStageHz(float g0) { return g0 <= 0.5f ? 100.f : 100.f + 48.f * (g0 - 0.5f); }

} // namespace Staged
