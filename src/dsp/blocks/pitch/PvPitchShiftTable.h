#pragma once

// Raised-cosine crossfade windows of the phase-vocoder shifters, one per overlap length L from
// 768 to 1008: w_L[i] = 0.5 - 0.5 cos(pi i / (L - 0.5)) for i < L - 1, and w_L[L - 1] = 1.
// Computed once during static initialisation; never on the audio thread.
namespace pv {

constexpr int kOlaMinLength = 768;
constexpr int kOlaMaxLength = 1008;
constexpr int kOlaWindowCount = kOlaMaxLength - kOlaMinLength + 1; // 241

// Window of overlap length L (clamped to the table), L floats.
const float* ola_window(int L);
// ola_window_all[index], index = L - 768 (clamped).
const float* ola_window_all(int index);

} // namespace pv
