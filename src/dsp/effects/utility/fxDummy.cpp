#include "dsp/effects/utility/fxDummy.h"

#include "dsp/framework/FxRegistry.h"

void fxDummy::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        for (int c = 0; c < p.iChannels; ++c)
            if (p.ppIn[c] != p.ppOut[c])
                std::memcpy(p.ppOut[c], p.ppIn[c], sizeof(float) * size_t(p.iSamples > 0 ? p.iSamples : 0));
    });
}

OV_REGISTER_FX(fxDummy);
