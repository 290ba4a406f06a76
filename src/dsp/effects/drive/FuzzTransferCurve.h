#pragma once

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

inline void fuzzTransfer(float* buf, int n) {
    for (int i = 0; i < n; ++i) buf[i] = fuzzTransfer(buf[i]);
}
} // namespace DriveCurves
