/*
 * Drives a PeakDetector sample by sample with constants and checks the envelope it reports. Times
 * and rate are set first, then UpdatePeak moves the peak and GetCurrentPeak reads it back. The
 * cases cover the starting coefficients, the minimum attack step, the release decay and refused
 * input.
 */
#include "dsp/blocks/analysis/PeakDetector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PeakDetector, InitialCoefficients)
{
    PeakDetector p;
    EXPECT_FLOAT_EQ(p.getAttackCoef(), 0.00022673166f);
    EXPECT_FLOAT_EQ(p.getReleaseCoef(), 0.00011337226f);
    EXPECT_EQ(p.GetCurrentPeak(), 0.f);
}

TEST(PeakDetector, AttackRisesAtLeastTheLowerValuePerSample)
{
    PeakDetector p;
    p.SetAttackJumpLowerValue(0.04f);
    p.SetAttackTime(0.5f);
    p.SetReleaseTime(750.f);
    float prev = 0.f;
    int steps = 0;
    while (p.GetCurrentPeak() < 1.f && steps < 100) {
        p.UpdatePeak(1.f);
        const float now = p.GetCurrentPeak();
        ASSERT_LE(now, 1.f);
        // The step that lands on 1 is exempt, since the distance left may be shorter than 0.04.
        if (now < 1.f) {
            ASSERT_GE(now - prev, 0.04f - 1e-6f) << steps;
        }
        prev = now;
        ++steps;
    }
    EXPECT_EQ(p.GetCurrentPeak(), 1.f);
    EXPECT_LE(steps, 26); // 1 / 0.04 = 25 steps at the slowest

    PeakDetector q;
    q.SetAttackJumpLowerValue(0.04f);
    q.SetAttackTime(0.5f);
    // The 0.03 to go is less than the 0.04 minimum step, so the peak must stop at 0.03 and not
    // overshoot to 0.04.
    q.UpdatePeak(-0.03f); // magnitude is followed
    EXPECT_FLOAT_EQ(q.GetCurrentPeak(), 0.03f);
}

TEST(PeakDetector, ReleaseFallsToOneOverEAfterTheReleaseTime)
{
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        PeakDetector p;
        p.SetSampleRate(rate);
        p.SetAttackTime(0.f); // instant attack
        p.SetReleaseTime(750.f);
        p.UpdatePeak(1.f);
        ASSERT_FLOAT_EQ(p.GetCurrentPeak(), 1.f);
        const int n = int(std::lround(0.75 * rate)); // 33075 at 44.1 kHz
        for (int i = 0; i < n; ++i)
            p.UpdatePeak(0.f);
        EXPECT_NEAR(p.GetCurrentPeak(), std::exp(-1.0), 2e-3) << rate;
    }
}

TEST(PeakDetector, BadValuesAreRefused)
{
    PeakDetector p;
    const float a = p.getAttackCoef();
    p.SetAttackTime(NAN);
    p.SetSampleRate(0.f);
    p.SetSampleRate(NAN);
    EXPECT_EQ(p.getAttackCoef(), a);
    p.SetReleaseTime(-5.f); // negative: instant
    // A coefficient of 1 covers the whole distance in one sample.
    EXPECT_EQ(p.getReleaseCoef(), 1.f);
    p.UpdatePeak(0.5f);
    p.UpdatePeak(NAN);
    EXPECT_TRUE(std::isfinite(p.GetCurrentPeak()));
}

} // namespace
