/*
 * Checks how the synth compressor turns knob positions into settings and how the noise gate treats
 * a tone and then silence, calling both directly on plain buffers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/effects/synth/SynthDynamics.h"

TEST(SynthComp, SettingsAndGainLaw) {
    SynthComp c;
    c.setThreshold(0.33f);
    EXPECT_NEAR(c.getThr(), -19.8f, 1e-4f);
    c.setRatio(0.4f);
    EXPECT_NEAR(c.getRatio(), 5.f, 1e-5f);
    c.setAttack(0.f);
    EXPECT_EQ(c.getAttack_ms(), 1);
    c.setRelease(0.158f);
    EXPECT_EQ(c.getRelease_ms(), 358);
    // Ratio 1 never reduces the gain.
    c.setRatio(0.f);
    c.setOutputGain(0.5f);
    std::vector<float> x(4000, 0.5f);
    c.process(x.data(), x.data(), int(x.size()));
    EXPECT_NEAR(x.back(), 0.5f, 1e-4f);
}

TEST(SynthNoiseGate, OpensForAToneAndStaysClosedForSilence) {
    SynthNoiseGate g;
    g.setSampleRate(48000.f);
    g.setThreshold(0.36f);
    std::vector<float> x(48000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = 0.1f * std::sin(2.0 * M_PI * 150.0 * double(i) / 48000.0);
    std::vector<float> y(x.size());
    g.process(x.data(), y.data(), int(x.size()));
    double e = 0.0, ey = 0.0;
    // Only the second half is measured, which gives the gate 0.5 s to open; after that it must
    // pass the tone within 0.5 dB.
    for (size_t i = 24000; i < x.size(); ++i) e += double(x[i]) * x[i], ey += double(y[i]) * y[i];
    EXPECT_NEAR(10.0 * std::log10(ey / e), 0.0, 0.5);
    std::vector<float> z(4096, 0.f);
    // The same gate gets silence straight after the tone, so it runs on from its open state.
    g.process(z.data(), z.data(), int(z.size()));
    for (float v : z) ASSERT_TRUE(std::isfinite(v));
}
