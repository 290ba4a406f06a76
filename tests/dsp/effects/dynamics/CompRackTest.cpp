/*
 * Checks the ZA2.CompRack effect at two levels: directly on an FxCompRack object for its knob maps
 * and display texts, and through a Rig for what it does to audio. The audio tests set the knobs,
 * let a sine settle, then compare output with input or read the meters. Meter values come back
 * through getRealtimeData, which copies four bytes, one float, into the caller's variable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/effects/dynamics/FxCompRack.h"
#include "support/EffectRig.h"
#include "support/RateGuard.h"
#include "support/Precondition.h"

using namespace dyntest;

TEST(CompRack, DefaultsTextsAndSteps) {
    test::RateGuard rg(44100.f);
    FxCompRack c;
    EXPECT_FLOAT_EQ(c.ratio(), 4.f);
    EXPECT_NEAR(c.attackTime(), 0.0401f, 1e-6f);
    EXPECT_NEAR(c.releaseTime(), 0.575f, 1e-6f);
    EXPECT_FLOAT_EQ(c.thresholdDb(), -12.f);
    EXPECT_EQ(c.getParameterText(6), L"GR");
    float v = 0.f;
    ASSERT_TRUE(c.getRealtimeData(1, &v, 4));
    EXPECT_FLOAT_EQ(v, -100.f); // before the first sample
    // The ratio knob works in steps of 0.001, and from 0.005 upward the last entry holds, so 0.7
    // still gives 50 and "ALL".
    struct S { float x; float ratio; const wchar_t* t; } steps[] = {
        {0.f, 1.f, L"1"}, {0.001f, 4.f, L"4"}, {0.002f, 8.f, L"8"}, {0.003f, 12.f, L"12"}, {0.004f, 20.f, L"20"},
        {0.005f, 50.f, L"ALL"}, {0.7f, 50.f, L"ALL"}};
    for (auto s : steps) {
        EXPECT_FLOAT_EQ(FxCompRack::ratioFor(s.x), s.ratio) << s.x;
        EXPECT_EQ(c.getParameterText(0, s.x), s.t) << s.x;
    }
    struct T { int i; float x; const wchar_t* t; } texts[] = {
        {3, 1.f, L"-0.0dB"}, {3, 0.9f, L"-6.0dB"}, {3, 0.5f, L"-30dB"}, {1, 1.f, L"9.0"}, {2, 0.f, L"1.0"},
        {6, 0.f, L"Preamp"}, {6, 0.2f, L"Output"}};
    for (auto t : texts)
        EXPECT_EQ(c.getParameterText(t.i, t.x), t.t) << t.i << " " << t.x;
    // A write to index 9 is ignored, and reading it gives 0.
    c.setParameter(9, 0.5f);
    EXPECT_EQ(c.getParameter(9), 0.f);
    c.setParameter(1, 1.f);
    EXPECT_NEAR(c.attackTime(), 0.0002f, 1e-7f);
    EXPECT_EQ(c.getParameterTypeAndValueList(0).values.size(), 6u);
}

// Hard knee, measured: below the threshold the input and output gains only; above, the
// output rises 1/ratio dB per dB (the envelope sits a fixed step under a sine's peak).
TEST(CompRack, StaticCurveAndGains) {
    for (float fs : {32000.f, 44100.f, 96000.f}) {
        for (float rk : {0.f, 0.002f, 0.005f}) {
            double g[3];
            // With 3 dB of input gain these reach the -30 dB threshold as -37, -9 and -1 dB: one
            // below, two above.
            const double in[3] = {-40.0, -12.0, -4.0};
            for (int k = 0; k < 3; ++k) {
                Rig r("ZA2.CompRack", fs);
                r.set(0, rk);
                r.set(1, 1.f);   // 0.2 ms
                r.set(2, 0.f);   // 1.1 s
                r.set(3, 0.5f);  // -30 dB
                r.set(4, 0.6f);  // +3 dB in
                r.set(5, 0.4f);  // -3 dB out
                const float amp = float(std::pow(10.0, in[k] / 20.0));
                const size_t ns = size_t(fs * 0.5f), nm = size_t(fs * 0.1f);
                std::vector<float> x = sine(fs, 1000.f, amp, ns + nm);
                std::vector<float> y = r.render(x);
                g[k] = db(rms(y, ns, ns + nm) / rms(x, ns, ns + nm));
            }
            const double ratio = FxCompRack::ratioFor(rk);
            EXPECT_NEAR(g[0], 0.0, 0.05) << fs << " " << rk;
            // The gain change between the two upper levels gives the slope. At ratio 4 the gain
            // falls 6 dB while the input rises 8 dB, so the slope is 1 - 6/8 = 0.25.
            const double slope = 1.0 + (g[2] - g[1]) / (in[2] - in[1]);
            EXPECT_NEAR(slope, 1.0 / ratio, 0.02) << fs << " " << rk;
            // Fast attack, slow release: the envelope rides the peaks.
            const double expect = (in[1] + 3.0 + 30.0) * (1.0 / ratio - 1.0);
            // At ratio 4 the level is 21 dB over the threshold, so the gain is 21 * (1/4 - 1) =
            // -15.75 dB; the +3 and -3 dB gains cancel.
            EXPECT_NEAR(g[1], expect, 0.6) << fs << " " << rk;
        }
    }
}

TEST(CompRack, MetersAndWindow) {
    const float fs = 44100.f;
    Rig r("RUVE.CompRack", fs);
    r.set(3, 1.f); // 0 dB threshold: no reduction
    float v = 5.f;
    // A refused index must leave the caller's variable untouched, hence the 5 set beforehand.
    OV_EXPECT_REFUSED(r.fx.getRealtimeData(3, &v, 4));
    EXPECT_EQ(v, 5.f);
    std::vector<float> z(size_t(fs * 0.2f), 0.f);
    r.run(z);
    ASSERT_TRUE(r.fx.getRealtimeData(0, &v, 4));
    EXPECT_FLOAT_EQ(v, -20.f); // silent window
    std::vector<float> x = sine(fs, 1000.f, 0.5f, size_t(fs * 0.3f));
    r.run(x);
    ASSERT_TRUE(r.fx.getRealtimeData(0, &v, 4));
    // A sine of amplitude 0.5 peaks at -6.02 dB; its RMS would read about 3 dB lower.
    EXPECT_NEAR(v, -6.02f, 0.1f);
    ASSERT_TRUE(r.fx.getRealtimeData(2, &v, 4));
    EXPECT_NEAR(v, -6.02f, 0.1f);
    ASSERT_TRUE(r.fx.getRealtimeData(1, &v, 4));
    EXPECT_NEAR(v, 0.f, 1e-4f);
}
