/*
 * Checks the tone stack tables and the block that plays them. The table tests go through the raw
 * data per sample rate: which slots are filled, their gains, and their coefficients recomputed
 * from split frequencies in hertz. The block tests then compare knob lookup, type choice and audio
 * output with those same tables, so a failure in the data tests should be read first. The rate
 * reaches a Tonestack through the RateGuard declared before it, not through an argument.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/blocks/gain/Tonestack.h"
#include "support/RateGuard.h"

using namespace TonestackData;

namespace {
const float kRates[] = {22050.f, 32000.f, 44100.f, 48000.f, 88200.f, 96000.f};
// One-pole coefficient for y = c x + (1 - c) y1 with its corner at hz. For 604 Hz at 44100 Hz the
// exponent is -0.08606, so c is about 0.0825.
double coefFor(double hz, double fs) { return 1.0 - std::exp(-2.0 * M_PI * hz / fs); }
// A table is 5 x 5 x 5 entries of five floats, with treble running fastest: gains for low, mid and
// high, then two coefficients. Entry (2, 2, 4) starts at 250 + 50 + 20 = 320, the last one at 620.
// Indices are not checked and must stay within 0..4.
const float* entry(const float* table, int b, int m, int t) { return table + b * 125 + m * 25 + t * 5; }
} // namespace

TEST(TonestackData, TablesHaveTheStatedShape) {
    const char* names[14] = {"Bassman59", "JCM800",  "EVH3", "Rect2", "AC30TB", "Dlx57",   "Dlx65",
                             "SuperSonic", "AD30", "Sansamp", "DC30", "DR103", "Fire625", "Route66"};
    for (float fs : kRates) {
        const TonestackEntry* db = databaseFor(fs);
        ASSERT_NE(db, nullptr);
        // The 22050 Hz set fills only its first ten slots; the other four must hold null, which
        // the block relies on to fall back to another rate.
        const int filled = fs == 22050.f ? 10 : 14;
        for (int s = 0; s < 14; ++s) {
            if (s >= filled) {
                EXPECT_EQ(db[s].table, nullptr);
                continue;
            }
            ASSERT_NE(db[s].table, nullptr);
            EXPECT_STREQ(db[s].name, names[s]);
            // At 22050 Hz slot 8 keeps its own name but shares the table of slot 7, so its
            // reference gains and split frequencies come from 7 as well.
            const float* ref = s_TonestackDatabase_44[s == 8 && fs == 22050.f ? 7 : s].table;
            for (int i = 0; i < 125; ++i) {
                const float* e = db[s].table + 5 * i;
                const float* r = ref + 5 * i;
                // Same gains at every rate; coefficients from whole-hertz splits of 25..6400 Hz.
                for (int g = 0; g < 3; ++g) EXPECT_EQ(e[g], r[g]);
                const int stack = s == 8 && fs == 22050.f ? 7 : s;
                for (int c = 0; c < 2; ++c) {
                    const unsigned hz = s_TonestackSplitHz[stack][i][c];
                    EXPECT_GE(hz, 25u);
                    EXPECT_LE(hz, 6400u);
                    // The coefficient depends on the rate while the split in hertz does not, so
                    // one list of frequencies serves for the six rates.
                    EXPECT_NEAR(e[3 + c], coefFor(hz, fs), 1e-6);
                }
            }
        }
    }
    EXPECT_EQ(s_TonestackDatabase_22[8].table, s_TonestackDatabase_22[7].table);
    // A rate without a table set gives null rather than the nearest set.
    EXPECT_EQ(databaseFor(50000.f), nullptr);
}

TEST(TonestackData, Jcm800HoldsTheGivenEntries) {
    // Knob steps, the three gains and the two split frequencies in hertz of one entry. The gains
    // are compared as floats at each rate, the splits only after conversion to a coefficient.
    struct Anchor {
        int b, m, t;
        float gL, gM, gH;
        int f1, f2;
    } anchors[] = {{0, 0, 0, 0.40106f, 0, 0, 604, 2856},
                   {2, 2, 2, 0.763561f, 0.219561f, 0.651561f, 200, 1800},
                   {4, 4, 4, 0.75389f, 0.27389f, 1.0579f, 160, 1720},
                   {4, 0, 0, 0.91429f, 0.04f, 0.016f, 240, 960},
                   {2, 2, 4, 0.72053f, 0.20853f, 1.1205f, 160, 2080}};
    for (float fs : kRates) {
        const float* tab = databaseFor(fs)[1].table;
        for (const Anchor& a : anchors) {
            const float* e = entry(tab, a.b, a.m, a.t);
            EXPECT_FLOAT_EQ(e[0], a.gL);
            EXPECT_FLOAT_EQ(e[1], a.gM);
            EXPECT_FLOAT_EQ(e[2], a.gH);
            EXPECT_NEAR(e[3], coefFor(a.f1, fs), 1e-6);
            EXPECT_NEAR(e[4], coefFor(a.f2, fs), 1e-6);
        }
    }
}

TEST(Tonestack, KnobsIndexTheTable) {
    test::RateGuard rate(44100.f);
    Tonestack ts;
    EXPECT_STREQ(ts.getName(), "JCM800");
    const float* tab = s_TonestackDatabase_44[1].table;
    // Knob positions and the table step each must land on: a knob of 0..1 is scaled by 4, so 0.5
    // gives step 2 and 1 gives step 4.
    struct Case {
        float b, m, t;
        int ib, im, it;
    } cases[] = {{0.5f, 0.5f, 0.5f, 2, 2, 2}, {1, 1, 1, 4, 4, 4}, {0, 0, 0, 0, 0, 0}, {1, 0, 0, 4, 0, 0},
                 {7, -2, 0.5f, 4, 0, 2}}; // out of range: clamped
    for (const Case& c : cases) {
        ts.setKnobs(c.b, c.m, c.t);
        const float* e = entry(tab, c.ib, c.im, c.it);
        for (int g = 0; g < 3; ++g) EXPECT_FLOAT_EQ(ts.getGain(g), e[g]);
        EXPECT_FLOAT_EQ(ts.getC1(), e[3]);
        EXPECT_FLOAT_EQ(ts.getC2(), e[4]);
    }
    // Midway between two treble steps: the mean of the two entries.
    ts.setKnobs(0.5f, 0.5f, 0.625f);
    EXPECT_NEAR(ts.getGain(2), 0.5f * (entry(tab, 2, 2, 2)[2] + entry(tab, 2, 2, 3)[2]), 1e-6);
    // NaN is refused: the previous value stays.
    ts.setKnobs(std::nanf(""), 0.5f, 0.625f);
    EXPECT_NEAR(ts.getGain(2), 0.5f * (entry(tab, 2, 2, 2)[2] + entry(tab, 2, 2, 3)[2]), 1e-6);
}

TEST(Tonestack, TypeSelectionAcrossRates) {
    {
        test::RateGuard rate(48000.f);
        Tonestack ts;
        EXPECT_EQ(ts.getTable(), s_TonestackDatabase_48[1].table);
        ts.setType(3);
        EXPECT_EQ(ts.getTable(), s_TonestackDatabase_48[3].table);
        // Both ends are tried, one past the last type and one below zero; type 3 and its name must
        // survive.
        ts.setType(14); // refused
        ts.setType(-1);
        EXPECT_EQ(ts.getType(), 3);
        EXPECT_STREQ(ts.getName(), "Rect2");
    }
    {
        test::RateGuard rate(22050.f);
        Tonestack ts;
        ts.setType(12); // no table at this rate: the 44100 Hz one, never none
        EXPECT_EQ(ts.getTable(), s_TonestackDatabase_44[12].table);
        // These knobs fall between steps, so the fallback table is interpolated too, and the
        // buffer is processed in place.
        ts.setKnobs(0.3f, 0.7f, 0.2f);
        std::vector<float> x(256, 0.5f);
        ts.process(x.data(), x.data(), 256);
        for (float v : x) EXPECT_TRUE(std::isfinite(v));
    }
    {
        test::RateGuard rate(50000.f); // unlisted rate
        Tonestack ts;
        EXPECT_EQ(ts.getTable(), s_TonestackDatabase_44[1].table);
        // At an unlisted rate a new type changes the name only; the table stays on the 44100 Hz
        // default entry.
        ts.setType(5);
        EXPECT_EQ(ts.getTable(), s_TonestackDatabase_44[1].table);
        EXPECT_STREQ(ts.getName(), "Dlx57");
    }
}

TEST(Tonestack, BandSplitMatchesItsDefinitionAndStaysBounded) {
    for (float fs : kRates) {
        test::RateGuard rate(fs);
        for (int type = 0; type < 14; ++type) {
            Tonestack ts;
            ts.setType(type);
            // Scaled by 4 these are 3.2, 1.2 and 2.4, so the three axes are interpolated at once.
            ts.setKnobs(0.8f, 0.3f, 0.6f);
            std::vector<float> x(4096), y(4096);
            // An impulse followed by a sine whose phase grows with the square of the index, so the
            // input sweeps across the bands.
            for (int i = 0; i < 4096; ++i) x[size_t(i)] = (i == 0) ? 1.f : 0.2f * std::sin(0.01f * i * i);
            // Blocks of 128 against one unbroken reference run: filter state lost between calls
            // would show at a block border.
            for (int off = 0; off < 4096; off += 128) ts.process(x.data() + off, y.data() + off, 128);
            // low = LP1, mid = LP2 - LP1, high = x - LP2 with y = c x + (1 - c) y1.
            const double c1 = ts.getC1(), c2 = ts.getC2();
            double l1 = 0, l2 = 0, energy = 0;
            for (int i = 0; i < 4096; ++i) {
                l1 = c1 * x[size_t(i)] + (1 - c1) * l1;
                l2 = c2 * x[size_t(i)] + (1 - c2) * l2;
                // The gains are constant from the first sample, so a block that faded into its
                // settings would fail here. At equal gains the three bands add up to x again.
                const double ref = ts.getGain(0) * l1 + ts.getGain(1) * (l2 - l1) + ts.getGain(2) * (x[size_t(i)] - l2);
                ASSERT_NEAR(y[size_t(i)], ref, 1e-4) << fs << " " << type << " " << i;
                energy += double(y[size_t(i)]) * y[size_t(i)];
            }
            // The input carries an energy of about 1 + 4095 x 0.02 = 83, so 400 leaves room for
            // boost but catches a filter that runs away.
            EXPECT_LT(energy, 400.0) << fs << " " << type;
        }
    }
}
