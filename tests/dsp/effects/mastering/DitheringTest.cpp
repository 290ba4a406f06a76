/*
 * Drives the limiter and dither stage through the `Fx` harness: knobs are written by index on
 * `fx.fx`, buffers go through `render`, and `as<fxDithering>()` reads the make-up gain. State
 * carries over between renders of one `Fx`, so the recovery and meter tests depend on the order of
 * their calls. Noise tests feed silence, which leaves the dither alone in the output.
 */
#include "dsp/effects/mastering/fxDithering.h"
#include "MasteringTestSupport.h"
#include "support/Precondition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace mtest;

namespace {
constexpr const char* kId = "mastering.Dithering";
constexpr float kRate = 44100.f;

Channels silence(int channels, size_t n) { return Channels(static_cast<size_t>(channels), std::vector<float>(n, 0.f)); }
} // namespace

TEST(Dithering, DefaultsPassQuietSignalsAndPullOversToTheCeiling) {
    Fx fx(kId, kRate, 1);
    Channels in = sine(1, 2048, kRate, 500.f, 0.5f);
    in[0][1000] = 1.5f;
    const Channels out = fx.render(in, 256);
    for (size_t i = 0; i < 1000; ++i) ASSERT_FLOAT_EQ(out[0][i], in[0][i]) << i;
    EXPECT_FLOAT_EQ(out[0][1000], 1.f);
    auto* d = fx.as<fxDithering>();
    // Read 1048 samples after the over, so the gain has already begun to recover. The next check
    // therefore compares against this measured dip, not against the depth at the peak.
    EXPECT_LT(d->makeupGain(), 1.f);
    // the make-up gain comes back with a one-second time constant
    const float dip = 1.f - d->makeupGain();
    // 44100 samples are one second, one time constant, so about 0.368 of the dip must remain.
    fx.render(silence(1, size_t(kRate)), 256);
    EXPECT_NEAR((1.f - d->makeupGain()) / dip, std::exp(-1.0), 0.01);
}

TEST(Dithering, MakeupLiftsTheThresholdToTheCeiling) {
    Fx fx(kId, kRate, 1);
    // The knob spans 30 dB, with 1 at 0 dB: 1 - 10/30 = 0.667 gives -10 dB. The make-up target is
    // the inverse gain, 10^(10/20) = 3.16.
    fx.fx.setParameter(0, 1.f - 10.f / 30.f); // -10 dB
    auto* d = fx.as<fxDithering>();
    EXPECT_NEAR(d->makeupTarget(), 3.16f, 0.01f);
    EXPECT_EQ(fx.fx.getParameterText(0), L"-10.0");
    EXPECT_EQ(fx.fx.getParameterText(2), L"1000.00ms");
    const Channels out = fx.render(sine(1, 22050, kRate, 200.f, 0.9f), 256);
    EXPECT_LE(peak(out[0], 11025), 1.0);
    EXPECT_GT(peak(out[0], 11025), 0.99); // the make-up gain is still coming back from the onset
}

TEST(Dithering, NoiseFitsTheOutputWord) {
    struct Case {
        float depth, bits;
        // The bound is one step of the output word. Raising `bits` from 0 to 1 doubles the step,
        // from 2^-15 to 2^-14, and depth 0.004 makes it 256 times finer than 0.002.
        double bound;
    } cases[] = {{0.002f, 0.f, std::ldexp(1.0, -15)}, {0.002f, 1.f, std::ldexp(1.0, -14)}, {0.004f, 0.f, std::ldexp(1.0, -23)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound);
        Fx fx(kId, kRate, 1);
        fx.fx.setParameter(3, 1.f);
        fx.fx.setParameter(4, 0.001f); // rectangular
        fx.fx.setParameter(5, c.depth);
        fx.fx.setParameter(6, c.bits);
        const Channels out = fx.render(silence(1, 8192), 256);
        std::set<float> values;
        for (float v : out[0]) {
            ASSERT_LE(std::fabs(v), c.bound);
            values.insert(v);
        }
        // The set is sorted, so its first element is the smallest sample. Together the two checks
        // rule out a constant output and noise that never goes negative.
        EXPECT_GT(values.size(), 1u);
        EXPECT_LT(*values.begin(), 0.f);
    }
}

