#include <gtest/gtest.h>

#include <cmath>

#include "dsp/blocks/dynamics/CompDetector.h"

// The envelope attacks towards a rising input, releases by its own coefficient otherwise, and
// a decaying tail lands on exactly 0 instead of running into denormals.
TEST(CompDetector, PeakEnvelopeAttacksReleasesAndFlushes) {
    struct Case { float env, x, att, rel, want; } cases[] = {
        {0.f, 1.f, 0.5f, 0.1f, 0.5f},     // attack from rest, half way
        {0.5f, -1.f, 0.5f, 0.1f, 0.725f}, // the rectified input: release 0.45, then attack
        {0.5f, 0.1f, 0.5f, 0.1f, 0.45f},  // under the envelope: release only
        {1e-20f, 0.f, 0.5f, 0.1f, 0.f},   // the tail is flushed
    };
    for (auto c : cases)
        EXPECT_FLOAT_EQ(CompDetector::peakStep(c.env, c.x, c.att, c.rel), c.want) << c.env << " " << c.x;
    float env = 1.f;
    for (int i = 0; i < 100000; ++i) env = CompDetector::peakStep(env, 0.f, 0.5f, 0.01f);
    EXPECT_EQ(env, 0.f);
}

TEST(CompDetector, HardKneeReducesOnlyAboveTheThreshold) {
    EXPECT_EQ(CompDetector::hardKneeDb(-30.f, -20.f, -20.f, 0.25f), 0.f);
    // 8 dB over at 4:1: 6 dB of reduction.
    EXPECT_FLOAT_EQ(CompDetector::hardKneeDb(-12.f, -20.f, -20.f, 0.25f), -6.f);
    // The reduction follows the gliding threshold once the level is over the target one.
    EXPECT_FLOAT_EQ(CompDetector::hardKneeDb(-12.f, -20.f, -16.f, 0.25f), -3.f);
}
