#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/blocks/dynamics/DynLawBlock.h"
#include "dsp/blocks/dynamics/DynamicsLaw.h"
#include "dsp/effects/dynamics/DynUtil.h"

TEST(DynamicsLaw, LevelFloorsBelowTheDetectorMinimum) {
    struct Case { float env, want; } cases[] = {
        {0.f, -100.f}, {0.000009f, -100.f}, {0.0001f, -80.f}, {1.f, 0.f}, {0.5f, -6.0206f},
    };
    for (auto c : cases) EXPECT_NEAR(DynLaw::levelDb(c.env), c.want, 1e-3) << c.env;
    EXPECT_EQ(DynLaw::levelDb(0.f, -96.f), -96.f);
    // The dynamics effects reach the same functions through their own helper.
    EXPECT_EQ(&DynUtil::levelDb, &DynLaw::levelDb);
    EXPECT_EQ(DynUtil::timeCoef(0.01, 48000.0), DynLaw::timeCoef(0.01, 48000.0));
}

TEST(DynamicsLaw, TimeCoefficientsInBothPrecisions) {
    // A 10 ms constant at 48 kHz settles to 1 - 1/e in 480 samples.
    for (float c : {DynLaw::timeCoef(0.01, 48000.0), DynLaw::timeCoefMs(10.f, 48000.f)})
        EXPECT_NEAR(std::pow(1.0 - c, 480.0), std::exp(-1.0), 1e-4);
    EXPECT_NEAR(DynLaw::timeCoef(0.02, 44100.0), DynLaw::timeCoefMs(20.f, 44100.f), 1e-6);
    // A zero (or hostile) time means no smoothing.
    EXPECT_EQ(DynLaw::timeCoefMs(0.f, 48000.f), 1.f);
    EXPECT_EQ(DynLaw::timeCoefMs(-3.f, 48000.f), 1.f);
    EXPECT_EQ(DynLaw::timeCoef(0.0, 48000.0), 1.f);
}

TEST(DynamicsLaw, EnvelopeReleasesThenAttacks) {
    struct Case { float env, x, att, rel, want; } cases[] = {
        {0.f, 1.f, 0.5f, 0.1f, 0.5f},     // attack from rest
        {0.5f, -1.f, 0.5f, 0.1f, 0.725f}, // release to 0.45 first, then half way to |x|
        {0.5f, 0.1f, 0.5f, 0.1f, 0.45f},  // below: release only
        {0.5f, 0.8f, 1.f, 1.f, 0.8f},     // both coefficients 1: the envelope is |x|
        {0.5f, NAN, 0.5f, 0.1f, 0.45f},   // a NaN sample does not enter
    };
    for (auto c : cases) {
        DynLaw::Envelope e{c.env};
        EXPECT_FLOAT_EQ(e.step(c.x, c.att, c.rel), c.want) << c.env << " " << c.x;
    }
    DynLaw::Envelope e{1.f};
    for (int i = 0; i < 100000; ++i) e.step(0.f, 0.5f, 0.01f);
    EXPECT_EQ(e.value, 0.f);
}

