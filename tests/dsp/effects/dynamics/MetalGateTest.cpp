#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/effects/dynamics/fxFortinZuulMini.h"
#include "support/EffectRig.h"
#include "support/RateGuard.h"
#include "support/Precondition.h"

using namespace dyntest;

namespace {
// Level a settled envelope reaches on a DC input of 1 (attack and release balance).
double dcEnvelopeRatio(float fs) {
    const int R = int(fs);
    const double a = 1.0 - std::exp(-1.0 / (R * 0.002)), r = 1.0 - std::exp(-1.0 / (R * 0.006));
    return a / (a + r - a * r);
}
} // namespace

TEST(MetalGate, ThresholdMapBreakpoints) {
    struct Case { float knob, lin; } cases[] = {
        {0.f, 0.00013f}, {0.25f, 0.0008f}, {0.4f, 0.0062f}, {0.5f, 0.0098f}, {0.75f, 0.142f}, {1.f, 0.44f},
        {-1.f, 0.00013f}, {2.f, 0.44f}, {NAN, 0.00013f}};
    for (auto c : cases)
        EXPECT_NEAR(fxFortinZuulMini::thresholdFor(c.knob), c.lin, 1e-6f) << c.knob;
    fxFortinZuulMini g;
    EXPECT_FLOAT_EQ(g.getParameter(0), 0.4f);
    EXPECT_NEAR(g.threshold(), 0.0062f, 1e-6f);
    EXPECT_EQ(g.getParameter(3), 0.f);
    EXPECT_EQ(g.getNumParameters(), 1);
}

TEST(MetalGate, CoefficientsAt44100) {
    test::RateGuard rg(44100.f);
    fxFortinZuulMini::filtControl d;
    d.SetAttack(0.002f, 44100);
    d.SetRelease(0.006f, 44100);
    d.SetCompRateReleaseSlow(0.0116f, 44100);
    d.SetCompRateReleaseFast(0.0000788f, 44100);
    d.SetSNRCheckLength(0.02f, 44100);
    EXPECT_NEAR(d.attackCoef, 0.011274f, 1e-5f);
    EXPECT_NEAR(d.releaseCoef, 0.003772f, 1e-5f);
    EXPECT_NEAR(d.compRateSlowCoef, 0.001953f, 1e-5f);
    EXPECT_NEAR(d.compRateFastCoef, 0.250061f, 1e-5f);
    EXPECT_EQ(d.snrCheckLength, 882);
}

TEST(MetalGate, SilenceSettlesAtFullExpansion) {
    test::RateGuard rg(44100.f);
    fxFortinZuulMini::filtControl d;
    d.SetThreshold(0.0062f);
    std::vector<float> in(4000, 0.f), gain(4000);
    d.process(in.data(), gain.data(), 4000);
    const double expected = -2.0 * (20.0 * std::log10(0.0062) + 100.0);
    EXPECT_NEAR(db(gain.back()), expected, 0.05);
    // Before the threshold glide settles, the attenuation is deeper.
    EXPECT_LT(db(gain[10]), expected - 50.0);
    EXPECT_EQ(d.gateOpen.load(), 0);
}

// The threshold knob jumps from its bottom to its top while a steady tone sits between the two:
// as the threshold glides up past the tone the gate closes, it never boosts on the way.
TEST(MetalGate, ThresholdJumpUpNeverBoosts) {
    test::RateGuard rg(44100.f);
    fxFortinZuulMini::filtControl d;
    d.SetAttack(0.002f, 44100);
    d.SetRelease(0.006f, 44100);
    d.SetThreshold(fxFortinZuulMini::thresholdFor(0.f));
    std::vector<float> in(20000, 0.01f), gain(20000);
    d.process(in.data(), gain.data(), 10000);
    d.SetThreshold(fxFortinZuulMini::thresholdFor(1.f));
    d.process(in.data() + 10000, gain.data() + 10000, 10000);
    for (size_t i = 0; i < gain.size(); ++i)
        ASSERT_LE(gain[i], 1.f) << i;
    EXPECT_LT(db(gain.back()), -20.0);
}

