// Vintage tape echo: texts and times, echo level law, echo timing, the loop limit, the caller's
// input left untouched, and independence from block size.
#include "support/EffectRig.h"

#include "dsp/effects/delay/fxVintageEchotape.h"

#include <gtest/gtest.h>

using namespace delaytest;

namespace {
constexpr const char* kId = "ZA2.VintageEchotape";
}

// Reads texts, times and gains straight from the pedal without rendering any audio.
TEST(VintageEchotape, TextsTimesAndLevels) {
    Rig rig(kId, 44100.f);
    auto& fx = rig.fx();
    auto* e = rig.instance<fxVintageEchotape>();
    EXPECT_EQ(fx.getParameterText(3), L"ON");
    EXPECT_EQ(fx.getParameterText(0), L"524ms"); // 524.5 ms, just below in float
    EXPECT_EQ(fx.getParameterText(0, 1.f), L"950ms");
    EXPECT_EQ(fx.getParameterText(0, 0.f), L"25ms");
    EXPECT_NEAR(e->feedbackGain(), 0.8813375f, 1e-4f);
    // The echo level is capped: from 0.7 upward it stays at 0.9. Below that it scales, so 0.35,
    // half of 0.7, gives 0.45.
    for (float v : {0.7f, 0.85f, 1.f}) {
        fx.setParameter(2, v);
        EXPECT_FLOAT_EQ(e->echoLevel(), 0.9f);
    }
    fx.setParameter(2, 0.35f);
    EXPECT_NEAR(e->echoLevel(), 0.45f, 1e-6f);
    // With knob 3 off the time follows the tempo: a quarter note at 120 bpm is 0.5 s, or 22050
    // samples.
    fx.setParameter(3, 0.f);
    fx.setBpm(120.f);
    EXPECT_EQ(fx.getParameterText(0), L"1/4");
    EXPECT_NEAR(e->targetDelay(), 0.5f * 44100.f, 0.5f);
    fx.setParameter(1, 1.f);
    // This bound lies above one, so it does not show by itself that repeats fade;
    // MaximumRepeatsDieAwayAtEveryRate checks that on rendered audio.
    EXPECT_LT(e->feedbackGain(), 1.1260115f);
}

TEST(VintageEchotape, EchoArrivesAtTheTimePlusJitter) {
    for (float rate : {44100.f, 96000.f}) {
        Rig rig(kId, rate);
        auto& fx = rig.fx();
        fx.setParameter(1, 0.f);
        // Feedback at zero leaves a single echo to look for.
        fx.setParameter(2, 1.f);
        fx.setParameter(0, 0.2f);
        fx.setBpm(120.f);
        rig.powerOn(size_t(rate) * 2);
        const double T = rig.instance<fxVintageEchotape>()->targetDelay();
        std::vector<float> x(size_t(T) + 3000);
        for (size_t i = 0; i < 100; ++i) x[i] = 0.2f * float(std::sin(2.0 * M_PI * 1000.0 * double(i) / rate));
        const auto y = rig.renderMono(x);
        // The search starts at sample 200, past the 100-sample dry burst, which would otherwise be
        // found first.
        const long first = firstAbove(y, 200, 0.01f);
        EXPECT_GE(double(first), T - 5.0);
        // Leaves room for 22 samples plus 1 ms after the nominal time, which is about 66 samples
        // at 44.1 kHz and 118 at 96 kHz.
        EXPECT_LE(double(first), T + 22.0 + 0.001 * rate);
    }
}

TEST(VintageEchotape, MaximumRepeatsDieAwayAtEveryRate) {
    for (float rate : kRates) {
        Rig rig(kId, rate);
        rig.fx().setParameter(1, 1.f);
        // The shortest time gives the most passes round the loop in the eight seconds rendered.
        rig.fx().setParameter(0, 0.f);
        rig.fx().setBpm(120.f);
        rig.powerOn();
        std::vector<float> x = noise(size_t(rate * 0.1f), 4, 0.5f);
        x.resize(size_t(rate * 8));
        const auto y = rig.renderMono(x, 512);
        // Compares the last second with the stretch just after the noise stops, so both windows
        // hold echoes only.
        EXPECT_LT(rms(y, size_t(rate * 7), size_t(rate * 8)), 0.5 * rms(y, size_t(rate * 0.1), size_t(rate))) << rate;
    }
}

TEST(VintageEchotape, LeavesTheCallersInputAlone) {
    Rig rig(kId, 48000.f);
    rig.powerOn();
    // Calls process directly with separate input and output buffers, and keeps a copy to compare
    // afterwards.
    std::vector<float> in = noise(512, 5), keep = in, out(512);
    float* pi[1] = {in.data()};
    float* po[1] = {out.data()};
    IFxCommon::ProcessParam p;
    p.iChannels = 1;
    p.iSamples = 512;
    p.ppIn = pi;
    p.ppOut = po;
    rig.fx().process(p);
    EXPECT_EQ(in, keep);
}

// As the reference, the 4096-sample out-of-place render is kept; five further rigs must reproduce
// it exactly. The short time and high feedback let differences build up over repeats.
TEST(VintageEchotape, OutputDoesNotDependOnBlockSizeOrInPlace) {
    auto x = noise(30000, 6);
    std::vector<float> ref;
    for (int block : {4096, 1, 99})
        for (bool inPlace : {false, true}) {
            Rig rig(kId, 44100.f);
            rig.fx().setParameter(0, 0.05f);
            rig.fx().setParameter(1, 0.9f);
            rig.fx().setBpm(120.f);
            rig.powerOn();
            const auto y = rig.render(Channels{x}, block, inPlace)[0];
            if (ref.empty()) {
                ref = y;
                continue;
            }
            for (size_t i = 0; i < y.size(); ++i) ASSERT_EQ(y[i], ref[i]) << "block " << block << " sample " << i;
        }
}
