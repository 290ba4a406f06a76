// Tape-noise generator: the stored loops and clicks, the level law, reproducible noise from a
// seed, the loops' rate at any block size, the crackle's reaction to the input.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/NoiseTables.h"
#include "dsp/effects/modulation/fxNoiseGenerator.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {
void run(fxNoiseGenerator& fx, std::vector<float>& in, std::vector<float>& out, int block) {
    for (size_t pos = 0; pos < in.size(); pos += size_t(block)) {
        float* ip[1] = {in.data() + pos};
        float* op[1] = {out.data() + pos};
        IFxCommon::ProcessParam p;
        p.iChannels = 1;
        p.iSamples = int(std::min<size_t>(size_t(block), in.size() - pos));
        p.ppIn = ip;
        p.ppOut = op;
        fx.process(p);
    }
}
double tableRms(const float* t, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += double(t[i]) * t[i];
    return std::sqrt(s / n);
}
double tablePeak(const float* t, int n) {
    double p = 0.0;
    for (int i = 0; i < n; ++i) p = std::max(p, double(std::fabs(t[i])));
    return p;
}
// Noise of a seeded, switched-on generator on silence after a 2 s warm-up.
std::vector<float> render(float fs, float level, uint32_t seed, int block, size_t n) {
    test::RateGuard guard(fs);
    fxNoiseGenerator fx;
    fx.setSeed(seed);
    fx.setParameter(0, level);
    fx.powerOn(true);
    std::vector<float> warm(size_t(2.f * fs), 0.f), w(warm.size());
    run(fx, warm, w, 256);
    std::vector<float> x(n, 0.f), y(n);
    run(fx, x, y, block);
    return y;
}
} // namespace

TEST(NoiseGenerator, StoredTables) {
    using namespace noisetables;
    struct Loop {
        const float* t;
        int stored, used;
        double peak, rms;
    };
    const Loop loops[] = {{low_table1, 2024, 2022, 0.0065, 0.0022},   {low_table2, 1992, 1990, 0.0083, 0.0023},
                          {low_table3, 1992, 1992, 0.0086, 0.0028},   {low_table4, 2040, 2040, 0.0056, 0.0019},
                          {high_table1, 8192, 8192, 0.0031, 0.00045}, {high_table2, 8192, 8192, 0.0028, 0.0004},
                          {high_table3, 8192, 8192, 0.0034, 0.0005},  {high_table4, 8192, 8192, 0.0030, 0.00045}};
    for (const Loop& l : loops) {
        EXPECT_NEAR(tablePeak(l.t, l.used), l.peak, 1e-6);
        EXPECT_NEAR(tableRms(l.t, l.used), l.rms, 0.15 * l.rms);
        for (int i = l.used; i < l.stored; ++i) EXPECT_EQ(l.t[i], 0.f);
        for (int i = 0; i < l.used; ++i) ASSERT_NEAR(l.t[i] * 1e4, std::round(l.t[i] * 1e4), 1e-3) << i;
    }
    EXPECT_EQ(kLowUsed[0], 2022);
    const float low1[] = {0.0005f, 0.0014f, 0.0017f, 0.0023f};
    const float high1[] = {-0.0006f, 0.0001f, -0.0004f, 0.0015f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(low_table1[i], low1[i]);
        EXPECT_FLOAT_EQ(high_table1[i], high1[i]);
    }
    const std::pair<int, float> c1[] = {{17, -0.2392f}, {18, -0.4292f}, {19, -1.f}, {20, 0.5103f},
                                        {21, 0.5589f},  {22, 0.6051f},  {23, 0.6163f}};
    const std::pair<int, float> c2[] = {{4, 0.4f}, {6, -1.f}, {7, -0.7222f}, {8, 0.5759f}, {9, 0.7965f}};
    const std::pair<int, float> c3[] = {{16, 0.5372f}, {17, 1.f}, {18, 0.883f}, {23, -0.8872f}};
    for (auto [i, v] : c1) EXPECT_FLOAT_EQ(crackle_table1[i], v);
    for (auto [i, v] : c2) EXPECT_FLOAT_EQ(crackle_table2[i], v);
    for (auto [i, v] : c3) EXPECT_FLOAT_EQ(crackle_table3[i], v);
    EXPECT_EQ(tablePeak(crackle_table1, 80), 1.0);
    EXPECT_EQ(tablePeak(crackle_table2, 22), 1.0);
    EXPECT_EQ(tablePeak(crackle_table3, 58), 1.0);
    EXPECT_EQ(crackle_table2[22], 0.f);
    EXPECT_EQ(crackle_table3[59], 0.f);
}

