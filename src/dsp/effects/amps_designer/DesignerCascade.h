#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "platform/vdsp/Lanes.h"

namespace Designer {

// Biquad cascades whose histories (x2, x1, y2, y1 per section) their owner keeps, run in place.
// Each section computes FiltBiquad::vDSP_process's recursion term for term with the filter's
// coefficients, so the same bits as FiltBiquad::vDSP_processCascade over filters holding those
// histories.
struct Cascade {
    const FiltBiquad* const* filters;
    float (*const* history)[4];
    int count;
    // Fused sums in the lanes where the machine has AVX2 and FMA (each section's older terms
    // first); the section-by-section form keeps the plain sums.
    bool fused = false;
};

// The cascades run as a wavefront in vector lanes where the machine has AVX, else section by
// section (tests turn it off to check that form; never turn it on).
inline bool cascadeLanes = lanes::hasAvx();

void runCascade(const Cascade& c, float* x, int n);
// Two cascades of the same count over blocks of the same length, side by side (where the
// machine has AVX, both in one register, so the two recursions share one chain of steps):
// the same bits as each run alone. Cascades of other counts run one after the other.
void runCascadePair(const Cascade& a, float* xa, const Cascade& b, float* xb, int n);

} // namespace Designer
