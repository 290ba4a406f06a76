// Every reverb id of this family and every id-less engine (through its harness id) at every
// rate and at blocks of 1, 7, 64 and 4096 frames: finite output and no runaway, in noise and
// in the silence after it. Run under the address sanitizer, it also catches stray reads.
#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/ReverbEngineHarness.h"
#include "dsp/framework/FxRegistry.h"

#include <gtest/gtest.h>

using namespace rvtest;

namespace {

const bool kEngines = reverb::registerEngineHarnessIds();

const char* const kIds[] = {
    "zema.reverb", "SpringReverb", "RUVE.63Spring", "RUVE.DualSpring", "ZA2.DualSpring", "RUVE.AmbientReverb",
    "ZA2.AmbientReverb", "RevbRoom", "zema.roomControl", "zema.roomControlDesktop", "FreeVerb", "RUVE.DigitalReverb",
    "ZA2.DigitalReverb", "AcousticReverb", "RUVE.AcousticReverb", "ZA2.AcousticReverb", "Engine.revmodel",
    "Engine.RevmodelDnSample", "Engine.RevmodelStereoDnSample", "Engine.springrevb", "Engine.HDRoom",
    "Engine.FDNverb", "Engine.FDNReverb", "Engine.DigitalSpring", "Engine.65Spring", "ZA2.OverDrivenResonance",
};

TEST(ReverbFamily, EveryRateAndBlockLengthStaysFinite) {
    ASSERT_TRUE(kEngines);
    const Channels loud = noise(2, 6000, 17, 0.3f);
    const Channels quiet(2, std::vector<float>(6000, 0.f));
    for (const char* id : kIds) {
        ASSERT_TRUE(DSPLib::IsFxAvailable(id)) << id;
        for (float rate : kRates)
            for (int block : {1, 7, 64, 4096}) {
                Fx f(id, rate, 2);
                for (int p = 0; p < f.fx.getNumParameters(); ++p) f.fx.setParameter(p, 1.f);
                for (const Channels* x : {&loud, &quiet}) {
                    const Channels y = f.render(*x, block);
                    for (const auto& ch : y)
                        for (float v : ch) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1000.f) << id << " " << rate << " " << block;
                }
            }
    }
}

} // namespace