TEST(DynamicsLaw, SoftKneeCompressorAndExpander) {
    DynLaw::SoftKnee knee;
    knee.set(-6.f, 1.f);
    EXPECT_FLOAT_EQ(knee.width, 6.f);
    EXPECT_FLOAT_EQ(knee.top, -3.f);
    EXPECT_FLOAT_EQ(knee.bottom, -9.f);
    const double k = 1.0 - 1.0 / 1.7;
    struct Case { float L; double want; } comp[] = {
        {0.f, -6.0 * k},         // above the knee: linear from the threshold
        {-3.f, -3.0 * k},        // exactly at the top: the linear form
        {-6.f, -k * 9.0 / 12.0}, // inside: quadratic from the bottom
        {-9.f, 0.0},             // exactly at the bottom: none
        {-100.f, 0.0},
    };
    for (auto c : comp) EXPECT_NEAR(knee.compressorDb(c.L, k), c.want, 1e-9) << c.L;

    // The band expander's construction values: -40 dB, knee 1, ratio 1.5.
    DynLaw::SoftKnee ex;
    ex.set(-40.f, 1.f);
    EXPECT_FLOAT_EQ(ex.top, -20.f);
    EXPECT_FLOAT_EQ(ex.bottom, -60.f);
    const double ke = 1.0 - 1.5;
    struct Case2 { float L; double want; } exp[] = {
        {-100.f, -30.0},              // silence is lowered by 0.5 dB per dB under the threshold
        {-60.f, -10.0},               // at the bottom: the linear form
        {-40.f, ke * 400.0 / 80.0},   // inside: quadratic from the top
        {-20.f, 0.0}, {0.f, 0.0},
    };
    for (auto c : exp) EXPECT_NEAR(ex.expanderDb(c.L, ke), c.want, 1e-9) << c.L;

    // A zero width is a hard knee at the threshold.
    DynLaw::SoftKnee hard;
    hard.set(-10.f, 0.f);
    EXPECT_EQ(hard.compressorDb(-10.f, 0.5), 0.0);
    EXPECT_NEAR(hard.compressorDb(-4.f, 0.5), -3.0, 1e-9);
    EXPECT_EQ(hard.compressorDb(-10.5f, 0.5), 0.0);

    // A threshold above 0 dB (a preamp's expander takes up to +12 dB): the knee around it as
    // around a negative one, and nothing raised above it.
    DynLaw::SoftKnee high;
    high.set(10.f, 2.f);
    EXPECT_FLOAT_EQ(high.top, 20.f);
    EXPECT_FLOAT_EQ(high.bottom, 0.f);
    const double kh = 1.0 - 96.0;
    for (float L : {10.f, 15.f, 19.f, 30.f}) EXPECT_LE(high.expanderDb(L, kh), 0.0) << L;
    EXPECT_NEAR(high.expanderDb(-10.f, kh), 10.0 * kh * 2.0, 1e-9);
}

// Blocks whose envelope stays in a knee's flat part skip the logarithms and powers: the output
// equals the full computation bit for bit, for compressors and expanders with and without a knee,
// on a signal that moves in and out of the flat part.
TEST(DynamicsLaw, FlatBlocksSkipTheLawWithTheSameBits) {
    std::vector<float> x(4096);
    uint32_t seed = 11;
    for (size_t i = 0; i < x.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float level = (i / 512) % 2 ? 0.5f : 0.002f; // loud and quiet stretches
        x[i] = level * (float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23));
    }
    struct Case { float thresholdDb, knee; bool expander; } cases[] = {
        {-20.f, 0.5f, false}, {-20.f, 0.f, false}, {-40.f, 0.3f, true}, {-40.f, 0.f, true}, {-99.995f, 0.f, false},
    };
    for (const Case& c : cases) {
        DynLaw::SoftKnee knee;
        knee.set(c.thresholdDb, c.knee);
        const double k = c.expander ? 1.0 - 3.0 : 1.0 - 1.0 / 4.0;
        auto law = [&](float L) { return c.expander ? knee.expanderDb(L, k) : knee.compressorDb(L, k); };
        const double below = DynLaw::compressorFlatBelow(knee), above = DynLaw::expanderFlatAbove(knee);
        auto flat = [&](float e) { return c.expander ? double(e) > above : double(e) < below; };
        DynLaw::Envelope e1, e2;
        std::vector<float> full(x.size()), fast(x.size());
        for (size_t pos = 0; pos < x.size(); pos += 64) {
            DynLaw::runGainLaw(e1, 0.3f, 0.001f, x.data() + pos, full.data() + pos, 64, 1.5f, law);
            DynLaw::runGainLaw(e2, 0.3f, 0.001f, x.data() + pos, fast.data() + pos, 64, 1.5f, law, flat);
        }
        EXPECT_EQ(full, fast) << c.thresholdDb << " dB, knee " << c.knee << (c.expander ? ", expander" : ", compressor");
    }
}