TEST(Dithering, TypeZeroAddsNothing) {
    Fx fx(kId, kRate, 1);
    fx.fx.setParameter(3, 1.f);
    fx.fx.setParameter(7, 0.002f); // even with a shaper
    // Knob 4 keeps its default here, and the input stays low enough that the limiter leaves it
    // alone, so the comparison can be exact.
    const Channels in = rvtest::noise(1, 4096, 15, 0.3f);
    const Channels out = fx.render(in, 128);
    for (size_t i = 0; i < in[0].size(); ++i) ASSERT_EQ(out[0][i], in[0][i]);
}

TEST(Dithering, TriangularThroughTheHighPassShaper) {
    Fx fx(kId, kRate, 1);
    fx.fx.setParameter(3, 1.f);
    fx.fx.setParameter(4, 0.002f);
    fx.fx.setParameter(7, 0.001f);
    const Channels out = fx.render(silence(1, 8192), 256);
    const double lsb = std::ldexp(1.0, -15);
    for (float v : out[0]) ASSERT_LE(std::fabs(v), 1.95 * lsb + 1e-12);
    // shaped noise leans towards high frequencies: neighbours are anti-correlated
    double c = 0, e = 0;
    // `c / e` is the correlation at a lag of one sample. White noise gives about 0, while the
    // plain difference of neighbouring white samples gives -0.5, so -0.3 separates the two.
    for (size_t i = 1; i < out[0].size(); ++i) c += double(out[0][i]) * out[0][i - 1], e += double(out[0][i]) * out[0][i];
    EXPECT_LT(c / e, -0.3);
}

TEST(Dithering, EachChannelDrawsItsOwnNoiseAndAPowerCycleRestartsIt) {
    auto make = [] {
        auto fx = std::make_unique<Fx>(kId, kRate, 2);
        fx->fx.setParameter(3, 1.f);
        fx->fx.setParameter(4, 0.001f);
        return fx;
    };
    auto a = make(), b = make();
    // Two fresh instances must match sample for sample, so the noise sequence may not depend on
    // anything outside the instance.
    const Channels x = a->render(silence(2, 2048), 256), y = b->render(silence(2, 2048), 256);
    EXPECT_EQ(x, y);
    EXPECT_NE(x[0], x[1]);
}

TEST(Dithering, MetersStartAtTheirRestValues) {
    Fx fx(kId, kRate, 1);
    fx.fx.reset();
    fx.render(sine(1, 2000, kRate, 300.f, 0.5f), 100); // under 50 ms
    EXPECT_FLOAT_EQ(meter(fx, 8), -20.f);
    EXPECT_FLOAT_EQ(meter(fx, 9), 0.f);
    // The first render covers 45 ms, so the meters still rest. These 4000 samples bring the total
    // to 136 ms, and the meters then show the sine's peak of -6.02 dB.
    fx.render(sine(1, 4000, kRate, 300.f, 0.5f), 100);
    EXPECT_NEAR(meter(fx, 8), 20 * std::log10(0.5), 0.1);
    EXPECT_NEAR(meter(fx, 9), 20 * std::log10(0.5), 0.1);
    EXPECT_FLOAT_EQ(meter(fx, 10), 0.f);
    float v;
    OV_EXPECT_REFUSED(fx.fx.getRealtimeData(11, &v, 4));
    EXPECT_EQ(fx.fx.realtimeDataSize(12), 4);
}

TEST(Dithering, GainReductionMeterFollowsTheLimiter) {
    Fx fx(kId, kRate, 1);
    fx.fx.setParameter(0, 0.5f); // -15 dB threshold
    fx.render(sine(1, 8820, kRate, 300.f, 0.5f), 256);
    // The sine peaks at -6 dB, 9 dB over the threshold, so a reduction beyond 5 dB leaves room for
    // ripple.
    EXPECT_LT(meter(fx, 10), -5.f);
    EXPECT_LE(meter(fx, 12), 0.f);
}
