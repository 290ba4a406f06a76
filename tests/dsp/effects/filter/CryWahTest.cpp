#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/filter/FxCryWahRuvo.h"
#include "support/RateGuard.h"

using namespace dyntest;

// A new instance glides from 400 Hz and Q 1.24 to the default 880 Hz and Q 1.912.
TEST(CryWah, StartsAtHeelAndGlidesToDefault) {
    test::RateGuard rg(48000.f);
    FxCryWahRuvo w;
    EXPECT_FLOAT_EQ(w.freqHz(), 400.f);
    EXPECT_FLOAT_EQ(w.q(), 1.24f);
    EXPECT_FLOAT_EQ(w.getParameter(0), 0.3f);
    EXPECT_EQ(w.getParameterText(0), L"3.0");
    w.powerOn(true);
    std::vector<float> x(1000, 0.f), y(1000);
    float* in[1] = {x.data()};
    float* out[1] = {y.data()};
    for (int k = 0; k < 4; ++k)
        w.process(in, out, 1000);
    EXPECT_NEAR(w.freqHz(), 880.f, 0.5f);
    EXPECT_NEAR(w.q(), 1.912f, 0.01f);
}

// Sweep range measured on the response: the +26 dB peak sits at 400 Hz at the heel and at
// 2000 Hz at the toe, where half the dry signal is blended back.
TEST(CryWah, SweepRangeAndBlend) {
    for (float fs : kRates) {
        Rig heel("ZA2.CryWah", fs);
        heel.set(0, 0.f);
        EXPECT_NEAR(toneGainDb(heel, 400.f, 0.01f), 26.0, 0.2) << fs;
        EXPECT_LT(toneGainDb(heel, 2000.f, 0.01f), 12.0) << fs;
        EXPECT_FLOAT_EQ(heel.as<FxCryWahRuvo>()->wetShare(), 1.f);

        Rig toe("RUVE.CryWah", fs);
        toe.set(0, 1.f);
        const double want = db(0.5 + 0.5 * std::pow(10.0, 26.0 / 20.0));
        EXPECT_NEAR(toneGainDb(toe, 2000.f, 0.01f), want, 0.2) << fs;
        EXPECT_LT(toneGainDb(toe, 400.f, 0.01f), want - 10.0) << fs;
        EXPECT_NEAR(toe.as<FxCryWahRuvo>()->wetShare(), 0.5f, 1e-4f);
        // Far from the peak the half-dry blend shows as about -6 dB plus the peak's skirt.
        EXPECT_GT(toneGainDb(toe, 40.f, 0.01f, 0.5), -6.5) << fs;
    }
}

TEST(CryWah, BlendStartsAbove065) {
    for (float v : {0.65f, 0.651f}) {
        Rig r("ZA2.CryWah", 44100.f);
        r.set(0, v);
        std::vector<float> x(2000, 0.f);
        r.run(x);
        EXPECT_NEAR(r.as<FxCryWahRuvo>()->wetShare(), v > 0.65f ? 0.5f : 1.f, 1e-4f) << v;
    }
    Rig r("ZA2.CryWah", 44100.f);
    r.set(3, 1.f); // ignored
    r.set(0, std::nanf("")); // refused: the default stays
    EXPECT_FLOAT_EQ(r.fx.getParameter(0), 0.3f);
}
