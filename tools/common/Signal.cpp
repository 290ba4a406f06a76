/*
 * Implements the test signal generators and the measurements used to judge them. The functions
 * share no state: they work on a caller's buffer of n floats and accumulate in double, so long
 * buffers do not lose precision. Several measurements skip NaN and infinity or take them as zero,
 * so that one bad sample does not spoil the result.
 */
#include "tools/common/Signal.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace ovtools {

ChannelStats measure(const float* x, size_t n) {
    ChannelStats s;
    s.samples = n;
    double sum = 0.0;
    size_t finite = 0;
    for (size_t i = 0; i < n; ++i) {
        const float v = x[i];
        // The continue statements act on the for loop, so NaN and infinity skip the sums below. A
        // subnormal breaks out of the switch and is still measured.
        switch (std::fpclassify(v)) {
        case FP_NAN: ++s.nans; continue;
        case FP_INFINITE: ++s.infs; continue;
        case FP_SUBNORMAL: ++s.subnormals; break;
        default: break;
        }
        const double a = std::fabs(double(v));
        if (a > s.peak) s.peak = a;
        sum += a * a;
        ++finite;
    }
    s.rms = finite ? std::sqrt(sum / double(finite)) : 0.0;
    return s;
}

double toDb(double v) {
    // Written as a negated comparison so that NaN also ends up here. The limit of 1e-15
    // corresponds to -300 dB.
    if (!(v > 1e-15)) return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(v);
}

double fromDb(double db) { return std::pow(10.0, db / 20.0); }

std::string formatDb(double db) {
    if (std::isinf(db) && db < 0) return "-inf";
    if (std::fabs(db) < 0.005) db = 0.0; // no "-0.00"
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", db);
    return buf;
}

void makeSine(float* x, size_t n, double freq, double rate, double amplitude, double phase) {
    const double w = 2.0 * M_PI * freq / rate;
    for (size_t i = 0; i < n; ++i) x[i] = float(amplitude * std::sin(w * double(i) + phase));
}

void makeImpulse(float* x, size_t n, double amplitude, size_t at) {
    for (size_t i = 0; i < n; ++i) x[i] = 0.f;
    if (at < n) x[at] = float(amplitude);
}

void makeNoise(float* x, size_t n, double rmsAmplitude, uint32_t seed) {
    // A xorshift state of 0 would stay 0 for good, so seed 0 is swapped for a fixed nonzero value.
    uint32_t s = seed ? seed : 0x9E3779B9u;
    const double a = rmsAmplitude * std::sqrt(3.0);
    for (size_t i = 0; i < n; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        x[i] = float(a * (double(s) / 2147483648.0 - 1.0));
    }
}

double toneAmplitude(const float* x, size_t n, double freq, double rate) {
    // The window divides by n - 1, which would be zero for a single sample.
    if (n < 2) return 0.0;
    const double w = 2.0 * M_PI * freq / rate;
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double win = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n - 1));
        const double v = std::isfinite(x[i]) ? double(x[i]) * win : 0.0;
        re += v * std::cos(w * double(i));
        im -= v * std::sin(w * double(i));
        wsum += win;
    }
    // A sine of amplitude A puts A / 2 at its positive frequency, scaled by the sum of the window.
    // Dividing by wsum and doubling gives A back.
    return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

double responseMagnitude(const float* h, size_t n, double freq, double rate) {
    const double w = 2.0 * M_PI * freq / rate;
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(h[i])) continue;
        re += double(h[i]) * std::cos(w * double(i));
        im -= double(h[i]) * std::sin(w * double(i));
    }
    return std::sqrt(re * re + im * im);
}

long peakIndex(const float* x, size_t n) {
    long best = -1;
    float bestV = 0.f;
    for (size_t i = 0; i < n; ++i) {
        const float a = std::fabs(x[i]);
        // The strict comparison keeps the first of several equal peaks, and leaves -1 when no
        // sample is above zero.
        if (std::isfinite(a) && a > bestV) {
            bestV = a;
            best = long(i);
        }
    }
    return best;
}

long bestLag(const float* x, const float* y, size_t n, size_t maxLag) {
    long best = -1;
    double bestC = 0.0;
    for (size_t lag = 0; lag <= maxLag && lag < n; ++lag) {
        double c = 0.0, ey = 0.0;
        // Only the n - lag pairs that overlap are compared, so y is not read past its end.
        for (size_t i = 0; i + lag < n; ++i) {
            const double yv = std::isfinite(y[i + lag]) ? double(y[i + lag]) : 0.0;
            c += double(x[i]) * yv;
            ey += yv * yv;
        }
        // A silent stretch of y has nothing to match, and would divide by zero below.
        if (ey <= 0.0) continue;
        // Normalised by the output energy in the window so a shorter overlap is not penalised.
        const double score = std::fabs(c) / std::sqrt(ey);
        if (score > bestC) {
            bestC = score;
            best = long(lag);
        }
    }
    return best;
}

} // namespace ovtools
