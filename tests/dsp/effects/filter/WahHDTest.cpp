/*
 * Checks a wah whose filter frequency follows one pedal position, driven by hand, by an LFO or by
 * the envelope of the input. Bare objects under a rate guard cover defaults and texts; the other
 * tests run audio through a Rig and read back the position, the frequency or the gain. The
 * position glides, so audio has to run after a knob is turned before anything is measured.
 * Envelope mode is the default, and tests that set no mode run in it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/filter/FxWahHD.h"
#include "support/RateGuard.h"
#include "support/Precondition.h"

using namespace dyntest;

namespace {
// Manual-mode wah, PKF filter, boost off, settled at the given pedal position.
void setupManual(Rig& r, float model, float pedal, float type = 0.002f) {
    r.set(0, type);
    r.set(1, model);
    r.set(6, 0.f);
    r.set(7, 0.f);
    r.set(8, pedal);
    // The pedal covers 0.001 of the remaining distance per sample. At 44.1 kHz, 0.4 s is 17640
    // samples, which leaves about e^-17.6 of the way.
    std::vector<float> z(size_t(r.rate * 0.4f), 0.f);
    r.run(z);
}

// Frequency of the largest gain on a 2 % grid between lo and hi.
float responsePeak(Rig& r, float lo, float hi) {
    float best = lo;
    double bestGain = -1e9;
    // Steps are ratios, so the grid is equally fine in pitch. The result is a grid point and can
    // miss the true peak by up to about 2 %.
    for (float f = lo; f <= hi; f *= 1.02f) {
        const double g = toneGainDb(r, f, 0.01f, 0.05, 0.05);
        if (g > bestGain) {
            bestGain = g;
            best = f;
        }
    }
    return best;
}
} // namespace

TEST(WahHD, Defaults) {
    test::RateGuard rg(44100.f);
    FxWahHD w;
    EXPECT_EQ(w.filterType(), 1);
    EXPECT_EQ(w.getParameterText(0), L"BPF");
    EXPECT_EQ(w.getParameterText(1), L"3");
    EXPECT_FLOAT_EQ(w.sweepMin(), 450.f);
    EXPECT_FLOAT_EQ(w.sweepMax(), 1620.f);
    EXPECT_EQ(w.controlMode(), 2);
    EXPECT_EQ(w.getParameterText(6), L"Boost ON");
    EXPECT_EQ(w.getParameterText(7), L"ENVELOPE");
    EXPECT_EQ(w.envelopeWindowLength(), 44);
    EXPECT_NEAR(w.lfoRate(), 0.733f, 0.001f);
    EXPECT_EQ(w.getParameterText(9), L"0.73 Hz");
    EXPECT_EQ(w.getParameterText(12), L"empty");
    EXPECT_EQ(w.getParameter(12), -1.f);
}

TEST(WahHD, Texts) {
    test::RateGuard rg(48000.f);
    FxWahHD w;
    // Parameters 0 and 1 select by entry number times 0.001, so 0.005 is the sixth model. A type
    // value far beyond the entries, 0.5, reads PKF just as 0.002 does.
    struct Case { int index; float v; const wchar_t* text; } cases[] = {
        {0, 0.f, L"LPF"}, {0, 0.002f, L"PKF"}, {0, 0.5f, L"PKF"}, {1, 0.005f, L"6"}, {1, 0.f, L"1"},
        {2, 0.5f, L"50"}, {3, 1.f, L"15.0 dB"}, {4, 0.f, L"-15.0 dB"}, {6, 0.2f, L"Boost OFF"},
        {7, 0.5f, L"LFO"}, {7, 0.1f, L"MANUAL"}, {9, 0.f, L"0.20 Hz"}, {11, 0.25f, L"Dry 100%  Wet 50%"},
        {11, 1.f, L"Dry 0%  Wet 100%"}, {5, 0.3f, L"3.0"}};
    for (auto c : cases)
        EXPECT_EQ(w.getParameterText(c.index, c.v), c.text) << c.index << " " << c.v;
    w.setParameter(11, 0.25f);
    EXPECT_EQ(w.getParameterText(11), L"Dry 100%  Wet 50%");
    EXPECT_FLOAT_EQ(w.dryTarget(), 1.f);
    // In the lower half of the mix the dry part stays full while the wet part rises: 2 * 0.25 =
    // 0.5.
    EXPECT_FLOAT_EQ(w.wetTarget(), 0.5f);
    EXPECT_EQ(w.getParameterTypeAndValueList(1).values.size(), 6u);
}

// The six voicings: the filter sits at the sweep minimum at heel and ~99.8 % of the way to
// the maximum at toe, both by the model and by the measured response.
TEST(WahHD, SweepRangeOfEachModel) {
    const float fs = 44100.f;
    const float lows[6] = {200, 320, 450, 600, 400, 200}, highs[6] = {1000, 1280, 1620, 1860, 2400, 2600};
    for (int m = 0; m < 6; ++m) {
        for (float pedal : {0.f, 1.f}) {
            Rig r("ZA2.WahHD", fs);
            setupManual(r, 0.001f * float(m), pedal);
            auto* w = r.as<FxWahHD>();
            const float t = 0.998811f;
            // The power 1.3 bends the sweep: model 0 at the toe gives 200 + 800 * 0.99845 = 998.8
            // Hz.
            const float expected = pedal == 0.f ? lows[m] : lows[m] + (highs[m] - lows[m]) * std::pow(t, 1.3f);
            EXPECT_NEAR(w->currentFrequency(), expected, expected * 0.01f) << m << " " << pedal;
            // The scan takes about 29 tones and runs for the first and last model; the four
            // between are checked through the reported frequency. Its 6 % tolerance leaves room
            // for the grid step.
            if (m == 0 || m == 5) {
                const float f = responsePeak(r, expected * 0.75f, expected * 1.33f);
                EXPECT_NEAR(f, expected, expected * 0.06f) << m << " " << pedal;
            }
        }
    }
}

TEST(WahHD, PedalGlidesAndIsReported) {
    const float fs = 48000.f;
    Rig r("ZA2.WahHD", fs);
    setupManual(r, 0.002f, 0.f);
    r.set(8, 1.f);
    std::vector<float> x(480, 0.f);
    r.run(x);
    float p = 0.f;
    ASSERT_TRUE(r.fx.getRealtimeData(0, &p, 4));
    // 0.001 per sample: after 480 samples 1 - 0.999^480 of the way (plus the fade blocks).
    EXPECT_NEAR(p, 1.f - std::pow(0.999f, 480.f), 0.02f);
    OV_EXPECT_REFUSED(r.fx.getRealtimeData(1, &p, 4));
}

TEST(WahHD, LfoReachesToeTwicePerPeriod) {
    const float fs = 44100.f;
    Rig r("ZA2.WahHD", fs);
    r.set(7, 0.5f);
    r.set(9, 0.f); // 0.2 Hz
    std::vector<float> x(441, 0.f);
    int crossings = 0;
    float prev = 0.f, maxP = 0.f;
    for (int b = 0; b < 1000; ++b) { // 10 s
        r.run(x, 441);
        float p = 0.f;
        r.fx.getRealtimeData(0, &p, 4);
        // Counts rising crossings, one per visit to the toe: 10 s at 0.2 Hz is two periods, hence
        // four. Blocks of 441 samples give a reading every 10 ms.
        if (prev < 0.5f && p >= 0.5f)
            ++crossings;
        prev = p;
        maxP = std::max(maxP, p);
    }
    EXPECT_EQ(crossings, 4);
    EXPECT_GT(maxP, 0.8f); // the target touches 1 in a cusp; the glide rounds it
}

TEST(WahHD, EnvelopeModeFollowsPlaying) {
    const float fs = 44100.f;
    Rig r("ZA2.WahHD", fs);
    std::vector<float> z(size_t(fs), 0.f);
    r.run(z);
    // Starting from 1 makes a read that writes nothing fail the check for 0.
    float p = 1.f;
    r.fx.getRealtimeData(0, &p, 4);
    EXPECT_EQ(p, 0.f);
    std::vector<float> x = sine(fs, 800.f, 0.3f, size_t(fs));
    r.run(x);
    r.fx.getRealtimeData(0, &p, 4);
    EXPECT_GT(p, 0.5f);
}

TEST(WahHD, MixZeroPassesDry) {
    const float fs = 44100.f;
    Rig r("ZA2.WahHD", fs);
    r.set(11, 0.f);
    std::vector<float> z(size_t(fs * 0.2f), 0.f);
    r.run(z);
    // 700 Hz lies inside the default sweep of 450 to 1620 Hz and the boost is left on, so wet
    // signal or boost leaking into the dry path would move the gain off 0 dB.
    EXPECT_NEAR(toneGainDb(r, 700.f, 0.2f, 0.2, 0.1), 0.0, 0.01);
}

TEST(WahHD, BlockSizeIndependent) {
    std::vector<float> x = sine(44100.f, 300.f, 0.4f, 12000);
    // The drop to 0.05, or 26 dB, makes the envelope fall in mid-run, so a follower that depended
    // on block boundaries would part from the reference.
    for (size_t i = 6000; i < x.size(); ++i)
        x[i] *= 0.05f;
    Rig a("ZA2.WahHD", 44100.f);
    std::vector<float> ref = a.render(x, 4096);
    for (int block : {1, 100, 513}) {
        Rig b("ZA2.WahHD", 44100.f);
        std::vector<float> y = b.render(x, block);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(y[i], ref[i], 1e-4f) << block << " " << i;
    }
}
