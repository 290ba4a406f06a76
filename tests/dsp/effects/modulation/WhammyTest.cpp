// Expression-pedal shifter: interval tables and texts, the pedal's sweep to the interval, the
// harmony voice over the dry signal, finite output at every rate.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/fxDigitechWhammy.h"

#include <gtest/gtest.h>

#include <complex>

using namespace modtest;

namespace {
// Correlates the samples from index from onwards with a rotating phasor at hz under a Hann window.
// The sum is not scaled by length, so only differences between calls over equally long ranges have
// meaning.
double lineDb(const std::vector<float>& x, size_t from, float hz, float fs) {
    std::complex<double> acc = 0.0;
    const size_t n = x.size() - from;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
        acc += w * double(x[from + i]) * std::polar(1.0, -2.0 * M_PI * hz * double(i) / fs);
    }
    // The tiny addend keeps log10 finite on silence, which then reads as -240 dB.
    return 20.0 * std::log10(std::abs(acc) + 1e-12);
}
} // namespace

TEST(Whammy, IntervalsAndTexts) {
    test::RateGuard guard(44100.f);
    fxDigitechWhammy fx;
    EXPECT_EQ(fx.mode(), 1);
    EXPECT_EQ(fx.getParameterText(0), L"P4 Up/P5 Up");
    EXPECT_EQ(fx.getParameterText(3), L"Harmony");
    EXPECT_NEAR(fx.mixTarget(), 0.3666f, 1e-3f);
    // Pedal down and pedal up give the two halves of the text: a fourth is 5 semitones, a fifth 7.
    EXPECT_FLOAT_EQ(fx.shiftFor(0.f), 5.f);
    EXPECT_FLOAT_EQ(fx.shiftFor(1.f), 7.f);
    fx.setParameter(3, 0.f);
    EXPECT_EQ(fx.getParameterText(3), L"Shifter");
    fx.setParameter(0, 0.1f);
    EXPECT_EQ(fx.getParameterText(0), L"1 Oct Up");
    EXPECT_FLOAT_EQ(fx.shiftFor(1.f), 12.f);
    // The pedal position scales the interval: half of 12 semitones is 6.
    EXPECT_FLOAT_EQ(fx.shiftFor(0.5f), 6.f);
    EXPECT_EQ(fx.getParameterText(0, 0.85f), L"2 Oct Down");
}

// Shifter mode, one octave up, pedal at the toe: 440 Hz in, the strongest line at 880 Hz.
TEST(Whammy, PedalToTheOctave) {
    for (const char* id : {"RUVE.DigitechWhammy", "ZA2.DigitechWhammy"}) {
        SCOPED_TRACE(id);
        const float fs = 48000.f;
        Rig rig(id, fs, 1);
        rig.fx().setParameter(3, 0.f);
        rig.fx().setParameter(0, 0.1f);
        rig.fx().setParameter(2, 1.f);
        rig.fx().setParameter(1, 1.f);
        rig.start(96000);
        const std::vector<float> x = sine(440.f, fs, 48000);
        const Channels y = rig.render({x}, 128);
        // Dropping 24000 samples leaves half a second, in which 220 Hz runs 110 whole cycles and
        // 880 Hz 440. Each probed tone therefore sits on a bin of its own, and a steady line leaks
        // hardly at all into the others.
        const double at880 = lineDb(y[0], 24000, 880.f, fs);
        for (float hz : {220.f, 440.f, 660.f, 1320.f, 1760.f}) EXPECT_GT(at880, lineDb(y[0], 24000, hz, fs) + 6.0) << hz;
    }
}

TEST(Whammy, FiniteAtEveryRate) {
    for (float rate : kRates)
        for (float mode : {0.f, 1.f}) {
            Rig rig("RUVE.DigitechWhammy", rate, 1);
            rig.fx().setParameter(3, mode);
            rig.fx().setParameter(2, 1.f);
            rig.fx().setParameter(1, 1.f);
            rig.start();
            const Channels y = rig.render(noise(1, size_t(rate), 4), 333);
            EXPECT_TRUE(allFinite(y)) << rate;
            // A loose ceiling of +26 dB: it catches a runaway, not a wrong level.
            EXPECT_LT(peak(y[0]), 20.f);
        }
}
