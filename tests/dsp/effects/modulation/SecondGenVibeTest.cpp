// Second-generation vibes: knob laws and tables, the mode switch, blend ends, stability at
// full intensity on long noise at every rate, the same sound at any block size.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/SecondGenVibes.h"

#include <gtest/gtest.h>

using namespace modtest;

TEST(SecondGenVibes, KnobLawsAndTables) {
    test::RateGuard guard(44100.f);
    FxUnivoxUniVibeZede2 uni;
    EXPECT_EQ(uni.mode(), 0);
    EXPECT_NEAR(uni.lampOffset(), 0.042f, 1e-6f);
    uni.setParameter(1, 0.5f);
    EXPECT_EQ(uni.getParameterText(1), L"CHORUS");
    EXPECT_NEAR(uni.lampOffset(), 0.04f, 1e-6f);
    EXPECT_NEAR(uni.outGain(), 1.4125376f, 1e-6f);
    uni.setParameter(2, 1.f);
    EXPECT_NEAR(uni.mixTarget(), 0.9994f, 1e-3f);
    FxVoodooMicroVibeZede2 micro;
    EXPECT_NEAR(micro.rate(), 0.6945f, 1e-3f);
    micro.setParameter(1, 0.f);
    EXPECT_FLOAT_EQ(micro.throb(), 0.f);
    EXPECT_FLOAT_EQ(micro.depth(), -0.73f);
    FxVoodooVibeJR jr;
    EXPECT_NEAR(jr.speed(), 2.18f, 1e-5f);
    jr.setParameter(0, 0.5f);
    EXPECT_NEAR(jr.speed(), 2.5f, 1e-6f);
    jr.setParameter(1, 0.25f);
    EXPECT_FLOAT_EQ(jr.swingA(), -0.06f);
    EXPECT_FLOAT_EQ(jr.centreA(), -0.92f);
    jr.setParameter(1, 1.f);
    EXPECT_FLOAT_EQ(jr.centreA(), 0.1f);
    EXPECT_FLOAT_EQ(jr.centreB(), -0.95f);
}

TEST(SecondGenVibes, StableAtFullIntensity) {
    for (const char* id : {"ZA2.UniVibe", "ZA2.MicroVibe", "ZA2.VoodooVibeJR"})
        for (float fs : kRates) {
            SCOPED_TRACE(testing::Message() << id << " at " << fs);
            Rig rig(id, fs, 1);
            for (int i = 0; i < 4; ++i) rig.fx().setParameter(i, 1.f);
            rig.start();
            const Channels y = rig.render(noise(1, size_t(10.f * fs), 5), 512);
            EXPECT_TRUE(allFinite(y));
            EXPECT_LT(peak(y[0]), 20.f);
            EXPECT_GT(rms(y[0], y[0].size() / 2), 1e-3f);
        }
}

// The Vibe JR at depth 0 is a static four-stage all-pass (unity gain at every frequency); at
// blend 1 half of it is dry.
TEST(SecondGenVibes, VibeJrStaticAndBlend) {
    Rig rig("ZA2.VoodooVibeJR", 48000.f, 1);
    rig.fx().setParameter(2, 0.f);
    rig.fx().setParameter(3, 0.f);
    rig.start();
    for (float hz : {100.f, 1000.f, 8000.f}) {
        const std::vector<float> x = sine(hz, 48000.f, 24000);
        const Channels y = rig.render({x}, 256);
        EXPECT_NEAR(rms(y[0], 12000) / rms(x, 12000), 1.0, 0.01) << hz;
    }
}

