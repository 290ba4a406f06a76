#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ovtools {

// Level of one channel; NaN/Inf samples are counted and left out of rms and peak.
struct ChannelStats {
    double rms = 0.0;
    double peak = 0.0;
    size_t nans = 0;
    size_t infs = 0;
    size_t subnormals = 0;
    size_t samples = 0;
};
ChannelStats measure(const float* x, size_t n);

// 20*log10(v); very small values give -inf.
double toDb(double v);
double fromDb(double db);
// "-20.00" or "-inf".
std::string formatDb(double db);

// Deterministic test signals.
void makeSine(float* x, size_t n, double freq, double rate, double amplitude, double phase = 0.0);
void makeImpulse(float* x, size_t n, double amplitude, size_t at = 0);
// White noise, uniform in [-a, a] with a = amplitude*sqrt(3) so that `amplitude` is its rms.
void makeNoise(float* x, size_t n, double rmsAmplitude, uint32_t seed);

// Amplitude of the component at `freq` (Hann-windowed single-bin DFT, so a sine of amplitude A gives A).
double toneAmplitude(const float* x, size_t n, double freq, double rate);
// |H(f)| of an impulse response h (direct DFT at one frequency).
double responseMagnitude(const float* h, size_t n, double freq, double rate);
// Index of the largest |x|; -1 when x is all zero or n is 0.
long peakIndex(const float* x, size_t n);
// The lag (0..maxLag) at which y best matches x (largest normalised cross-correlation); -1 if none.
long bestLag(const float* x, const float* y, size_t n, size_t maxLag);

} // namespace ovtools
