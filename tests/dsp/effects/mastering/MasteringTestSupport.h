/*
 * Signal and measuring helpers shared by the mastering tests, on top of the reverb tests' `Fx` and
 * `Channels`.
 */
#pragma once
#include "dsp/effects/reverb/ReverbTestSupport.h"

#include <cmath>
#include <vector>

namespace mtest {
using rvtest::Channels;
using rvtest::Fx;

inline Channels sine(int channels, size_t n, float rate, float hz, float amp) {
    Channels x(static_cast<size_t>(channels), std::vector<float>(n));
    for (auto& c : x)
        for (size_t i = 0; i < n; ++i) c[i] = amp * float(std::sin(2.0 * M_PI * hz * double(i) / rate));
    return x;
}

// `from` skips the settling part and must lie below `x.size()`: at the size itself the division is
// 0 / 0 and gives NaN.
inline double rms(const std::vector<float>& x, size_t from = 0) {
    double s = 0;
    for (size_t i = from; i < x.size(); ++i) s += double(x[i]) * x[i];
    return std::sqrt(s / double(x.size() - from));
}

inline double peak(const std::vector<float>& x, size_t from = 0) {
    double p = 0;
    for (size_t i = from; i < x.size(); ++i) p = std::max(p, double(std::fabs(x[i])));
    return p;
}

// Some meters restart when read, so a second call may give another value.
inline float meter(Fx& fx, int id) {
    float v = 0.f;
    fx.fx.getRealtimeData(id, &v, 4);
    return v;
}

// Returns `x.size()` if no sample exceeds the level.
inline size_t firstAbove(const std::vector<float>& x, float level) {
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > level) return i;
    return x.size();
}
} // namespace mtest
