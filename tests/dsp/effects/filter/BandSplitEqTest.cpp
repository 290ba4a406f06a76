/*
 * Tests three effects that split the signal into frequency ranges and weight them: a graphic
 * equaliser, an attack equaliser with low, high and dry paths, and a high-pass with a level knob.
 * Texts are checked on bare objects, gains by sending tones through a Rig at each rate in kRates.
 * Where paths add up, the tests turn the others to zero so that one path is measured alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/filter/BandSplitEq.h"
#include "support/RateGuard.h"

using namespace dyntest;

TEST(BandSplitEq, Texts) {
    test::RateGuard rg(44100.f);
    fxGraphicalEQ7 g;
    g.setParameter(4, 1.f);
    EXPECT_EQ(g.getParameterText(4), L"15.0");
    EXPECT_EQ(g.getParameterText(0), L"0.0");
    FxHpfPro h;
    EXPECT_EQ(h.getParameterText(0), L"134Hz");
    EXPECT_EQ(h.getParameterText(1), L"5.0");
    fxEQAttack a;
    EXPECT_NEAR(a.dryWeight(), 0.5f, 1e-6f);
    a.setParameter(5, 1.f); // ignored
    EXPECT_EQ(a.getParameterText(2), L"5.0");
}

// All knobs at 0.5 pass the input unchanged; a band knob boosts its band only.
TEST(BandSplitEq, GraphicalBands) {
    for (float fs : kRates) {
        {
            Rig r("GraphicalEQ7", fs);
            std::vector<float> x = sine(fs, 700.f, 0.3f, 4096);
            // Adding 0.1 to every fifth sample spreads energy across the spectrum, so the test
            // covers more than the 700 Hz band. Blocks of 100 leave a last one of 96 samples.
            for (size_t i = 0; i < x.size(); i += 5)
                x[i] += 0.1f;
            const std::vector<float> y = r.render(x, 100);
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(y[i], x[i], 1e-5f) << fs << " " << i;
        }
        Rig r("GraphicalEQ7", fs);
        r.set(0, 1.f);
        EXPECT_NEAR(toneGainDb(r, 20.f, 0.01f, 0.5), 15.0, 0.5) << fs;
        EXPECT_LT(toneGainDb(r, 8000.f, 0.01f), 2.0) << fs; // one-pole leak only
        Rig o("GraphicalEQ7", fs);
        o.set(4, 0.f);
        EXPECT_NEAR(toneGainDb(o, 1000.f), -15.0, 0.01) << fs;
    }
}

// Dry path alone: 3 × 0.5 × 0.974; the low and high paths pass their own ends only.
TEST(BandSplitEq, AttackPaths) {
    for (float fs : kRates) {
        Rig r("AttackEQ", fs);
        r.set(0, 0.f);
        r.set(1, 0.f);
        r.set(2, 1.f);
        // 1.5 × 0.974 is 1.461, about +3.3 dB.
        EXPECT_NEAR(toneGainDb(r, 1000.f), db(1.5 * 0.974), 0.05) << fs;
        Rig lo("AttackEQ", fs);
        lo.set(1, 0.f);
        lo.set(2, 0.f);
        lo.set(0, 1.f);
        EXPECT_NEAR(toneGainDb(lo, 30.f, 0.1f, 0.5), db(6.0), 0.3) << fs;
        EXPECT_LT(toneGainDb(lo, 3000.f), -40.0) << fs;
        Rig hi("AttackEQ", fs);
        hi.set(0, 0.f);
        hi.set(2, 0.f);
        hi.set(1, 1.f);
        // At lower rates 15 kHz comes close to half the rate or passes it, so the tone is no fair
        // test there.
        if (fs >= 44100.f) {
            EXPECT_NEAR(toneGainDb(hi, 15000.f), db(6.0), 0.3) << fs;
        }
        EXPECT_LT(toneGainDb(hi, 300.f), -40.0) << fs;
    }
}

// Corner sweep 35..200 Hz; level knob about +6 dB at 1 and -4.5 dB at 0.5 (fixed ×2 included).
TEST(BandSplitEq, HpfProLaws) {
    for (float fs : kRates) {
        Rig r("HPFPRObass", fs);
        EXPECT_NEAR(toneGainDb(r, 2000.f), -4.5, 0.3) << fs;
        // With the default corner of 134 Hz, a first-order filter would take only about 10.9 dB
        // off 40 Hz; the 12 dB margin asks for a steeper slope.
        EXPECT_LT(toneGainDb(r, 40.f, 0.1f, 0.8), -4.5 - 12.0) << fs;
        r.set(1, 1.f);
        EXPECT_NEAR(toneGainDb(r, 2000.f), 6.0, 0.3) << fs;
        r.set(0, 0.f);
        EXPECT_GT(toneGainDb(r, 80.f, 0.1f, 0.8), 4.5) << fs;
        // The level knob is still at about +6 dB, so ending below -6 dB means the 200 Hz corner
        // removes more than 12 dB at 80 Hz.
        r.set(0, 1.f);
        EXPECT_LT(toneGainDb(r, 80.f, 0.1f, 0.8), -6.0) << fs;
    }
    test::RateGuard rg(48000.f);
    FxHpfPro h;
    EXPECT_EQ(h.levelGain(), 0.f); // starts silent, glides in
}
