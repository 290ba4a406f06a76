#pragma once
#include "dsp/framework/FxCommon.h"

// Copies every input channel to its output unchanged.
class fxDummy : public FxCommon {
public:
    int getNumParameters() override { return 0; }
    void process(const ProcessParam& p) override;
};
