#pragma once

#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/resample/FiltAliasing.h"
#include "dsp/framework/LibCommon.h"

// A tube stage as the classic amp models hold it: a curve, its anti-alias filter and an
// attenuation. No processing of its own.
class AmpTubeStage : public LibCommon {
public:
    AmpTubeStage() = default;

    void cubic8Set(const float (*coefs)[4], const float* knots) { curve.cubic8Set(coefs, knots); }

    AudioNonLinearCurve curve;
    FiltAliasing aliasing;
    float attenuation = 1.f;
};
