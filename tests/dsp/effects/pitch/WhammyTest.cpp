#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/pitch/fxWhammy.h"
#include "support/RateGuard.h"

using namespace dyntest;

namespace {
float T(float x) { return 0.376238376f * x + 0.314679325f * x * x + 0.163357049f * x * x * x + 0.144536301f * x * x * x * x; }

double tone(const std::vector<float>& v, float fs, double hz, size_t from, size_t to) {
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double ph = 2.0 * M_PI * hz * double(i) / fs;
        re += v[i] * std::cos(ph);
        im += v[i] * std::sin(ph);
    }
    return 2.0 * std::hypot(re, im) / double(to - from);
}
} // namespace

TEST(Whammy, DefaultsAndMaps) {
    test::RateGuard rg(44100.f);
    fxWhammy w;
    EXPECT_TRUE(w.harmony());
    EXPECT_EQ(w.interval(), 5);
    EXPECT_NEAR(w.level(), 0.1f + 0.9f * T(0.5f), 1e-6f);
    EXPECT_NEAR(w.level(), 0.367f, 0.001f);
    EXPECT_FLOAT_EQ(w.pedal(), 0.f);
    EXPECT_EQ(w.getNumParameters(), 6);
    w.setParameter(2, 0.99f);
    EXPECT_FALSE(w.harmony());
    w.setParameter(2, 1.f);
    EXPECT_TRUE(w.harmony());
    w.setParameter(0, 0.19f);
    EXPECT_EQ(w.interval(), 1);
    w.setParameter(6, 1.f);
    EXPECT_EQ(w.getParameter(6), 0.f);
    w.setParameter(1, 1.f);
    EXPECT_NEAR(w.level(), 0.1f + 0.9f * T(1.f), 1e-6f);
}

// The default harmony glides the pedal to 0.5: a shift of 2p + 5 = 6 semitones.
TEST(Whammy, PedalGlidesToTheDefaultHarmony) {
    Rig r("Whammy", 44100.f);
    std::vector<float> x(256 * 200, 0.f);
    r.run(x);
    auto* w = r.as<fxWhammy>();
    EXPECT_NEAR(w->pedal(), 0.5f, 1e-4f);
    EXPECT_NEAR(w->shiftSemitones(), 6.f, 1e-3f);
}

// Whammy mode at the heel: once the pedal is at 0, the output is the input exactly, one frame
// later (the shifter runs in fixed frames, whatever the host's block).
TEST(Whammy, HeelPassesInputUnchanged) {
    Rig r("Whammy", 48000.f);
    r.set(2, 0.f);
    r.set(3, 0.f);
    std::vector<float> z(256 * 1200, 0.f);
    r.run(z);
    ASSERT_EQ(r.as<fxWhammy>()->pedal(), 0.f);
    std::vector<float> x = sine(48000.f, 330.f, 0.5f, 4096);
    std::vector<float> y = r.render(x);
    const size_t lag = fxWhammy::kFrame;
    EXPECT_EQ(std::vector<float>(y.begin() + lag, y.end()), std::vector<float>(x.begin(), x.end() - lag));
}

// Measured pitch: whammy one octave up at the toe, harmony one octave down at the heel mixed
// with the dry tone, and the index without a row left unshifted.
TEST(Whammy, ShiftsPitchByTheInterval) {
    for (float fs : {44100.f, 96000.f}) {
        struct Case { float mode, interval, pedal; double hz; bool dry; } cases[] = {
            {0.f, 0.1f, 1.f, 440.0, false},  // +12p semitones
            {0.f, 0.75f, 1.f, 110.0, false}, // -12p semitones
            {0.f, 0.0f, 0.5f, 440.0, false}, // +2p octaves
            {1.f, 0.0f, 0.f, 110.0, true},   // (2p - 1) octaves
        };
        for (auto c : cases) {
            Rig r("Whammy", fs);
            r.set(2, c.mode);
            r.set(0, c.interval);
            r.set(3, c.pedal);
            r.set(1, 1.f);
            std::vector<float> z(256 * 400, 0.f);
            r.run(z); // pedal settles
            const size_t n = size_t(fs * 1.5f), a = size_t(fs * 0.5f);
            std::vector<float> x = sine(fs, 220.f, 0.3f, n);
            std::vector<float> y = r.render(x);
            const double shifted = tone(y, fs, c.hz, a, n), orig = tone(y, fs, 220.0, a, n);
            EXPECT_GT(shifted, 0.1) << fs << " " << c.hz;
            if (!c.dry) {
                EXPECT_LT(orig, 0.1 * shifted) << fs << " " << c.hz;
            }
        }
    }
}

// An index without a row keeps the pitch that was set before, while the pedal moves on.
TEST(Whammy, IndexWithoutRowKeepsThePitch) {
    Rig r("Whammy", 44100.f);
    auto* w = r.as<fxWhammy>();
    const float before = w->shiftSemitones();
    EXPECT_GT(before, 5.f);
    r.set(0, 1.f);
    r.set(3, 1.f);
    std::vector<float> z(256 * 50, 0.f);
    r.run(z);
    EXPECT_GT(w->pedal(), 0.9f);
    EXPECT_FLOAT_EQ(w->shiftSemitones(), before);
    r.set(2, 0.f); // whammy index 10: no row either
    r.run(z);
    EXPECT_FLOAT_EQ(w->shiftSemitones(), before);
}
