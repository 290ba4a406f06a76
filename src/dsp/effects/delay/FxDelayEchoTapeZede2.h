#pragma once
#include "dsp/effects/delay/TapeEchoBase.h"

// Three-head tape echo, third generation: slow tape-speed slides, smoothed gains and a worn
// tape's filters on every repeat.
class FxDelayEchoTapeZede2 : public TapeEchoBase {
public:
    FxDelayEchoTapeZede2() : TapeEchoBase(true) {}
};
