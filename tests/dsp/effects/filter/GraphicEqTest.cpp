/*
 * Tests the graphic equalisers by their registry ids, without naming their classes. The kModels
 * table describes the bands of five models, and one test walks it, moving one band at a time to
 * either end and measuring at that band's frequency. Where a model has extra stages such as an
 * output filter, gains are taken relative to a second, untouched instance. The remaining tests
 * cover output level, the high-pass and low-pass of "ZA2.EQ10", texts, and the rule that the
 * caller's input stays unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/framework/FxRegistry.h"

using namespace dyntest;

namespace {
// One row of the table. freqs and kinds need one entry per band, in parameter order: they are
// indexed by band number without a bounds check, and the same number is used as the parameter
// index.
struct EqModel {
    const char* id;
    int bands;
    float span;                 // gain of a band at knob 1 minus knob 0, in dB
    std::vector<float> freqs;   // band frequencies
    std::vector<char> kinds;    // 'L' shelf low, 'P' peak, 'H' shelf high
};
const EqModel kModels[] = {
    {"RUVE.EQ4", 4, 30.f, {150, 400, 1500, 3000}, {'L', 'P', 'P', 'H'}},
    {"ZA2.EQ6", 6, 30.f, {100, 200, 400, 800, 1600, 3200}, {'P', 'P', 'P', 'P', 'P', 'P'}},
    {"ZA2.EQ10", 10, 30.f, {30, 60, 120, 250, 500, 1000, 2000, 4000, 8000, 16000},
     {'L', 'P', 'P', 'P', 'P', 'P', 'P', 'P', 'P', 'H'}},
    {"ZA2.EQ10Metal", 10, 20.f, {30, 60, 80, 120, 360, 800, 2000, 3000, 6000, 8000},
     {'L', 'P', 'P', 'P', 'P', 'P', 'P', 'P', 'P', 'H'}},
    {"ZA2.BassEQ", 7, 30.f, {50, 120, 400, 500, 800, 4500, 10000}, {'L', 'P', 'P', 'P', 'P', 'P', 'H'}},
};
} // namespace

TEST(GraphicEq, AllIdsAvailable) {
    for (const char* id : {"RUVE.EQ4", "ZA2.EQ4", "RUVE.EQ6", "ZA2.EQ6", "RUVE.EQ10", "ZA2.EQ10", "ZA2.EQ10Metal",
                           "RUVE.BassEQ", "ZA2.BassEQ"})
        EXPECT_TRUE(DSPLib::IsFxAvailable(id)) << id;
}

// Each band, boosted fully, lifts its own frequency by its full gain (peaks) or half of it
// (shelves, at the corner); measured against the flat setting, so extras cancel.
TEST(GraphicEq, BandGainsAtTheirFrequencies) {
    const float fs = 44100.f;
    for (const auto& m : kModels) {
        for (int b = 0; b < m.bands; ++b) {
            const float f = m.freqs[size_t(b)];
            // Bands below 100 Hz get a longer lead-in, as low-frequency filters take longer to
            // settle.
            const double settle = f < 100.f ? 0.6 : 0.25;
            Rig flat(m.id, fs);
            const double ref = toneGainDb(flat, f, 0.1f, settle);
            for (float knob : {1.f, 0.f}) {
                Rig r(m.id, fs);
                r.set(b, knob);
                const double g = toneGainDb(r, f, 0.1f, settle) - ref;
                // A span of 30 gives +15 dB at knob 1 and -15 dB at knob 0. A shelf reaches half
                // its gain in dB at its corner, so 7.5 dB is expected there.
                const double full = m.span * (knob - 0.5);
                const double expected = m.kinds[size_t(b)] == 'P' ? full : full / 2.0;
                EXPECT_NEAR(g, expected, 0.35) << m.id << " band " << b << " knob " << knob;
            }
        }
    }
}

TEST(GraphicEq, FlatAtDefaultsAndBandsAreIndependent) {
    for (float fs : kRates) {
        for (const char* id : {"ZA2.EQ4", "ZA2.EQ6", "ZA2.EQ10Metal", "ZA2.BassEQ"}) {
            Rig r(id, fs);
            for (float f : {200.f, 1000.f, 5000.f})
                EXPECT_NEAR(toneGainDb(r, f), 0.0, 0.01) << id << " " << fs << " " << f;
        }
        Rig r("ZA2.BassEQ", fs);
        // First the top shelf is raised and 400 Hz must not move. Then the shelf goes back to flat
        // and the 400 Hz band is cut, with 8 kHz as the witness. Reusing the Rig also shows that
        // knob changes take effect on a running instance.
        r.set(6, 1.f);
        EXPECT_NEAR(toneGainDb(r, 400.f), 0.0, 0.1) << fs;
        r.set(6, 0.5f);
        r.set(2, 0.f);
        EXPECT_NEAR(toneGainDb(r, 400.f), -15.0, 0.3) << fs;
        EXPECT_NEAR(toneGainDb(r, 8000.f), 0.0, 0.2) << fs;
    }
}

// The output low-pass sits at 29750 Hz by default, above half of these rates: it must still be
// designed there (a stable pole), not pulled down to 0.45 of the rate.
TEST(GraphicEq, Eq10FlatWithItsDefaultLowPass) {
    // The default knob 0.99 gives 5000 + 25000 × 0.99 = 29750 Hz, whereas 0.45 of 44100 Hz would
    // be 19845 Hz. The 10 kHz tone would show such a shift most clearly.
    for (float fs : {44100.f, 48000.f}) {
        for (float f : {50.f, 200.f, 1000.f, 5000.f, 10000.f}) {
            Rig r("ZA2.EQ10", fs);
            EXPECT_NEAR(toneGainDb(r, f, 0.1f, f < 100.f ? 0.6 : 0.25), 0.0, 0.2) << fs << " " << f;
        }
        Rig r("ZA2.EQ10", fs);
        r.set(8, 1.f);
        EXPECT_NEAR(toneGainDb(r, 8000.f), 15.0, 0.2) << fs;
    }
}

TEST(GraphicEq, OutputLevelLaws) {
    // The level knob follows the last band, so its index equals the band count. The laws differ in
    // range: 0.75 on "ZA2.EQ6" is 30 × 0.25 = 7.5 dB, and 0.25 on "ZA2.EQ10Metal" is 20 × -0.25 =
    // -5 dB.
    struct Case { const char* id; int index; float knob; double db; } cases[] = {
        {"ZA2.EQ6", 6, 1.f, 15.0}, {"ZA2.EQ6", 6, 0.f, -15.0}, {"ZA2.EQ6", 6, 0.75f, 7.5},
        {"ZA2.EQ10", 10, 1.f, 12.0}, {"ZA2.EQ10", 10, 0.f, -12.0},
        {"ZA2.EQ10Metal", 10, 1.f, 10.0}, {"ZA2.EQ10Metal", 10, 0.25f, -5.0}};
    for (auto c : cases) {
        Rig flat(c.id, 48000.f);
        const double ref = toneGainDb(flat, 1000.f);
        Rig r(c.id, 48000.f);
        r.set(c.index, c.knob);
        EXPECT_NEAR(toneGainDb(r, 1000.f) - ref, c.db, 0.02) << c.id << " " << c.knob;
    }
}

TEST(GraphicEq, Eq10HighAndLowPass) {
    const float fs = 44100.f;
    Rig r("ZA2.EQ10", fs);
    EXPECT_NEAR(toneGainDb(r, 1000.f), 0.0, 0.05);
    r.set(11, 1.f); // one-pole high-pass at 500 Hz: -3 dB at its corner
    EXPECT_NEAR(toneGainDb(r, 500.f), -3.0, 0.4);
    // Back to its default, about 7 Hz, so that the low-pass alone shapes the next measurement.
    r.set(11, 0.01f);
    r.set(12, 0.f); // low-pass at 5 kHz
    EXPECT_NEAR(toneGainDb(r, 5000.f), -3.0, 0.6);
}

TEST(GraphicEq, Texts) {
    // given selects the path: true asks for the text of a passed value, false stores the value
    // first and asks for the current text. The strings differ by model and sign on purpose of the
    // comparison: -5 dB reads "-5.0dB" on "ZA2.EQ10Metal" but +5 dB reads "+5.00dB", so one common
    // format would fail here. The high-pass text follows 2 + 498 × knob: 0.1 gives 51.8Hz.
    struct Case { const char* id; int index; float v; bool given; const wchar_t* text; } cases[] = {
        {"ZA2.EQ4", 3, 1.f, false, L"+15.0dB"}, {"ZA2.EQ4", 3, 0.6f, false, L"+3.00dB"},
        {"ZA2.EQ4", 3, 0.4f, false, L"-3.00dB"}, {"ZA2.EQ4", 3, 0.f, false, L"-15.0dB"},
        {"ZA2.EQ4", 3, 0.5f, false, L"+0.00dB"}, {"ZA2.EQ4", 3, 0.6f, true, L"+3.00dB"},
        {"ZA2.EQ10", 11, 0.f, false, L"2.00Hz"}, {"ZA2.EQ10", 11, 0.1f, false, L"51.8Hz"},
        {"ZA2.EQ10", 11, 1.f, false, L"500Hz"},  {"ZA2.EQ10", 12, 0.f, false, L"5000.0Hz"},
        {"ZA2.EQ10", 12, 1.f, true, L"30000Hz"}, {"ZA2.EQ10Metal", 0, 0.25f, true, L"-5.0dB"},
        {"ZA2.EQ10Metal", 0, 0.75f, true, L"+5.00dB"}, {"ZA2.BassEQ", 6, 1.f, false, L"15.0dB"},
        {"ZA2.EQ6", 6, 0.f, true, L"-15.0dB"}};
    for (auto c : cases) {
        DSPLib::MultiChannelFx fx(c.id);
        if (c.given) {
            EXPECT_EQ(fx.getParameterText(c.index, c.v), c.text) << c.id << " " << c.index;
        } else {
            fx.setParameter(c.index, c.v);
            EXPECT_EQ(fx.getParameterText(c.index), c.text) << c.id << " " << c.index;
        }
    }
    DSPLib::MultiChannelFx fx("ZA2.EQ10");
    // Ten bands, then the level at 10, the high-pass at 11 and the low-pass at 12.
    EXPECT_EQ(fx.getNumParameters(), 13);
    EXPECT_FLOAT_EQ(fx.getParameter(11), 0.01f);
    EXPECT_FLOAT_EQ(fx.getParameter(12), 0.99f);
}

// The caller's input buffer is left as it was.
TEST(GraphicEq, InputUntouched) {
    Rig r("ZA2.EQ10", 44100.f);
    // One band is boosted so that the output really differs from the input; a flat setting could
    // hide writes into the caller's buffer.
    r.set(3, 1.f);
    std::vector<float> x = sine(44100.f, 250.f, 0.3f, 2048), keep = x;
    std::vector<float> y = r.render(x);
    EXPECT_EQ(x, keep);
}
