// CE-1 and Small Clone models: mix and level laws, mode switching, rate and depth laws,
// tap layout.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/BucketBrigadeChorus.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {
template <class T>
T* as(Rig& rig) {
    // Gives null when the running effect is not a T, so callers assert the pointer before they use
    // it.
    return dynamic_cast<T*>(rig.fx().instance(0));
}
} // namespace

TEST(BucketBrigade, Ce1MixAndLevelLaws) {
    struct Case {
        float mode, mix, depth, level;
        double gain; // output / input, wet silent or absent
    };
    const Case cases[] = {
        {1.f, 0.f, 0.7f, 0.6f, 0.6},  // chorus, no effect: input times the level
        {1.f, 0.8f, 0.7f, 0.f, 0.0},  // level 0: silence
        {0.f, 0.f, 0.7f, 0.6f, 0.6},  // vibrator, mix 0: dry times the level
        {0.f, 1.f, 0.f, 1.f, 0.4},    // vibrator, mix 1, depth 0: the dry part is 0.4
        {0.f, 0.8f, 0.7f, 0.f, 0.0},
    };
    // The vibrator's dry share falls from 1 at mix 0 to 0.4 at mix 1, and the level multiplies the
    // result. Each case gets a fresh rig, so no glide from the previous one carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " mix " << c.mix << " level " << c.level);
        Rig rig("RUVE.CE1", 48000.f, 2);
        rig.fx().setParameter(4, c.mode);
        rig.fx().setParameter(1, c.mix);
        rig.fx().setParameter(2, c.depth);
        rig.fx().setParameter(0, c.level);
        rig.start(48000); // the vibrato depth glides slowly
        // Each channel has its own tone and amplitude, so swapped or mixed channels cannot pass.
        const std::vector<float> a = sine(300.f, 48000.f, 6000, 0.4f), b = sine(700.f, 48000.f, 6000, 0.2f);
        const Channels y = rig.render({a, b}, 128, true);
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_NEAR(y[0][i], c.gain * a[i], 2e-5) << i;
            ASSERT_NEAR(y[1][i], c.gain * b[i], 2e-5) << i;
        }
    }
}

TEST(BucketBrigade, Ce1ModeSwitchMovesRateAndDepth) {
    Rig rig("RUVE.CE1", 44100.f, 2);
    auto* fx = as<fxBossCE1Chorus>(rig);
    ASSERT_NE(fx, nullptr);
    EXPECT_TRUE(fx->chorusMode());
    EXPECT_EQ(rig.fx().getParameterText(4), L"Chorus");
    const struct {
        float knob, left, right, vib;
    } cases[] = {{0.f, 0.08f, 0.008f, 4.f}, {1.f, 5.9929f, 0.59929f, 9.9928f}};
    for (auto c : cases) {
        SCOPED_TRACE(c.knob);
        // The previous pass ended in vibrator mode, so chorus is selected again before the knobs
        // are set.
        rig.fx().setParameter(4, 1.f);
        rig.fx().setParameter(3, c.knob);
        rig.fx().setParameter(2, 0.3f);
        EXPECT_NEAR(fx->core().targetRate(0), c.left, 1e-3f);
        // The right rate is a tenth of the left at both ends of the knob.
        EXPECT_NEAR(fx->core().targetRate(1), c.right, 1e-4f);
        // Only the mode changes here. The knob values set in chorus mode must carry over to the
        // vibrato, where knob 3 spans about 4 to 10 instead of 0.08 to 6.
        rig.fx().setParameter(4, 0.f);
        EXPECT_EQ(rig.fx().getParameterText(4), L"Vibrator");
        EXPECT_NEAR(fx->vibratoRateTarget(), c.vib, 1e-3f);
        EXPECT_NEAR(fx->vibratoDepthTarget(), 0.3f, 1e-6f);
    }
    EXPECT_EQ(rig.fx().getParameterTypeAndValueList(4).type, 1);
}

TEST(BucketBrigade, SmallCloneLawsAndTaps) {
    for (float fs : {44100.f, 96000.f}) {
        SCOPED_TRACE(fs);
        Rig rig("RUVE.SmallClone", fs, 1);
        auto* fx = as<FxSmallCloneChorus>(rig);
        ASSERT_NE(fx, nullptr);
        EXPECT_NEAR(fx->rateTarget(0), 0.20454474f, 1e-6f);
        EXPECT_NEAR(fx->rateTarget(1), 0.020454474f, 1e-7f);
        // Depths and tap bases are held in samples, so they scale with fs: 2 ms is 88.2 samples at
        // 44.1 kHz and 192 at 96 kHz.
        EXPECT_NEAR(fx->depthTarget(0), fs * 0.002f, 1e-3f);
        EXPECT_EQ(rig.fx().getParameterText(1), L"High");
        rig.fx().setParameter(1, 0.5f);
        EXPECT_EQ(rig.fx().getParameterText(1), L"Low");
        EXPECT_NEAR(fx->depthTarget(1), fs * 0.0008f, 1e-3f);
        EXPECT_NEAR(fx->tapBase(0, 0), fs * 0.022f, 1e-3f);
        EXPECT_NEAR(fx->tapBase(0, 1), fs * 0.024f, 1e-3f);
        EXPECT_NEAR(fx->tapBase(1, 0), fs * 0.012f, 1e-3f);
        EXPECT_NEAR(fx->tapBase(1, 1), fs * 0.014f, 1e-3f);
        rig.fx().setParameter(0, 1.f);
        EXPECT_NEAR(fx->rateTarget(0), 4.874f, 2e-3f);
        // Mono, right after a reset: until the shortest tap reaches written samples the output
        // is 0.2 times the input.
        rig.fx().setParameter(1, 0.7f);
        rig.start();
        rig.fx().reset();
        // A 22 ms tap swept by at most 2 ms reaches back no less than 20 ms, so 19.5 ms (859
        // samples at 44.1 kHz) ends before any wet signal arrives. The 12 and 14 ms taps would
        // arrive sooner, so they must not sound in mono.
        const size_t n = size_t(fs * 0.0195f);
        const std::vector<float> x = sine(440.f, fs, n + 2000, 0.5f);
        const Channels y = rig.render({x}, 64);
        for (size_t i = 0; i < n; ++i) ASSERT_NEAR(y[0][i], 0.2f * x[i], 1e-6f) << i;
        // Dry alone peaks at 0.2 * 0.5 = 0.1. Exceeding 0.15 in the last 1000 samples shows that
        // the delayed voices have come in.
        EXPECT_GT(peak(std::vector<float>(y[0].begin() + long(n) + 1000, y[0].end())), 0.2f * 0.5f * 1.5f);
    }
}
