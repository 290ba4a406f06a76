/*
 * Checks TransformerStage against a plain loop that computes each sample from its definition. The
 * stage adds to each input sample its difference to the sample d earlier, scaled by a gain that
 * grows with the square of that difference up to a limit. The last d inputs must therefore carry
 * over from call to call. The tests compare exact floats for one channel and for the twin call, in
 * place and out of place, over many block lengths, and they check the gain reported after a call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dsp/blocks/ampstage/TransformerStage.h"

namespace {

// The fixed seed gives the same samples in each run, so a failing index can be found again.
std::vector<float> noise(int n, float amp, unsigned seed = 7)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amp, amp);
    std::vector<float> x((size_t)n);
    for (float& v : x) v = d(rng);
    return x;
}

// The stage's definition, one sample after the other from a silent history.
std::vector<float> reference(const std::vector<float>& x, float k, float limit, int d)
{
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        // Samples before the start count as 0, as in a newly made stage. Both terms come from the
        // input and never from y, so an in-place version has to save the old inputs before it
        // overwrites them.
        const float diff = x[i] - (i >= size_t(d) ? x[i - size_t(d)] : 0.f);
        const float g = std::min(limit, k * diff * diff);
        y[i] = x[i] + g * diff;
    }
    return y;
}

TEST(TransformerStage, PushesByTheDifferenceToAnEarlierSample)
{
    TransformerStage t;
    t.setShape(3.f, 0.4f);
    t.setDelay(3);
    const float x[] = {0.f, 0.1f, 0.f, 0.f, 1.f, 0.f};
    float y[6];
    t.process(x, y, 6);
    // The difference is 0.1 - 0, the gain 3 * 0.01 = 0.03 and the output 0.103.
    EXPECT_FLOAT_EQ(y[1], 0.1f + 3.f * 0.01f * 0.1f); // below the limit: k diff^2
    // The difference is 1 - 0.1 = 0.9. Its gain would be 3 * 0.81 = 2.43, so the limit of 0.4
    // applies and the output is 1.36.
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
        // The first two blocks are shorter than either delay, so the history has to be built up
        // over several calls. The lengths add up to 3000.
        for (int len : {1, 2, 5, 64, 512, 7, 2409}) {
            b.process(z.data() + pos, z.data() + pos, len);
            pos += len;
        }
        ASSERT_EQ(pos, 3000);
        for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(z[i], y[i]) << i;
    }
}

TEST(TransformerStage, BlocksAndTwinsGiveTheBitsOfTheDefinition)
{
    struct Case {
        float ka, la;
        int da;
        float kb, lb;
        int db;
        bool inPlace;
    };
    const Case cases[] = {
        {3.f, 0.4f, 3, 3.f, 0.4f, 3, true},   // both channels alike
        {2.f, 0.3f, 3, 1.f, 0.15f, 6, false}, // other shapes and delays
        {1.f, 0.15f, 6, 3.f, 0.4f, 1, true},
        {3.f, 0.4f, 15, 2.f, 0.3f, 6, false},
    };
    const std::vector<float> xa = noise(3000, 0.9f, 7), xb = noise(3000, 1.3f, 11);
    for (const Case& c : cases) {
        // a and b each run alone, while ta and tb have the same settings and run as a pair through
        // processTwin.
        TransformerStage a, b, ta, tb;
        a.setShape(c.ka, c.la);
        ta.setShape(c.ka, c.la);
        b.setShape(c.kb, c.lb);
        tb.setShape(c.kb, c.lb);
        a.setDelay(c.da);
        ta.setDelay(c.da);
        b.setDelay(c.db);
        tb.setDelay(c.db);
        const std::vector<float> ya = reference(xa, c.ka, c.la, c.da), yb = reference(xb, c.kb, c.lb, c.db);
        std::vector<float> za = xa, zb = xb, oa(xa.size()), ob(xb.size());
        std::vector<float> wa = xa, wb(xb.size());
        int pos = 0;
        // The list holds blocks below, at and just above sixteen, and an empty one that must leave
        // the state alone. It adds up to 3000, and a new entry has to be taken off the last one.
        for (int len : {1, 2, 5, 16, 17, 3, 64, 0, 512, 7, 6, 2367}) {
            float* outA = c.inPlace ? za.data() + pos : oa.data() + pos;
            float* outB = c.inPlace ? zb.data() + pos : ob.data() + pos;
            // Only the twin call follows c.inPlace. The lone channels always run a in place and b
            // out of place.
            TransformerStage::processTwin(ta, za.data() + pos, outA, tb, zb.data() + pos, outB, len);
            // One channel alone, in place and out of place.
            a.process(wa.data() + pos, wa.data() + pos, len);
            b.process(xb.data() + pos, wb.data() + pos, len);
            pos += len;
        }
        ASSERT_EQ(pos, 3000);
        for (size_t i = 0; i < xa.size(); ++i) {
            ASSERT_EQ(wa[i], ya[i]) << "alone a " << i;
            ASSERT_EQ(wb[i], yb[i]) << "alone b " << i;
        }
        const std::vector<float>& ra = c.inPlace ? za : oa;
        const std::vector<float>& rb = c.inPlace ? zb : ob;
        for (size_t i = 0; i < xa.size(); ++i) {
            ASSERT_EQ(ra[i], ya[i]) << "a " << i;
            ASSERT_EQ(rb[i], yb[i]) << "b " << i;
        }
        EXPECT_EQ(ta.lastGain(), a.lastGain());
        EXPECT_EQ(tb.lastGain(), b.lastGain());
        // The histories carry on the same way.
        float sa[8], sb[8], qa[8], qb[8];
        // A constant input shows what the histories hold: with a delay of 3, the first three
        // differences still reach back into the noise.
        std::fill(std::begin(sa), std::end(sa), 0.25f);
        std::fill(std::begin(sb), std::end(sb), -0.5f);
        a.process(sa, qa, 8);
        b.process(sb, qb, 8);
        // This call overwrites sa and sb, so it must come after the lone channels have read them.
        TransformerStage::processTwin(ta, sa, sa, tb, sb, sb, 8);
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(sa[i], qa[i]) << i;
            ASSERT_EQ(sb[i], qb[i]) << i;
        }
    }
}

TEST(TransformerStage, EveryBlockPatternGivesTheDefinitionsBitsAndGain)
{
    // The wide form keeps the history and the first sixteen inputs in registers: short blocks,
    // a block of exactly sixteen, a tail shorter than sixteen and whole chunks of it, at every
    // rate's delay and at the delays at either end.
    struct Pattern {
        const char* name;
        std::vector<int> lens;
    };
    const Pattern patterns[] = {
        {"16", {16}},
        {"7", {7}},
        {"128", {128}},
        {"ragged", {1, 15, 16, 17, 31, 32, 33, 3, 48, 0, 64, 129, 2, 16, 47}},
    };
    std::vector<int> delays;
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        TransformerStage t;
        t.setDelayForRate(rate);
        // The rates give delays of 3 and 6 only, hence the two extremes added below.
        delays.push_back(t.delay());
    }
    delays.push_back(1);
    delays.push_back(TransformerStage::kMaxDelay);
    const int total = 1500;
    const std::vector<float> x = noise(total, 0.9f, 5);
    for (int d : delays) {
        const std::vector<float> ref = reference(x, 3.f, 0.4f, d);
        for (const Pattern& p : patterns) {
            for (bool inPlace : {false, true}) {
                TransformerStage t;
                t.setShape(3.f, 0.4f);
                t.setDelay(d);
                // -7 cannot be a real output: inputs stay within 0.9 and the push within 0.4 * 1.8
                // = 0.72. A sample that was never written therefore fails the comparison.
                std::vector<float> w = x, y(x.size(), -7.f);
                int pos = 0;
                for (size_t b = 0; pos < total; ++b) {
                    // The pattern repeats and its last block is cut to fit: blocks of 128 leave
                    // 1500 - 11 * 128 = 92 samples. An empty entry does not move pos, but b still
                    // advances, so the loop ends as long as a pattern has some length above zero.
                    const int len = std::min(p.lens[b % p.lens.size()], total - pos);
                    float* out = inPlace ? w.data() + pos : y.data() + pos;
                    t.process(w.data() + pos, out, len);
                    if (len > 0) {
                        const int i = pos + len - 1;
                        // Taken from x and not from w, which already holds outputs when the run is
                        // in place.
                        const float diff = x[(size_t)i] - (i >= d ? x[(size_t)(i - d)] : 0.f);
                        ASSERT_EQ(t.lastGain(), std::min(0.4f, 3.f * diff * diff))
                            << "d " << d << " " << p.name << " at " << i;
                    }
                    pos += len;
                }
                const std::vector<float>& got = inPlace ? w : y;
                for (int i = 0; i < total; ++i)
                    ASSERT_EQ(got[(size_t)i], ref[(size_t)i])
                        << "d " << d << " " << p.name << (inPlace ? " in place" : "") << " at " << i;
            }
        }
    }
}

TEST(TransformerStage, DelayFollowsTheRate)
{
    TransformerStage t;
    // The delay doubles at the two high rates, which keeps its time between about 62 and 94
    // microseconds.
    const std::pair<float, int> cases[] = {{32000.f, 3}, {44100.f, 3}, {48000.f, 3}, {88200.f, 6}, {96000.f, 6}};
    for (auto [rate, d] : cases) {
        t.setDelayForRate(rate);
        EXPECT_EQ(t.delay(), d) << rate;
    }
    // A delay above the maximum is cut to it.
    t.setDelay(100);
    EXPECT_EQ(t.delay(), TransformerStage::kMaxDelay);
}

} // namespace
