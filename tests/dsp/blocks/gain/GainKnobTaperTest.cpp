/*
 * Checks two gain controls: a knob that mixes rows of a five-row table into three band gains and
 * two filter coefficients, and a taper that turns a knob position into one smoothed gain. Both
 * split the work in two: setting the knob computes a target at once, and processing audio moves
 * the running gain towards it. GainKnob takes one glide step per block piece, while Taper steps
 * per sample, so the tests count steps differently for the two. Expected values come from plain
 * recursions written out in the tests, many of them compared bit for bit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/blocks/gain/KnobLaws.h"
#include "dsp/blocks/gain/Taper.h"
#include "support/RateGuard.h"

namespace {
// Coefficient of a one-pole low-pass with its corner at hz: 1 - exp(-2 pi hz / fs). It is worked
// out in double and rounded once, since the result is small for low corners.
float coefFor(float hz, float fs = 44100.f) { return float(1.0 - std::exp(-2.0 * M_PI * hz / fs)); }

// The example preamp table (five rows of gL, gM, gH, c1, c2).
struct ExampleTable {
    // Columns 0 to 2 hold gains as listed; columns 3 and 4 hold coefficients already converted
    // from Hz, at 44100 Hz.
    float t[5][5];
    ExampleTable() {
        const float rows[5][5] = {{0, 0, 0.0056f, 550, 4200},
                                  {0.0048f, 0.0064f, 0.115992f, 2220, 5980},
                                  {0.0275212f, 0.0387212f, 0.4f, 360, 4130},
                                  {0.31893f, 0.32293f, 1, 80, 1390},
                                  {0.667965f, 0.647965f, 1, 660, 1010}};
        for (int r = 0; r < 5; ++r) {
            for (int c = 0; c < 3; ++c) t[r][c] = rows[r][c];
            t[r][3] = coefFor(rows[r][3]);
            t[r][4] = coefFor(rows[r][4]);
        }
    }
};
} // namespace

TEST(GainKnob, InterpolatesTableRows) {
    ExampleTable tab;
    GainKnob k;
    k.setKnobData(tab.t);
    // The five rows sit at knob 0, 0.25, 0.5, 0.75 and 1, so a knob value times 4 gives the row
    // position. For 0.625 that is 2.5: rows 2 and 3 with weight 0.5, and a low gain of (0.0275212
    // + 0.31893) / 2 = 0.17323. At knob 1 there is no row above, so lo and hi are both 4.
    struct Case {
        float knob;
        int lo, hi;
        float w;
    } cases[] = {{0.5f, 2, 2, 0.f}, {0.625f, 2, 3, 0.5f}, {1.f, 4, 4, 0.f}, {0.f, 0, 0, 0.f}};
    for (const Case& c : cases) {
        k.setKnob(c.knob);
        // Targets are valid straight after setKnob; no audio has to run first.
        for (int b = 0; b < 3; ++b)
            EXPECT_NEAR(k.getTargetGain(b), (1 - c.w) * tab.t[c.lo][b] + c.w * tab.t[c.hi][b], 1e-6) << c.knob;
        // The mix is between coefficients, not between corner frequencies in Hz, which would give
        // a slightly different value.
        EXPECT_NEAR(k.getC1(), (1 - c.w) * tab.t[c.lo][3] + c.w * tab.t[c.hi][3], 1e-7);
        EXPECT_NEAR(k.getC2(), (1 - c.w) * tab.t[c.lo][4] + c.w * tab.t[c.hi][4], 1e-7);
    }
}

TEST(GainKnob, OutOfRangeAndNaNKnobsNeverReadOutsideTheTable) {
    ExampleTable tab;
    GainKnob k;
    k.setKnobData(tab.t);
    // Values beyond the ends clamp: 7 acts as 1 (row 4) and -3 as 0 (row 0).
    k.setKnob(7.f);
    EXPECT_FLOAT_EQ(k.getTargetGain(0), tab.t[4][0]);
    k.setKnob(-3.f);
    EXPECT_FLOAT_EQ(k.getTargetGain(2), tab.t[0][2]);
    // Moves off the clamped end first, so that a NaN which is ignored (knob stays 0.5, row 2) can
    // be told from one that resets the knob to 0.
    k.setKnob(0.5f);
    k.setKnob(std::nanf(""));
    EXPECT_FLOAT_EQ(k.getKnob(), 0.5f);
    EXPECT_FLOAT_EQ(k.getTargetGain(2), tab.t[2][2]);
}

TEST(GainKnob, GainsGlidePerBlockWhateverTheBlockSize) {
    // With all gains at 1 the target is 1 at any knob position, so the running gain depends on the
    // number of glide steps alone.
    float unit[5][5];
    for (auto& row : unit) {
        row[0] = row[1] = row[2] = 1.f;
        row[3] = coefFor(200);
        row[4] = coefFor(2000);
    }
    for (unsigned n : {1u, 64u, 4096u, 5000u}) {
        GainKnob k;
        k.setKnobData(unit);
        k.setKnob(0.3f);
        std::vector<float> buf(n, 0.f);
        for (int blocks = 1; blocks <= 3; ++blocks) {
            k.process(buf.data(), buf.data(), n);
            // Starting from 0, the gain after s steps is 1 - (1 - kGlide)^s. A block of 5000 runs
            // as 4096 + 904 and so takes two steps, six after three blocks; 4096 still fits in one
            // piece.
            const int steps = n > 4096 ? 2 * blocks : blocks; // over-long blocks run in two pieces
            EXPECT_NEAR(k.getGain(0), 1.0 - std::pow(1.0 - GainKnob::kGlide, steps), 1e-6) << n;
        }
    }
}

// The glide stalls a float step or so short of its target; a stalled glide is skipped, and moves
// again, step for step as the recursion, once the knob moves or the table or gains are set.
TEST(GainKnob, StalledGlideResumesWhenTheKnobMoves) {
    ExampleTable tab;
    GainKnob k;
    k.setKnobData(tab.t);
    // Running gains start at 0, and the reference has to start there too.
    float ref[3] = {0.f, 0.f, 0.f};
    std::vector<float> buf(16, 0.25f);
    auto call = [&](int times) {
        for (int c = 0; c < times; ++c) {
            k.process(buf.data(), buf.data(), 16);
            // The step is computed in double and rounded to float once, which the exact comparison
            // below depends on. The target is read from the knob itself, so this checks the glide
            // and not the table lookup.
            for (int b = 0; b < 3; ++b)
                ref[b] = float(double(ref[b]) + (double(k.getTargetGain(b)) - double(ref[b])) * GainKnob::kGlide);
            for (int b = 0; b < 3; ++b) ASSERT_EQ(k.getGain(b), ref[b]) << b << " call " << c;
        }
    };
    // The repeated 0.3 sets an unchanged knob on a glide that has already stalled.
    for (float knob : {0.3f, 0.3f, 0.8f, 0.05f, 1.f}) {
        k.setKnob(knob);
        call(2000); // long past settling
    }
    // Snapping puts the gains on their targets, after which further steps add a zero difference
    // and must leave them there.
    k.snapToTargets();
    for (int b = 0; b < 3; ++b) ref[b] = k.getTargetGain(b);
    call(3);
    // The same rows in reverse order. The knob is still at 1, so the targets become the old row 0
    // and the settled gains have to move again.
    float other[5][5];
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) other[r][c] = tab.t[4 - r][c];
    k.setKnobData(other);
    k.updateParameters();
    call(2000);
}

// At unit gains the three bands must add back up to the input, whatever the two corner
// coefficients are.
TEST(GainKnob, UnitGainsReproduceTheInput) {
    float unit[5][5];
    for (int r = 0; r < 5; ++r) {
        unit[r][0] = unit[r][1] = unit[r][2] = 1.f;
        unit[r][3] = coefFor(100.f * (r + 1));
        unit[r][4] = coefFor(1500.f * (r + 1));
    }
    GainKnob k;
    k.setKnobData(unit);
    k.setKnob(0.4f);
    std::vector<float> x(512);
    for (int i = 0; i < 512; ++i) x[i] = std::sin(0.05f * i) + 0.3f * std::sin(1.3f * i);
    // The gains start at 0, so they need many blocks to come close enough to 1. The temporary
    // output vector lives until the end of the call, and x is left unchanged for the comparison.
    for (int i = 0; i < 400; ++i) k.process(x.data(), std::vector<float>(512).data(), 512); // settle the glide
    std::vector<float> y(x);
    k.process(y.data(), y.data(), 512); // in place
    for (int i = 0; i < 512; ++i) EXPECT_NEAR(y[i], x[i], 2e-4);
}

TEST(Taper, CurvesAndSmoothing) {
    // Types 0, 2, 3 and 6 share one curve; 1, 4 and 5 have their own.
    struct Case {
        int type;
        float half, full;
    } cases[] = {{1, 0.094f, 0.9743f}, {4, 0.8988f, 0.9998f}, {5, 0.7029f, 1.0009f},
                 {0, 0.2962f, 0.9988f}, {2, 0.2962f, 0.9988f}, {3, 0.2962f, 0.9988f}, {6, 0.2962f, 0.9988f}};
    for (const Case& c : cases) {
        Taper t;
        t.setType(c.type);
        t.setKnob(0.5f);
        EXPECT_NEAR(t.getTargetGain(), c.half, 6e-4) << c.type;
        t.setKnob(1.f);
        EXPECT_NEAR(t.getTargetGain(), c.full, 6e-4) << c.type;
    }
    Taper t;
    t.setKnob(1.f);
    const float target = t.getTargetGain();
    std::vector<float> ones(1000, 1.f), out(1000);
    t.process(ones.data(), out.data(), 1000);
    // The gain steps before it is applied, so the first sample already carries 0.002 of the
    // target. After 1000 samples 0.998^1000 = 0.135 of the distance is left, which puts the output
    // near 0.865 of the target.
    EXPECT_NEAR(out[0], 0.002f * target, 1e-7);
    EXPECT_NEAR(out[999], target * (1.0 - std::pow(0.998, 1000)), 1e-4);
    t.setKnob(std::nanf(""));
    EXPECT_TRUE(std::isfinite(t.getTargetGain()));
    t.setKnob(5.f);
    EXPECT_NEAR(t.getTargetGain(), target, 1e-6); // clamped to 1
}

TEST(Taper, CurveIsTheKnobLawOfEachType) {
    struct Case {
        int type;
        float k, expect;
    } cases[] = {{1, 0.f, 0.f},      {1, 1.f, 0.97429836f}, {4, 0.f, 0.f},   {4, 1.f, 0.99982333f},
                 {5, 1.f, 1.00089899f}, {0, 0.5f, 0.29624218f}, {0, 1.f, 0.99881105f}, {3, 1.f, 0.99881105f}};
    // Full knob is not exactly unity: type 1 ends at 0.974 and type 5 slightly above 1, with no
    // clamp on the result.
    for (const Case& c : cases) EXPECT_NEAR(Taper::curve(c.type, c.k), c.expect, 1e-5) << c.type << " " << c.k;
    for (int type : {0, 1, 2, 3, 4, 5, 6}) {
        for (float k : {0.f, 0.13f, 0.5f, 0.77f, 1.f}) {
            Taper t;
            t.setType(type);
            t.setKnob(k);
            EXPECT_EQ(t.getTargetGain(), Taper::curve(type, k)) << type << " " << k; // bit-identical
        }
    }
    // The general type is the library's single-precision quartic, bit for bit.
    for (float k : {0.1f, 0.35f, 0.9f}) EXPECT_EQ(Taper::curve(0, k), KnobLaw::taperQuartic(k));
    EXPECT_EQ(Taper::curve(5, 0.42f), KnobLaw::taperFastStart(0.42f));
}

// The ramp is the recursion g = 0.002 target + 0.998 g, sample by sample, whatever the block
// split: from silence up to a settled gain and on, for each target, bit for bit.
TEST(Taper, RampIsTheStepRecursionWhateverTheSplit) {
    for (float target : {0.f, 0.3f, 1.f, 0.9988f}) {
        std::vector<float> in(12000);
        // Multiplying by -0 plants zeros of both signs in the input. The byte comparison tells +0
        // from -0, so a ramp that loses the sign fails.
        for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.01f * float(i)) * (i % 7 == 3 ? -0.f : 1.f);
        std::vector<float> want(in.size()), got(in.size());
        float g = 0.f;
        for (size_t i = 0; i < in.size(); ++i) {
            g = 0.002f * target + 0.998f * g;
            want[i] = g * in[i];
        }
        float gain = 0.f;
        for (size_t off = 0, k = 0; off < in.size(); ++k) {
            // Call lengths run 1, 38, 75, 112 and so on up to 300, with the last one cut to what
            // remains. The gain variable carries the state from one call to the next.
            const int n = std::min<int>(int(in.size() - off), int(1 + (k * 37) % 300));
            Taper::ramp(in.data() + off, got.data() + off, n, gain, target);
            off += size_t(n);
        }
        EXPECT_EQ(0, std::memcmp(want.data(), got.data(), want.size() * sizeof(float))) << target;
        EXPECT_EQ(0, std::memcmp(&g, &gain, sizeof g)) << target;
    }
}
