/*
 * Checks a family of shelf-and-peak equalisers that share an interface but not a knob layout, so a
 * parameter index means something only together with its effect. Bare objects built under a rate
 * guard give the knob maps, texts and level gain, while Rig renders audio for the measured gains.
 * Ranges asserted in the maps return as expected values in the response tests, so a changed range
 * has to be changed in both places.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/filter/ShelfSweepEq.h"
#include "support/RateGuard.h"

using namespace dyntest;

TEST(ShelfSweepEq, MapsAndTexts) {
    test::RateGuard rg(44100.f);
    fxAcousticEQRuvo ru;
    EXPECT_FLOAT_EQ(ru.peakHz(0), 300.f);
    EXPECT_FLOAT_EQ(ru.peakHz(1), 1650.f);
    ru.setParameter(0, 1.f);
    EXPECT_FLOAT_EQ(ru.bandGainDb(0), 12.f);
    EXPECT_EQ(ru.getParameterText(0), L"12.0dB");
    EXPECT_EQ(ru.getParameterText(2), L"300Hz");
    EXPECT_EQ(ru.getParameterText(4, 1.f), L"2800Hz");
    EXPECT_EQ(ru.getParameterText(6, 1.f), L"18.0dB");
    ru.setParameter(6, 1.f);
    EXPECT_NEAR(ru.getParameter(6), 1.f, 0.f);

    fxAcousticEQ ac;
    EXPECT_FLOAT_EQ(ac.peakHz(0), 300.f);
    EXPECT_FLOAT_EQ(ac.peakHz(1), 1500.f);
    EXPECT_EQ(ac.getParameterText(6), L"1500Hz");
    EXPECT_EQ(ac.getParameterText(4), L"0.0dB");
    // The level is linear in dB: 0.25 * 36 - 18 = -9. The value passed in is formatted in place of
    // the stored one, which reads 0.0dB above.
    EXPECT_EQ(ac.getParameterText(4, 0.25f), L"-9.0dB"); // both texts from one formatter

    fxPQ4Tarn pq;
    EXPECT_FLOAT_EQ(pq.peakHz(0), 850.f);
    EXPECT_FLOAT_EQ(pq.peakHz(1), 4250.f);
    pq.setParameter(2, 1.f);
    EXPECT_FLOAT_EQ(pq.peakHz(0), 1600.f);
    EXPECT_EQ(pq.getParameterText(2), L"1600Hz");
    pq.setParameter(0, 0.f);
    EXPECT_EQ(pq.getParameterText(0), L"-18.0dB");

    FxPreEQ pre;
    EXPECT_EQ(pre.getNumParameters(), 4);
    EXPECT_FLOAT_EQ(pre.peakHz(0), 4250.f);
    EXPECT_EQ(pre.getParameterText(2), L"4250.0Hz");
    pre.setParameter(1, 0.f);
    EXPECT_EQ(pre.getParameterText(1), L"-15.0dB");
    pre.setParameter(7, 1.f); // out of range: ignored
    pre.setParameter(-1, 1.f);
    // Parameter 1 still holds the 0 set before, so neither bad index spilled into it.
    EXPECT_FLOAT_EQ(pre.getParameter(1), 0.f);
    pre.setParameter(1, std::nanf(""));
    // A stored NaN would spread through the filter state. The check asks for a finite value and
    // leaves open which one.
    EXPECT_TRUE(std::isfinite(pre.getParameter(1)));
}

// Every member is flat at its defaults; each band, measured on the response, applies its gain
// at its frequency; the level knob applies its dB law.
TEST(ShelfSweepEq, MeasuredBands) {
    struct Case { const char* id; int knob; float v; float hz; double db; } cases[] = {
        {"ZA2.AcousticEQ", 0, 1.f, 30.f, 12.0},   {"ZA2.AcousticEQ", 1, 0.f, 300.f, -12.0},
        {"ZA2.AcousticEQ", 3, 1.f, 1650.f, 12.0}, {"ZA2.AcousticEQ", 5, 0.f, 12000.f, -12.0},
        {"ZA2.AcousticEQ", 6, 1.f, 1000.f, 18.0}, {"AcousticEQ", 2, 1.f, 1500.f, 12.0},
        {"AcousticEQ", 4, 0.f, 1000.f, -18.0},    {"PQ4Tarn", 1, 1.f, 850.f, 18.0},
        {"PQ4Tarn", 3, 0.f, 4250.f, -18.0},       {"PQ4Tarn", 0, 1.f, 30.f, 18.0},
        {"PreEQ", 0, 0.f, 25.f, -15.0},           {"PreEQ", 1, 0.f, 4250.f, -15.0},
        {"PreEQ", 3, 1.f, 14000.f, 15.0},         {"PostEQ", 1, 1.f, 4250.f, 15.0},
    };
    for (float fs : kRates) {
        for (const char* id : {"ZA2.AcousticEQ", "AcousticEQ", "PQ4Tarn", "PreEQ", "PostEQ"}) {
            Rig r(id, fs);
            for (float hz : {60.f, 1000.f, 5000.f})
                EXPECT_NEAR(toneGainDb(r, hz), 0.0, 0.02) << id << " " << fs << " " << hz;
        }
        for (auto c : cases) {
            // The highest tones are skipped at low rates: at 32 kHz the limit is 12.8 kHz, which
            // drops a 14 kHz case but keeps a 12 kHz one.
            if (c.hz > 0.4f * fs)
                continue;
            Rig r(c.id, fs);
            r.set(c.knob, c.v);
            EXPECT_NEAR(toneGainDb(r, c.hz, 0.01f), c.db, 0.5) << c.id << " " << c.knob << " " << fs;
        }
    }
}

// A moved peak is found at its new frequency: the response is highest there.
TEST(ShelfSweepEq, SweptPeakMoves) {
    Rig r("PQ4Tarn", 48000.f);
    r.set(1, 1.f);
    r.set(2, 1.f); // 1600 Hz
    const double at = toneGainDb(r, 1600.f, 0.01f);
    EXPECT_NEAR(at, 18.0, 0.5);
    // 850 Hz is the default centre, so a peak that had not moved would be louder here than at 1600
    // Hz.
    EXPECT_LT(toneGainDb(r, 850.f, 0.01f), at - 3.0);
}

// The smoothed members fade in from silence; the direct one applies its level at once.
TEST(ShelfSweepEq, LevelLaw) {
    test::RateGuard rg(48000.f);
    {
        fxAcousticEQ e;
        e.setParameter(4, 0.f);
        // No sample has been processed, so this gain must follow the knob without any audio
        // running.
        EXPECT_NEAR(20.0 * std::log10(e.outputGain()), -18.0, 1e-4);
    }
    {
        fxPQ4Tarn e;
        EXPECT_FLOAT_EQ(e.outputGain(), 0.f);
        float x = 1.f, y = 0.f;
        float* in[1] = {&x};
        float* out[1] = {&y};
        // The loop below stops at the first sample that moves the gain, however many pass before
        // it. Its cap of 1000 turns a stuck gain into a failed check instead of a hang.
        e.powerOn(true);
        // The first sample the kernel sees moves the gain 1 % of the way; 99 more make 100.
        for (int k = 0; k < 1000 && e.outputGain() == 0.f; ++k)
            e.process(in, out, 1);
        EXPECT_NEAR(e.outputGain(), 0.01, 1e-6);
        for (int k = 0; k < 99; ++k)
            e.process(in, out, 1);
        // After 100 steps of 1 % the remaining distance is 0.99^100 = 0.366, so the gain is about
        // 0.634.
        EXPECT_NEAR(e.outputGain(), 1.0 - std::pow(0.99, 100), 1e-4);
    }
}

TEST(ShelfSweepEq, PreAndPostAgree) {
    Rig a("PreEQ", 44100.f), b("PostEQ", 44100.f);
    // Four different values, so that two swapped knobs would show.
    const float knobs[] = {0.2f, 0.9f, 0.3f, 0.7f};
    for (int i = 0; i < 4; ++i) {
        a.set(i, knobs[i]);
        b.set(i, knobs[i]);
    }
    std::vector<float> x = sine(44100.f, 440.f, 0.3f, 8000);
    // An offset on every seventh sample adds content at multiples of 6300 Hz, which the 440 Hz
    // sine alone would not feed to the upper bands.
    for (size_t i = 0; i < x.size(); i += 7)
        x[i] += 0.2f;
    const std::vector<float> ya = a.render(x), yb = b.render(x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(ya[i], yb[i]) << i;
}
