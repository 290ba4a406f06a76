#pragma once
#include "dsp/effects/delay/TapeEchoBase.h"

// Three-head tape echo, second generation: quick head slides, no filters inside the heads.
class FxDelayEchoTape : public TapeEchoBase {
public:
    FxDelayEchoTape() : TapeEchoBase(false) {}
};
