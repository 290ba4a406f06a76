/*
 * Tests a three-band equaliser with a switchable high-pass, first its knob maps and texts on a
 * bare object, then its measured response through a Rig. A band's gain depends on its gain knob
 * and its width knob together, and bandGainDb() reports the combined result. The response test
 * checks that figure against a fixed number and then uses it as the target for the tone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/filter/fxPresonusEQ3B.h"
#include "support/RateGuard.h"

using namespace dyntest;

TEST(ConsoleEq, MapsAndTexts) {
    test::RateGuard rg(44100.f);
    fxPresonusEQ3B e;
    EXPECT_FLOAT_EQ(e.bandHz(0), 100.f);
    EXPECT_FLOAT_EQ(e.bandHz(1), 1000.f);
    EXPECT_FLOAT_EQ(e.bandHz(2), 10000.f);
    EXPECT_EQ(e.getParameterText(6), L"1.0kHz");
    EXPECT_EQ(e.getParameterText(0), L"High Pass: Off");
    // The switch needs more than 0.5 to turn on; exactly half still reads Off.
    e.setParameter(0, 0.5f);
    EXPECT_EQ(e.getParameterText(0), L"High Pass: Off");
    e.setParameter(6, 0.49f);
    EXPECT_NEAR(e.bandHz(1), 984.f, 0.01f);
    EXPECT_EQ(e.getParameterText(6), L"984Hz");
    e.setParameter(9, 0.75f);
    EXPECT_FLOAT_EQ(e.bandHz(2), 15000.f);
    // Width changes the reachable gain, and not evenly: at full cut both ends of the width knob
    // give -12 dB, while the middle gives -8 dB.
    struct G { float g, w; double db; } low[] = {{1.f, 1.f, 16.0}, {1.f, 0.f, 12.0}, {0.f, 0.f, -12.0}, {0.f, 1.f, -12.0},
                                                 {0.f, 0.5f, -8.0}};
    for (auto c : low) {
        e.setParameter(1, c.g);
        e.setParameter(2, c.w);
        EXPECT_NEAR(e.bandGainDb(0), c.db, 0.05) << c.g << " " << c.w;
    }
    e.setParameter(4, 1.f);
    e.setParameter(5, 1.f);
    EXPECT_NEAR(e.bandGainDb(1), 14.0, 0.01);
    e.setParameter(5, 0.f);
    EXPECT_NEAR(e.bandGainDb(1), 10.0, 0.01);
    // This array hides the db() helper for the rest of the test. The texts keep three significant
    // digits, hence +12.0dB but +6.00dB.
    struct T { float v; const wchar_t* t; } db[] = {{1.f, L"+12.0dB"}, {0.75f, L"+6.00dB"}, {0.25f, L"-6.00dB"}, {0.f, L"-12.0dB"}};
    for (auto t : db) {
        e.setParameter(7, t.v);
        EXPECT_EQ(e.getParameterText(7), t.t);
    }
    EXPECT_EQ(e.getParameterText(7, 0.75f), L"+6.00dB"); // both texts from one formatter
    EXPECT_EQ(e.getParameterText(3, 0.5f), L"100Hz");
}

// Each band, measured at its frequency, applies its gain; the defaults are flat; the
// high-pass cuts at 80 Hz.
TEST(ConsoleEq, MeasuredResponse) {
    for (float fs : kRates) {
        {
            Rig r("ZA2.EQ3B", fs);
            for (float hz : {50.f, 1000.f, 9000.f})
                EXPECT_NEAR(toneGainDb(r, hz), 0.0, 0.01) << fs << " " << hz;
        }
        struct Case { int gain, width; float g, w, hz; double db; } cases[] = {
            {1, 2, 1.f, 1.f, 100.f, 16.0}, {4, 5, 0.f, 0.5f, 1000.f, -8.0}, {7, 8, 1.f, 0.f, 10000.f, 10.0}};
        for (auto c : cases) {
            // Skips tones too near half the rate; the 10 kHz case needs at least 25000 Hz.
            if (c.hz > 0.4f * fs)
                continue;
            Rig r("ZA2.EQ3B", fs);
            r.set(c.gain, c.g);
            r.set(c.width, c.w);
            // Gain knobs sit at 1, 4 and 7, so (index - 1) / 3 gives bands 0, 1 and 2.
            const double want = r.as<fxPresonusEQ3B>()->bandGainDb((c.gain - 1) / 3);
            EXPECT_NEAR(want, c.db, 0.05);
            EXPECT_NEAR(toneGainDb(r, c.hz), want, 0.3) << fs << " " << c.hz;
        }
        Rig h("ZA2.EQ3B", fs);
        h.set(0, 1.f);
        EXPECT_NEAR(toneGainDb(h, 80.f, 0.1f, 0.5), 0.0, 0.05); // Q 1: 0 dB at the corner
        // Two octaves below the corner, a second-order high-pass with Q 1 is down by about 24 dB.
        EXPECT_LT(toneGainDb(h, 20.f, 0.1f, 0.8), -20.0);
    }
}
