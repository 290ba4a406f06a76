// Six- and twelve-stage phaser: rate law and texts, the level on both ends of the chain,
// stability at full feedback, and the caller's input left intact.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/fxMoogMF103Phaser.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {
fxMoogMF103Phaser* moog(Rig& rig) { return dynamic_cast<fxMoogMF103Phaser*>(rig.fx().instance(0)); }
} // namespace

TEST(MoogPhaser, RateRangesAndTexts) {
    for (const char* id : {"RUVE.MoogMF103Phaser", "ZA2.MoogMF103Phaser"}) {
        Rig rig(id, 44100.f, 1);
        fxMoogMF103Phaser* fx = moog(rig);
        ASSERT_NE(fx, nullptr);
        EXPECT_NEAR(fx->rate(), 0.9887f, 1e-3f);
        EXPECT_NEAR(fx->offset(), -0.52f, 1e-6f);
        EXPECT_NEAR(fx->depth(), -0.225f, 1e-6f);
        rig.fx().setParameter(2, 1.f);
        EXPECT_NEAR(fx->rate(), 2.497f, 1e-3f);
        EXPECT_EQ(rig.fx().getParameterText(2), L"2.50Hz");
        rig.fx().setParameter(1, 1.f); // re-applies the rate in the high range
        EXPECT_NEAR(fx->rate(), 249.70f, 0.01f);
        EXPECT_EQ(rig.fx().getParameterText(1), L"HI");
        EXPECT_EQ(rig.fx().getParameterText(2), L"250Hz");
        EXPECT_EQ(fx->stages(), 6);
        rig.fx().setParameter(6, 0.5f);
        EXPECT_EQ(fx->stages(), 12);
        EXPECT_EQ(rig.fx().getParameterText(6), L"12-Stage");
    }
}

// The level scales the chain's input and its output: knob 1 is 24 dB above knob 0.5, with
// six or twelve stages, at every rate.
TEST(MoogPhaser, LevelActsTwice) {
    for (float fs : kRates)
        for (float stages : {0.f, 1.f}) {
            SCOPED_TRACE(testing::Message() << fs << " stages " << stages);
            double level[2];
            for (int k = 0; k < 2; ++k) {
                Rig rig("RUVE.MoogMF103Phaser", fs, 1);
                rig.fx().setParameter(6, stages);
                rig.fx().setParameter(4, k == 0 ? 0.5f : 1.f);
                rig.start(size_t(fs));
                const std::vector<float> x = sine(440.f, fs, size_t(fs), 0.02f);
                const Channels y = rig.render({x}, 128);
                level[k] = rms(y[0]);
            }
            EXPECT_NEAR(20.0 * std::log10(level[1] / level[0]), 24.0, 0.2);
        }
}

// Full feedback, depth and drive on 10 s of loud noise: finite and bounded everywhere; the
// input buffer is not written.
TEST(MoogPhaser, StableAtFullFeedback) {
    for (float fs : kRates) {
        SCOPED_TRACE(fs);
        Rig rig("ZA2.MoogMF103Phaser", fs, 1);
        for (int i = 0; i < 8; ++i) rig.fx().setParameter(i, 1.f);
        rig.start();
        const Channels x = noise(1, size_t(10.f * fs), 3);
        const Channels y = rig.render(x, 512);
        EXPECT_TRUE(allFinite(y));
        EXPECT_LT(peak(y[0]), 100.f);
        EXPECT_GT(rms(y[0]), 1e-3f);
    }
    Rig rig("RUVE.MoogMF103Phaser", 48000.f, 1);
    rig.start();
    Channels x = noise(1, 5000, 9);
    const Channels keep = x;
    float* ip[1] = {x[0].data()};
    std::vector<float> out(x[0].size());
    float* op[1] = {out.data()};
    IFxCommon::ProcessParam p;
    p.iChannels = 1;
    p.iSamples = int(out.size());
    p.ppIn = ip;
    p.ppOut = op;
    rig.fx().process(p);
    EXPECT_EQ(x[0], keep[0]);
}