// DC below the threshold: the level stops moving, the comp rate stays 2, so each dB under
// the threshold costs two more (1:3 expansion). Above it the signal passes untouched.
TEST(MetalGate, StaticExpansionCurveAtEveryRate) {
    for (float fs : kRates) {
        for (double below : {2.0, 6.0, 12.0}) {
            Rig r("ZA2.MetalNoiseGate", fs);
            const double thrDb = 20.0 * std::log10(0.0062);
            const double levelDb = thrDb - below;
            const float amp = float(std::pow(10.0, levelDb / 20.0) / dcEnvelopeRatio(fs));
            std::vector<float> x(size_t(fs * 0.6f), amp);
            std::vector<float> y = r.render(x);
            const double g = db(double(y.back()) / amp);
            EXPECT_NEAR(g, -2.0 * below, 0.1) << fs << " " << below;
            int open = -1;
            ASSERT_TRUE(r.fx.getRealtimeData(0, &open, 4));
            EXPECT_EQ(open, 0);
        }
        Rig r("ZA2.MetalNoiseGate", fs);
        std::vector<float> x = sine(fs, 1000.f, 0.5f, size_t(fs * 0.3f));
        std::vector<float> y = r.render(x);
        for (size_t i = size_t(fs * 0.1f); i < x.size(); ++i)
            ASSERT_FLOAT_EQ(y[i], x[i]) << fs;
        int open = 0;
        ASSERT_TRUE(r.fx.getRealtimeData(0, &open, 4));
        EXPECT_EQ(open, 1);
    }
}

// After a step down, the envelope falls by the release coefficient every sample; below the
// threshold the gain follows it at twice its slope in dB.
TEST(MetalGate, ReleaseTimeConstantOnStepDown) {
    for (float fs : {44100.f, 96000.f}) {
        Rig r("ZA2.MetalNoiseGate", fs);
        const size_t n0 = size_t(fs * 0.3f);
        std::vector<float> x(n0 + size_t(fs * 0.1f), 0.5f);
        for (size_t i = n0; i < x.size(); ++i)
            x[i] = 0.0005f;
        std::vector<float> y = r.render(x);
        // Find where the gain is -10 dB and measure the slope over the next 100 samples.
        size_t i1 = n0;
        while (i1 < y.size() && db(y[i1] / 0.0005) > -10.0)
            ++i1;
        ASSERT_LT(i1 + 100, y.size());
        const double slope = (db(y[i1 + 100] / 0.0005) - db(y[i1] / 0.0005)) / 100.0;
        const double rel = 1.0 - std::exp(-1.0 / (int(fs) * 0.006));
        EXPECT_NEAR(slope, 2.0 * 20.0 * std::log10(1.0 - rel), 0.002) << fs;
    }
}

// A note starting just under the threshold is held open while its level moves, then the
// expansion returns once it stops moving.
TEST(MetalGate, ActivityHoldsGateOpenThenReleases) {
    const float fs = 44100.f;
    Rig r("ZA2.MetalNoiseGate", fs);
    const float amp = float(std::pow(10.0, (20.0 * std::log10(0.0062) - 6.0) / 20.0) / dcEnvelopeRatio(fs));
    std::vector<float> x(size_t(fs * 0.005f), amp);
    std::vector<float> y = r.render(x);
    int open = 0;
    r.fx.getRealtimeData(0, &open, 4);
    EXPECT_EQ(open, 1);
    auto* g = r.as<fxFortinZuulMini>();
    EXPECT_LT(g->compRate(), 1.9f);
    std::vector<float> rest(size_t(fs * 0.8f), amp);
    rest = r.render(rest);
    r.fx.getRealtimeData(0, &open, 4);
    EXPECT_EQ(open, 0);
    EXPECT_NEAR(g->compRate(), 2.f, 0.01f);
}

TEST(MetalGate, RealtimeDataContract) {
    Rig r("ZA2.MetalNoiseGate", 48000.f);
    int v = 7;
    OV_EXPECT_REFUSED(r.fx.getRealtimeData(1, &v, 4));
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(r.fx.getRealtimeData(0, nullptr, 4));
    EXPECT_EQ(r.fx.realtimeDataSize(0), 4);
    EXPECT_EQ(r.fx.realtimeDataSize(1), 0);
}
