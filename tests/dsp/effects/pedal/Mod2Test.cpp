// The second-generation pedal modulation modules: tremolo, auto-pan and ring modulator.
#include "support/EffectRig.h"

#include "dsp/effects/pedal/PedalMod2.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {

// Runs the three modules through the same knob, level and stability checks, then tests what each
// one does to a known signal. The cases that render set their knobs by index first, start the rig
// and only then feed it. Where neither a text nor the output shows a value, a case casts the rig's
// instance to its module class and reads the rate or sweep from it. An id added to this list gets
// all the shared checks.
const char* const kIds[] = {"ZemaMod2.Tremolo", "ZemaMod2.Pan", "ZemaMod2.RingMod"};

// Amplitude of the component at hz (single-bin correlation over the whole signal).
double amplitudeAt(const std::vector<float>& x, double hz, double rate, size_t from = 0) {
    // The phase counts from sample 0 even when `from` skips the start; that turns the result's
    // phase but leaves its size alone.
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < x.size(); ++i) {
        const double ph = 2.0 * M_PI * hz * double(i) / rate;
        re += x[i] * std::cos(ph);
        im += x[i] * std::sin(ph);
    }
    // With this scaling a steady sine of amplitude 0.25 reads about 0.25. `from` must lie below
    // the signal's length, or there is nothing to divide by.
    return 2.0 * std::hypot(re, im) / double(x.size() - from);
}

class Mod2 : public ::testing::TestWithParam<const char*> {};

TEST_P(Mod2, TextsAndKnobContract) {
    Rig rig(GetParam(), 44100.f, 1);
    auto& fx = rig.fx();
    EXPECT_EQ(fx.getNumParameters(), 9);
    fx.setParameter(1, 0.0015f);
    EXPECT_EQ(fx.getParameterText(1), L"Pulse");
    fx.setParameter(1, 0.003f);
    EXPECT_EQ(fx.getParameterText(1), L"Rounded Pulse");
    fx.setParameter(0, 1.f);
    fx.setParameter(2, 0.5f);
    fx.setBpm(120.f);
    EXPECT_EQ(fx.getParameterText(2), L"1/4");
    auto* m = dynamic_cast<PedalMod2Fx*>(fx.instance(0));
    ASSERT_TRUE(m);
    // A quarter note at 120 BPM lasts 0.5 s, hence 2 Hz. Halving the tempo must halve the rate
    // with no knob touched.
    EXPECT_FLOAT_EQ(m->rateHz(), 2.f);
    fx.setBpm(60.f);
    EXPECT_FLOAT_EQ(m->rateHz(), 1.f);
    // Indices run from 0 to 8, so 9 and -1 sit just outside: the writes have no effect, and
    // reading 9 gives an empty text and zero.
    fx.setParameter(9, 0.3f);
    fx.setParameter(-1, 0.3f);
    EXPECT_EQ(fx.getParameterText(9), L"");
    EXPECT_EQ(fx.getParameter(9), 0.f);
}

TEST_P(Mod2, LevelCurveWithMixAtZero) {
    // A full turn is +12 dB, as 10^(12/20) = 3.981, while the two lower points give twice the knob
    // value.
    for (const auto& [knob, gain] : {std::pair{0.25f, 0.5f}, std::pair{0.2f, 0.4f}, std::pair{1.f, 3.981f}}) {
        Rig rig(GetParam(), 44100.f, 2);
        rig.fx().setParameter(5, 0.f);
        rig.fx().setParameter(6, knob);
        rig.start(4000);
        const Channels x = {sine(440.f, 44100.f, 4000), sine(300.f, 44100.f, 4000, 0.2f)};
        const Channels y = rig.render(x, 128);
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < x[0].size(); i += 37)
                ASSERT_NEAR(y[size_t(ch)][i], gain * x[size_t(ch)][i], 2e-4f) << knob;
    }
}

