/*
 * Drives the limiter with square waves, silence and quiet constants, and checks both the audio and
 * the values its getters report. The square has a constant absolute value, so after settling the
 * output can be checked against one number. Other tests pin the knob-to-unit mapping, the values
 * held before any setter runs, and agreement between in-place and out-of-place runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/blocks/dynamics/Limiter.h"

namespace {
Limiter squareLimiter(float fs) {
    Limiter l;
    l.setSampleRate(fs);
    l.setThreshold(1.f); // -20 dB
    l.setRatio(0.f);     // 10
    l.setGain(0.5f);     // 0 dB
    l.setAttack(0.f);
    l.setRelease(0.f);
    return l;
}
// Flips sign every 50 samples between 1 and -1, so the absolute value stays at 1.
std::vector<float> square(int n) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = (i / 50) % 2 ? -1.f : 1.f;
    return v;
}
} // namespace

TEST(Limiter, FullScaleSquareSettlesAtTheLimitedLevel) {
    Limiter l = squareLimiter(48000.f);
    auto buf = square(48000);
    l.process(buf.data(), buf.data(), int(buf.size()));
    EXPECT_NEAR(20.0 * std::log10(std::fabs(buf.back())), -17.81, 0.05);
    // The input sits at 0 dB, so the gain in dB equals the output level in dB and both checks
    // share one number.
    EXPECT_NEAR(l.getCurrentReducedGain(), -17.81, 0.05);
}

TEST(Limiter, KnobLaws) {
    Limiter l;
    // The attack points here and in StartsDefined fit 0.5 + 99.5x ms: 0.093 gives 9.7535 and 0.5
    // gives 50.25.
    l.setAttack(0.093f);
    EXPECT_NEAR(l.attackSeconds() * 1000.f, 9.7535f, 1e-3);
    l.setRelease(0.414f);
    EXPECT_NEAR(l.releaseSeconds() * 1000.f, 839.72f, 1e-2);
    // The ratio points fit 10 + 90x: 0.67 gives 70.3.
    l.setRatio(0.67f);
    EXPECT_NEAR(l.ratio(), 70.3f, 1e-4);
    l.setGain(0.5f);
    EXPECT_FLOAT_EQ(l.makeUpTarget(), 1.f);
    // The last two cases lie outside 0..1 and must land on the end values.
    struct Case { float x, db; } th[] = {{0.f, 10.f}, {1.f, -20.f}, {0.5f, -5.f}, {-3.f, 10.f}, {7.f, -20.f}};
    for (auto c : th) {
        l.setThreshold(c.x);
        EXPECT_FLOAT_EQ(l.thresholdDb(), c.db) << c.x;
    }
    // The loop ended at -20 dB, and a NaN must leave that reading unchanged.
    l.setThreshold(NAN);
    EXPECT_FLOAT_EQ(l.thresholdDb(), -20.f);
}

// Before its owner sets anything the limiter runs as if every knob but the gain were at 0.5.
TEST(Limiter, StartsDefined) {
    Limiter l;
    EXPECT_FLOAT_EQ(l.thresholdDb(), -5.f);
    EXPECT_FLOAT_EQ(l.ratio(), 55.f);
    EXPECT_NEAR(l.attackSeconds(), 0.05025f, 1e-6);
    EXPECT_NEAR(l.releaseSeconds(), 1.01f, 1e-6);
    // The make-up starts at 0 and glides in: 0.99 of a unit target after 459 samples.
    l.setGain(0.5f);
    // Closing a hundredth of the gap per sample leaves 0.99^459 = 0.00992, so the gain reads
    // 0.99008; 458 samples would give only 0.98998 and fail.
    std::vector<float> buf(459, 0.001f);
    l.process(buf.data(), buf.data(), 459);
    EXPECT_GT(l.smoothedMakeUp(), 0.99f);
    EXPECT_LT(l.smoothedMakeUp(), 0.9901f);
}

TEST(Limiter, SilenceInPlaceAndRate) {
    for (float fs : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        Limiter a = squareLimiter(fs), b = squareLimiter(fs);
        std::vector<float> silence(4096, 0.f);
        a.process(silence.data(), silence.data(), 4096);
        for (float v : silence) ASSERT_EQ(v, 0.f);
        auto in = square(int(fs) / 4);
        std::vector<float> out(in.size());
        b.process(in.data(), out.data(), int(in.size()));
        // A fresh limiter starts from the same state as b did, so only the buffer layout differs.
        Limiter c = squareLimiter(fs);
        c.process(in.data(), in.data(), int(in.size()));
        EXPECT_EQ(in, out) << fs;
        b.process(in.data(), out.data(), 0); // nothing
    }
    // The time coefficients follow a rate set after the knobs.
    Limiter l;
    l.setAttack(0.f);
    l.setSampleRate(96000.f);
    Limiter m;
    m.setSampleRate(96000.f);
    m.setAttack(0.f);
    std::vector<float> x(256, 0.7f), y(256, 0.7f);
    l.process(x.data(), x.data(), 256);
    m.process(y.data(), y.data(), 256);
    EXPECT_EQ(x, y);
}
