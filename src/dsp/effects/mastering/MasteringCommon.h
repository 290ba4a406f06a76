#pragma once
#include "dsp/framework/LibCommon.h"

#include <atomic>
#include <cmath>

// Small pieces the mastering effects share: the exact-value choices of their knobs, the limits
// of the knobs that carry frequencies, and the reset-on-read peak meter.
namespace Mastering {

// Highest design frequency: 0.45 of the current rate, so no design reaches half the rate.
inline float maxDesignHz() { return 0.45f * LibCommon::sampleRate; }
// A frequency knob keeps what it was given up to the limit at the highest rate, so a move
// between rates (or a preset saved at a low rate) never loses the setting; each design uses
// it at most at the current limit.
inline float maxStoredHz() { return 0.45f * DSPLib::kMaxSampleRate; }
inline float designHz(float hz) { return hz < maxDesignHz() ? hz : maxDesignHz(); }

// The choice coded as exactly item x 0.001 (0, 0.001, 0.002 ...), or -1 for any other value.
inline int exactChoice(float v, int items) {
    for (int i = 0; i < items; ++i)
        if (v == float(i) * 0.001f) return i;
    return -1;
}

// A peak meter that the reader resets: the audio thread raises it, a read takes it and leaves 0.
struct ResetPeak {
    std::atomic<float> value{0.f};
    void raise(float a) {
        if (a > value.load(std::memory_order_relaxed)) value.store(a, std::memory_order_relaxed);
    }
    float take() { return value.exchange(0.f, std::memory_order_relaxed); }
    void clear() { value.store(0.f, std::memory_order_relaxed); }
};

} // namespace Mastering
