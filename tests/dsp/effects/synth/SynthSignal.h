#pragma once
#include <cmath>
#include <complex>
#include <vector>

namespace synthtest {

// Magnitude of one frequency in x[from, to) (Hann window), normalised so a sine of amplitude A reads A.
inline double toneLevel(const std::vector<float>& x, double hz, double fs, size_t from, size_t to) {
    std::complex<double> z = 0.0;
    double wsum = 0.0;
    const size_t n = to - from;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
        z += w * double(x[from + i]) * std::polar(1.0, -2.0 * M_PI * hz / fs * double(i));
        wsum += w;
    }
    return 2.0 * std::abs(z) / wsum;
}

inline double rms(const std::vector<float>& x, size_t from, size_t to) {
    double s = 0.0;
    for (size_t i = from; i < to; ++i) s += double(x[i]) * x[i];
    return to > from ? std::sqrt(s / double(to - from)) : 0.0;
}

inline bool allFinite(const std::vector<float>& x) {
    for (float v : x)
        if (!std::isfinite(v) || (v != 0.f && std::fabs(v) < 1e-30f)) return false;
    return true;
}

inline std::vector<float> tone(float hz, float fs, size_t n, float amp) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = amp * float(std::sin(2.0 * M_PI * hz * double(i) / fs));
    return x;
}

// A plucked note: a few harmonics with a sharp attack and an exponential decay.
inline std::vector<float> pluck(float hz, float fs, size_t n, float amp = 0.5f, float decayS = 1.5f) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / fs;
        const double e = std::exp(-t / decayS) * std::min(1.0, t / 0.002);
        double s = 0.0;
        for (int h = 1; h <= 4; ++h) s += std::sin(2.0 * M_PI * hz * h * t) / double(h * h);
        x[i] = float(amp * e * s);
    }
    return x;
}

} // namespace synthtest
