#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/utility/Boosters.h"
#include "support/RateGuard.h"

using namespace dyntest;

// Drive law in dB: the taper target and, for a small signal, the gain through the curve's slope.
TEST(Booster, DriveLaw) {
    test::RateGuard rg(44100.f);
    FxBooster b;
    EXPECT_NEAR(b.driveTarget(), 0.393045f, 1e-5f);
    EXPECT_EQ(b.driveGain(), 0.f); // glides in from silence
    EXPECT_EQ(b.getParameterText(0), L"6.0");
    b.setParameter(0, 1.f);
    EXPECT_NEAR(b.driveTarget(), 0.998811f, 1e-5f);
    b.setParameter(2, 0.f); // ignored
    EXPECT_EQ(b.getParameter(2), 0.f);
    EXPECT_EQ(b.getParameter(0), 1.f);
}

TEST(Booster, SmallSignalGainAndSaturation) {
    // Slope of the curve at rest: d/dx of (n0 + n1 t)/(1 + d1 t + d2 t²) at t = 0.2, times 1.4125.
    const double t = 0.2, n = 0.49206388 - 2.20625901 * t, d = 1.0 - 0.64786649 * t + 1.36206162 * t * t;
    const double slope = 1.41253757 * (-2.20625901 * d - n * (-0.64786649 + 2.0 * 1.36206162 * t)) / (d * d);
    for (float fs : kRates) {
        for (float knob : {0.3f, 0.6f}) {
            Rig r("Booster", fs);
            r.set(0, knob);
            std::vector<float> z(8192, 0.f);
            r.run(z);
            const double target = double(r.as<FxBooster>()->driveTarget());
            EXPECT_NEAR(toneGainDb(r, 1000.f, 0.001f), db(std::fabs(slope) * target), 0.1) << fs << " " << knob;
        }
        // A loud sine clips to the curve's limits: -1 and +0.966 around the rest value.
        Rig r("Booster", fs);
        r.set(0, 1.f);
        std::vector<float> x = sine(fs, 200.f, 2.f, size_t(fs));
        const std::vector<float> y = r.render(x);
        double lo = 0.0, hi = 0.0;
        for (size_t i = y.size() / 2; i < y.size(); ++i)
            lo = std::min(lo, double(y[i])), hi = std::max(hi, double(y[i]));
        // The blocker's coefficient is the same at every rate, so its corner rises with the
        // rate and tilts the clipped tops; the span is checked where the corner is low.
        if (fs <= 48000.f) {
            EXPECT_NEAR(hi - lo, 1.966, 0.3) << fs;
        }
        EXPECT_LT(hi - lo, 2.8) << fs;
        // Silence after drive: the output decays to nothing.
        std::vector<float> z(size_t(fs), 0.f);
        r.run(z);
        EXPECT_LT(peak(z, z.size() - 1000, z.size()), 1e-4) << fs;
    }
}

// The treble booster's 468 Hz first-order high-pass: about -13.9 dB at 100 Hz relative to the
// plain booster at 44100 Hz; the 8000 Hz low-pass softens the top.
TEST(Booster, TrebleShaping) {
    for (float fs : kRates) {
        Rig plain("Booster", fs), treble("TrebleBooster", fs);
        std::vector<float> z(8192, 0.f);
        plain.run(z);
        treble.run(z);
        const double rel100 = toneGainDb(treble, 100.f, 0.001f) - toneGainDb(plain, 100.f, 0.001f);
        if (fs == 44100.f) {
            EXPECT_NEAR(rel100, -13.9, 0.5);
        }
        EXPECT_LT(rel100, -12.0) << fs;
        const double rel3k = toneGainDb(treble, 3000.f, 0.001f) - toneGainDb(plain, 3000.f, 0.001f);
        EXPECT_GT(rel3k, -3.0) << fs;
        if (fs >= 44100.f) {
            const double rel16k = toneGainDb(treble, 16000.f, 0.001f) - toneGainDb(plain, 16000.f, 0.001f);
            EXPECT_LT(rel16k, rel3k - 3.0) << fs;
        }
    }
}
