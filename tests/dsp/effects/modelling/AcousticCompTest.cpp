/*
 * Checks a three-band compressor through its public interface: the text shown for each knob value,
 * the handling of bad parameter writes, and the sound after switching on. The audio test sets
 * rate, parameters and power in that order, then streams a sine in blocks. Flat settings make the
 * output comparable with the input sample by sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/modelling/GuitarModelingGuitarToAcoustic.h"
#include "support/RateGuard.h"

using namespace dyntest;

TEST(AcousticComp, TextsFollowTheKnobLaws) {
    fxGuitarToAcousticComp c;
    EXPECT_EQ(c.getNumParameters(), 17);
    // These texts come from the default knob values, so a changed default fails here as well as a
    // changed law. Index 17 is one past the last parameter and gives an empty text.
    for (auto [index, text] : {std::pair{0, L"Band0 thres -34.0dB"}, {1, L"Band0 Ratio 16.2:1"},
                               {2, L"Band0 attack 30ms"}, {3, L"Band0 Release 1010ms"},
                               {4, L"Band0 output gain -2.4dB"}, {5, L"band_01_divied freq 144Hz"},
                               {11, L"band_12_divied freq 3540Hz"}, {12, L"Band2 thres 10.0dB"},
                               {14, L"Band2 attack 0.5ms"}, {17, L""}})
        EXPECT_EQ(c.getParameterText(index), std::wstring(text)) << index;
    for (auto [index, x, text] : {std::tuple{2, 0.f, L"0.5ms"}, {2, 0.01f, L"1ms"}, {1, 0.f, L"1.2:1"},
                                  {5, 1.f, L"1170Hz"}, {16, 0.5f, L"0.0dB"}})
        EXPECT_EQ(c.getParameterText(index, x), std::wstring(text)) << index << " " << x;
    c.setParameter(30, 0.3f); // ignored
    // A NaN is dropped and the default 0.6 stays.
    c.setParameter(0, std::nanf(""));
    EXPECT_FLOAT_EQ(c.getParameter(0), 0.6f);
}

TEST(AcousticComp, SwitchedOnItFadesInThenRebuildsItsInput) {
    // Thresholds above full scale and flat make-up: the three bands sum back to the input.
    for (float fs : kRates) {
        test::RateGuard rg(fs);
        fxGuitarToAcousticComp c;
        c.setSampleRate(fs);
        c.fxOnSampleRateChanged();
        // Each band owns six consecutive parameters, so 6 * b is its threshold (0, 6, 12) and 6 *
        // b + 4 its output gain (4, 10, 16), where 0.5 reads as 0.0dB.
        for (int b = 0; b < 3; ++b) {
            c.setParameter(6 * b, 1.f);
            c.setParameter(6 * b + 4, 0.5f);
        }
        c.powerOn(true);
        const std::vector<float> x = sine(fs, 440.f, 0.5f, 8192);
        std::vector<float> y(x.size());
        for (size_t pos = 0; pos < x.size(); pos += 256) c.process(x.data() + pos, y.data() + pos, 256);
        const int L = c.fadeLength();
        ASSERT_GT(L, 8);
        // Switching on is a fade, never a jump.
        double natural = 0.0, worst = 0.0;
        for (size_t i = 1; i < x.size(); ++i) {
            natural = std::max(natural, double(std::fabs(x[i] - x[i - 1])));
            worst = std::max(worst, double(std::fabs(y[i] - y[i - 1])));
        }
        EXPECT_LE(worst, natural * 1.5) << fs;
        EXPECT_FALSE(c.isFading());
        // Comparison starts at 1024, so the fade has to be over by then.
        for (size_t i = 1024; i < y.size(); ++i) ASSERT_NEAR(y[i], x[i], 1e-4f) << fs << " " << i;
    }
}
