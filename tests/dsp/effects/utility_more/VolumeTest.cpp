#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/utility/FxVolume.h"
#include "support/RateGuard.h"

using namespace dyntest;

// Volume law in dB: the quartic taper, measured on a settled tone.
TEST(Volume, LawInDb) {
    struct C { float k; double gain; } cases[] = {{1.f, 0.998811}, {0.5f, 0.296242}, {0.25f, 0.116844}};
    for (float fs : {32000.f, 96000.f})
        for (auto c : cases) {
            Rig r("ZA2.Volume", fs);
            r.set(0, c.k);
            std::vector<float> z(20000, 0.f);
            r.run(z);
            EXPECT_NEAR(toneGainDb(r, 1000.f), db(c.gain), 0.02) << fs << " " << c.k;
        }
    Rig r("RUVE.Volume", 44100.f);
    EXPECT_NEAR(toneGainDb(r, 1000.f, 0.1f, 0.5), -0.0103, 0.002); // not exactly unity
    EXPECT_EQ(r.fx.getParameterText(0), L"10.0");
}

// A jump glides per sample: 0.999^64 of the start after one block of 64, e^-1 after 1000.
TEST(Volume, Glide) {
    test::RateGuard rg(44100.f);
    FxVolume v;
    EXPECT_EQ(v.currentGain(), 1.f);
    v.powerOn(true);
    std::vector<float> x(64, 0.f), y(64);
    float* io[1] = {x.data()};
    float* out[1] = {y.data()};
    IFxCommon::ProcessParam p{1, 64, io, out, io};
    for (int k = 0; k < 200; ++k)
        v.process(p); // past the power fade and most of the start-up glide
    v.setParameter(0, 0.f);
    v.setParameter(1, 1.f); // ignored
    EXPECT_EQ(v.targetGain(), 0.f);
    const double g0 = v.currentGain();
    v.process(p);
    EXPECT_NEAR(v.currentGain() / g0, std::pow(0.999, 64), 1e-4);
    IFxCommon::ProcessParam p1{1, 1, io, out, io};
    for (int i = 0; i < 1000 - 64; ++i)
        v.process(p1);
    EXPECT_NEAR(v.currentGain() / g0, std::exp(-1.0), 0.01);
    IFxCommon::ProcessParam p0{1, 0, io, out, io};
    const float before = v.currentGain();
    v.process(p0);
    EXPECT_EQ(v.currentGain(), before);
}
