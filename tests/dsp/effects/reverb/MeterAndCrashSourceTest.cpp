// Display meters refuse short buffers, and the crash exciter draws from the instance's own
// generator.
#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/FxSpringReverbHD.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace rvtest;

// Every byte is preset to 0xAB, so even a partial write by a refused call shows up. Sizes 2 and 3
// fall short of one float, while index 1 is refused despite offering a full 4 bytes.
TEST(ReverbMeters, ShortBufferGetsNothing) {
    for (const char* id : {"RUVE.ReverbProRack", "ZA2.ReverbProRack", "ZA2.SpringReverbHD"}) {
        Fx f(id, 44100.f, 2);
        f.render(noise(2, 44100, 4, 0.5f), 512);
        IFxCommon* fx = f.fx.instance(0);
        unsigned char buf[8];
        std::memset(buf, 0xAB, sizeof buf);
        EXPECT_FALSE(fx->getRealtimeData(0, buf, 2)) << id;
        EXPECT_FALSE(fx->getRealtimeData(0, buf, 3)) << id;
        EXPECT_FALSE(fx->getRealtimeData(1, buf, 4)) << id;
        for (unsigned char b : buf) EXPECT_EQ(b, 0xAB) << id;
        // 99 lies above the accepted ceiling of 3, so a call that returned true without writing
        // would still fail.
        float level = 99.f;
        ASSERT_TRUE(fx->getRealtimeData(0, &level, 4)) << id;
        EXPECT_GT(level, -20.f) << id;
        EXPECT_LE(level, 3.f) << id;
    }
}

namespace {
// The input is silent throughout, so whatever is heard comes from the effect itself. Only the two
// seconds after the moves of knob 2 are returned; the renders before them just bring the instance
// to its starting state.
std::vector<float> crashSound(uint32_t seed, bool seeded) {
    Fx f("ZA2.SpringReverbHD", 44100.f, 1);
    if (seeded) f.as<FxSpringReverbHD>()->setCrashSeed(seed);
    const Channels quiet(1, std::vector<float>(44100, 0.f));
    f.render(quiet, 256);
    f.fx.setParameter(0, 1.f);
    f.render(quiet, 256);
    f.fx.setParameter(2, 0.5f);
    std::vector<float> y = f.render(quiet, 256)[0];
    f.fx.setParameter(2, 1.f);
    const std::vector<float> y2 = f.render(quiet, 256)[0];
    y.insert(y.end(), y2.begin(), y2.end());
    return y;
}
} // namespace

TEST(ReverbCrashSource, SeedDecidesTheCrashes) {
    const std::vector<float> a = crashSound(12345u, true), b = crashSound(12345u, true);
    // Without this, two silent renders would pass the equality check.
    EXPECT_GT(energy(a, 0, a.size()), 0.0);
    EXPECT_EQ(a, b);
    // Instances built one after another get different seeds of their own.
    const std::vector<float> c = crashSound(0, false), d = crashSound(0, false);
    float diff = 0.f;
    for (size_t i = 0; i < c.size(); ++i) diff = std::max(diff, std::fabs(c[i] - d[i]));
    EXPECT_GT(diff, 1e-4f);
}