TEST_P(Mod2, StableAtEveryRateAndSetting) {
    for (float rate : kRates)
        for (float v : {0.f, 0.004f, 1.f}) {
            Rig rig(GetParam(), rate, 2);
            for (int k = 0; k < 9; ++k) rig.fx().setParameter(k, v);
            rig.start();
            const Channels y = rig.render(noise(2, size_t(rate / 2), 3), 512);
            ASSERT_TRUE(allFinite(y)) << rate << " " << v;
            EXPECT_LT(peak(y[0]) + peak(y[1]), 20.f) << rate << " " << v;
        }
}

INSTANTIATE_TEST_SUITE_P(Pedal, Mod2, ::testing::ValuesIn(kIds), [](const auto& info) {
    std::string s = info.param;
    // Test names can't hold a dot, so "ZemaMod2.Pan" becomes "Pan".
    return s.substr(s.find('.') + 1);
});

TEST(PedalTremolo, SyncedPeriodAndNoDepth) {
    {
        Rig rig("ZemaMod2.Tremolo", 44100.f, 1);
        rig.fx().setParameter(3, 0.f);
        rig.start(3000);
        const std::vector<float> x = sine(500.f, 44100.f, 4000);
        const std::vector<float> y = rig.render({x}, 128)[0];
        for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i], 1e-4f) << i;
    }
    for (float bpm : {120.f, 60.f}) {
        Rig rig("ZemaMod2.Tremolo", 44100.f, 1);
        rig.fx().setParameter(0, 1.f);
        rig.fx().setParameter(2, 0.5f);
        rig.fx().setParameter(4, 0.f);
        rig.fx().setParameter(3, 1.f);
        rig.fx().setBpm(bpm);
        rig.start();
        const size_t n = size_t(44100 * 5);
        // A constant input turns the output into the tremolo's own gain curve, whose period can be
        // measured directly.
        const std::vector<float> y = rig.render({std::vector<float>(n, 0.5f)}, 256)[0];
        std::vector<double> env(y.begin() + 4410, y.end());
        EXPECT_NEAR(meanPeriod(env) / 44100.0, 60.0 / bpm, 0.02 * 60.0 / bpm) << bpm;
    }
}

TEST(PedalPan, NoDepthIsConstantPowerCentre) {
    for (int ch : {1, 2}) {
        Rig rig("ZemaMod2.Pan", 44100.f, ch);
        rig.fx().setParameter(3, 0.f);
        rig.start(3000);
        const Channels x(size_t(ch), sine(500.f, 44100.f, 3000));
        const Channels y = rig.render(x, 128);
        for (int c = 0; c < ch; ++c)
            for (size_t i = 0; i < x[0].size(); ++i)
                ASSERT_NEAR(y[size_t(c)][i], 0.70711f * x[size_t(c)][i], 1e-4f) << ch << " " << i;
    }
}

TEST(PedalRingMod, CarrierAtTopMakesSidebands) {
    Rig rig("ZemaMod2.RingMod", 44100.f, 1);
    rig.fx().setParameter(3, 0.f);
    rig.fx().setParameter(4, 1.f);
    rig.fx().setParameter(8, 0.5f);
    EXPECT_EQ(rig.fx().getParameterText(4), L"4000.0 Hz");
    auto* m = dynamic_cast<PedalMod2Fx*>(rig.fx().instance(0));
    rig.fx().setParameter(3, 0.f);
    EXPECT_NEAR(m->sweepSpan(), 105.f, 0.01f);
    rig.start(4000);
    const size_t n = 44100;
    const std::vector<float> y = rig.render({sine(500.f, 44100.f, n)}, 256)[0];
    auto best = [&](double centre) {
        double a = 0.0;
        for (double hz = centre - 20.0; hz <= centre + 20.0; hz += 1.0) a = std::max(a, amplitudeAt(y, hz, 44100.0, 4410));
        return a;
    };
    // Multiplying 500 Hz by a 4000 Hz carrier leaves the difference and the sum, 3500 and 4500 Hz.
    // Carrier and input must both stay under a fifth of the lower sideband.
    const double lower = best(3500.0), upper = best(4500.0), carrier = best(4000.0), input = best(500.0);
    EXPECT_GT(lower, 0.15);
    EXPECT_GT(upper, 0.15);
    EXPECT_LT(carrier, 0.2 * lower);
    EXPECT_LT(input, 0.2 * lower);
}

} // namespace
