#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"

// One biquad held in locals for a fused sample loop: the coefficients of a FiltBiquad design
// and a history (x2, x1, y2, y1) kept by the owner, stepped with the recursion of the vector
// biquad path term for term (so the same bits as FiltBiquad::vDSP_process).
struct BiquadSection {
    float b0, b1, b2, a1, a2, x2, x1, y2, y1;
    BiquadSection(const FiltBiquad& f, const float (&h)[4])
        : b0(f.getB0()), b1(f.getB1()), b2(f.getB2()), a1(f.getA1()), a2(f.getA2()), x2(h[0]), x1(h[1]), y2(h[2]),
          y1(h[3]) {}
    float step(float x0) {
        const float y0 = b0 * x0 + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
        return y0;
    }
    void save(float (&h)[4]) const {
        h[0] = x2;
        h[1] = x1;
        h[2] = y2;
        h[3] = y1;
    }
};
