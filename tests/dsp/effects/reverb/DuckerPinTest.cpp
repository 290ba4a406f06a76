// The Nebula's ducker under a sustained full-scale tone settles just above its floor.
#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/FxReverbNebula.h"

#include <gtest/gtest.h>

using namespace rvtest;

TEST(NebulaDucker, FullScaleToneSettlesNearTheFloor) {
    Fx f("ZA2.Nebula", 44100.f, 2);
    auto* n = f.as<FxReverbNebula>();
    ASSERT_NE(n, nullptr);
    f.fx.setParameter(0, 1.f);   // decay 1: full depth
    f.fx.setParameter(3, 0.5f);  // mix: ducking at full strength
    const std::vector<float> tone = sine(44100 * 3, 44100.f, 440.f, 1.f);
    f.render(Channels{tone, tone}, 512);
    EXPECT_GE(n->duckGain(), 0.60f);
    EXPECT_LE(n->duckGain(), 0.62f);
}
