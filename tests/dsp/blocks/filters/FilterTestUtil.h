#pragma once
#include <cmath>
#include <complex>
#include <vector>

namespace filtertest {

inline constexpr float kRates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};

// Magnitude in dB of an impulse response at f Hz (its DTFT, summed in double).
inline double responseDb(const std::vector<float>& h, double f, double fs) {
    const double w = 2.0 * M_PI * f / fs;
    size_t len = h.size();
    while (len > 1 && std::fabs(h[len - 1]) < 1e-12f)
        --len;
    const std::complex<double> step = std::polar(1.0, -w);
    std::complex<double> rot = 1.0, sum = 0.0;
    for (size_t n = 0; n < len; ++n) {
        sum += double(h[n]) * rot;
        rot *= step;
        if ((n & 1023) == 1023)
            rot = std::polar(1.0, -w * double(n + 1)); // keep the rotation exact
    }
    return 20.0 * std::log10(std::abs(sum));
}

inline double toDb(double linear) { return 20.0 * std::log10(linear); }

inline std::vector<float> impulse(int n) {
    std::vector<float> x(static_cast<size_t>(n), 0.f);
    x[0] = 1.f;
    return x;
}

// Deterministic white noise in [-1, 1].
inline std::vector<float> noise(int n, unsigned seed = 1) {
    std::vector<float> x(static_cast<size_t>(n));
    unsigned s = seed;
    for (auto& v : x) {
        s = s * 1664525u + 1013904223u;
        v = float(s >> 8) / float(1u << 23) - 1.f;
    }
    return x;
}

} // namespace filtertest
