#pragma once
// The convolver's sixteen-lane steady calls (AVX-512), each lane the eight-lane form's operations in
// the same order, so both give the same bits. Callers check lanes::hasAvx512() first.
#include <cstddef>

namespace firwide {

// One filter's steady 16-sample call: the input into the line and the FFT frame, the four
// quarter runs of q multiply-adds (taps from the steady layout, kSteadyStride floats a step),
// the carried sums back and the outputs with the FFT part's tail. in may equal out.
struct SteadyView {
    const float* in;
    float* out;
    float* x;          // the line at the call's first input
    float* frame;      // the FFT frame at the call's first input
    const float* taps; // the steady layout
    size_t q;
    float* s1;         // the quarter sums at the call's line position
    float* s2;
    float* s3;
    const float* tail;
};

void steadyOne(const SteadyView& v);
// Both filters' calls, as steadyOne(a) then steadyOne(b); the two buffers do not overlap.
void steadyTwo(const SteadyView& a, const SteadyView& b);

} // namespace firwide
