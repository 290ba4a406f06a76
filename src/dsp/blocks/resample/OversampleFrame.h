#pragma once
#include <cstddef>

#include "dsp/blocks/resample/AudioUpDn.h"
#include "dsp/blocks/resample/FiltAliasing.h"

// The two halves of the frame around a stage run at F times the rate, for owners that run the
// stage themselves between them: each sample repeated F times and an anti-alias FIR going up,
// a second anti-alias FIR and the last sample of each group of F kept coming down.
namespace OversampleFrame {

// Both FIRs take the table of the current rate for factor F.
inline void setFactor(FiltAliasing& up, FiltAliasing& down, int factor) {
    up.setUpSampleFactor(factor);
    down.setUpSampleFactor(factor);
}

// n samples of x raised into work (n x F samples) through the first FIR; returns work.
// The FIR runs over the base-rate input with its taps summed per group (x may lie inside work).
inline float* up(FiltAliasing& fir, float* work, int factor, const float* x, int n) {
    if (x + n <= work || work + std::size_t(n) * std::size_t(factor > 1 ? factor : 1) <= x) {
        fir.vDSP_firProcessRepeated(x, work, n, factor);
        return work;
    }
    AudioUpDn::upSample(x, work, factor, n);
    fir.vDSP_firProcess(work, work, n * factor);
    return work;
}

// work (n x F samples) through the second FIR, and every F-th sample into y (n samples).
// Above factor 1 only the kept samples are computed (the same sums, a quarter of the work at 4x).
inline void down(FiltAliasing& fir, float* work, int factor, float* y, int n) {
    if (factor > 1) {
        fir.vDSP_firProcessKeepLast(work, y, n * factor, factor);
        return;
    }
    fir.vDSP_firProcess(work, work, n * factor);
    AudioUpDn::dnSample(work, y, factor, n);
}

// up for the two channels of a section (one factor and table), as two calls give them.
inline void upTwin(FiltAliasing& firA, float* workA, const float* xA, FiltAliasing& firB, float* workB,
                   const float* xB, int factor, int n) {
    const std::size_t raised = std::size_t(n) * std::size_t(factor > 1 ? factor : 1);
    if ((xA + n <= workA || workA + raised <= xA) && (xB + n <= workB || workB + raised <= xB)) {
        FiltAliasing::repeatedTwin(firA, xA, workA, firB, xB, workB, n, factor);
        return;
    }
    up(firA, workA, factor, xA, n);
    up(firB, workB, factor, xB, n);
}

// down for the two channels of a section (one factor and table), as two calls give them.
inline void downTwin(FiltAliasing& firA, float* workA, float* yA, FiltAliasing& firB, float* workB, float* yB,
                     int factor, int n) {
    if (factor > 1) {
        FiltAliasing::keepLastTwin(firA, workA, yA, firB, workB, yB, n * factor, factor);
        return;
    }
    down(firA, workA, factor, yA, n);
    down(firB, workB, factor, yB, n);
}

} // namespace OversampleFrame
