/*
 * Checks the shared knob and smoothing formulas on their own: taper curves, a breakpoint table,
 * decibel conversion, one-pole glides and the flush of tiny values. The tapers are also held to
 * the Taper block's targets bit for bit, so a change to either side alone fails here. The glide
 * tests cover how fast a value moves and whether it finally reaches its target in single
 * precision.
 */
#include "dsp/blocks/gain/KnobLaws.h"
#include "dsp/blocks/gain/Taper.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(KnobLaws, QuarticTaperMatchesTheTaperBlockAndItsEnds) {
    for (int i = 0; i <= 100; ++i) {
        const float x = float(i) / 100.f;
        Taper t;
        t.setKnob(x);
        EXPECT_EQ(KnobLaw::taperQuartic(x), t.getTargetGain()) << x;
        // This form may round differently, so it is held to a tolerance and not to equal bits.
        EXPECT_NEAR(KnobLaw::taperQuarticAscending(x), KnobLaw::taperQuartic(x), 1e-6f) << x;
        Taper fast;
        fast.setType(5);
        fast.setKnob(x);
        EXPECT_EQ(KnobLaw::taperFastStart(x), fast.getTargetGain()) << x;
    }
    EXPECT_EQ(KnobLaw::taperQuartic(0.f), 0.f);
    EXPECT_NEAR(KnobLaw::taperQuartic(1.f), 0.99881105f, 1e-7f);
    EXPECT_NEAR(KnobLaw::taperFastStart(1.f), 1.00089899f, 1e-7f);
}

TEST(KnobLaws, PiecewiseLinear) {
    const double xs[] = {0.0, 0.5, 1.0};
    const double ys[] = {10.0, 20.0, 40.0};
    // Outside the table the end values hold: -1 gives 10 and 2 gives 40. Inside, 0.75 lies half
    // way between 0.5 and 1, giving (20 + 40) / 2 = 30.
    const std::pair<double, double> cases[] = {{-1.0, 10.0}, {0.0, 10.0}, {0.25, 15.0}, {0.5, 20.0},
                                               {0.75, 30.0}, {1.0, 40.0}, {2.0, 40.0}};
    for (auto [x, y] : cases) EXPECT_DOUBLE_EQ(KnobLaw::piecewiseLinear(x, xs, ys, 3), y) << x;
}

TEST(KnobLaws, DecibelsToGain) {
    // The law is 10^(dB / 20). The tolerance scales with the expected gain, so -120 dB is checked
    // as tightly as 0 dB.
    const std::pair<float, float> cases[] = {{0.f, 1.f}, {20.f, 10.f}, {-20.f, 0.1f}, {-6.0206f, 0.5f}, {-120.f, 1e-6f}};
    for (auto [db, g] : cases) {
        EXPECT_NEAR(KnobLaw::dbToGain(db), g, g * 1e-5f) << db;
        EXPECT_NEAR(KnobLaw::dbToGainPrecise(db), g, g * 1e-5f) << db;
    }
}

TEST(KnobLaws, TimeConstantReaches63PercentAfterItsTime) {
    for (double rate : {32000.0, 44100.0, 48000.0, 88200.0, 96000.0}) {
        KnobLaw::OnePoleGlide g;
        g.setTime(0.01, rate);
        g.jump(0.f);
        g.target = 1.f;
        // The time expressed in samples, for example 441 at 44100 Hz. After that many steps the
        // glide has covered 1 - 1/e, about 0.632, of its way.
        const int n = int(std::lround(0.01 * rate));
        for (int i = 0; i < n; ++i) g.next();
        EXPECT_NEAR(g.value, 1.f - std::exp(-1.f), 2e-3f) << rate;
    }
    // A zero time or a zero rate gives coefficient 1, a jump to the target in one step, instead of
    // a division by zero.
    EXPECT_EQ(KnobLaw::timeCoef(0.0, 44100.0), 1.f);
    EXPECT_EQ(KnobLaw::timeCoef(0.1, 0.0), 1.f);
}

TEST(KnobLaws, SpanGlideMovesAsFarAsItsSamples) {
    KnobLaw::OnePoleGlide perSample, perSpan;
    perSample.coef = perSpan.coef = 0.01;
    perSample.jump(0.f);
    perSpan.jump(0.f);
    perSample.target = perSpan.target = 1.f;
    for (int block = 0; block < 10; ++block) {
        for (int i = 0; i < 32; ++i) perSample.next();
        // One span call must cover 1 - 0.99^32, about 0.275 of the remaining distance, as 32
        // single steps do. Neither glide is reset between blocks, so errors would add up.
        perSpan.nextSpan(32);
        EXPECT_NEAR(perSpan.value, perSample.value, 1e-5f) << block;
    }
}

TEST(KnobLaws, GlideSnapLandsOnTarget) {
    float v = 0.f;
    int steps = 0;
    // The distance shrinks as 0.99^n and falls below the snap width of 1e-3 after about 688 steps.
    // The step limit ends the loop if the value never lands.
    while (v != 1.f && steps < 100000) {
        v = KnobLaw::glideSnap(v, 1.f, 0.01, 1e-3f);
        ++steps;
    }
    EXPECT_EQ(v, 1.f);
    EXPECT_LT(steps, 1000);
}

// The plain single-precision step stalls short of 1 with a small coefficient; the landing form
// arrives, and until it stalls it is the plain step bit for bit.
TEST(KnobLaws, GlideLandingArrivesWhereThePlainStepStalls) {
    float plain = 0.5f, landing = 0.5f;
    bool sameWhileMoving = true;
    for (int i = 0; i < 40000; ++i) {
        // Floats just below 1 are about 6e-8 apart, so a step under half of that rounds away. With
        // coefficient 0.001 this happens roughly 3e-5 short of 1.
        const float next = plain + (1.f - plain) * 0.001f;
        landing = KnobLaw::glideLanding(landing, 1.f, 0.001f);
        // Compared only while the plain step still changes its value; after the stall the two are
        // meant to part.
        if (next != plain && landing != next) sameWhileMoving = false;
        plain = next;
    }
    EXPECT_LT(plain, 1.f) << "the plain step is expected to stall";
    EXPECT_EQ(landing, 1.f);
    EXPECT_TRUE(sameWhileMoving);
}

TEST(KnobLaws, DenormalFlush) {
    // 1e-31 is still a normal float, so the cut lies well above the denormal range, yet 1e-20 has
    // to pass unchanged.
    EXPECT_EQ(KnobLaw::flushDenormal(1e-31f), 0.f);
    EXPECT_EQ(KnobLaw::flushDenormal(-1e-35f), 0.f);
    EXPECT_EQ(KnobLaw::flushDenormal(1e-20f), 1e-20f);
    EXPECT_EQ(KnobLaw::flushDenormal(-0.5f), -0.5f);
}
