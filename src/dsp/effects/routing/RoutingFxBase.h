#pragma once
#include "dsp/framework/ParamFx.h"

// Base of the routing effects, whose inputs and outputs are path buffers rather than one
// buffer per channel. Bypass, power fades and the fade-in cover every buffer the effect
// writes, so no path is left stale or switched with a click.
class RoutingFxBase : public ParamFx {
public:
    void capability(FxCapability& cap) override { cap.mode = 2; }
    // Up to four path buffers whatever the channel count (the splitter and mixer narrow one side).
    int inputCount(int) const override { return 4; }
    int outputCount(int) const override { return 4; }

protected:
    explicit RoutingFxBase(std::span<const DSPLib::ParamSpec> table) : ParamFx(table) {}

    // ins/outs: the buffers the effect reads and writes (compacted); the fade-in is applied
    // to ins, which must be the effect's own scratch copies or buffers it may scale.
    template <class Kernel, class Bypass>
    void processRouted(float** ins, int inCount, float** outs, int outCount, int n, Kernel&& kernel,
                       Bypass&& bypass) {
        if (m_flags.bypassed) {
            bypass();
        } else {
            if (n > 0 && m_flags.inputFadeIn)
                fadeInIfNeed(ins, ins, n, inCount);
            kernel();
        }
        fadeOutThenInIfNeed(outs, outs, n, outCount);
    }
};
