/*
 * Checks one-pole low-pass filters twice: corner and pole are read from bare objects, then the
 * rendered response is compared with the formula for that pole.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/filter/NoiseFilters.h"
#include "support/RateGuard.h"

using namespace dyntest;

TEST(NoiseFilter, CornerMapAndPole) {
    test::RateGuard rg(44100.f);
    FxNoiseFilterBasic b;
    FxNoiseFilter f;
    EXPECT_FLOAT_EQ(b.cornerHz(), 2900.f);
    EXPECT_FLOAT_EQ(f.cornerHz(), 2420.f);
    b.setParameter(0, 1.f);
    f.setParameter(0, 1.f);
    EXPECT_FLOAT_EQ(b.cornerHz(), 1500.f);
    EXPECT_FLOAT_EQ(f.cornerHz(), 700.f);
    // The pole is exp(-2 pi fc / rate): 700 Hz at 44100 gives exp(-0.0997) = 0.905. The 0.490
    // expected at knob 0 stands for a 5000 Hz corner.
    EXPECT_NEAR(f.pole(), 0.90508f, 1e-4f);
    f.setParameter(0, 0.f);
    f.setParameter(1, 1.f); // ignored
    EXPECT_NEAR(f.pole(), 0.49048f, 1e-4f);
    EXPECT_EQ(f.getParameter(1), 0.f);
}

// Measured on the response: DC passes at unity, and the tone at the corner matches the
// analytic response of the one-pole with that corner.
TEST(NoiseFilter, MeasuredResponse) {
    for (float fs : kRates)
        for (const char* id : {"NoiseFilter", "ZA2.NoiseFilter", "RUVE.NoiseFilter"})
            for (float k : {0.f, 0.6f, 1.f}) {
                Rig r(id, fs);
                r.set(0, k);
                const double fc = double(r.as<NoiseFilterBase>()->cornerHz());
                std::vector<float> x(size_t(fs) / 4, 0.5f);
                r.run(x);
                EXPECT_NEAR(x.back(), 0.5f, 1e-4f) << id << " " << fs;
                const double p = std::exp(-2.0 * M_PI * fc / double(fs));
                const double w = 2.0 * M_PI * fc / double(fs);
                // Magnitude of (1 - p) / (1 - p z^-1). Sampling moves it off the analog -3.01 dB:
                // 5000 Hz at 44100 gives about -2.83 dB, hence the loose bound below.
                const double want = db((1.0 - p) / std::sqrt(1.0 - 2.0 * p * std::cos(w) + p * p));
                EXPECT_NEAR(toneGainDb(r, float(fc)), want, 0.05) << id << " " << fs << " " << k;
                EXPECT_LT(want, -2.0);
            }
}
