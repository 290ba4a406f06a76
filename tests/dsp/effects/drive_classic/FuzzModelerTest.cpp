// The multi-circuit fuzz with its octave voices: defaults, texts, circuit choice, mix and the
// octave that each mode adds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/drive_classic/fxFuzzModeler.h"

using namespace drivetest;

TEST(FuzzModeler, DefaultsAndTexts) {
    test::RateGuard rg(48000.f);
    fxFuzzModeler f;
    EXPECT_EQ(f.getNumParameters(), 13);
    EXPECT_TRUE(f.octaveOn());
    EXPECT_FALSE(f.modern());
    EXPECT_EQ(f.circuit(), 3);
    EXPECT_TRUE(f.fuzzOn());
    EXPECT_FLOAT_EQ(f.fuzzLevelTarget(), 1.f);
    EXPECT_FLOAT_EQ(f.octaveLevelTarget(), 0.4f);
    EXPECT_DOUBLE_EQ(f.dryTarget(), 0.0);
    EXPECT_DOUBLE_EQ(f.wetTarget(), 1.0);
    EXPECT_NEAR(f.volume().getTargetGain(), 0.14677f, 1e-5f);
    for (int b = 0; b < 5; ++b) EXPECT_EQ(f.eqDb(b), 0.f);

    const struct {
        int index;
        float value;
        const wchar_t* text;
    } texts[] = {
        {0, 0.5f, L"Octave OFF"}, {0, 0.51f, L"Octave ON"},   {1, 0.5f, L"Vintage"},
        {1, 1.f, L"Modern"},      {3, 0.2f, L"Fuzz 80% Oct 20%"}, {4, 0.f, L"60's Vintage"},
        {4, 0.14f, L"Muffin"},    {4, 0.4f, L"Blackbox"},     {4, 0.45f, L"empty"},
        {5, 0.f, L"FUZZ OFF"},    {6, 0.f, L"-12.0 dB"},      {10, 1.f, L"12.0 dB"},
        {11, 0.25f, L"Dry 100%  Wet 50%"}, {11, 1.f, L"Dry 0%  Wet 100%"}, {12, 0.3f, L"3.0"},
    };
    for (const auto& t : texts) EXPECT_EQ(f.getParameterText(t.index, t.value), t.text) << t.index << " " << t.value;
    EXPECT_EQ(f.getParameterText(13), L"empty");
    EXPECT_EQ(f.getParameterText(2), L"5.0");
    const auto list = f.getParameterTypeAndValueList(4);
    EXPECT_EQ(list.type, 1);
    EXPECT_EQ(list.values.size(), 6u);

    f.setParameter(3, 0.5f); // both voices full, while the text says half and half
    EXPECT_FLOAT_EQ(f.fuzzLevelTarget(), 1.f);
    EXPECT_FLOAT_EQ(f.octaveLevelTarget(), 1.f);
    EXPECT_EQ(f.getParameterText(3), L"Fuzz 50% Oct 50%");
    f.setParameter(4, 0.7f);
    EXPECT_EQ(f.circuit(), fxFuzzModeler::kNoCircuit);
    EXPECT_EQ(f.getParameter(4), 0.5f);
    f.setParameter(4, 0.04f);
    EXPECT_EQ(f.circuit(), 0);
    f.setParameter(0, 0.5f);
    EXPECT_FALSE(f.octaveOn());
    EXPECT_EQ(f.getParameter(0), 0.f);
}

TEST(FuzzModeler, FuzzOffAtHalfMixIsTheDryInput) {
    Rig rig("ZA2.FuzzModeler", 48000.f);
    rig.set(5, 0.f);
    rig.set(11, 0.5f);
    rig.set(12, 1.f);
    rig.powerOn();
    const auto x = noise(48000, 3u, 0.2f);
    const auto y = rig.render(x);
    const float gain = 0.99881f; // the volume taper at 1
    for (size_t i = 24000; i < y.size(); ++i) ASSERT_NEAR(y[i], gain * x[i], 2e-4f) << i;
}

TEST(FuzzModeler, EachModeAddsTheOctave) {
    // No circuit, only the octave voice: the modern shifter and the vintage squarer both put the
    // energy of a 220 Hz tone on 440 Hz.
    for (float mode : {0.f, 1.f}) {
        Rig rig("ZA2.FuzzModeler", 48000.f);
        rig.set(1, mode);
        rig.set(3, 1.f);
        rig.set(4, 0.9f);
        rig.powerOn();
        const size_t n = 48000;
        const auto y = rig.render(tones(48000.f, {220.0}, 0.3f, n));
        const double f0 = bin(y, n - 9600, 9600, 220.0, 48000.0), f1 = bin(y, n - 9600, 9600, 440.0, 48000.0);
        EXPECT_GT(db(f1 / f0), 20.0) << "mode " << mode;
    }
}

TEST(FuzzModeler, EveryCircuitSoundsAfterAPowerCycle) {
    // A power cycle clears the circuits' memories; their designs stay, so each keeps its sound.
    double level[5];
    for (int c = 0; c < 5; ++c) {
        Rig rig("ZA2.FuzzModeler", 48000.f);
        rig.set(0, 0.f); // the fuzz alone
        rig.set(4, 0.1f * float(c));
        rig.powerOn();
        rig.fx().powerOn(false);
        rig.render(std::vector<float>(4800));
        rig.powerOn();
        const size_t n = 24000;
        const auto y = rig.render(tones(48000.f, {220.0}, 0.1f, n));
        level[c] = db(rms(y, n / 2, n));
        EXPECT_GT(level[c], -40.0) << "circuit " << c;
        EXPECT_GT(thd(y, n - 4800, 4800, 220.0, 48000.0), 0.05) << "circuit " << c;
    }
    EXPECT_GT(std::fabs(level[2] - level[3]) + std::fabs(level[0] - level[4]), 0.1);
}
