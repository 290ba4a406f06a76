#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"

// The recursion of FiltBiquad's vector path (FiltBiquad::vDSP_process) term for term, held in
// locals for fused sample loops, so a loop that steps it gives the same bits as the filter.
// T is float, or a lane vector running several filters side by side (one filter per lane).
template <class T>
struct BiquadSectionLanes {
    T b0, b1, b2, a1, a2, x2, x1, y2, y1;
    T step(T x0)
    {
        const T y0 = b0 * x0 + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
        return y0;
    }
};

// One biquad: the coefficients of a FiltBiquad design and a history (x2, x1, y2, y1) kept by
// the owner.
struct BiquadSection : BiquadSectionLanes<float> {
    BiquadSection(const FiltBiquad& f, const float (&h)[4])
        : BiquadSectionLanes<float>{f.getB0(), f.getB1(), f.getB2(), f.getA1(), f.getA2(), h[0], h[1], h[2], h[3]}
    {
    }
    void save(float (&h)[4]) const
    {
        h[0] = x2;
        h[1] = x1;
        h[2] = y2;
        h[3] = y1;
    }
};
