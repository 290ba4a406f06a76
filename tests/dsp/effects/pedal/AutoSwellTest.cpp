// The auto-swell: look-ahead delay, the swell after an attack, the side input and its absence.
#include "support/EffectRig.h"

#include "dsp/effects/pedal/fxZemaMod2AutoSwell.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pedaltest;

namespace {

// The sine starts at phase zero right after the silence, so the onset has no step of its own. The
// result is silence + n samples long.
std::vector<float> tone(size_t silence, size_t n, float rate, float amp = 0.5f) {
    std::vector<float> x(silence + n, 0.f);
    for (size_t i = 0; i < n; ++i) x[silence + i] = amp * std::sin(2.f * float(M_PI) * 500.f * float(i) / rate);
    return x;
}
// Covers from up to but not including to; to must be the larger, or the mean divides by zero.
float rmsOf(const std::vector<float>& x, size_t from, size_t to) {
    double s = 0.0;
    for (size_t i = from; i < to; ++i) s += double(x[i]) * x[i];
    return float(std::sqrt(s / double(to - from)));
}

TEST(PedalAutoSwell, SteadyToneIsTheLookAheadDelayedInput) {
    for (bool nullSide : {false, true}) {
        PedalRig rig("ZemaMod2.AutoSwell", 44100.f, 1);
        rig.set({{7, 0.f}});
        rig.powerOn();
        const std::vector<float> x = tone(0, 2 * 44100, 44100.f);
        // An absent side input must give the same result as the main signal fed to the side.
        if (nullSide) rig.setNullSide(true);
        else rig.setSide({x});
        const std::vector<float> y = rig.render({x}, 256)[0];
        EXPECT_EQ(rig.instance<fxZemaMod2AutoSwell>()->lookAhead(), 263);
        // Compared from 1.5 s on, once the swell has opened fully: unity gain, 263 samples (about
        // 6 ms) late.
        for (size_t i = 44100 + 22050; i < y.size(); ++i) ASSERT_NEAR(y[i], x[i - 263], 1e-4f) << nullSide << " " << i;
    }
}

TEST(PedalAutoSwell, AttackAfterSilenceSwellsIn) {
    PedalRig rig("ZemaMod2.AutoSwell", 44100.f, 1);
    rig.powerOn();
    const size_t onset = 22050;
    const std::vector<float> x = tone(onset, 3 * 44100, 44100.f);
    rig.setSide({x});
    const std::vector<float> y = rig.render({x}, 256)[0];
    const size_t heard = onset + 263;
    // 220 samples centred 10 ms after the onset is heard, about two and a half cycles of 500 Hz.
    const float early = rmsOf(y, heard + 441 - 110, heard + 441 + 110);
    const float settled = rmsOf(y, y.size() - 4410, y.size());
    // A sine of amplitude 0.5 has an RMS of 0.354, so the gain has passed 0.84; without this the
    // ratio below could hold on a nearly silent output.
    EXPECT_GT(settled, 0.3f);
    EXPECT_LT(20.f * std::log10(early / settled), -20.f);
}

TEST(PedalAutoSwell, KnobsTextsTempoAndDryBlend) {
    PedalRig rig("ZemaMod2.AutoSwell", 44100.f, 2);
    auto& fx = rig.fx();
    auto* s = rig.instance<fxZemaMod2AutoSwell>();
    ASSERT_TRUE(s);
    fx.setParameter(0, 1.f);
    fx.setParameter(2, 0.5f);
    fx.setBpm(120.f);
    // A quarter note at 120 BPM lasts 0.5 s, hence 2 Hz.
    EXPECT_FLOAT_EQ(s->rateHz(), 2.f);
    fx.setBpm(60.f);
    EXPECT_FLOAT_EQ(s->rateHz(), 1.f);
    EXPECT_EQ(fx.getParameterText(2), L"1/4");
    EXPECT_EQ(fx.getParameterText(9), L"");
    // Index 9 is past the knobs: the write is dropped and the value reads back as 0.
    fx.setParameter(9, 0.5f);
    EXPECT_EQ(fx.getParameter(9), 0.f);

    // Mix 0: the delayed dry input whatever the swell does.
    fx.setParameter(5, 0.f);
    rig.powerOn();
    const std::vector<float> x = tone(1000, 8000, 44100.f);
    rig.setSide({x, x});
    const Channels y = rig.render({x, x}, 128);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 263; i < x.size(); ++i) ASSERT_NEAR(y[size_t(c)][i], x[i - 263], 1e-4f) << i;
}

} // namespace
