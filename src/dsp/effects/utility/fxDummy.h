#pragma once
#include "dsp/framework/ParamFx.h"

// Copies every input channel to its output unchanged, on or off: presets name it for blocks
// that do nothing, and the knob values they carry are kept so they save back as they came.
class fxDummy : public ParamFx {
public:
    fxDummy();
    void process(const ProcessParam& p) override;

protected:
    void onParameter(int, float) override {}
};
