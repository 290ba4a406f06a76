/*
 * Checks three compressors that share the PowerLawComp base, where one sensitivity knob sets both
 * threshold and ratio. The first test reads the maps directly from the objects. The others run
 * audio through a Rig and compare the gain with a hard-knee formula, or check that silence does
 * not upset it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/dynamics/PowerLawComp.h"
#include "support/RateGuard.h"

using namespace dyntest;

TEST(PowerLawComp, DefaultsAndMaps) {
    test::RateGuard rg(44100.f);
    fxCompressor a;
    FxRedComp b;
    fxBBEOpticalComp c;
    for (PowerLawComp* p : {static_cast<PowerLawComp*>(&a), static_cast<PowerLawComp*>(&b), static_cast<PowerLawComp*>(&c)})
        EXPECT_NEAR(p->thresholdDb(), -18.f, 1e-4f);
    // The ratios are powers of ten: 10^(2.5 * 0.55) = 23.7 here, and 10^(1.5 * 0.55) = 6.68 for
    // FxRedComp.
    EXPECT_NEAR(a.ratio(), 23.7f, 0.05f);
    EXPECT_NEAR(b.ratio(), 6.68f, 0.01f);
    EXPECT_NEAR(c.ratio(), 23.7f, 0.05f);
    EXPECT_NEAR(20.f * std::log10(a.outputGain()), 8.f, 1e-4f);
    EXPECT_NEAR(20.f * std::log10(b.outputGain()), 15.f, 1e-4f);
    EXPECT_NEAR(20.f * std::log10(c.outputGain()), 0.f, 1e-4f);
    // Turning this knob up raises the threshold on fxCompressor, from -18 to 0 dB, but lowers it
    // on FxRedComp, to -36 dB. The ratio rises on both.
    a.setParameter(1, 1.f);
    EXPECT_NEAR(a.thresholdDb(), 0.f, 1e-4f);
    EXPECT_NEAR(a.ratio(), 316.2f, 0.1f);
    b.setParameter(1, 1.f);
    EXPECT_NEAR(b.thresholdDb(), -36.f, 1e-4f);
    EXPECT_NEAR(b.ratio(), 31.6f, 0.05f);
    EXPECT_EQ(c.getParameterText(2), L"0dB");
    EXPECT_EQ(c.getParameterText(2, 0.5f), L"-15dB");
    EXPECT_EQ(c.getParameterTypeAndValueList(2).type, 1);
    EXPECT_EQ(a.getNumParameters(), 2);
    EXPECT_EQ(c.getNumParameters(), 3);
    // fxCompressor has two parameters, so a write to index 2 is dropped and reads back as 0.
    a.setParameter(2, 1.f);
    EXPECT_EQ(a.getParameter(2), 0.f);
}

// Hard knee in dB: (1 - 1/ratio) dB of reduction per dB above the threshold.
TEST(PowerLawComp, StaticCurve) {
    for (float fs : {32000.f, 48000.f, 96000.f}) {
        struct Case { const char* id; float sens, pad; double thr, ratio, outDb, padDb; } cases[] = {
            {"Compressor", 0.5f, 0.f, -18.0, std::pow(10.0, 2.5 * 0.55), 0.0, 0.0},
            {"ZA2.RedComp", 1.f, 0.f, -36.0, std::pow(10.0, 1.5), 0.0, 0.0},
            {"ZA2.BBEOpticalComp", 0.2f, 0.f, -7.2, std::pow(10.0, 2.5 * 0.28), 0.0, 0.0},
            {"RUVE.BBEOpticalComp", 0.5f, 1.f, -18.0, std::pow(10.0, 2.5 * 0.55), 0.0, 20.0 * std::log10(0.1778)}};
        for (auto c : cases)
            for (double in : {-45.0, -20.0, -10.0}) {
                Rig r(c.id, fs);
                r.set(1, c.sens);
                if (c.pad > 0.f)
                    r.set(2, c.pad);
                const bool bbe = std::string(c.id).find("BBE") != std::string::npos;
                // The output knob's 0 dB point is 0.5 on the BBE models and 0 on the others.
                r.set(0, bbe ? 0.5f : 0.f); // 0 dB output
                const double lvl = in + c.padDb;
                // The pad acts before the detector: -10 dB in becomes -25 dB, below -18, so only
                // the 15 dB pad remains. ZA2.RedComp at -10 dB is 26 dB over its threshold, giving
                // 26 * (1/31.6 - 1), about -25.2 dB.
                const double gr = lvl > c.thr ? (lvl - c.thr) * (1.0 / c.ratio - 1.0) : 0.0;
                const float amp = float(std::pow(10.0, in / 20.0));
                const size_t ns = size_t(fs * 0.6f), nm = size_t(fs * 0.1f);
                std::vector<float> x = sine(fs, 1000.f, amp, ns + nm);
                std::vector<float> y = r.render(x);
                // The attack of the slower models leaves a sine's envelope under its peak.
                const double tol = std::string(c.id) == "Compressor" ? 0.5 : 1.5;
                EXPECT_NEAR(db(rms(y, ns, ns + nm) / rms(x, ns, ns + nm)), gr + c.padDb, tol)
                    << c.id << " " << fs << " in " << in;
            }
    }
}

// A power law with a negative exponent grows without bound as the envelope nears zero, so the gain
// must be held at 1 below the threshold. After a second of silence, a lone 1e-6 sample has to come
// out unchanged to within 0.1 percent.
TEST(PowerLawComp, SilenceKeepsUnityGain) {
    Rig r("ZA2.RedComp", 44100.f);
    r.set(1, 1.f);
    r.set(0, 0.f);
    std::vector<float> z(44100, 0.f);
    r.run(z);
    std::vector<float> x(64, 0.f);
    x[10] = 1e-6f;
    std::vector<float> y = r.render(x);
    EXPECT_NEAR(y[10], 1e-6f, 1e-9f);
}
