#pragma once
#include "dsp/framework/ParamFx.h"

// Copies every input channel to its output unchanged.
class fxDummy : public ParamFx {
public:
    fxDummy() : ParamFx({}) {}
    void process(const ProcessParam& p) override;

protected:
    void onParameter(int, float) override {}
};
