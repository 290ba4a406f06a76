#pragma once
// Vector form of std::pow(10.f, y) for float y, as level swings in dB run it per sample.
//
// On processors with AVX2 and FMA it evaluates, lane by lane, the operations of the C library's
// powf (glibc 2.36, the variant it picks on such processors) for a base of 10: the base's
// logarithm is a constant, so each lane is the library's exponential of y log2(10). Lanes the
// library treats apart (y zero, infinite or NaN, or a result near the float range's ends) are
// handed to std::pow one at a time. A check at load compares the vector form with the library
// and keeps the library throughout where they differ. Other processors run the library calls.
//
// out may be y itself.

namespace vecpow {

// out[i] = std::pow(10.f, y[i]).
void tenPowf(const float* y, float* out, int n);

// True when the vector form runs (for tests: false means every value came from the library).
bool vectorised();

} // namespace vecpow
