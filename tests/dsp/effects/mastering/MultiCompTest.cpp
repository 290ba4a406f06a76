#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/mastering/fxMultiComp.h"
#include "MasteringTestSupport.h"
#include "support/Precondition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace mtest;

namespace {
constexpr const char* kId = "mastering.multiComp";
constexpr float kRate = 44100.f;

void setCrossovers(Fx& fx, float a, float b, float c) {
    fx.fx.setParameter(5, a);
    fx.fx.setParameter(14, b);
    fx.fx.setParameter(23, c);
}

double worstDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from) {
    double w = 0;
    for (size_t i = from; i < a.size(); ++i) w = std::max(w, double(std::fabs(a[i] - b[i])));
    return w;
}
} // namespace

TEST(MultiComp, DefaultsPassTheInput) {
    Fx fx(kId, kRate, 1);
    const Channels in = rvtest::noise(1, 4096, 5, 0.5f);
    const Channels out = fx.render(in, 100);
    EXPECT_LT(worstDifference(out[0], in[0], 500), 1e-6);
}

TEST(MultiComp, BandsAtRatioOneAddUpToTheInput) {
    Fx fx(kId, kRate, 1);
    setCrossovers(fx, 200.f, 1000.f, 5000.f);
    const Channels in = rvtest::noise(1, 8192, 6, 0.5f);
    const Channels out = fx.render(in, 128);
    EXPECT_LT(worstDifference(out[0], in[0], 500), 1e-4);
}

TEST(MultiComp, RatioTextAndLaw) {
    Fx fx(kId, kRate, 1);
    auto* mc = fx.as<fxMultiComp>();
    struct Case {
        float knob;
        const wchar_t* text;
        float ratio;
    } cases[] = {{1.f, L"8.0:1", 10.f}, {0.5f, L"4.5:1", std::sqrt(10.f)}, {0.f, L"1.0:1", 1.f}};
    for (const auto& c : cases) {
        fx.fx.setParameter(3, c.knob);
        EXPECT_EQ(fx.fx.getParameterText(3), c.text);
        EXPECT_NEAR(mc->band(0).ratio(), c.ratio, 1e-4f);
    }
    EXPECT_EQ(fx.fx.getParameterText(0), L"2.5ms");
    EXPECT_EQ(fx.fx.getParameterText(1), L"-4.6dB");
    EXPECT_EQ(fx.fx.getParameterText(2), L"59.6ms");
}

// Above the threshold the level follows threshold + (level - threshold) / ratio.
TEST(MultiComp, HardKneeCompressionOfASteadyLevel) {
    Fx fx(kId, kRate, 1);
    fx.fx.setParameter(27 + 1, 0.5f); // band 4 threshold -30 dB
    fx.fx.setParameter(27 + 3, 1.f);  // 10:1
    Channels in(1, std::vector<float>(22050));
    for (size_t i = 0; i < in[0].size(); ++i) in[0][i] = (i / 50) % 2 ? 0.5f : -0.5f;
    const Channels out = fx.render(in, 256);
    // the envelope of a steady |x| settles where release and attack balance
    const auto& c = fx.as<fxMultiComp>()->band(3);
    const double a = c.attackCoef(), r = c.releaseCoef();
    const double env = 0.5 * a / (1.0 - (1.0 - r) * (1.0 - a));
    const double levelDb = 20 * std::log10(env);
    const double db = 20 * std::log10(peak(out[0], 11025));
    EXPECT_NEAR(db, 20 * std::log10(0.5) - (levelDb + 30.0) * 0.9, 0.02);
}

// A threshold dropped from 0 to -60 dB: while its glide came down, the law divided a quiet level
// by the higher threshold and boosted it some 30 dB instead of compressing it.
TEST(MultiComp, AThresholdMovedDownNeverBoosts) {
    const Channels in = rvtest::noise(1, 9600, 10, 0.01f);
    Fx moved(kId, 48000.f, 1);
    moved.fx.setParameter(27 + 1, 1.f); // band 4 threshold 0 dB
    moved.fx.setParameter(27 + 3, 1.f); // 10:1
    moved.render(in, 128);
    moved.fx.setParameter(27 + 1, 0.f); // -60 dB
    EXPECT_LT(peak(moved.render(in, 128)[0]), 1.5 * peak(in[0]));
}

TEST(MultiComp, SoloOfBandsOneAndThreeGivesTheirSum) {
    Fx fx(kId, kRate, 1);
    setCrossovers(fx, 200.f, 1000.f, 5000.f);
    fx.fx.setParameter(8, 1.f);
    fx.fx.setParameter(26, 1.f);
    const Channels in = rvtest::noise(1, 8192, 7, 0.5f);
    const Channels out = fx.render(in, 128);

    LibCommon::sampleRate = kRate;
    FiltBiquad lp1, lp2, lp3;
    lp1.setLP(0.f, 200.f, 0.7f);
    lp2.setLP(0.f, 1000.f, 0.7f);
    lp3.setLP(0.f, 5000.f, 0.7f);
    std::vector<float> b1(in[0].size()), l2(b1.size()), l3(b1.size()), expected(b1.size());
    lp1.process(in[0].data(), b1.data(), int(b1.size()));
    lp2.process(in[0].data(), l2.data(), int(b1.size()));
    lp3.process(in[0].data(), l3.data(), int(b1.size()));
    for (size_t i = 0; i < b1.size(); ++i) expected[i] = b1[i] + (l3[i] - l2[i]);
    EXPECT_LT(worstDifference(out[0], expected, 500), 1e-4);
}

