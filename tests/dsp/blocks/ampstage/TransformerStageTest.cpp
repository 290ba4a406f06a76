#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dsp/blocks/ampstage/TransformerStage.h"

namespace {

std::vector<float> noise(int n, float amp, unsigned seed = 7)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amp, amp);
    std::vector<float> x((size_t)n);
    for (float& v : x) v = d(rng);
    return x;
}

TEST(TransformerStage, PushesByTheDifferenceToAnEarlierSample)
{
    TransformerStage t;
    t.setShape(3.f, 0.4f);
    t.setDelay(3);
    const float x[] = {0.f, 0.1f, 0.f, 0.f, 1.f, 0.f};
    float y[6];
    t.process(x, y, 6);
    EXPECT_FLOAT_EQ(y[1], 0.1f + 3.f * 0.01f * 0.1f); // below the limit: k diff^2
    EXPECT_FLOAT_EQ(y[4], 1.f + 0.4f * 0.9f); // against x[1]: the gain is limited to L
    EXPECT_FLOAT_EQ(y[3], 0.f);
    EXPECT_FLOAT_EQ(t.lastGain(), 0.f); // x[5] - x[2] = 0
}

TEST(TransformerStage, HistorySurvivesChangesOfBlockLength)
{
    for (int d : {3, 6}) {
        TransformerStage a, b;
        a.setDelay(d);
        b.setDelay(d);
        const std::vector<float> x = noise(3000, 0.9f);
        std::vector<float> y(x.size()), z = x;
        a.process(x.data(), y.data(), (int)x.size());
        int pos = 0;
        for (int len : {1, 2, 5, 64, 512, 7, 2409}) {
            b.process(z.data() + pos, z.data() + pos, len);
            pos += len;
        }
        ASSERT_EQ(pos, 3000);
        for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(z[i], y[i]) << i;
    }
}

TEST(TransformerStage, DelayFollowsTheRate)
{
    TransformerStage t;
    const std::pair<float, int> cases[] = {{32000.f, 3}, {44100.f, 3}, {48000.f, 3}, {88200.f, 6}, {96000.f, 6}};
    for (auto [rate, d] : cases) {
        t.setDelayForRate(rate);
        EXPECT_EQ(t.delay(), d) << rate;
    }
    t.setDelay(100);
    EXPECT_EQ(t.delay(), TransformerStage::kMaxDelay);
}

} // namespace
