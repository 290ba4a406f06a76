#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/utility/OctaveDivider.h"
#include "support/RateGuard.h"

using namespace dyntest;

namespace {
float T(float x) { return 0.1445363f * x * x * x * x + 0.16335705f * x * x * x + 0.31467932f * x * x + 0.37623838f * x; }

// Amplitude of the component at hz over [from, to).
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

// A steady sine gives a voice one octave down and, in the guitar octave, two octaves down.
TEST(OctaveDivider, SubOctaveVoicesOfASteadySine) {
    for (float fs : {44100.f, 96000.f}) {
        struct Case { const char* id; int two, direct, one; bool wantOne, wantTwo; } cases[] = {
            {"Octave", 0, 1, 2, true, true}, {"BassOctaveEBS", -1, 0, 1, true, false}};
        for (auto c : cases) {
            Rig r(c.id, fs);
            r.set(c.direct, 0.f);
            if (c.two >= 0) {
                r.set(c.two, 1.f);
                r.set(c.one, 1.f);
            } else {
                r.set(c.one, 1.f);
            }
            const size_t n = size_t(fs * 1.5f), a = size_t(fs * 0.5f);
            std::vector<float> x = sine(fs, 440.f, 0.3f, n);
            std::vector<float> y = r.render(x);
            const double one = tone(y, fs, 220.0, a, n), two = tone(y, fs, 110.0, a, n);
            const double none = tone(y, fs, 173.0, a, n);
            EXPECT_GT(one, 20.0 * none) << c.id << " " << fs;
            if (c.wantTwo)
                EXPECT_GT(two, 20.0 * none) << c.id << " " << fs;
            else
                EXPECT_LT(two, 3.0 * none + 1e-4) << c.id << " " << fs;
        }
    }
}

// The direct level follows the quartic taper, scaled by 0.707.
TEST(OctaveDivider, DirectLevelLaw) {
    for (float k : {0.25f, 0.5f, 1.f}) {
        Rig r("Octave", 48000.f);
        r.set(0, 0.f);
        r.set(2, 0.f);
        r.set(1, k);
        EXPECT_NEAR(toneGainDb(r, 2000.f, 0.2f, 0.5), 20.0 * std::log10(0.707 * T(k)), 0.05) << k;
    }
    Rig b("BassOctaveEBS", 48000.f);
    b.set(1, 0.f);
    b.set(0, 0.8f);
    EXPECT_NEAR(toneGainDb(b, 2000.f, 0.2f, 0.5), 20.0 * std::log10(0.707 * T(0.8f)), 0.05);
}

// With every level at 0 the band below 110 Hz still passes, the rest is gone; silence after
// playing decays to silence.
TEST(OctaveDivider, LowBandPassesAndSilenceDecays) {
    for (const char* id : {"Octave", "BassOctaveEBS"})
        for (float fs : kRates) {
            Rig r(id, fs);
            for (int i = 0; i < 3; ++i)
                r.set(i, 0.f);
            if (std::string(id) == "BassOctaveEBS")
                r.set(2, 1.f); // presence: flat down low
            EXPECT_NEAR(toneGainDb(r, 30.f, 0.1f, 1.0), 0.0, 0.5) << id << " " << fs;
            EXPECT_LT(toneGainDb(r, 2000.f, 0.1f, 0.5), -40.0) << id << " " << fs;

            Rig p(id, fs);
            std::vector<float> x = sine(fs, 300.f, 0.4f, size_t(fs * 0.5f));
            p.run(x);
            std::vector<float> z(size_t(fs * 3.f), 0.f);
            std::vector<float> y = p.render(z);
            EXPECT_LT(peak(y, y.size() - size_t(fs * 0.5f), y.size()), 1e-4) << id << " " << fs;
        }
}

TEST(OctaveDivider, BassToneTextsAndShelf) {
    test::RateGuard rg(44100.f);
    FxBassOctave b;
    struct T { float v; const wchar_t* text; } texts[] = {
        {0.f, L"LOW"}, {0.3f, L"MID"}, {0.505f, L"MID"}, {0.51f, L"HIGH"}, {1.f, L"HIGH"}};
    for (auto t : texts) {
        b.setParameter(2, t.v);
        EXPECT_EQ(b.getParameterText(2), t.text) << t.v;
    }
    EXPECT_EQ(b.getParameterText(2, 0.f), L"LOW"); // both texts from one formatter
    EXPECT_EQ(b.getParameterText(2, 1.f), L"HIGH");
    EXPECT_EQ(b.getNumParameters(), 3);
    EXPECT_FLOAT_EQ(b.oneTarget(), b.twoTarget());

    // The +12 dB low shelf (gentle slope: about 11.3 dB by 20 Hz) lifts the low band; the
    // middle keeps the previous tone; presence leaves the low band flat.
    struct Case { float first, second; double gainDb; } cases[] = {
        {0.3f, 0.3f, 11.3}, {0.f, 0.5f, 11.3}, {1.f, 0.5f, 0.0}, {0.3f, 1.f, 0.0}};
    for (float fs : {32000.f, 88200.f})
        for (auto c : cases) {
            Rig r("BassOctaveEBS", fs);
            r.set(0, 0.f);
            r.set(1, 0.f);
            r.set(2, c.first);
            r.set(2, c.second);
            r.fx.setSampleRate(fs == 32000.f ? 48000.f : fs); // a rate change keeps the tone
            r.fx.fxOnSampleRateChanged();
            r.rate = fs == 32000.f ? 48000.f : fs;
            EXPECT_NEAR(toneGainDb(r, 20.f, 0.05f, 1.5), c.gainDb, 0.6) << c.first << " " << c.second << " " << fs;
        }
}

