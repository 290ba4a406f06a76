/*
 * Tests the equaliser both by its sound and by its design: renders show delay, gain and
 * finiteness, while `bandTaps` exposes the filter coefficients directly. Knobs come in groups of
 * five per band, in the order on, type, frequency, gain and Q, so band b starts at index 5 * b.
 * Taps are designed even while a band is off, which lets the design tests skip rendering.
 */
#include "dsp/effects/mastering/fxLinearPhaseEQ.h"
#include "MasteringTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace mtest;

namespace {
constexpr const char* kId = "mastering.linearPhaseEQ";
constexpr float kRate = 44100.f;
// Gain of one neutral band at its centre tap. Bands run in series, so the gains multiply: two
// bands give 0.999965^2 = 0.99993.
constexpr float kCentreTap = 0.999965f;
} // namespace

TEST(LinearPhaseEq, AllBandsOffIsTheIdentity) {
    Fx fx(kId, kRate, 1);
    const Channels in = rvtest::noise(1, 4096, 13);
    const Channels out = fx.render(in, 100);
    for (size_t i = 0; i < in[0].size(); ++i) ASSERT_EQ(out[0][i], in[0][i]);
}

// Each band at its neutral defaults is the centre tap alone: a delay of 127 samples.
TEST(LinearPhaseEq, NeutralBandsDelayBy127SamplesEach) {
    for (int bands : {1, 2}) {
        SCOPED_TRACE(bands);
        Fx fx(kId, kRate, 1);
        for (int b = 0; b < bands; ++b) fx.fx.setParameter(5 * b, 1.f);
        const Channels out = fx.render(rvtest::impulse(1, 1024), 64);
        // Delays add up along the chain: one band peaks at sample 127, two at 254.
        const size_t at = size_t(127 * bands);
        EXPECT_EQ(firstAbove(out[0], 1e-6f), at); // long filters run through FFT convolution (rounding near 1e-9)
        EXPECT_NEAR(out[0][at], std::pow(kCentreTap, float(bands)), 1e-6f);
        double rest = 0;
        for (size_t i = 0; i < out[0].size(); ++i)
            if (i != at) rest = std::max(rest, double(std::fabs(out[0][i])));
        EXPECT_LT(rest, 1e-6);
    }
}

TEST(LinearPhaseEq, PeakingBandLiftsItsCentre) {
    Fx fx(kId, kRate, 1);
    fx.fx.setParameter(1, 0.f);      // peaking
    fx.fx.setParameter(2, 1000.f);   // Hz
    fx.fx.setParameter(3, 6.f);      // dB
    fx.fx.setParameter(4, 1.f);      // Q
    fx.fx.setParameter(0, 1.f);
    const Channels in = sine(1, 16384, kRate, 1000.f, 0.2f);
    const Channels out = fx.render(in, 256);
    // The first 4096 samples are left out so that the filter delay and the onset do not lower the
    // measured level. A lift of 6 dB is about twice the input's RMS.
    EXPECT_NEAR(20 * std::log10(rms(out[0], 4096) / rms(in[0], 4096)), 6.0, 0.5);
    EXPECT_EQ(fx.fx.getParameterText(2), L"1000.00Hz");
    EXPECT_EQ(fx.fx.getParameterText(3), L"6.00dB");
    EXPECT_EQ(fx.fx.getParameterText(4), L"1.00");
}

// Q, gain and frequency stay in their ranges, so every design is finite.
TEST(LinearPhaseEq, KnobRangesKeepDesignsFinite) {
    Fx fx(kId, kRate, 1);
    fx.fx.setParameter(1, 0.f);
    fx.fx.setParameter(2, 1000.f);
    fx.fx.setParameter(3, 6.f);
    // A Q of zero is raised to `kMinQ`, and a gain of 100 is held to 24. NaN is ignored instead of
    // clamped, so the gain keeps the 24 written just before.
    fx.fx.setParameter(4, 0.f);
    EXPECT_FLOAT_EQ(fx.fx.getParameter(4), fxLinearPhaseEQ::kMinQ);
    fx.fx.setParameter(3, 100.f);
    EXPECT_FLOAT_EQ(fx.fx.getParameter(3), 24.f);
    fx.fx.setParameter(3, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(fx.fx.getParameter(3), 24.f);
    fx.fx.setParameter(2, 1e9f);
    fx.fx.setParameter(0, 1.f);
    const Channels out = fx.render(rvtest::noise(1, 4096, 14), 256);
    for (float v : out[0]) ASSERT_TRUE(std::isfinite(v));
    auto r = fx.fx.getParameterTypeAndValueList(4);
    EXPECT_FLOAT_EQ(r.values[0], 0.1f);
    r = fx.fx.getParameterTypeAndValueList(3);
    EXPECT_FLOAT_EQ(r.values[0], -24.f);
    EXPECT_FLOAT_EQ(r.values[1], 24.f);
    r = fx.fx.getParameterTypeAndValueList(2);
    // The declared top is 43200 Hz although this instance runs at 44100 Hz, so the range does not
    // move with the host rate.
    EXPECT_FLOAT_EQ(r.values[1], 0.45f * 96000.f); // designed at most at 0.45 of the current rate
}

TEST(LinearPhaseEq, OtherTypeValuesKeepTheDesign) {
    Fx fx(kId, kRate, 1);
    auto* eq = fx.as<fxLinearPhaseEQ>();
    fx.fx.setParameter(1, 0.f);
    fx.fx.setParameter(2, 2000.f);
    fx.fx.setParameter(3, -4.f);
    // Held by value: the later writes must be compared with the taps as they are now, not with the
    // live ones.
    const std::vector<float> before = eq->bandTaps(0);
    // A value between the types leaves the peaking taps in place, so the comparison can be exact.
    fx.fx.setParameter(1, 0.0015f);
    EXPECT_EQ(eq->bandTaps(0), before);
    fx.fx.setParameter(1, 0.004f); // high-pass: a new design
    EXPECT_NE(eq->bandTaps(0), before);
}

// The normalising rate follows the host rate: a move gives the taps of a fresh instance.
TEST(LinearPhaseEq, RateChangeKeepsCornersInHertz) {
    auto setUp = [](Fx& fx) {
        fx.fx.setParameter(1, 0.002f);
        fx.fx.setParameter(2, 3000.f);
        fx.fx.setParameter(3, 5.f);
    };
    Fx moved(kId, 44100.f, 1);
    setUp(moved);
    // The rate changes after the knobs are written, so the taps can only match if the move itself
    // redesigns them. A 3000 Hz corner kept as a fraction of the old rate would land near 6531 Hz.
    moved.fx.setSampleRate(96000.f);
    Fx fresh(kId, 96000.f, 1);
    setUp(fresh);
    const auto& a = moved.as<fxLinearPhaseEQ>()->bandTaps(0);
    const auto& b = fresh.as<fxLinearPhaseEQ>()->bandTaps(0);
    // Both tap sets must have the same length, since the loop runs to the size of `a` and indexes
    // `b` with it.
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-7f) << i;
}
