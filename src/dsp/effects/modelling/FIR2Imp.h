#pragma once

// Linear-phase FIR from a piecewise-linear magnitude curve by frequency sampling: the curve is
// sampled on a uniform grid, given a delay of (L-1)/2 samples, inverse transformed and cut to L
// taps under a Hamming window. Allocates: call it from build threads, never per audio block.
class FIR2Imp {
public:
    // P breakpoints F (0 = DC .. 1 = Nyquist; the first and last are forced to 0 and 1) with
    // linear magnitudes M; L taps into taps. Fewer than two breakpoints or L < 1 write zeros.
    void CreatFIR(int P, const float* F, const float* M, int L, float* taps) const;

    // Grid size for L taps: 512 below 1024, else the smallest power of two not below L.
    static int gridSize(int L);
};
