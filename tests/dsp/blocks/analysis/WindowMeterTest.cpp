#include "dsp/blocks/analysis/WindowMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The window is 0.05 * rate samples; the sample after it closes the window unmeasured.
TEST(WindowMeter, PublishesEachWindowAtEveryRate) {
    for (float fs : DSPLib::kSupportedRates) {
        DSPLib::RateScope rate(fs);
        WindowMeter m;
        const int w = int(std::ceil(0.05f * fs));
        std::vector<float> x(w, 0.25f);
        x[w / 2] = -0.5f;
        m.push(x.data(), w);
        EXPECT_EQ(m.peak(), 0.f) << fs; // nothing published until the closing sample
        m.push(0.9f);                  // closes the window, not measured
        EXPECT_FLOAT_EQ(m.peak(), 0.5f) << fs;
        EXPECT_NEAR(m.levelDb(-20.f), 20.f * std::log10(0.5f), 1e-5f) << fs;
        // The next window starts from the rest value: silence publishes the silent level.
        for (int i = 0; i <= w; ++i) m.push(0.f);
        EXPECT_EQ(m.peak(), 0.f) << fs;
        EXPECT_EQ(m.levelDb(-20.f), -20.f) << fs;
        EXPECT_EQ(m.levelDb(-80.f), -80.f) << fs;
    }
}

TEST(WindowMeter, RestPeakFloorsSilenceAndResetRepublishesIt) {
    DSPLib::RateScope rate(44100.f);
    WindowMeter m(1e-5f);
    EXPECT_EQ(m.peak(), 1e-5f);
    for (int i = 0; i < 2205; ++i) m.push(0.7f);
    m.push(0.f);
    EXPECT_FLOAT_EQ(m.peak(), 0.7f);
    for (int i = 0; i < 2206; ++i) m.push(0.f);
    EXPECT_EQ(m.peak(), 1e-5f);
    EXPECT_NEAR(m.levelDb(-20.f), -100.f, 1e-3f);
    for (int i = 0; i < 100; ++i) m.push(0.3f);
    m.reset();
    EXPECT_EQ(m.peak(), 1e-5f);
    // After a reset the window counts afresh: the earlier 100 samples are forgotten.
    for (int i = 0; i < 2205; ++i) m.push(0.1f);
    m.push(0.f);
    EXPECT_FLOAT_EQ(m.peak(), 0.1f);
}

} // namespace
