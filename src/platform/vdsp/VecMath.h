#pragma once
// Vector forms of the float atan2, sine/cosine and magnitude that spectral code runs per bin.
//
// On processors with AVX2 and FMA (chosen at load, lanes::width(): sixteen lanes a register with
// AVX-512, eight otherwise, the same operations per lane) they evaluate, lane by lane, the same float
// and double operations as the C library's own float routines (glibc's atan2f, and its sincosf
// in the variant that library picks on such processors), so the results are those of
// std::atan2, std::cos and std::sin bit for bit there. Lanes outside the ranges the vector code
// covers (NaN, infinities, x == 1 for atan2, |angle| >= 120 for sine and cosine) are handed to
// the library one at a time. Other processors run the library calls throughout. The magnitude
// is sqrt(x*x + y*y) with every product and the sum rounded to float, as the plain expression.
//
// All arrays have unit stride; an output may be one of the inputs (same index), but must not
// overlap an input at another offset.

namespace vecmath {

// out[i] = atan2(y[i], x[i]).
void atan2(const float* y, const float* x, float* out, int n);
// out[i] = sqrt(x[i]*x[i] + y[i]*y[i]).
void magnitude(const float* x, const float* y, float* out, int n);
// out[i] = sqrt(x[i]*x[i] + y[i]*y[i]) * scale, the magnitude rounded before the product (the
// magnitude pass, then a multiply pass, in one).
void scaledMagnitude(const float* x, const float* y, float scale, float* out, int n);
// atan2(y, x, phase, n) and scaledMagnitude(x, y, scale, mag, n) in one pass; the outputs may
// not be the inputs.
void atan2AndScaledMagnitude(const float* y, const float* x, float* phase, float scale, float* mag, int n);
// m = scale * mag[i] (rounded to float); re[i] = m * cos(phase[i]), im[i] = m * sin(phase[i]).
void polarToRect(const float* mag, const float* phase, float scale, float* re, float* im, int n);
// cosOut[i] = cos(phase[i]), sinOut[i] = sin(phase[i]): polarToRect's values with every magnitude 1
// and scale 1, without the magnitudes' loads and products.
void cosSin(const float* phase, float* cosOut, float* sinOut, int n);

// For spectral code whose sound does not hang on the last bit (never where an output must match
// the library's): atan2AndScaledMagnitude and polarToRect by float polynomials on eight lanes,
// the phases within 3e-7 of atan2 and the sines and cosines within 1e-7 of sin and cos (the
// magnitudes as there). Lanes the polynomials do not cover (zeros, denormals, infinities, NaN;
// angles beyond +-4), and everything below eight lanes, take the exact entries.
void atan2AndScaledMagnitudeFast(const float* y, const float* x, float* phase, float scale, float* mag, int n);
void polarToRectFast(const float* mag, const float* phase, float scale, float* re, float* im, int n);

// True when the vector forms run (for tests: false means every value came from the library).
bool vectorised();

} // namespace vecmath
