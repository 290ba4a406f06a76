#pragma once
#include <cmath>

#include "platform/vdsp/Lanes.h"

// The hard-clipping, inverting rational curve of the first-generation fuzz pedals. Inputs at
// or below about -0.0018 give +0.9614693, at or above about 0.00074 give -1.5114557; it
// passes -0.8271 at zero (the offset the pedals' post high-pass removes).
namespace DriveCurves {
inline float fuzzTransfer(float x) {
    float N, D;
    if (double(x) >= -0.0178) {
        N = -46.857422f * x * x * x - 4.6844487f * x * x - 1.4908569f * x - 1.2840093e-3f;
        D = x * x * x + 0.34521469f * x * x + 0.031581562f * x + 1.5523516e-3f;
    } else {
        N = 29.80555f * x * x * x + 1.9507203f * x * x + 0.04233512f * x + 2.977401e-4f;
        D = x * x * x + 0.065142848f * x * x + 1.4031287e-3f * x + 9.7386946e-6f;
    }
    float y = N / D;
    if (double(y) > 0.96146929233696) y = 0.9614693f;
    if (double(y) < -1.51145562397485) y = -1.5114557f;
    // A huge input overflows the cubes (inf / inf): it belongs to the clipped ends.
    if (y != y) y = x < 0.f ? 0.9614693f : -1.5114557f;
    return y;
}

// The smallest float at or above d, and the largest at or below it: a float compared with d
// in double gives the same answer as compared with these in float (x >= d iff x >= floatUp(d),
// y > d iff y > floatDown(d), y < d iff y < floatUp(d)).
inline float floatUp(double d) {
    const float f = float(d);
    return double(f) >= d ? f : std::nextafter(f, HUGE_VALF);
}
inline float floatDown(double d) {
    const float f = float(d);
    return double(f) <= d ? f : std::nextafter(f, -HUGE_VALF);
}

// The curve over a buffer, four lanes at a time: both rational branches formed and one kept,
// each term as in fuzzTransfer(float), so the same bits without branches.
inline void fuzzTransfer(float* buf, int n) {
    const float split = floatUp(-0.0178), top = floatDown(0.96146929233696), bottom = floatUp(-1.51145562397485);
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        const auto k = [](float c) { return lanes::splat<T>(c); };
        const T x = lanes::get<T>(buf + i);
        const T N1 = k(-46.857422f) * x * x * x - k(4.6844487f) * x * x - k(1.4908569f) * x - k(1.2840093e-3f);
        const T D1 = x * x * x + k(0.34521469f) * x * x + k(0.031581562f) * x + k(1.5523516e-3f);
        const T N2 = k(29.80555f) * x * x * x + k(1.9507203f) * x * x + k(0.04233512f) * x + k(2.977401e-4f);
        const T D2 = x * x * x + k(0.065142848f) * x * x + k(1.4031287e-3f) * x + k(9.7386946e-6f);
        const auto upper = x >= k(split);
        T y = (upper ? N1 : N2) / (upper ? D1 : D2);
        y = y > k(top) ? k(0.9614693f) : y;
        y = y < k(bottom) ? k(-1.5114557f) : y;
        y = y != y ? (x < k(0.f) ? k(0.9614693f) : k(-1.5114557f)) : y;
        lanes::put(buf + i, y);
    });
}
} // namespace DriveCurves
