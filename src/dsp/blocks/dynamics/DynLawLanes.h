#pragma once
#include "dsp/blocks/dynamics/DynamicsLaw.h"

namespace DynLaw {

// The knee laws of a block of envelopes, four at a time where the CPU has AVX2, with the
// operations and order of SoftKnee's laws: g[i] = law(L) for L the level in dB of env[i]
// (lg[i] is its log10; below kFloorEnvelope it reads -100 dB, as levelDb does). Returns false
// without AVX2 (nothing written); any tells whether some g is not 0 dB.
bool compressorLanes(const float* env, const float* lg, double* g, int m, const SoftKnee& knee, double k, bool& any);
bool expanderLanes(const float* env, const float* lg, double* g, int m, const SoftKnee& knee, double k, bool& any);

} // namespace DynLaw
