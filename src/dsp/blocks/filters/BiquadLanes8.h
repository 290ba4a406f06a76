#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"

// An eight-section cascade's coefficients in the lanes of FiltBiquad's eight-section wavefront:
// section 4 g + k's term in row g, lane k (a1 and a2 widened to double, as the scalar path takes
// them). Gathered once when the sections are designed, not on every block.
struct BiquadLanes8 {
    float b0[2][4], b1[2][4], b2[2][4];
    double a1[2][4], a2[2][4];
};

// BiquadLanes8 of filters[0..7] as they are designed now; again after any of them is designed.
void gatherBiquadLanes8(const FiltBiquad* const* filters, BiquadLanes8& lanes);
// FiltBiquad::processCascade of eight sections, with lanes the lane form of their current
// designs: the same bits.
void processBiquadCascade8(const BiquadLanes8& lanes, FiltBiquad* const* filters, const float* in, float* out, int n);
// FiltBiquad::processCascadePair of eight sections each, with la and lb the lane forms of a's
// and b's current designs: the same bits.
void processBiquadCascadePair8(const BiquadLanes8& la, FiltBiquad* const* a, const BiquadLanes8& lb,
                               FiltBiquad* const* b, const float* inA, float* outA, const float* inB, float* outB,
                               int n);
