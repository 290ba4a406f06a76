/*
 * Checks a comb that subtracts a copy delayed by one mains period: its period and indices are read
 * from bare objects, then its gain is measured on rendered sines. The rate guard has to precede a
 * bare effect, whose constructor already works out the period.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/filter/HumCanceller.h"
#include "support/RateGuard.h"

using namespace dyntest;

TEST(HumCanceller, PeriodsAndSwitch) {
    // Periods are whole samples, cut down from rate / mains frequency: 32000 / 60 = 533.3 gives
    // 533, while 32000 / 50 is exactly 640.
    struct Case { float fs; int p60, p50; } cases[] = {
        {44100.f, 735, 882}, {48000.f, 800, 960}, {96000.f, 1600, 1920}, {32000.f, 533, 640}};
    for (auto c : cases) {
        test::RateGuard rg(c.fs);
        fxHumReduct h;
        h.fxOnSampleRateChanged();
        EXPECT_EQ(h.period(), c.p60) << c.fs;
        EXPECT_FLOAT_EQ(h.depth(), 0.6f);
        h.setParameter(0, 0.f);
        EXPECT_EQ(h.period(), c.p50) << c.fs;
        // The distance between the two indices is the delay, so the switch to 50 Hz has to move
        // them as well.
        EXPECT_EQ(h.writeIndex(), c.p50);
        EXPECT_EQ(h.readIndex(), 0);
        EXPECT_EQ(h.getParameterText(0), L"50Hz");
        EXPECT_EQ(h.getParameterText(0, 0.5f), L"60Hz");
        fxHumReduction z;
        EXPECT_EQ(z.period(), c.p60);
        EXPECT_FLOAT_EQ(z.depth(), 1.f);
    }
}

// 1 - depth z^-P: the hum and its harmonics are notched, the midpoints raised.
TEST(HumCanceller, CombResponse) {
    for (float fs : kRates) {
        struct Case { const char* id; float hz; double gain; } cases[] = {
            {"zema.humReduction", 0.f, 0.0}, {"zema.humReduction", 1.f, 0.0}, {"zema.humReduction", 0.5f, 2.0},
            {"ZA2.HumReduct", 0.f, 0.4},     {"RUVE.HumReduct", 2.f, 0.4},    {"ZA2.HumReduct", 1.5f, 1.6}};
        for (auto c : cases) {
            Rig r(c.id, fs);
            const int P = int(fs / 60.f);
            // Harmonic index c.hz of rate/P, so the notches fall exactly.
            const float hz = (c.hz + 1.f) * fs / float(P);
            const size_t n = size_t(fs * 0.3f);
            std::vector<float> x = sine(fs, hz, 0.5f, n);
            std::vector<float> y = r.render(x);
            const size_t a = size_t(fs * 0.05f);
            const double g = rms(y, a, n) / rms(x, a, n);
            if (c.gain == 0.0)
                EXPECT_LT(g, 1e-5) << c.id << " " << fs << " " << hz;
            else
                EXPECT_NEAR(g, c.gain, 1e-3) << c.id << " " << fs << " " << hz;
        }
    }
}
