// Tape-copy modulator: knob laws, the mix ends, the delay path's impulse timing at any block
// size, and reproducible wobble and noise from a seed.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/fxGenerationLoss.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {
fxGenerationLoss* vhs(Rig& rig) { return dynamic_cast<fxGenerationLoss*>(rig.fx().instance(0)); }
} // namespace

TEST(GenerationLoss, KnobLaws) {
    test::RateGuard guard(44100.f);
    fxGenerationLoss fx;
    EXPECT_FLOAT_EQ(fx.wowRateTarget(), 2.f);
    EXPECT_FLOAT_EQ(fx.flutterRateTarget(), 15.f);
    EXPECT_EQ(fx.rateChanger(0).targetRate(), 8000.f);
    const std::pair<float, bool> wow[] = {{0.005f, false}, {0.01f, false}, {0.011f, true}};
    for (auto [v, on] : wow) {
        fx.setParameter(0, v);
        EXPECT_EQ(fx.wowOn(), on) << v;
    }
    EXPECT_NEAR(fx.wowRateTarget(), 0.35715f, 1e-5f);
    fx.setParameter(6, 0.5f);
    EXPECT_TRUE(fx.noiseOn());
    EXPECT_EQ(fx.getParameterText(6), L"Filter on");
    EXPECT_EQ(fx.getParameterText(6, 0.49f), L"Filter off");
}

TEST(GenerationLoss, MixZeroSettlesToTheInput) {
    for (float fs : kRates) {
        SCOPED_TRACE(fs);
        Rig rig("ZA2.VHSModulator", fs, 2);
        rig.fx().setParameter(2, 0.f);
        rig.fx().setParameter(6, 1.f);
        rig.start(size_t(2.f * fs));
        const Channels x = noise(2, 8192, 4);
        const Channels y = rig.render(x, 128);
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < x[0].size(); ++i) ASSERT_NEAR(y[size_t(c)][i], x[size_t(c)][i], 1e-5f) << i;
    }
}

// At 44.1 kHz with the rate changer passing, no wobble and no noise: the centre delay of
// 205 samples, then the tape band's ring peaking a few samples later, whatever the block size.
TEST(GenerationLoss, ImpulseThroughTheDelay) {
    for (int block : {1, 64, 4096}) {
        SCOPED_TRACE(block);
        Rig rig("ZA2.VHSModulator", 44100.f, 1);
        rig.fx().setParameter(3, 0.f);
        rig.fx().setParameter(0, 0.f);
        rig.fx().setParameter(1, 0.f);
        rig.fx().setParameter(2, 1.f);
        rig.start(88200);
        std::vector<float> x(4096, 0.f);
        x[0] = 1.f;
        const Channels y = rig.render({x}, block);
        EXPECT_LT(peak(std::vector<float>(y[0].begin(), y[0].begin() + 205)), 1e-6f);
        const auto top = std::max_element(y[0].begin(), y[0].end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_NEAR(double(top - y[0].begin()), 210.0, 2.0);
    }
}

TEST(GenerationLoss, SeededAndFinite) {
    for (float fs : kRates) {
        SCOPED_TRACE(fs);
        Channels out[2];
        for (int k = 0; k < 2; ++k) {
            Rig rig("ZA2.VHSModulator", fs, 2);
            for (int i = 0; i < 7; ++i) rig.fx().setParameter(i, 1.f);
            vhs(rig)->setSeed(11);
            rig.start();
            out[k] = rig.render(noise(2, size_t(fs), 8), 100);
        }
        EXPECT_TRUE(allFinite(out[0]));
        EXPECT_EQ(out[0], out[1]);
        EXPECT_LT(peak(out[0][0]), 8.f);
        EXPECT_NE(out[0][0], out[0][1]); // the sides draw their own sequences
    }
}

// The settled walks take their cosines a segment at a time and the two sides' rate changers run
// as a pair: the output equals the per-sample form through rate glides, segment ends (the
// random draws in their order), knob moves and odd blocks, at every rate.
TEST(GenerationLoss, SegmentsAndPairsMatchThePerSampleForm) {
    for (float fs : kRates) {
        SCOPED_TRACE(fs);
        Channels out[2];
        for (int k = 0; k < 2; ++k) {
            fxGenerationLoss::s_segments = k == 0;
            FxSampleRateChanger::s_pairs = k == 0;
            Rig rig("ZA2.VHSModulator", fs, 2);
            rig.fx().setParameter(0, 0.9f);
            rig.fx().setParameter(1, 1.f);
            rig.fx().setParameter(3, 0.6f);
            rig.start();
            out[k] = rig.render(noise(2, 12000, 5), std::vector<int>{1, 255, 257, 64, 3000});
            rig.fx().setParameter(0, 0.3f);
            rig.fx().setParameter(1, 0.2f);
            rig.fx().setParameter(3, 0.f);
            const Channels t = rig.render(noise(2, 30000, 6), std::vector<int>{100, 7, 4096});
            for (size_t c = 0; c < 2; ++c) out[k][c].insert(out[k][c].end(), t[c].begin(), t[c].end());
        }
        fxGenerationLoss::s_segments = true;
        FxSampleRateChanger::s_pairs = true;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < out[0][c].size(); ++i) ASSERT_EQ(out[0][c][i], out[1][c][i]) << c << " at " << i;
    }
}
