// The designer's output transformer stages.
#include <gtest/gtest.h>

#include "support/EffectRig.h"
#include "dsp/effects/amps_designer/zemaTransformer.h"
#include "support/RateGuard.h"
#include "support/Precondition.h"

using fxtest::Rig;

// Checks the output transformer twice: directly, by reading derived compressor values and knob
// texts back after parameter writes, and through a rig, by measuring audio at the output.
TEST(DesignerTransformer, DefaultsAndRanges) {
    test::RateGuard g(48000.f);
    zemaTransformer t;
    EXPECT_NEAR(t.ratio(), 2.782, 0.002);
    EXPECT_NEAR(t.attackSeconds() * 1000.0, 4.737, 0.002);
    EXPECT_NEAR(t.releaseSeconds() * 1000.0, 90.15, 0.01);
    EXPECT_NEAR(t.thresholdDb(), -12.5, 1e-4);
    t.setParameter(1, 0.5f); // 5Y3GT: 6 dB lower
    EXPECT_NEAR(t.thresholdDb(), -18.5, 1e-4);
    t.setParameter(9, 0.001f);
    t.setParameter(4, 0.f);
    EXPECT_NEAR(t.attackSeconds() * 1000.0, 1.0, 1e-4);
    t.setParameter(4, 1.f);
    EXPECT_NEAR(t.attackSeconds() * 1000.0, 156.9, 0.05);
    t.setParameter(3, 1.f);
    EXPECT_NEAR(t.ratio(), 991.8, 0.5);
    EXPECT_EQ(t.getParameterText(8), L"Transformer Type: American");
    t.setParameter(8, 0.0015f);
    EXPECT_EQ(t.getParameterText(8), L"Transformer Type: Pure");
}

TEST(DesignerTransformer, QuietSignalsLeaveTheGainAtOneAndTheBandsSplit) {
    Rig r("zema.transformer", 48000.f, 512);
    // The sine peaks at 0.01, which is -40 dBFS, so with the threshold at its top the compressor
    // stays idle and the gain reads exactly 1.
    r.set(6, 0.f); // highest threshold
    r.run(fxtest::sine(200.0, 0.01, 48000.f, 24000));
    float g = 0.f;
    EXPECT_TRUE(r.fx().getRealtimeData(0, &g, 4));
    EXPECT_EQ(g, 1.f);
    double dbl[2];
    // The realtime value is one 4-byte float, so a request for 8 bytes has to be refused.
    OV_EXPECT_REFUSED(r.fx().getRealtimeData(0, dbl, 8));
    // A ratio of 1 makes the compressor a plain gain: the level then shows the filters only.
    r.set(3, 0.f);
    r.settle(100);
    const auto y = r.run(fxtest::sine(1000.0, 0.01, 48000.f, 24000));
    EXPECT_TRUE(fxtest::allFinite(y));
    // Only the second half is measured, 12000 samples or 250 whole cycles of 1 kHz, which keeps
    // the start-up transient out.
    EXPECT_NEAR(fxtest::db(fxtest::amplitudeAt(y, 12000, 12000, 1000.0, 48000.f) / 0.01), 0.0, 3.0);
}
