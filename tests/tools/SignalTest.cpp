/*
 * Runs the signal generators and the level, tone, response, peak and lag functions against values
 * that can be worked out by hand. Generated sines, noise and impulses are the input of the
 * measuring functions, so an error on either side shows up as a mismatch. Levels are compared in
 * dB with small tolerances.
 */
#include "tools/common/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace ovtools;

TEST(Signal, MeasureCountsBadSamplesAndLeavesThemOutOfLevels) {
    const float x[] = {0.5f, -1.f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       1e-40f, 0.f};
    // Four samples are finite, so the divisor is 4 and not 6; the subnormal is counted but still
    // takes part in the levels.
    const ChannelStats s = measure(x, 6);
    EXPECT_EQ(s.nans, 1u);
    EXPECT_EQ(s.infs, 1u);
    EXPECT_EQ(s.subnormals, 1u);
    EXPECT_DOUBLE_EQ(s.peak, 1.0);
    EXPECT_NEAR(s.rms, std::sqrt((0.25 + 1.0) / 4.0), 1e-9);
    EXPECT_EQ(formatDb(toDb(0.0)), "-inf");
    EXPECT_EQ(formatDb(toDb(0.1)), "-20.00");
    EXPECT_EQ(formatDb(-0.001), "0.00");
}

TEST(Signal, SineLevelsAndToneAmplitude) {
    std::vector<float> x(48000);
    for (double f : {50.0, 1000.0, 15000.0}) {
        makeSine(x.data(), x.size(), f, 48000, 0.1);
        const ChannelStats s = measure(x.data(), x.size());
        EXPECT_NEAR(toDb(s.peak), -20.0, 0.01) << f;
        // A sine of amplitude 0.1 has rms 0.1 / sqrt(2) = 0.0707, which is -23.01 dB.
        EXPECT_NEAR(toDb(s.rms), -23.01, 0.02) << f;
        EXPECT_NEAR(toDb(toneAmplitude(x.data(), x.size(), f, 48000)), -20.0, 0.01) << f;
        // Another frequency is not picked up.
        EXPECT_LT(toneAmplitude(x.data(), x.size(), f * 1.5, 48000), 1e-4) << f;
    }
}

TEST(Signal, NoiseHasItsRmsAndIsDeterministic) {
    std::vector<float> a(65536), b(65536);
    makeNoise(a.data(), a.size(), 0.1, 5);
    makeNoise(b.data(), b.size(), 0.1, 5);
    EXPECT_EQ(a, b);
    EXPECT_NEAR(toDb(measure(a.data(), a.size()).rms), -20.0, 0.1);
}

TEST(Signal, ResponseOfTwoTapAverage) {
    const float h[] = {0.5f, 0.5f};
    // Two equal taps of 0.5 give |cos(w / 2)|: 1 at 0 Hz and 0.7071 at 12000 Hz.
    for (double f : {0.0, 1000.0, 12000.0, 20000.0})
        EXPECT_NEAR(responseMagnitude(h, 2, f, 48000), std::fabs(std::cos(M_PI * f / 48000)), 1e-6) << f;
}

TEST(Signal, LatencyByPeakAndCrossCorrelation) {
    std::vector<float> x(8192), y(8192, 0.f);
    makeNoise(x.data(), x.size(), 0.2, 9);
    // Delayed by 37, halved and inverted: the lag must be found whatever the gain or sign.
    for (size_t i = 37; i < y.size(); ++i) y[i] = -0.5f * x[i - 37];
    EXPECT_EQ(bestLag(x.data(), y.data(), x.size(), 200), 37);
    EXPECT_EQ(bestLag(x.data(), std::vector<float>(8192).data(), x.size(), 200), -1);
    makeImpulse(x.data(), x.size(), 1.0, 0);
    EXPECT_EQ(peakIndex(x.data(), x.size()), 0);
    EXPECT_EQ(peakIndex(y.data(), 0), -1);
}
