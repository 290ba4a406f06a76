#pragma once

#include "dsp/blocks/filters/FiltBiquad.h"

namespace synthdsp {

// FiltBiquad::process of each section in turn, term for term, but sample by sample through the
// chain: the sections' recursions overlap instead of each waiting on its own last output. The
// sections' memories are s[k] (the designs stay in the filters).
template <int K>
inline void biquadChain(const FiltBiquad* const* f, double (*s)[2], const float* in, float* out, int n)
{
    // The feedback terms widened once (exactly, as each product would widen them).
    float b0[K], b1[K], b2[K];
    double a1[K], a2[K], y1[K], y2[K];
    for (int k = 0; k < K; ++k) {
        b0[k] = f[k]->getB0();
        b1[k] = f[k]->getB1();
        b2[k] = f[k]->getB2();
        a1[k] = f[k]->getA1();
        a2[k] = f[k]->getA2();
        y1[k] = s[k][0];
        y2[k] = s[k][1];
    }
    for (int i = 0; i < n; ++i) {
        float x = in[i];
        for (int k = 0; k < K; ++k) {
            const double y = static_cast<double>(b0[k] * x) + y1[k];
            y1[k] = y2[k] + static_cast<double>(b1[k] * x) - a1[k] * y;
            y2[k] = static_cast<double>(b2[k] * x) - a2[k] * y;
            x = static_cast<float>(y);
        }
        out[i] = x;
    }
    for (int k = 0; k < K; ++k) {
        s[k][0] = y1[k];
        s[k][1] = y2[k];
    }
}

} // namespace synthdsp
