// Drop shifter: drop table and texts, width, the dropped pitch, finite at every rate.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/fxDropPitchShifter.h"

#include <gtest/gtest.h>

#include <complex>

using namespace modtest;

namespace {
// Correlates the samples after from with a complex tone at hz under a Hann window and returns the
// magnitude in dB. The sum is not divided by the length, so only differences between calls on the
// same span mean anything. The caller must keep from below x.size(), since the unsigned
// subtraction would wrap.
double lineDb(const std::vector<float>& x, size_t from, float hz, float fs) {
    std::complex<double> acc = 0.0;
    const size_t n = x.size() - from;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
        acc += w * double(x[from + i]) * std::polar(1.0, -2.0 * M_PI * hz * double(i) / fs);
    }
    // The small offset keeps silence at a finite -240 dB instead of log of zero.
    return 20.0 * std::log10(std::abs(acc) + 1e-12);
}
} // namespace

TEST(DropShifter, DropTableAndTexts) {
    // The knob counts in thousandths, rounded to the nearest step: 0.0004 stays at 0, 0.0005
    // already gives -1, and 0.0052 gives -5. Step 8 jumps to a full octave, -12.
    const std::pair<float, float> drops[] = {{0.f, 0.f}, {0.0004f, 0.f}, {0.0005f, -1.f}, {0.001f, -1.f},
                                             {0.0052f, -5.f}, {0.008f, -12.f}};
    for (auto [v, semis] : drops) EXPECT_EQ(fxDropPitchShifter::dropFor(v), semis) << v;
    test::RateGuard guard(44100.f);
    fxDropPitchShifter fx;
    EXPECT_EQ(fx.getParameterText(4), L"DROP OFF");
    fx.setParameter(4, 0.008f);
    EXPECT_EQ(fx.getParameterText(4), L"DROP OCT");
    EXPECT_EQ(fx.drop(), -12.f);
    // Nothing here sets the width, so this pins its default.
    EXPECT_FLOAT_EQ(fx.width(), 0.75f);
}

// Drop 7 (a fifth down), octave voices off, mix 1: 440 Hz in gives its strongest line at
// 440 x 2^(-7/12) = 293.7 Hz, on both sides alike at width 0.
TEST(DropShifter, DroppedPitch) {
    const float fs = 48000.f;
    Rig rig("ZA2.DropPitchShifter", fs, 2);
    for (int i : {0, 1, 2, 3}) rig.fx().setParameter(i, 0.f);
    rig.fx().setParameter(4, 0.007f);
    rig.fx().setParameter(5, 1.f);
    rig.fx().setParameter(6, 0.f);
    rig.start(96000);
    const std::vector<float> x = sine(440.f, fs, 48000);
    const Channels y = rig.render({x, x}, 128);
    const double at = lineDb(y[0], 24000, 293.66f, fs);
    // The rivals are the octave below the input, the undropped input and the octave above the
    // dropped tone.
    for (float hz : {220.f, 440.f, 587.3f}) EXPECT_GT(at, lineDb(y[0], 24000, hz, fs) + 6.0) << hz;
    for (size_t i = 24000; i < y[0].size(); ++i) ASSERT_NEAR(y[0][i], y[1][i], 1e-5f);
}

TEST(DropShifter, FiniteAtEveryRate) {
    for (float rate : kRates) {
        Rig rig("ZA2.Cerberus", rate, 2);
        // Uses the octave step, the deepest drop in the table test.
        rig.fx().setParameter(4, 0.008f);
        rig.start();
        const Channels y = rig.render(noise(2, size_t(rate), 4), 333);
        EXPECT_TRUE(allFinite(y)) << rate;
        EXPECT_LT(peak(y[0]), 20.f);
    }
}
