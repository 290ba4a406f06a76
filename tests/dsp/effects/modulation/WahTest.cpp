// Wahs: the pedal wah's peak at both pedal ends (no dry blend), the auto-wah's laws, its
// mix ends and its stationary filter when the sweep has no width.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/WahFamily.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {
double gainDb(Rig& rig, float hz) {
    const size_t n = size_t(rig.rate() / 2);
    const std::vector<float> x = sine(hz, rig.rate(), n, 0.05f);
    const Channels y = rig.render({x}, 128);
    return 20.0 * std::log10(rms(y[0], n / 2) / rms(x, n / 2));
}
} // namespace

TEST(Wahs, CryWahPedalEnds) {
    struct Case {
        float pedal, hz;
        double db;
    };
    const Case cases[] = {{0.f, 400.f, 26.0}, {0.f, 50.f, 0.0}, {1.f, 2000.f, 26.0}, {1.f, 50.f, 0.0}};
    for (float fs : kRates)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << fs << " pedal " << c.pedal << " at " << c.hz);
            Rig rig("CryWah", fs, 1);
            rig.fx().setParameter(0, c.pedal);
            rig.start(size_t(fs / 10));
            EXPECT_NEAR(gainDb(rig, c.hz), c.db, 0.5);
        }
    // Toe down the peak is at 2 kHz: an octave either side is well below it; no blend above
    // 0.65 (a blend would cap the peak near +20 dB).
    Rig rig("CryWah", 48000.f, 1);
    rig.fx().setParameter(0, 1.f);
    rig.start(4800);
    const double top = gainDb(rig, 2000.f);
    EXPECT_GT(top, gainDb(rig, 1000.f) + 6.0);
    EXPECT_GT(top, gainDb(rig, 4000.f) + 6.0);
    EXPECT_EQ(rig.fx().getNumParameters(), 1);
}

TEST(Wahs, AutoWahLawsAndMix) {
    test::RateGuard guard(44100.f);
    FxAutoWah fx;
    EXPECT_NEAR(fx.rateTarget(), 2.2128f, 1e-3f);
    EXPECT_NEAR(fx.topTarget(), 1088.f, 0.01f);
    EXPECT_NEAR(fx.bottom(), 320.f, 1e-3f);
    EXPECT_FLOAT_EQ(fx.rate(), 10.f);
    EXPECT_FLOAT_EQ(fx.top(), 6500.f);
    // A new bottom keeps the top at the same share of the range above it.
    fx.setParameter(2, 1.f);
    EXPECT_NEAR(fx.topTarget(), 500.f + 1100.f * 0.6f, 0.01f);
    EXPECT_NEAR(FxAutoWah::rateFor(1.f), 9.99f, 0.01f);
    EXPECT_NEAR(FxAutoWah::rateFor(0.f), 0.08f, 1e-6f);

    for (float fs : kRates) {
        SCOPED_TRACE(fs);
        // Mix 0: the input unchanged.
        Rig dry("AutoWah01", fs, 1);
        dry.fx().setParameter(3, 0.f);
        dry.start();
        const std::vector<float> x = sine(700.f, fs, 8000);
        const Channels y = dry.render({x}, 64);
        for (size_t i = 0; i < x.size(); ++i) ASSERT_FLOAT_EQ(y[0][i], x[i]);
        // No sweep width: a band-pass (Q 2, 0 dB peak) at 200 Hz, doubled at mix 1.
        Rig still("AutoWah01", fs, 1);
        still.fx().setParameter(1, 0.f);
        still.fx().setParameter(2, 0.f);
        still.fx().setParameter(3, 1.f);
        still.start(size_t(fs));
        EXPECT_NEAR(gainDb(still, 200.f), 6.02, 0.1);
        EXPECT_LT(gainDb(still, 2000.f), -10.0);
    }
}
