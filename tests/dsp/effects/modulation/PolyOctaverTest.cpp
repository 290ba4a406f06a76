// Polyphonic octaver: knob laws and texts, the octave lines, the detune delay inside its line
// after a move to a lower rate, finite output at every rate.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/fxPOG2PolyOctaver.h"

#include <gtest/gtest.h>

using namespace modtest;

TEST(PolyOctaver, KnobLawsAndTexts) {
    test::RateGuard guard(44100.f);
    fxPOG2PolyOctaver fx;
    EXPECT_EQ(fx.mode(), 0);
    EXPECT_EQ(fx.getParameterText(5), L"BYPASS");
    fx.setParameter(5, 1.f);
    EXPECT_EQ(fx.getParameterText(5), L"ATTACK+LP+DETUNE");
    fx.setParameter(6, 0.6f);
    EXPECT_FLOAT_EQ(fx.q(), 2.f);
    EXPECT_EQ(fx.getParameterText(6), L"Q:2.0");
    EXPECT_FLOAT_EQ(fx.attackGain(), 1.f);
    fx.setParameter(7, 1.f);
    EXPECT_NEAR(fx.attackGain(), 3.1622777f, 1e-5f);
}

// Full detune depth at 96 kHz, then a move to 32 kHz: the delay stays inside the line.
TEST(PolyOctaver, DetuneDelayStaysInTheLine) {
    Rig rig("RUVE.POG2PolyOctaver", 96000.f, 2);
    rig.fx().setParameter(9, 1.f);
    rig.fx().setParameter(5, 1.f);
    rig.start(96000);
    rig.fx().setSampleRate(32000.f);
    rig.fx().fxOnSampleRateChanged();
    const Channels y = rig.render(noise(2, 64000, 3), 256);
    EXPECT_TRUE(allFinite(y));
    auto* fx = dynamic_cast<fxPOG2PolyOctaver*>(rig.fx().instance(0));
    ASSERT_NE(fx, nullptr);
    EXPECT_GE(fx->lastDelay(), 1.f);
    EXPECT_LE(fx->lastDelay(), 9998.f);
    for (size_t i = 0; i < y[0].size(); ++i) ASSERT_EQ(y[0][i], y[1][i]); // the second side copies the first
}

TEST(PolyOctaver, FiniteAtEveryRate) {
    for (float rate : kRates)
        for (float mode : {0.f, 0.3f, 0.6f, 1.f}) {
            Rig rig("ZA2.POG2PolyOctaver", rate, 1);
            for (int i = 0; i < 10; ++i) rig.fx().setParameter(i, 1.f);
            rig.fx().setParameter(5, mode);
            rig.start();
            const Channels y = rig.render(noise(1, size_t(rate / 2), 4), 333);
            EXPECT_TRUE(allFinite(y)) << rate;
            EXPECT_LT(peak(y[0]), 40.f);
        }
}

// The attack knob moved between 0 and on mid-stream: the octaver whose swell waits while unheard
// and catches up gives the bits of one whose swell never waits.
TEST(PolyOctaver, AttackTurnedOnAndOffGivesTheBitsOfAnUnpausedSwell) {
    const std::vector<float> attack = {0.f, 0.6f, 0.f, 0.f, 0.3f, 1.f, 0.f, 0.45f};
    for (float rate : kRates) {
        Channels out[2];
        for (int run = 0; run < 2; ++run) {
            fxPOG2PolyOctaver::s_deferSwell = run == 0;
            Rig rig("ZA2.POG2PolyOctaver", rate, 1);
            rig.fx().setParameter(5, 0.3f);
            rig.start();
            const size_t piece = size_t(rate * 0.15f) + 77; // pieces end away from any chunk edge
            const Channels x = noise(1, piece * attack.size(), 11);
            for (size_t k = 0; k < attack.size(); ++k) {
                rig.fx().setParameter(7, attack[k]);
                const Channels xi{std::vector<float>(x[0].begin() + long(k * piece), x[0].begin() + long((k + 1) * piece))};
                const Channels y = rig.render(xi, std::vector<int>{333, 64, 1, 500});
                out[run].resize(1);
                out[run][0].insert(out[run][0].end(), y[0].begin(), y[0].end());
            }
        }
        fxPOG2PolyOctaver::s_deferSwell = true;
        ASSERT_EQ(out[0][0].size(), out[1][0].size());
        for (size_t i = 0; i < out[0][0].size(); ++i) ASSERT_EQ(out[0][0][i], out[1][0][i]) << rate << " at " << i;
        EXPECT_GT(peak(out[0][0]), 0.f);
    }
}
