#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/filter/FxMuTronIII.h"
#include "support/RateGuard.h"

using namespace dyntest;

TEST(MuTron, DefaultsTextsAndTypeThresholds) {
    test::RateGuard rg(44100.f);
    FxMuTronIII m;
    EXPECT_EQ(m.getParameterText(0), L"LP");
    EXPECT_FLOAT_EQ(m.q(), 5.f);
    EXPECT_NEAR(20.f * std::log10(m.detectorGain()), -2.f, 1e-4f);
    EXPECT_FLOAT_EQ(m.sweepMin(), 200.f);
    EXPECT_FLOAT_EQ(m.sweepMax(), 3000.f);
    EXPECT_EQ(m.getParameterText(4), L"DOWN");
    EXPECT_EQ(m.getParameterText(3), L"HIGH");
    EXPECT_NEAR(m.attackCoef(), 0.001425f, 2e-6f);
    EXPECT_NEAR(m.releaseCoef(), 0.000185f, 1e-6f);

    struct T { float x; FxMuTronIII::Type t; const wchar_t* text; } cases[] = {
        {0.35f, FxMuTronIII::LP, L"LP"},  {std::nextafter(0.35f, 1.f), FxMuTronIII::BP, L"BP"},
        {0.45f, FxMuTronIII::BP, L"BP"},  {std::nextafter(0.45f, 1.f), FxMuTronIII::HP, L"HP"},
        {0.65f, FxMuTronIII::HP, L"HP"},  {std::nextafter(0.65f, 1.f), FxMuTronIII::Notch, L"N"}};
    for (auto c : cases) {
        EXPECT_EQ(FxMuTronIII::typeFor(c.x), c.t) << c.x;
        EXPECT_EQ(m.getParameterText(0, c.x), c.text) << c.x;
    }
    m.setParameter(3, 0.4f); // the switch's nearest listed value: low, shown and acting alike
    EXPECT_FLOAT_EQ(m.sweepMax(), 1200.f);
    EXPECT_EQ(m.getParameterText(3), L"LOW");
    m.setParameter(3, 0.5f); // the middle runs the low range, and reads so
    EXPECT_FLOAT_EQ(m.sweepMax(), 1200.f);
    EXPECT_EQ(m.getParameterText(3), L"LOW");
    EXPECT_EQ(m.getParameterText(3, 0.5f), L"LOW");
    m.setParameter(3, 0.51f);
    EXPECT_FLOAT_EQ(m.sweepMax(), 3000.f);
    EXPECT_EQ(m.getParameterText(3), L"HIGH");
    EXPECT_EQ(m.getParameterTypeAndValueList(0).values.size(), 4u);
    m.setParameter(1, 1.f);
    EXPECT_FLOAT_EQ(m.q(), 8.f);
    m.setParameter(5, 1.f);
    EXPECT_EQ(m.getParameter(5), 0.f);
}

// At rest (tiny level, envelope near 0) the filter sits at the sweep end; its response there:
// LP and HP peak at Q, BP's centre at +21.5 dB, "N" mixes half dry with half BP.
TEST(MuTron, FilterTypesAtRest) {
    struct Case { float type; double gainDb; } cases[] = {
        {0.f, 20.0 * std::log10(8.0)},
        {0.6f, 20.0 * std::log10(8.0)},
        {0.4f, 21.5},
        {1.f, 20.0 * std::log10(0.5 + 0.5 * std::pow(10.0, 21.5 / 20.0))}};
    for (float fs : kRates)
        for (auto c : cases) {
            Rig r("ZA2.MuTronIII", fs);
            r.set(0, c.type);
            r.set(1, 1.f);  // Q 8
            r.set(3, 0.f);  // 100 to 1200 Hz
            r.set(4, 1.f);  // UP: rests at 1200 Hz
            r.set(2, 0.f);
            EXPECT_NEAR(toneGainDb(r, 1200.f, 1e-4f, 0.5), c.gainDb, 0.5) << fs << " type " << c.type;
            EXPECT_NEAR(r.as<FxMuTronIII>()->lastFrequency(), 1200.f, 1.f);
        }
}

// The follower sweeps the filter up ("DOWN") or down ("UP") as the playing gets louder.
TEST(MuTron, EnvelopeSweepsTheFilter) {
    const float fs = 48000.f;
    for (bool up : {false, true}) {
        Rig r("RUVE.MuTronIII", fs);
        r.set(4, up ? 1.f : 0.f);
        r.set(2, 1.f);
        auto* m = r.as<FxMuTronIII>();
        std::vector<float> loud = sine(fs, 800.f, 0.5f, size_t(fs * 0.3f));
        r.run(loud);
        const float f = m->lastFrequency();
        if (up)
            EXPECT_LT(f, 1500.f);
        else
            EXPECT_GT(f, 1500.f);
        std::vector<float> z(size_t(fs * 2.f), 0.f);
        std::vector<float> y = r.render(z);
        EXPECT_NEAR(m->lastFrequency(), up ? 3000.f : 200.f, 0.5f);
        EXPECT_LT(peak(y, y.size() / 2, y.size()), 1e-6);
    }
}

// The band below 200 Hz reaches the output whatever the filter type.
TEST(MuTron, LowBandPassesForEveryType) {
    for (float type : {0.f, 0.4f, 0.6f, 1.f}) {
        Rig r("ZA2.MuTronIII", 44100.f);
        r.set(0, type);
        EXPECT_NEAR(toneGainDb(r, 40.f, 0.1f, 0.5), 0.0, 1.5) << type;
    }
}

TEST(MuTron, IdenticalAcrossBlockSizes) {
    std::vector<float> x = sine(44100.f, 300.f, 0.4f, 12000);
    for (size_t i = 6000; i < x.size(); ++i)
        x[i] *= 0.05f;
    Rig a("ZA2.MuTronIII", 44100.f);
    std::vector<float> ref = a.render(x, 4096);
    for (int block : {1, 13, 256}) {
        Rig b("ZA2.MuTronIII", 44100.f);
        std::vector<float> y = b.render(x, block);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(y[i], ref[i], 1e-6f) << block << " at " << i;
    }
}
