/*
 * Checks two LA2A-style compressors, fxLA2AComp and FxLA2AComp: their knob maps and texts, static
 * curves, release and meters. The curve test measures settled sine gain with steadyGainDb. The
 * release test instead reads the envelope from the instance inside the rig while feeding it
 * silence, and the meter test polls getRealtimeData between short blocks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/dynamics/LA2AComps.h"
#include "support/RateGuard.h"

using namespace dyntest;

namespace {
// Output-knob taper; Q(0.75) is about 0.574, so the 2 * Q(0.75) used in the curve cases is about
// +1.2 dB.
float Q(float x) { return 0.1445363f * x * x * x * x + 0.16335705f * x * x * x + 0.31467932f * x * x + 0.37623838f * x; }

double steadyGainDb(Rig& r, double peakDb) {
    const float amp = float(std::pow(10.0, peakDb / 20.0));
    const size_t ns = size_t(r.rate * 0.6f), nm = size_t(r.rate * 0.1f);
    std::vector<float> x = sine(r.rate, 1000.f, amp, ns + nm);
    std::vector<float> y = r.render(x);
    return db(rms(y, ns, ns + nm) / rms(x, ns, ns + nm));
}
} // namespace

TEST(LA2A, MapsAndTexts) {
    test::RateGuard rg(44100.f);
    fxLA2AComp c;
    EXPECT_FLOAT_EQ(c.thresholdDb(), -20.f);
    EXPECT_FLOAT_EQ(c.ratio(), 2.f);
    // The switch changes the ratio from 2 to 95 but leaves the threshold alone. Knob 2 moves both:
    // at 1 the threshold is -40 dB and the ratio 100.
    c.setParameter(0, 1.f);
    EXPECT_FLOAT_EQ(c.ratio(), 95.f);
    EXPECT_FLOAT_EQ(c.thresholdDb(), -20.f);
    c.setParameter(2, 1.f);
    EXPECT_FLOAT_EQ(c.thresholdDb(), -40.f);
    EXPECT_FLOAT_EQ(c.ratio(), 100.f);
    EXPECT_EQ(c.getParameterText(0), L"LIMIT");
    EXPECT_EQ(c.getParameterText(0, 0.2f), L"COMPRESS");
    EXPECT_EQ(c.getParameterText(2), L"100");
    EXPECT_EQ(c.getParameterText(3, 0.5f), L"GR");
    EXPECT_EQ(c.getParameterText(3, 0.8f), L"Output +4");
    EXPECT_EQ(c.getParameterText(3, 0.f), L"Output +10");
    EXPECT_EQ(c.getParameterTypeAndValueList(3).type, 1);
    EXPECT_EQ(c.getParameterTypeAndValueList(3).values.size(), 3u);
    // Knob 3 picks one of three meter positions, numbered from 0, so 0.9 lands on the last.
    c.setParameter(3, 0.9f);
    EXPECT_EQ(c.meterSelection(), 2);
    EXPECT_EQ(c.realtimeDataSize(3), 0);

    FxLA2AComp f;
    EXPECT_FLOAT_EQ(f.ratio(), 2.5f);
    EXPECT_FLOAT_EQ(f.thresholdDb(), -8.f);
    EXPECT_NEAR(f.outputTarget(), Q(0.75f), 1e-6f);
    // Here the switch chooses between two ratios, 2.5 and 8, and 0.6 already selects the second.
    f.setParameter(0, 0.6f);
    EXPECT_FLOAT_EQ(f.ratio(), 8.f);
}

// Hard knee: unity below the threshold; above it the output rises 1/ratio dB per dB. (The
// slow attack leaves a sine's envelope a few dB under its peak, the same at every level.)
TEST(LA2A, StaticCurves) {
    for (float fs : {32000.f, 48000.f, 96000.f}) {
        struct Case { const char* id; float sw, pr; double thr, ratio, outDb; } cases[] = {
            {"ZA2.LA2A", 0.f, 0.5f, -20.0, 2.0, 0.0},
            {"RUVE.LA2A", 0.f, 1.f, -40.0, 3.0, 0.0},
            {"ZA2.LA2A", 1.f, 0.75f, -30.0, 97.5, 0.0},
            {"LA2AComp", 0.f, 0.4f, -8.0, 2.5, 20.0 * std::log10(2.0 * Q(0.75f))},
            {"LA2AComp", 1.f, 1.f, -20.0, 8.0, 20.0 * std::log10(2.0 * Q(0.75f))}};
        for (auto c : cases) {
            double g[3];
            const double in[3] = {c.thr - 15.0, c.thr + 12.0, c.thr + 20.0};
            for (int k = 0; k < 3; ++k) {
                Rig r(c.id, fs);
                r.set(0, c.sw);
                r.set(2, c.pr);
                g[k] = steadyGainDb(r, in[k]);
            }
            EXPECT_NEAR(g[0], c.outDb, 0.05) << c.id << " " << fs;
            // Both levels sit above the threshold, so the envelope's fixed lag in dB cancels in
            // the difference. At ratio 2 the gain falls 4 dB over 8 dB of input, a slope of 0.5.
            const double slope = 1.0 + (g[2] - g[1]) / (in[2] - in[1]);
            EXPECT_NEAR(slope, 1.0 / c.ratio, 0.03) << c.id << " " << fs;
        }
    }
    Rig g("ZA2.LA2A", 44100.f);
    g.set(2, 0.f); // threshold 0 dB
    g.set(1, 0.5f);
    EXPECT_NEAR(steadyGainDb(g, -20.0), 10.0, 0.05);
}

// After a transient the envelope falls with 60 ms to half its peak, then with 2.5 s.
TEST(LA2A, TwoStageRelease) {
    const float fs = 44100.f;
    Rig r("ZA2.LA2A", fs);
    auto* c = r.as<fxLA2AComp>();
    std::vector<float> x = sine(fs, 1000.f, 0.8f, size_t(fs * 0.3f));
    r.run(x);
    // One-sample blocks let the envelope be read after every sample of silence.
    std::vector<float> z(1, 0.f);
    r.run(z, 1);
    const float e0 = c->envelope();
    // Fast stage: half the peak after 0.06 ln 2 s (or a bit less: the peak is a hair higher).
    size_t n = 0;
    // The count limit ends the loop after one second if the envelope never halves.
    while (c->envelope() > 0.5f * e0 && n < size_t(fs)) {
        r.run(z, 1);
        ++n;
    }
    // 0.06 * ln 2 is 0.0416 s, about 1834 samples.
    EXPECT_NEAR(double(n) / fs, 0.06 * std::log(2.0), 0.01);
    const float e1 = c->envelope();
    std::vector<float> s(size_t(fs * 0.5f), 0.f);
    r.run(s);
    // Half a second of a 2.5 s decay leaves exp(-0.2), about 0.819 of the level.
    EXPECT_NEAR(c->envelope() / e1, std::exp(-0.5 / 2.5), 0.01);
}

TEST(LA2A, OutputMeterWindowAndScales) {
    const float fs = 44100.f;
    Rig r("ZA2.LA2A", fs);
    r.set(2, 0.f); // no compression
    std::vector<float> x = sine(fs, 1000.f, 0.5f, 44100);
    float prev = 0.f;
    int changes = 0;
    float m0 = 0.f;
    // 50 ms is 2205 samples, exactly 105 blocks of 21, so polling per block is fine enough to see
    // each meter update.
    for (size_t i = 0; i < x.size(); i += 21) {
        std::vector<float> part(x.begin() + long(i), x.begin() + long(std::min(x.size(), i + 21)));
        r.run(part, 21);
        ASSERT_TRUE(r.fx.getRealtimeData(0, &m0, 4));
        // An update is counted only when the reading differs from the previous one.
        if (m0 != prev)
            ++changes;
        prev = m0;
    }
    EXPECT_NEAR(changes, 20, 1); // one update per 50 ms
    float m2 = 0.f, gr = 0.f;
    ASSERT_TRUE(r.fx.getRealtimeData(2, &m2, 4));
    // The +4 and +10 output scales read the same signal 6 dB apart. On the +10 scale a 0.5 peak
    // shows as -6 - 10 = -16 dB.
    EXPECT_NEAR(m2 - m0, 6.f, 0.01f);
    EXPECT_NEAR(m0, 20.f * std::log10(0.5f) - 10.f, 0.5f); // settled near the peak
    ASSERT_TRUE(r.fx.getRealtimeData(1, &gr, 4));
    EXPECT_LE(gr, 0.f);
    EXPECT_GE(gr, -100.f);
    EXPECT_FALSE(r.fx.getRealtimeData(1, nullptr, 4));
}
