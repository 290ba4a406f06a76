#pragma once
#include <cstdint>
#include <cstring>

namespace DSPLib {

// Largest magnitude a sample may carry into an effect: +36 dBFS. Anything beyond is a fault
// upstream (an overflowing block, a broken host buffer), never a sound, and would drive level
// detectors and feedback paths to values they take seconds to leave.
inline constexpr float kSampleLimit = 64.f;

// True for NaN and the infinities; a bit test, so that it holds under any floating-point flags.
inline bool isNonFinite(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return (b & 0x7f800000u) == 0x7f800000u;
}

// Replaces non-finite samples with silence and bounds the rest to +-limit, in place. Returns
// how many samples were non-finite.
inline int scrubSamples(float* x, int n, float limit = kSampleLimit) {
    int bad = 0;
    for (int i = 0; i < n; ++i) {
        const float v = x[i];
        if (isNonFinite(v)) {
            x[i] = 0.f;
            ++bad;
        } else if (v > limit) {
            x[i] = limit;
        } else if (v < -limit) {
            x[i] = -limit;
        }
    }
    return bad;
}

// True when any of n samples is non-finite.
inline bool anyNonFinite(const float* x, int n) {
    uint32_t acc = 0;
    for (int i = 0; i < n; ++i) {
        uint32_t b;
        std::memcpy(&b, &x[i], sizeof b);
        acc |= uint32_t((b & 0x7f800000u) == 0x7f800000u);
    }
    return acc != 0;
}

} // namespace DSPLib