TEST(NoiseGenerator, LevelSeedAndBlockSize) {
    for (float fs : kRates) {
        SCOPED_TRACE(fs);
        const size_t n = size_t(fs);
        const std::vector<float> quiet = render(fs, 0.f, 5, 256, n);
        const std::vector<float> loud = render(fs, 1.f, 5, 256, n);
        for (float v : loud) ASSERT_TRUE(std::isfinite(v));
        EXPECT_NEAR(20.0 * std::log10(rms(loud) / rms(quiet)), 15.0, 1.0);
        // Equal seeds, equal noise; another seed, other noise.
        EXPECT_EQ(render(fs, 0.5f, 5, 256, n), render(fs, 0.5f, 5, 256, n));
        EXPECT_NE(render(fs, 0.5f, 5, 256, n), render(fs, 0.5f, 6, 256, n));
        // The loops keep their rate in 1-frame blocks: the same noise as in 256-frame blocks.
        const std::vector<float> one = render(fs, 0.5f, 5, 1, n);
        const std::vector<float> big = render(fs, 0.5f, 5, 4096, n);
        const std::vector<float> mid = render(fs, 0.5f, 5, 256, n);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_NEAR(one[i], mid[i], 1e-6f) << i;
            ASSERT_NEAR(big[i], mid[i], 1e-6f) << i;
        }
    }
}

TEST(NoiseGenerator, LoopRateOnTheStream) {
    test::RateGuard guard(44100.f);
    for (int block : {1, 7, 256}) {
        fxNoiseGenerator fx;
        fx.powerOn(true);
        std::vector<float> x(44100, 0.f), y(x.size());
        run(fx, x, y, 256); // past the power fade
        const int64_t low = fx.loopSamples(0), high = fx.loopSamples(1);
        run(fx, x, y, block);
        EXPECT_NEAR(double(fx.loopSamples(0) - low), 2756.0, 1.0) << block;
        EXPECT_NEAR(double(fx.loopSamples(1) - high), 22050.0, 1.0) << block;
    }
}

// A silent input keeps the crackle at rest; 20 dB above the threshold the maxima shrink by
// 10 dB and kinds 2 and 3 rise by 20 dB.
TEST(NoiseGenerator, CrackleFollowsTheInput) {
    test::RateGuard guard(48000.f);
    fxNoiseGenerator fx;
    fx.setParameter(1, 0.f); // -40 dB
    fx.powerOn(true);
    std::vector<float> x(48000, 0.f), y(x.size());
    run(fx, x, y, 256);
    EXPECT_FLOAT_EQ(fx.intervalMax(0), 3.f);
    EXPECT_FLOAT_EQ(fx.crackleAmp(1), 0.06f);
    // A steady input whose envelope settles at 0.1 (-20 dB): the release and attack balance
    // at a (1 - att) / (1 - rel att) share of the input.
    const double rel = std::exp(-1.0 / (0.02 * 48000.0)), att = std::exp(-1.0 / (0.005 * 48000.0));
    std::vector<float> dc(48000, float(0.1 * (1.0 - rel * att) / (1.0 - att)));
    run(fx, dc, y, 256);
    EXPECT_NEAR(fx.intervalMax(0), 0.949, 0.002);
    EXPECT_NEAR(fx.intervalMax(1), 0.316, 0.001);
    EXPECT_NEAR(fx.crackleAmp(1), 0.6, 0.002);
    EXPECT_NEAR(fx.crackleAmp(2), 0.7, 0.002);
}
