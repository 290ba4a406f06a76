// The measured behaviour of the choruses and flangers that were there first, kept: echo times
// and sums, sweep rate, polarity, dry shares, and the same sound in any block size.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/stereoChorusCore.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {

// Two seconds at 44.1 kHz, the rate of the rigs that use it. Passed to start() as extra silence,
// it lets knob glides settle and leaves nothing but silence in the delay rings, so later echoes
// come from the test's own input.
constexpr size_t kWarmUp = 88200;

void setAll(Rig& rig, std::initializer_list<std::pair<int, float>> knobs) {
    for (auto [i, v] : knobs) rig.fx().setParameter(i, v);
}

// Sum and centre of y over [lo, hi].
std::pair<double, double> echo(const std::vector<float>& y, size_t lo, size_t hi) {
    // For an impulse at sample 0 the sum is the echo's gain and the centre its delay, fractions
    // included: 0.39 at 92 and 0.61 at 93 give 92.61. Both ends of the window count, and a window
    // that sums to zero returns centre 0 instead of dividing by it.
    double s = 0, m = 0;
    for (size_t i = lo; i <= hi; ++i) {
        s += y[i];
        m += double(i) * y[i];
    }
    return {s, s != 0 ? m / s : 0.0};
}

} // namespace

TEST(LandedModulation, FlangerEchoesAndSweepRate) {
    Rig rig("Flanger", 44100.f, 1);
    setAll(rig, {{2, 0.f}, {1, 0.6f}});
    rig.start(kWarmUp);
    std::vector<float> x(1000, 0.f);
    x[0] = 1.f;
    const std::vector<float> y = rig.render({x}, 128)[0];
    // The windows leave out the dry impulse at sample 0. The second sits near twice the first
    // delay, where the next pass is 0.6 times the first: 0.6 x 0.6 = 0.36.
    const auto [s1, c1] = echo(y, 80, 110);
    const auto [s2, c2] = echo(y, 170, 200);
    EXPECT_NEAR(c1, 92.61, 0.01);
    EXPECT_NEAR(s1, 0.600, 0.001);
    EXPECT_NEAR(c2, 186.2, 0.05);
    EXPECT_NEAR(s2, 0.360, 0.001);

    Rig fast("Flanger", 44100.f, 1);
    setAll(fast, {{0, 1.f}, {2, 1.f}});
    fast.start(kWarmUp);
    // Phase of a 110.25 Hz tone against its input follows the delay sweep.
    const size_t n = 44100;
    // One period is exactly 400 samples, so a shift of 100 is a quarter period, which the product
    // below relies on.
    const std::vector<float> in = sine(110.25f, 44100.f, n);
    const std::vector<float> out = fast.render({in}, 128)[0];
    std::vector<double> env;
    // For a steady delay the tone itself cancels and the sine of the output's phase lag remains,
    // scaled by both amplitudes. The dry part adds nothing.
    for (size_t i = 400; i < n; ++i) env.push_back(double(out[i]) * double(in[i - 100]) - double(out[i - 100]) * double(in[i]));
    // The product carries the sweep at its rate; smooth over one tone period first.
    std::vector<double> smooth;
    double acc = 0;
    for (size_t i = 0; i < env.size(); ++i) {
        acc += env[i];
        // Keeps the sum to the latest 400 products. It needs no division, because meanPeriod()
        // does not depend on scale.
        if (i >= 400) acc -= env[i - 400];
        if (i >= 400) smooth.push_back(acc);
    }
    EXPECT_NEAR(44100.0 / meanPeriod(smooth), 10.0, 0.05);
}

TEST(LandedModulation, ProOnOddSubtractsTheDelayedSignal) {
    Rig rig("ZA2.FlangerPro", 44100.f, 1);
    rig.fx().setParameter(4, 1.f);
    rig.start(kWarmUp);
    const std::vector<float> y = rig.render({std::vector<float>(88200, 0.5f)}, 128)[0];
    // On a constant input the sweep has no effect, so this is the settled gain. With the mix of
    // 0.7 used for this effect in the flanger tests, 1 - 0.7 x g = -0.5217 puts the feedback
    // loop's gain g near 2.174.
    EXPECT_NEAR(y.back() / 0.5f, -0.5217f, 0.0005f);
}

TEST(LandedModulation, FlangersAtLongestSettingsRunCleanAt96k) {
    struct Case {
        const char* id;
        std::vector<std::pair<int, float>> knobs; // manual and depth at 1
    };
    // A delay takes the most ring samples at the highest rate: 12.1 ms is about 1162 samples at 96
    // kHz.
    const Case cases[] = {{"Flanger", {{2, 1.f}}},         {"RUVE.Flanger", {{2, 1.f}}},
                          {"ZA2.Flanger", {{2, 1.f}}},     {"RUVE.FlangerPro", {{2, 1.f}, {1, 1.f}}},
                          {"ZA2.FlangerPro", {{2, 1.f}, {1, 1.f}}}, {"RUVE.EVH117", {{0, 1.f}, {1, 1.f}}},
                          {"ZA2.EVH117", {{0, 1.f}, {1, 1.f}}}};
    for (const Case& c : cases)
        for (int block : {1, 4096}) {
            SCOPED_TRACE(testing::Message() << c.id << ", block " << block);
            Rig rig(c.id, 96000.f, 2);
            for (auto [i, v] : c.knobs) rig.fx().setParameter(i, v);
            rig.start();
            const Channels y = rig.render(noise(2, 20000, 31), block);
            EXPECT_TRUE(allFinite(y));
            EXPECT_LT(peak(y[0]), 20.f);
        }
}

TEST(LandedModulation, DryShares) {
    {
        // The small clone's taps are longer than 20 ms: from cleared rings only the dry share sounds.
        Rig rig("RUVE.SmallClone", 44100.f, 1);
        rig.start(kWarmUp);
        // 882 samples last 20 ms, so the render ends before the first echo of this noise can
        // arrive.
        const std::vector<float> x = noise(1, 882, 32)[0];
        const std::vector<float> y = rig.render({x}, 128)[0];
        for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], 0.2f * x[i], 1e-6f) << i;
    }
    {
        Rig rig("RUVE.AcousticChorus", 44100.f, 1);
        setAll(rig, {{5, 0.f}, {4, 0.f}, {0, 1.f}});
        rig.start(kWarmUp);
        const std::vector<float> x = noise(1, 4096, 33)[0];
        const std::vector<float> y = rig.render({x}, 128)[0];
        // This holds over 93 ms, so here it is the knobs that keep the wet signal out, not a short
        // render.
        for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], 0.4f * x[i], 1e-6f) << i;
    }
}

TEST(LandedModulation, CoreWithOneChannelMixesTheLeftWetSum) {
    stereoChorusCore a, b;
    // Both cores need the same settings and the same single block, so that their modulation stays
    // in step and a's output at mix 1 can stand for the wet part of b.
    for (auto* c : {&a, &b}) {
        c->setSampleRate(44100.f);
        c->setNoVoice(0, 3);
        c->setMix(1.f);
    }
    b.setMix(0.3f);
    const std::vector<float> x = noise(1, 4096, 34)[0];
    std::vector<float> wet(x.size()), y(x.size());
    float* in[1] = {const_cast<float*>(x.data())};
    float* ow[1] = {wet.data()};
    float* oy[1] = {y.data()};
    a.process(in, ow, int(x.size()), 1);
    b.process(in, oy, int(x.size()), 1);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], 0.7f * x[i] + 0.3f * wet[i], 1e-6f) << i;
}

