/*
 * Checks a family of fixed-ratio compressors, first through their knob maps and then by the gain
 * they apply to a steady sine. steadyGainDb does the measuring for the audio tests: it renders a
 * tone through a Rig and compares output with input once the gain has settled. Slopes are taken
 * from two levels above the threshold, while the gain stages are mostly measured below it, where
 * no reduction mixes in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/effects/dynamics/FixedRatioComps.h"
#include "support/EffectRig.h"
#include "support/RateGuard.h"

using namespace dyntest;

namespace {
float Q(float x) { return 0.1445363f * x * x * x * x + 0.16335705f * x * x * x + 0.31467932f * x * x + 0.37623838f * x; }

// Skips the first 0.8 s so attack and release settle, then compares RMS over the next 0.1 s. The
// rig keeps its state between calls.
double steadyGainDb(Rig& r, double peakDb, float hz = 1000.f) {
    const float amp = float(std::pow(10.0, peakDb / 20.0));
    const size_t ns = size_t(r.rate * 0.8f), nm = size_t(r.rate * 0.1f);
    std::vector<float> x = sine(r.rate, hz, amp, ns + nm);
    std::vector<float> y = r.render(x);
    return db(rms(y, ns, ns + nm) / rms(x, ns, ns + nm));
}
} // namespace

TEST(FixedRatioComp, KnobMaps) {
    EXPECT_NEAR(FixedRatio::attackTime(0.f), 0.00104f, 1e-5f);
    EXPECT_NEAR(FixedRatio::attackTime(0.4f), 0.00124f, 2e-5f);
    EXPECT_NEAR(FixedRatio::attackTime(1.f), 0.101f, 0.001f);
    // The attack map is not monotonic: it dips from 1.04 ms at knob 0 to 0.084 ms at 0.28 before
    // climbing to 101 ms.
    EXPECT_NEAR(FixedRatio::attackTime(0.28f), 0.000084f, 1e-5f);
    test::RateGuard rg(44100.f);
    fxKeeleyComp k;
    EXPECT_NEAR(k.thresholdDb(), -24.3f, 0.05f);
    FxComp c;
    EXPECT_NEAR(c.thresholdDb(), -21.9f, 0.05f);
    EXPECT_NEAR(c.blend(), 0.85f, 0.005f);
    FxBassComp b;
    EXPECT_FLOAT_EQ(b.ratio(), 5.f);
    EXPECT_FLOAT_EQ(b.thresholdDb(), -25.f);
    EXPECT_EQ(b.getParameterText(1), L"0.0dB");
    EXPECT_EQ(b.getParameterText(1, 1.f), L"15.0dB");
    // One knob moves both ratio and threshold. The tested points lie on straight lines: 1 and 6 dB
    // at 0, 3 and -9.5 dB at 0.5, 5 and -25 dB at 1.
    b.setParameter(0, 0.f);
    EXPECT_FLOAT_EQ(b.ratio(), 1.f);
    EXPECT_FLOAT_EQ(b.thresholdDb(), 6.f);
    FxBlueComp u;
    EXPECT_NEAR(20.f * std::log10(u.makeup()), 14.7f, 0.05f);
    u.setParameter(3, 0.f);
    EXPECT_NEAR(20.f * std::log10(u.makeup()), 4.6f, 0.05f);
    u.setParameter(3, 1.f);
    EXPECT_NEAR(20.f * std::log10(u.makeup()), 22.3f, 0.05f);
    EXPECT_NEAR(20.f * std::log10(u.threshold()), -30.f, 1e-3f);
}

// Above the threshold the output rises 1/ratio dB per dB; below it only the gains act.
TEST(FixedRatioComp, StaticSlopes) {
    for (float fs : {32000.f, 48000.f, 96000.f}) {
        struct Case { const char* id; int thrKnob; float thr; double thrDb, ratio; } cases[] = {
            {"ZA2.KeeleyComp", 0, 0.6f, -24.3, 5.0},
            {"RUVE.Compressor", 4, 0.6f, -21.9, 4.0},
            {"ZA2.BassComp", 0, 1.f, -25.0, 5.0},
            {"RUVE.BassComp", 0, 0.5f, -9.5, 3.0}};
        for (auto c : cases) {
            const double in[3] = {c.thrDb - 15.0, c.thrDb + 10.0, c.thrDb + 20.0};
            double g[3];
            for (int k = 0; k < 3; ++k) {
                Rig r(c.id, fs);
                r.set(c.thrKnob, c.thr);
                // Dry signal in the blend would push the measured slope above 1/ratio.
                if (std::string(c.id) == "RUVE.Compressor") {
                    r.set(0, 1.f);  // fully compressed
                    r.set(3, 0.5f); // flat tone
                }
                g[k] = steadyGainDb(r, in[k]);
            }
            // At ratio 5 the gain should fall 8 dB over these 10 dB of input, giving a slope of 1
            // - 0.8 = 0.2.
            const double slope = 1.0 + (g[2] - g[1]) / (in[2] - in[1]);
            EXPECT_NEAR(slope, 1.0 / c.ratio, 0.03) << c.id << " " << fs;
            EXPECT_GT(g[0], g[1]) << c.id << " " << fs;
        }
    }
}

// Level laws around the detector, measured below the threshold.
TEST(FixedRatioComp, OutputLaws) {
    const float fs = 44100.f;
    {
        Rig r("ZA2.KeeleyComp", fs);
        r.set(1, 0.5f); // +9 dB times Q(0.5)
        r.set(3, 0.75f); // +6 dB in
        // 9 + 6 - 10.6 gives about 4.4 dB.
        EXPECT_NEAR(steadyGainDb(r, -60.0), 9.0 + 6.0 + 20.0 * std::log10(Q(0.5f)), 0.05);
        r.set(1, 0.f);
        std::vector<float> x = sine(fs, 500.f, 0.5f, size_t(fs * 2.f));
        std::vector<float> y = r.render(x);
        // Only the last 0.1 s is checked, which leaves 1.9 s for the change from the earlier level
        // to die away.
        EXPECT_LT(peak(y, y.size() - 4410, y.size()), 1e-6);
    }
    {
        // Blend 0: the dry input times the output gain, the tone shelf out of the path.
        Rig r("RUVE.Compressor", fs);
        r.set(0, 0.f);
        r.set(2, 0.75f);
        r.set(3, 1.f);
        EXPECT_NEAR(steadyGainDb(r, -3.0, 5000.f), 6.0, 0.05);
    }
    {
        Rig r("ZA2.BassComp", fs);
        r.set(1, 1.f);
        EXPECT_NEAR(steadyGainDb(r, -40.0), 15.0, 0.05);
    }
    {
        // Far above the threshold the blue law tends to 0.2 + 0.8 T/e before make-up.
        Rig r("BlueComp", fs);
        r.set(1, 0.5f); // flat shelf
        r.set(3, 1.f);  // -30 dB
        auto* u = r.as<FxBlueComp>();
        // The divisor is the envelope of a 0 dB sine. With T = 0.0316 the law gives 0.225, about
        // -12.9 dB before make-up.
        const double law = 0.2 + 0.8 * u->threshold() / 1.0;
        const double expect = 20.0 * std::log10(law * u->makeup() * 1.41 * Q(0.6f));
        EXPECT_NEAR(steadyGainDb(r, 0.0), expect, 0.5);
        // Below the threshold: make-up, 1.41 and the taper only.
        Rig q("BlueComp", fs);
        q.set(1, 0.5f);
        q.set(3, 1.f);
        // Reusing u's make-up is valid because both rigs have knob 3 at 1. The sum is about 22.3 +
        // 3.0 - 8.1 = 17.2 dB.
        EXPECT_NEAR(steadyGainDb(q, -50.0), 20.0 * std::log10(u->makeup() * 1.41 * Q(0.6f)), 0.05);
    }
}
