#pragma once
#include "dsp/blocks/filters/BiquadLanes8.h"

// processBiquadCascade8 / processBiquadCascadePair8 with each cascade's eight sections in one
// AVX-512 register: the same bits. Only where lanes::hasAvx512().
void biquadWave8Avx512(const BiquadLanes8& lanes, FiltBiquad* const* filters, const float* in, float* out, int n);
void biquadWave8PairAvx512(const BiquadLanes8& la, FiltBiquad* const* a, const BiquadLanes8& lb, FiltBiquad* const* b,
                           const float* inA, float* outA, const float* inB, float* outB, int n);
