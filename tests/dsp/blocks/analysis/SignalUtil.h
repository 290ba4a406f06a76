/*
 * Makes test sines and measures the tone amplitude or the mean of a sample range, which must not
 * be empty.
 */
#pragma once

#include <cmath>
#include <vector>

namespace test {

inline std::vector<float> sine(double freq, double rate, int n, double amp = 1.0, double phase = 0.0)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = float(amp * std::sin(2 * M_PI * freq * i / rate + phase));
    return v;
}

// Amplitude of the component at freq over x[from, to).
inline double toneAmplitude(const std::vector<float>& x, double freq, double rate, size_t from, size_t to)
{
    double re = 0, im = 0;
    for (size_t i = from; i < to; ++i) {
        const double ph = 2 * M_PI * freq * double(i) / rate;
        re += x[i] * std::cos(ph);
        im += x[i] * std::sin(ph);
    }
    // The sine and cosine sums make the result independent of phase. Over whole cycles a unit sine
    // sums to half the sample count, hence the 2: 441 samples give 220.5, and 2 * 220.5 / 441 = 1.
    return 2 * std::hypot(re, im) / double(to - from);
}

inline double mean(const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += x[i];
    return s / double(to - from);
}

} // namespace test
