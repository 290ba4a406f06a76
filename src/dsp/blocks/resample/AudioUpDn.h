#pragma once

#include "dsp/framework/LibCommon.h"

// Stateless integer-factor rate change around an oversampled section: sample repetition up,
// picking the last sample of each group down. Both work in place (in == out).
class AudioUpDn : public LibCommon {
public:
    // Writes n * factor samples, each input repeated factor times; factor < 1 writes nothing.
    static void upSample(const float* in, float* out, int factor, int n);
    // Writes n samples, out[i] = in[factor * (i + 1) - 1]; a factor below 1 copies.
    static void dnSample(const float* in, float* out, int factor, int n);
};
