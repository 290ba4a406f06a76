#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/filter/fxVoxWah.h"
#include "support/RateGuard.h"

using namespace dyntest;

TEST(VoxWah, DefaultsTextsAndTempo) {
    test::RateGuard rg(48000.f);
    fxVoxWah w;
    EXPECT_EQ(w.getParameterText(1), L"Mode: Auto");
    EXPECT_NEAR(w.sensitivityDb(), 12.5f, 1e-5f);
    EXPECT_EQ(w.getParameterText(3), L"Mode 2");
    EXPECT_EQ(w.getParameterText(4), L"1/2");
    EXPECT_EQ(w.getParameterText(5), L"BPM: On");
    EXPECT_NEAR(w.lfoTime(), 2.f, 1e-5f);            // two quarter notes at 60 BPM
    EXPECT_NEAR(w.lfoPeriod(), 4.f * 48000.f, 1.f); // shape 2 doubles it

    w.setBpm(120.f);
    w.setParameter(4, 0.1f);
    EXPECT_EQ(w.getParameterText(4), L"1/8");
    EXPECT_NEAR(w.lfoTime(), 0.25f, 1e-6f);
    w.setParameter(3, 0.f);
    EXPECT_NEAR(w.lfoPeriod(), 0.25f * 48000.f, 0.5f);
    w.setParameter(3, 0.5f);
    EXPECT_NEAR(w.lfoPeriod(), 48000.f, 0.5f);
    w.setBpm(60.f); // synced: retimed
    EXPECT_NEAR(w.lfoTime(), 0.5f, 1e-6f);

    w.setParameter(5, 0.f);
    w.setParameter(4, 0.5f);
    EXPECT_EQ(w.getParameterText(4), L"562 ms");
    EXPECT_NEAR(w.lfoTime(), 0.5625f, 1e-6f);
    EXPECT_EQ(w.getParameterText(5, 0.5f), L"BPM: On"); // texts say what the kernel does at 0.5
    EXPECT_EQ(w.getParameterText(1, 0.25f), L"Mode: Manual"); // ... and at 0.25
    struct T { float v; const wchar_t* t; } shapes[] = {
        {0.1f, L"Mode 1"}, {0.3f, L"Mode 2"}, {0.5f, L"Mode 3"}, {0.7f, L"Mode 4"}, {0.9f, L"Mode 5"}};
    for (auto s : shapes)
        EXPECT_EQ(w.getParameterText(3, s.v), s.t);
    EXPECT_EQ(w.getParameterTypeAndValueList(3).values.size(), 5u);
    w.setParameter(6, 1.f);
    EXPECT_EQ(w.getParameter(6), 0.f);
}

// Manual pedal: the peak sits at 580 Hz at the heel and 2050 Hz at the toe, +21.5 dB there
// (45 dB peak, -23.5 dB input), Q from 0.6 to 0.18.
TEST(VoxWah, ManualPeakAtHeelAndToe) {
    for (float fs : kRates)
        for (float pedal : {0.f, 1.f}) {
            Rig r("ZA2.VoxWah", fs);
            r.set(1, 0.f);
            r.set(0, pedal);
            std::vector<float> z(size_t(fs * 1.f), 0.f);
            r.run(z);
            auto* w = r.as<fxVoxWah>();
            const float f = pedal > 0.5f ? 2050.f : 580.f;
            EXPECT_NEAR(w->frequency(), f, 2.f) << fs;
            EXPECT_NEAR(w->q(), pedal > 0.5f ? 0.18f : 0.6f, 0.002f) << fs;
            EXPECT_NEAR(toneGainDb(r, f, 0.01f, 0.3), 21.5, 0.3) << fs << " " << pedal;
            EXPECT_LT(toneGainDb(r, pedal > 0.5f ? 100.f : 12000.f, 0.01f, 0.3), -10.0) << fs << " " << pedal;
        }
}

// Quarter-note knob 0.25 runs manual; knob 5 at exactly 0.5 runs synced.
TEST(VoxWah, SwitchThresholdsAsTheKernelReadsThem) {
    Rig r("ZA2.VoxWah", 44100.f);
    r.set(1, 0.25f);
    r.set(0, 0.6f);
    std::vector<float> x = sine(44100.f, 440.f, 0.5f, 44100 * 2);
    r.run(x);
    EXPECT_NEAR(r.as<fxVoxWah>()->pedal(), 0.6f, 0.01f);
    test::RateGuard rg(44100.f);
    fxVoxWah w;
    w.setParameter(5, 0.5f);
    w.setParameter(4, 0.6f);
    EXPECT_NEAR(w.lfoTime(), 2.f, 1e-6f); // 1/2 of 60 BPM: synced
}

// "Auto" follows the playing; switching to manual keeps the last automatic target.
TEST(VoxWah, AutoFollowsAndManualFreezes) {
    const float fs = 44100.f;
    Rig r("ZA2.VoxWah", fs);
    auto* w = r.as<fxVoxWah>();
    std::vector<float> z(size_t(fs), 0.f);
    r.run(z);
    EXPECT_LT(w->pedal(), 0.01f);
    std::vector<float> loud = sine(fs, 440.f, 0.05f, size_t(fs * 2.f));
    r.run(loud);
    const float open = w->pedal();
    EXPECT_GT(open, 0.3f);
    r.set(1, 0.f);
    r.run(z);
    EXPECT_NEAR(w->pedal(), open, 0.1f);
}

// The LFO sweeps the peak back and forth with its period.
TEST(VoxWah, LfoSweepsWithItsPeriod) {
    const float fs = 32000.f;
    Rig r("ZA2.VoxWah", fs);
    r.fx.setBpm(120.f);
    r.set(1, 0.5f);
    r.set(3, 0.f);  // triangle over one time
    r.set(4, 0.9f); // 1/1: 2 s at 120 BPM
    auto* w = r.as<fxVoxWah>();
    ASSERT_NEAR(w->lfoPeriod(), 2.f * fs, 1.f);
    std::vector<float> x(size_t(fs * 0.05f), 0.f);
    float lo = 1e9f, hi = 0.f;
    for (int k = 0; k < 160; ++k) { // 8 s
        r.run(x);
        if (k >= 40) {
            lo = std::min(lo, w->frequency());
            hi = std::max(hi, w->frequency());
        }
    }
    EXPECT_LT(lo, 900.f);
    EXPECT_GT(hi, 1700.f);
}
