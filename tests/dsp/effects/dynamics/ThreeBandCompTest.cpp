/*
 * Tests the three-band compressor through its knob maps, its band sum, its static curve and its
 * release. The parameters come in groups of six per band (0, 6, 12), with the crossovers at 5 and
 * 11 and the output gain at 17. The audio tests call transparent() first and then override the
 * knobs of the band under test, so a deviation from 0 dB can be put down to that band. Expected
 * gains are computed from the knee, ratio and release time that the band itself reports.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/dynamics/fxThreeBandComp.h"
#include "support/RateGuard.h"

using namespace dyntest;

namespace {
// Every band passes at 0 dB: thresholds at +6 dB, unity band and output gains.
void transparent(Rig& r) {
    // Ratio, attack and release keep their values, because a signal below the knee is not reduced
    // whatever they are. Call this before setting the band under test, as it overwrites that
    // band's threshold and gain too.
    for (int b : {0, 6, 12}) {
        r.set(b + 0, 0.f);
        r.set(b + 4, 0.5f);
    }
    r.set(17, 0.5f);
}
} // namespace

TEST(ThreeBandComp, DefaultsKneeAndTexts) {
    test::RateGuard rg(44100.f);
    fxThreeBandComp c;
    EXPECT_NEAR(c.band(0).thresholdDb(), -9.6f, 1e-4f);
    EXPECT_NEAR(c.band(1).ratio(), std::pow(10.f, 0.2f), 1e-5f);
    EXPECT_NEAR(c.band(2).attackTime(), 0.0005f, 1e-7f);
    EXPECT_NEAR(c.band(1).releaseTime(), 0.812f, 1e-5f);
    EXPECT_NEAR(c.crossover(0), 174.f, 1e-3f);
    EXPECT_NEAR(c.crossover(1), 2640.f, 1e-3f);
    c.setParameter(6, 0.5f);
    EXPECT_NEAR(c.band(1).thresholdDb(), -7.f, 1e-5f);
    // The bounds are 1.25 and 0.75 times the threshold: -7 dB gives -8.75 and -5.25 dB, so the
    // knee widens as the threshold drops.
    EXPECT_NEAR(c.band(1).kneeLower(), -8.75f, 1e-5f);
    EXPECT_NEAR(c.band(1).kneeUpper(), -5.25f, 1e-5f);

    // The threshold text follows 6 - 26 × knob: 0.6 gives -9.6 dB. The ratio is 10 to the power of
    // the knob, so 0 reads 1.0:1 and 1 reads 10.0:1.
    struct T { int index; float v; const wchar_t* text; } texts[] = {
        {0, 0.6f, L"-9.6dB"},  {1, 1.f, L"10.0:1"},   {1, 0.f, L"1.0:1"},    {2, 0.f, L"0.5ms"},
        {8, 0.1f, L"10ms"},    {3, 0.5f, L"1010ms"},  {4, 0.4f, L"-2.4dB"},  {5, 0.1f, L"174Hz"},
        {11, 0.3f, L"2640Hz"}, {17, 1.f, L"10.0dB"},  {12, 0.f, L"6.0dB"}};
    for (auto t : texts)
        EXPECT_EQ(c.getParameterText(t.index, t.v), t.text) << t.index;
    // 17 is the last real index. One past it reads as 0, and its text falls back to ten times the
    // given value.
    EXPECT_EQ(c.getParameter(18), 0.f);
    EXPECT_EQ(c.getParameterText(18, 0.5f), L"5.0");
    EXPECT_EQ(c.realtimeDataSize(3), 0);
    float v = 1.f;
    EXPECT_FALSE(c.getRealtimeData(3, &v, 4));
    EXPECT_FALSE(c.getRealtimeData(0, nullptr, 4));
    ASSERT_TRUE(c.getRealtimeData(1, &v, 4));
    EXPECT_FLOAT_EQ(v, -20.f); // no block yet
}

// With nothing compressing, the three bands sum back to the input, whatever the crossovers.
TEST(ThreeBandComp, TransparentBandsSumToTheInput) {
    for (float fs : kRates)
        for (float c1 : {0.f, 0.5f, 1.f}) {
            Rig r("ZA2.ThreeBandComp", fs);
            transparent(r);
            r.set(5, c1);
            r.set(11, 1.f - c1);
            std::vector<float> z(4096, 0.f);
            // Without this silent run the crossovers would still be moving while the noise is
            // measured.
            r.run(z); // glides settle
            std::mt19937 rng(2);
            std::normal_distribution<float> nd(0.f, 0.1f);
            std::vector<float> x(8192);
            for (float& s : x)
                s = nd(rng);
            std::vector<float> y = r.render(x);
            // A sample-by-sample comparison is stricter than a level check: latency or a phase
            // shift between the bands would fail it too.
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(y[i], x[i], 2e-5f) << fs << " " << c1 << " at " << i;
        }
}

// One band compresses a tone that lies inside it: its soft-knee curve, the others pass.
TEST(ThreeBandComp, BandStaticCurve) {
    const float fs = 48000.f;
    // Both crossovers go to the top for the low band and to the bottom for the high band, which
    // puts the tone well inside the band under test.
    struct Case { int band; float hz; float cross1, cross2; } cases[] = {
        {0, 40.f, 1.f, 1.f}, {2, 14000.f, 0.f, 0.f}};
    for (auto c : cases)
        for (double in : {-30.0, -12.0, -8.0, -3.0}) {
            Rig r("ZA2.ThreeBandComp", fs);
            transparent(r);
            r.set(5, c.cross1);
            r.set(11, c.cross2);
            const int b = 6 * c.band;
            r.set(b + 0, 0.5f); // -7 dB, knee -8.75..-5.25
            r.set(b + 1, 1.f);  // 10:1
            r.set(b + 2, 0.f);
            r.set(b + 3, 1.f);
            const auto& k = r.as<fxThreeBandComp>()->band(c.band);
            const double lo = k.kneeLower(), hi = k.kneeUpper(), w = hi - lo, ratio = k.ratio();
            // With the knee at -8.75..-5.25 dB, a -8 dB tone loses only about 0.07 dB, and a -3 dB
            // tone, 4 dB over at 10:1, loses 3.6 dB.
            double gr = 0.0;
            if (in > lo && in < hi)
                gr = -(in - lo) * (in - lo) / w * (1.0 - 1.0 / ratio) * 0.5;
            else if (in >= hi)
                gr = (in - k.thresholdDb()) * (1.0 / ratio - 1.0);
            const float amp = float(std::pow(10.0, in / 20.0));
            const size_t ns = size_t(fs * 0.5f), nm = size_t(fs * 0.2f);
            std::vector<float> x = sine(fs, c.hz, amp, ns + nm);
            std::vector<float> y = r.render(x);
            EXPECT_NEAR(db(rms(y, ns, ns + nm) / rms(x, ns, ns + nm)), gr, 0.5) << c.band << " in " << in;
            float m = 0.f;
            ASSERT_TRUE(r.fx.getRealtimeData(c.band, &m, 4));
            // The expected reading is limited to -20 dB, the value the meter also shows before the
            // first block.
            EXPECT_NEAR(m, std::max(gr, -20.0), 1.0) << c.band << " in " << in;
        }
}

// A threshold above 0 dB never turns into a boost for loud signals.
TEST(ThreeBandComp, HighThresholdNeverBoosts) {
    Rig r("ZA2.ThreeBandComp", 44100.f);
    transparent(r);
    r.set(12, 0.f); // +6 dB, upper knee bound +4.5 dB
    r.set(11, 0.f);
    // A +6 dB threshold turns the knee bounds round: the upper one, 0.75 × 6 = 4.5 dB, lies below
    // the threshold. A 5.5 dB tone is past that bound but 0.5 dB under the threshold, where (level
    // - threshold)(1/ratio - 1) comes out positive, so the gain has to be held at 0 dB.
    const float amp = float(std::pow(10.0, 5.5 / 20.0));
    EXPECT_LE(toneGainDb(r, 14000.f, amp), 0.01);
}

// Release: after a step down the band's envelope falls with its release time.
TEST(ThreeBandComp, ReleaseTimeConstant) {
    const float fs = 44100.f;
    Rig r("ZA2.ThreeBandComp", fs);
    transparent(r);
    r.set(11, 0.f);
    r.set(12, 1.f); // -20 dB
    r.set(13, 1.f);
    r.set(14, 0.f);
    r.set(15, 0.2f); // 416 ms
    auto& k = r.as<fxThreeBandComp>()->band(2);
    const double tau = k.releaseTime(), ratio = k.ratio();
    const size_t n0 = size_t(fs * 0.5f), n = n0 + size_t(fs * 0.4f);
    // 0.9 is about -0.9 dB and the step leaves -11.4 dB. The knee of a -20 dB threshold ends at
    // -15 dB, so levelAt may invert the straight line. With 416 ms the expected fall over 0.1 s is
    // about 2.1 dB.
    std::vector<float> x = sine(fs, 12000.f, 0.9f, n);
    for (size_t i = n0; i < n; ++i)
        x[i] *= 0.3f; // both levels above the knee
    std::vector<float> y = r.render(x);
    auto levelAt = [&](double t) {
        const size_t a = n0 + size_t(t * fs), b = a + 441;
        const double gr = db(peak(y, a, b) / peak(x, a, b));
        return -20.0 + gr / (1.0 / ratio - 1.0);
    };
    EXPECT_NEAR(levelAt(0.02) - levelAt(0.12), 20.0 * std::log10(std::exp(1.0)) * 0.1 / tau, 0.3);
}
