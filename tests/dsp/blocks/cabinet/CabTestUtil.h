#pragma once
#include <cmath>
#include <functional>
#include <vector>

namespace cabtest {
constexpr float kAllRates[] = {22050.f, 32000.f, 44100.f, 48000.f, 88200.f, 96000.f};

// Feeds a unit impulse through blocks of 64 samples and returns the first `count` outputs.
inline std::vector<float> impulseThroughBlocks(const std::function<void(const float*, float*, unsigned)>& proc,
                                               int count) {
    std::vector<float> out;
    std::vector<float> in(64), blk(64);
    bool first = true;
    while (int(out.size()) < count) {
        std::fill(in.begin(), in.end(), 0.f);
        if (first) in[0] = 1.f;
        first = false;
        proc(in.data(), blk.data(), 64);
        out.insert(out.end(), blk.begin(), blk.end());
    }
    out.resize(size_t(count));
    return out;
}

// Energy (dB) of a response in bands a third of an octave wide-ish (DFT by direct sum).
inline std::vector<double> bandLevels(const float* h, int len, double fs) {
    std::vector<double> out;
    for (double f = 100; f < 8000; f *= 1.25992105) {
        double re = 0, im = 0;
        for (int n = 0; n < len; ++n) {
            re += h[n] * std::cos(2 * M_PI * f * n / fs);
            im -= h[n] * std::sin(2 * M_PI * f * n / fs);
        }
        out.push_back(10 * std::log10(re * re + im * im + 1e-20));
    }
    return out;
}

inline double maxDiffDb(const std::vector<double>& a, const std::vector<double>& b) {
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) ma += a[i] - b[i];
    ma /= double(a.size()); // ignore an overall level difference
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i] - ma));
    (void)mb;
    return worst;
}
} // namespace cabtest
