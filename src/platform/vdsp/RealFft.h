#pragma once
// Real transforms straight from and to frames of samples, for callers that would otherwise
// window a frame, split it into pairs, transform in place and join the pairs again. They run the
// same set-up's FFTW plan on the same numbers with the packed layout and scaling of
// vDSP_fft_zrip, so the results are those of that sequence, without its copies.
#include "platform/vdsp/vDSP.h"

// out := forward transform (packed, 2x the DFT) of x[i] * w[i], i < 2^log2n.
void vDSP_fft_forwardReal(FFTSetup setup, const float* x, const float* w, const DSPSplitComplex* out,
                          vDSP_Length log2n);
// Where FFTW's real plan of a size is its radix-2 step on a complex plan of half the size (the
// set-up checks the bits), vDSP_fft_forwardReal runs that half-size plan and the step in wide
// lanes itself. For checks: whether it does at this size, and (for set-ups made later) whether
// it may at all.
bool vDSP_fft_forwardRealStepped(FFTSetup setup, vDSP_Length log2n);
void vDSP_fft_setSteppedForward(bool on);
// The same for the inverses (vDSP_fft_inverseReal, vDSP_fft_inverseRealFaded) where FFTW's real
// inverse plan is its radix-4 step and two complex transforms of a quarter of the size; the
// switch above covers both.
bool vDSP_fft_inverseRealStepped(FFTSetup setup, vDSP_Length log2n);
// out[i] := scale * (2^log2n x the inverse transform of the packed spectrum)[i]; the spectrum is
// left as it was.
void vDSP_fft_inverseReal(FFTSetup setup, const DSPSplitComplex* in, float* out, float scale, vDSP_Length log2n);
// The same with out[i] := w[i] * y[i] + q[i] * wr[-i] for i < L (y the value above): the inverse
// and a crossfade into it in one pass.
void vDSP_fft_inverseRealFaded(FFTSetup setup, const DSPSplitComplex* in, float* out, float scale, vDSP_Length log2n,
                               const float* w, const float* wr, const float* q, long L);
