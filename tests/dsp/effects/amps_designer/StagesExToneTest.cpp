#include <gtest/gtest.h>

#include <complex>
#include <string>

#include "support/EffectRig.h"
#include "dsp/effects/amps_designer/zemaOneExTone.h"

using fxtest::Rig;

namespace {
// Magnitude in dB of the cookbook high shelf (gain, f0, shelf argument s: S = s / 4) at f.
double cookbookHighShelfDb(double gainDb, double f0, double s, double f, double fs) {
    const double A = std::pow(10.0, gainDb / 40.0), w0 = 2 * M_PI * f0 / fs, cw = std::cos(w0);
    const double alpha = std::sin(w0) / 2 * std::sqrt((A + 1 / A) * (4 / s - 1) + 2), sa = 2 * std::sqrt(A) * alpha;
    const double b0 = A * ((A + 1) + (A - 1) * cw + sa), b1 = -2 * A * ((A - 1) + (A + 1) * cw),
                 b2 = A * ((A + 1) + (A - 1) * cw - sa), a0 = (A + 1) - (A - 1) * cw + sa,
                 a1 = 2 * ((A - 1) - (A + 1) * cw), a2 = (A + 1) - (A - 1) * cw - sa;
    const std::complex<double> z = std::polar(1.0, -2 * M_PI * f / fs);
    return 20 * std::log10(std::abs((b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z)));
}

double gainDbAt(Rig& r, double f) {
    const float fs = r.rate();
    const auto x = fxtest::sine(f, 0.1, fs, size_t(fs));
    const auto y = r.run(x);
    const size_t from = y.size() / 2, n = y.size() / 2;
    return 20 * std::log10(fxtest::amplitudeAt(y, from, n, f, fs) / fxtest::amplitudeAt(x, from, n, f, fs));
}

double worstDifference(Rig& r) {
    const auto x = fxtest::noise(48000, 0.5f, 3);
    const auto y = r.run(x);
    double d = 0;
    for (size_t i = 0; i < x.size(); ++i) d = std::max(d, double(std::fabs(y[i] - x[i])));
    return d;
}
} // namespace

TEST(DesignerExTone, SwitchPassesWhenOffAndAddsTheBrightShelfWhenOn) {
    Rig r("zemaOne.ExToneSwitch", 48000.f, 256);
    EXPECT_LT(worstDifference(r), 1e-6);
    r.set(1, 0.5f);
    for (double f : {100.0, 2100.0, 10000.0})
        EXPECT_NEAR(gainDbAt(r, f), cookbookHighShelfDb(3.0, 2100.0, 1.9, f, 48000.0), 0.1) << f;
    const std::wstring on = r.fx().getParameterText(1);
    EXPECT_EQ(on, L"On");
    EXPECT_EQ(r.fx().getParameterText(0), L"Bright JC120");
}

TEST(DesignerExTone, ControlTypesAtMidKnob) {
    for (float type : {0.001f, 0.002f, 0.003f}) {
        Rig r("zemaOne.ExToneControl", 48000.f, 256);
        r.set(0, type);
        EXPECT_LT(worstDifference(r), 1e-5) << type;
    }
    test::RateGuard rate(48000.f);
    zemaOneExToneControl c;
    EXPECT_EQ(c.type(), 0);
    const float want[] = {1.7f, -0.6f, -1.35f, 0.f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(c.filterGainDb(i), want[i], 1e-6) << i;
    EXPECT_FALSE(c.filterOn(4));
    c.setParameter(0, 0.001f);
    c.setParameter(1, 1.f);
    EXPECT_NEAR(c.level(), std::pow(10.0, 2.5 / 20.0), 1e-6);
    c.setParameter(1, 0.8f);
    EXPECT_EQ(c.level(), 1.f);
    // A new type keeps the knob where it was.
    c.setParameter(0, 0.004f);
    EXPECT_EQ(c.type(), 3);
    EXPECT_FLOAT_EQ(c.toneKnob(), 0.8f);
    EXPECT_FALSE(c.filterOn(3));
    zemaOneExToneSwitch s;
    s.setParameter(0, 0.004f);
    EXPECT_EQ(s.type(), 0);
}

TEST(DesignerExTone, ControlTexts) {
    struct Case { float type; const wchar_t* name; } cases[] = {
        {0.f, L"ToneCut DC30"}, {0.001f, L"Presence JCM800"}, {0.002f, L"Depth VH4"}, {0.003f, L"Presence VH4"},
        {0.2f, L"Presence VH4"},
    };
    test::RateGuard rate(44100.f);
    zemaOneExToneControl c;
    for (auto k : cases) {
        c.setParameter(0, k.type);
        EXPECT_EQ(c.getParameterText(0), k.name);
        EXPECT_EQ(c.getParameterText(0, k.type), k.name);
    }
    c.setParameter(1, 0.37f);
    EXPECT_EQ(c.getParameterText(1), L"Knob 3.7");
    EXPECT_EQ(c.getParameterText(1, 0.5f), L"Knob 5.0");
}

// A new type puts other filters in the slots: the memory of the type before must not ring out in them.
TEST(DesignerExTone, ControlTypeChangeStartsItsFiltersFromSilence) {
    const auto x = fxtest::noise(48000, 1.f, 5);
    const std::vector<float> first(x.begin(), x.begin() + 24000), second(x.begin() + 24000, x.end());
    Rig still("zemaOne.ExToneControl", 48000.f, 128);
    still.set(1, 1.f);
    still.set(0, 0.003f);
    const float held = fxtest::peak(still.run(second));
    Rig moved("zemaOne.ExToneControl", 48000.f, 128);
    moved.set(1, 1.f);
    moved.run(first);
    // Through every type, a block each, as a ramp of the type row steps through them.
    const std::vector<float> block(second.begin(), second.begin() + 128);
    for (float type : {0.001f, 0.002f}) moved.set(0, type), moved.run(block);
    moved.set(0, 0.003f);
    EXPECT_LT(fxtest::peak(moved.run(second)), 2.f * held);
}
