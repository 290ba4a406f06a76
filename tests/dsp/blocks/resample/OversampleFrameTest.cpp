#include "dsp/blocks/resample/OversampleFrame.h"

#include "dsp/blocks/ampstage/OversampledSection.h"
#include "dsp/framework/LibCommon.h"
#include "support/RateGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<float> noise(int n, float amp) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-amp, amp);
    std::vector<float> x(static_cast<size_t>(n));
    for (float& v : x) v = d(rng);
    return x;
}

void clip(float* w, int m) {
    for (int i = 0; i < m; ++i) w[i] = std::tanh(3.f * w[i]);
}

// The split frame an owner drives itself (up, its stage, down) sounds exactly like the section
// that runs the stage for it, at every rate and factor, in blocks of any length.
TEST(OversampleFrame, SplitFrameMatchesTheSection) {
    for (float rate : DSPLib::kSupportedRates)
        for (int F : {1, 2, 4}) {
            SCOPED_TRACE(std::to_string(int(rate)) + " x" + std::to_string(F));
            test::RateGuard rg(rate);
            OversampledSection section;
            section.setFactor(F);
            FiltAliasing up, down;
            OversampleFrame::setFactor(up, down, F);
            up.setFused(section.firA().isFused());
            down.setFused(section.firA().isFused());
            const std::vector<float> x = noise(3000, 0.6f);
            std::vector<float> y(x.size()), z(x.size()), work(size_t(4096 * F)); // room for the longest piece raised
            section.process(x.data(), y.data(), int(x.size()), clip);
            int pos = 0;
            for (int len : {1, 300, 512, 77, 2110}) {
                float* w = OversampleFrame::up(up, work.data(), F, x.data() + pos, len);
                EXPECT_EQ(w, work.data());
                clip(w, len * F);
                OversampleFrame::down(down, w, F, z.data() + pos, len);
                pos += len;
            }
            ASSERT_EQ(pos, int(x.size()));
            for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(z[i], y[i]) << i;
        }
}

} // namespace
