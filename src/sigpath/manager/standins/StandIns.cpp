// Pass-through stand-ins for fixed engine effects whose families are not built yet, so that
// tests and the offline renderer can run the whole engine. Linked only into those programs,
// never into the plug-in; an id listed here shadows the family's class once it exists, so
// drop its line when the family lands.
#include "dsp/framework/FxCommon.h"
#include "dsp/framework/FxRegistry.h"
#include "sigpath/manager/standins/StandIns.h"

#include <cstring>

namespace {

class OvGuitarModelingStandIn : public FxCommon {
public:
    int getNumParameters() override { return 0; }
    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.0f; }
    void process(const ProcessParam& p) override {
        for (int c = 0; c < p.iChannels; ++c)
            if (p.ppOut[c] != p.ppIn[c]) std::memmove(p.ppOut[c], p.ppIn[c], sizeof(float) * size_t(p.iSamples));
    }
};

} // namespace

OV_REGISTER_FX(OvGuitarModelingStandIn);

namespace ov::standins {
const bool kEngineStandInsRegistered = DSPLib::registerExtraFxId("ZA2.GuitarModeling", "OvGuitarModelingStandIn");
} // namespace ov::standins
