#pragma once
#include "dsp/effects/routing/RoutingFxBase.h"
#include "dsp/framework/AutoBuffer.h"

// Reorders four path buffers between path-major order (first left, first right, second left,
// second right) and channel-major order (first left, second left, first right, second right).
// The exchange of buffers 1 and 2 is its own inverse, so both directions do the same.
// One inert parameter.
class fxMiddleFxRouting : public RoutingFxBase {
public:
    fxMiddleFxRouting();

    void onSampleRateChanged() override { reset(); }
    void process(const ProcessParam& p) override;

protected:
    void onParameter(int, float) override {}

private:
    // Sized once for the largest block, so processing never allocates.
    AutoBuffer m_scratch[4];
};

class fxMiddleFxInputRouting : public fxMiddleFxRouting {};
class fxMiddleFxOutputRouting : public fxMiddleFxRouting {};