// A crossover that jumps from a high corner to the knob's end (0 Hz) kept a memory that the
// near-0 Hz design rang out at some +50 dBFS, there for the muted band's neighbour to play.
TEST(MultiComp, ACrossoverMovedToItsLowEndStartsFromSilence) {
    const Channels loud = rvtest::noise(1, 12000, 8, 0.5f), quiet = rvtest::noise(1, 12000, 9, 0.001f);
    Fx moved(kId, 48000.f, 1);
    moved.fx.setParameter(5, 10000.f);
    moved.fx.setParameter(7, 1.f); // mute band 1
    moved.render(loud, 128);
    moved.fx.setParameter(5, 0.f);
    Fx still(kId, 48000.f, 1);
    still.fx.setParameter(7, 1.f);
    still.render(loud, 128);
    EXPECT_LT(peak(moved.render(quiet, 128)[0]), 2.f * peak(still.render(quiet, 128)[0]));
}

TEST(MultiComp, MuteAndSoloClearEachOther) {
    Fx fx(kId, kRate, 1);
    auto* mc = fx.as<fxMultiComp>();
    fx.fx.setParameter(16, 1.f); // mute band 2
    fx.fx.setParameter(17, 1.f); // solo band 2
    EXPECT_TRUE(mc->soloed(1));
    EXPECT_FALSE(mc->muted(1));
    EXPECT_FLOAT_EQ(fx.fx.getParameter(16), 0.f);
    fx.fx.setParameter(16, 1.f);
    EXPECT_TRUE(mc->muted(1));
    EXPECT_FALSE(mc->soloed(1));
    EXPECT_FLOAT_EQ(fx.fx.getParameter(17), 0.f);
}

TEST(MultiComp, SelectedBandAndRanges) {
    Fx fx(kId, kRate, 1);
    fx.fx.setParameter(36, 2.f);
    EXPECT_EQ(fx.fx.getParameterText(36), L"Band 3");
    fx.fx.setParameter(36, 1.5f);
    EXPECT_EQ(fx.fx.getParameterText(36), L"Band 3");
    fx.fx.setParameter(36, 7.f); // held to the last band
    EXPECT_EQ(fx.fx.getParameterText(36), L"Band 4");
    auto r = fx.fx.getParameterTypeAndValueList(36);
    EXPECT_FLOAT_EQ(r.values[1], 3.f);
    r = fx.fx.getParameterTypeAndValueList(14);
    EXPECT_FLOAT_EQ(r.values[1], 0.45f * 96000.f); // designed at most at 0.45 of the current rate
    fx.fx.setParameter(14, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(fx.fx.getParameter(14), 0.f);
    fx.fx.setParameter(14, -5.f);
    EXPECT_FLOAT_EQ(fx.fx.getParameter(14), 0.f);
}

TEST(MultiComp, MeterGivesFourBandGains) {
    Fx fx(kId, kRate, 1);
    fx.fx.setParameter(4, 1.f); // band 1 make-up +12 dB
    fx.render(rvtest::noise(1, 4096, 8), 256);
    float g[4];
    EXPECT_EQ(fx.fx.realtimeDataSize(15), 16);
    OV_EXPECT_REFUSED(fx.fx.getRealtimeData(15, g, 8));
    ASSERT_TRUE(fx.fx.getRealtimeData(15, g, 16));
    EXPECT_NEAR(g[0], 12.f, 0.01f);
    for (int b = 1; b < 4; ++b) EXPECT_NEAR(g[b], 0.f, 1e-4f);
}

// A crossover written before a rate change keeps its corner in hertz.
TEST(MultiComp, RateChangeKeepsCornersAndTimes) {
    const Channels in = rvtest::noise(1, 8192, 9, 0.5f);
    auto setUp = [](Fx& fx) {
        setCrossovers(fx, 300.f, 2000.f, 8000.f);
        fx.fx.setParameter(8, 1.f); // solo band 1
        fx.fx.setParameter(3, 0.7f);
        fx.fx.setParameter(1, 0.5f);
    };
    Fx moved(kId, 44100.f, 1);
    setUp(moved);
    moved.rate = 96000.f;
    moved.fx.setSampleRate(96000.f);
    moved.fx.reset();
    Fx fresh(kId, 96000.f, 1);
    setUp(fresh);
    fresh.fx.reset();
    const Channels a = moved.render(in, 256), b = fresh.render(in, 256);
    EXPECT_LT(worstDifference(a[0], b[0], 0), 1e-6);
}
