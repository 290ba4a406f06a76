#pragma once

#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/framework/LibCommon.h"

// Bias settings held by the classic amp models; no processing of its own.
class AmpBias : public LibCommon {
public:
    AmpBias();

    FiltOnePole dcBlocker;
    float biasScale = 1.f;
    float biasOffset = 0.f;
    float biasMax = 1.f;
};
