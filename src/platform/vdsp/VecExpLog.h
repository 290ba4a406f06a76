#pragma once
// Vector forms of the float base-10 logarithm and the double exponential that level detectors
// and gain laws run per sample.
//
// On processors with AVX2 and FMA (chosen at load) they evaluate, lane by lane, the same
// operations as the C library's own routines (glibc 2.36's log10f over its logf, and its exp,
// both in the variants that library picks on such processors), so the results are those of
// std::log10(float) and std::exp(double) bit for bit there. Lanes outside the ranges the vector
// code covers (zero, negative, subnormal, NaN and infinite inputs for the logarithm; |x| of at
// least 512 and NaN for the exponential) are handed to the library one at a time. With AVX-512
// the same lanes run sixteen floats or eight doubles a register, giving the same bits. Other
// processors run the library calls throughout.
//
// All arrays have unit stride; out may be x itself.

namespace vecexplog {

// out[i] = std::log10(x[i]).
void log10(const float* x, float* out, int n);
// out[i] = std::exp(x[i]).
void exp(const double* x, double* out, int n);

// out[i] = float(std::pow(10.0, y[i])): the vector exponential of y ln10, kept where it lies
// so far from a float rounding midpoint that the library's power (within one double unit of
// it) must round to the same float; the rare others take the library's power.
void tenPowToFloat(const double* y, float* out, int n);
// out[i] = float(std::pow(10.0, db[i] / 20.0)): tenPowToFloat of the gains in dB over 20.
void dbToGain(const double* db, float* out, int n);

// out[i] = float(std::exp(x[i] * s)): the same kind of rounding test over a faster core.
void expToFloat(const double* x, double s, float* out, int n);

// True when the vector forms run (for tests: false means every value came from the library).
bool vectorised();

} // namespace vecexplog
