#include "dsp/effects/mastering/fxReverbMS.h"
#include "MasteringTestSupport.h"
#include "support/Precondition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <limits>

using namespace mtest;

namespace {
constexpr const char* kId = "mastering.Reverb";
}

TEST(MasteringReverb, DefaultsSetTheLargestRoom) {
    Fx fx(kId, 44100.f, 1);
    auto* r = fx.as<fxReverbMS>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->roomType(), 2);
    EXPECT_NEAR(r->engine().getroomsize(), 0.88f, 1e-5f);
    EXPECT_NEAR(r->engine().combDamp(), 0.95f, 1e-5f);
    EXPECT_NEAR(20.f * std::log10(r->earlyGain()), -0.12f, 1e-3f);
    EXPECT_FLOAT_EQ(r->targetDelay(), 0.f);
    EXPECT_EQ(fx.fx.getParameterText(0), L"0ms");
    EXPECT_EQ(fx.fx.getParameterText(4), L"50%");
    EXPECT_EQ(fx.fx.getParameterText(2), L"-0.1dB");
}

TEST(MasteringReverb, RoomTypeByIntegerPartAndOtherValuesKeepTheEngine) {
    Fx fx(kId, 44100.f, 1);
    auto* r = fx.as<fxReverbMS>();
    fx.fx.setParameter(8, 0.0015f); // 1.5 -> type 1
    EXPECT_EQ(r->roomType(), 1);
    EXPECT_NEAR(r->engine().getroomsize(), 0.6f + 0.25f * 0.5f, 1e-5f);
    fx.fx.setParameter(8, 0.005f); // no such type: the engine keeps type 1's settings
    EXPECT_NEAR(r->engine().getroomsize(), 0.6f + 0.25f * 0.5f, 1e-5f);
    fx.fx.setParameter(3, 1.f);
    EXPECT_NEAR(r->engine().getroomsize(), 0.85f, 1e-5f);
}

// The pass filters declare their physical ranges; NaN leaves the knob as it was.
TEST(MasteringReverb, FilterKnobsCarryHertzWithinTheRate) {
    Fx fx(kId, 32000.f, 1);
    auto range = fx.fx.getParameterTypeAndValueList(10);
    ASSERT_EQ(range.values.size(), 2u);
    EXPECT_FLOAT_EQ(range.values[0], 10.f);
    EXPECT_FLOAT_EQ(range.values[1], 0.45f * 96000.f); // designed at most at 0.45 of the current rate
    EXPECT_FLOAT_EQ(fx.fx.getParameter(10), 22000.f); // kept; designed at 0.45 of the rate
    fx.fx.setParameter(9, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(fx.fx.getParameter(9), 22.f);
    fx.fx.setParameter(9, 1.f);
    EXPECT_FLOAT_EQ(fx.fx.getParameter(9), 10.f);
}

TEST(MasteringReverb, StaysFiniteAtEveryRateWithTheDefaultLowPass) {
    for (float rate : rvtest::kRates) {
        SCOPED_TRACE(rate);
        Fx fx(kId, rate, 2);
        fx.fx.setParameter(10, 22000.f);
        const Channels out = fx.render(rvtest::noise(2, size_t(rate), 3, 0.5f), 256);
        for (const auto& c : out)
            for (float v : c) ASSERT_TRUE(std::isfinite(v));
        EXPECT_LT(peak(out[0]), 8.0);
        EXPECT_GT(rms(out[0], out[0].size() / 2), 0.01);
    }
}

// The pass filters' knobs jump across their range while the room plays: sent to 10 Hz, a filter's
// memory of its old design rang some 40 dB over either setting held still. The old design fades
// out now while the new one starts from silence.
TEST(MasteringReverb, PassFiltersJumpedLowDoNotRing) {
    const float rate = 96000.f;
    const Channels x = rvtest::noise(1, size_t(rate), 9, 0.5f);
    const Channels first{std::vector<float>(x[0].begin(), x[0].begin() + 19200)};
    const Channels rest{std::vector<float>(x[0].begin() + 19200, x[0].end())};
    struct Jump {
        int knob;
        float from, to;
    };
    for (const Jump j : {Jump{9, 5000.f, 10.f}, Jump{10, 43200.f, 10.f}}) {
        SCOPED_TRACE(j.knob);
        const auto played = [&](float v) {
            auto fx = std::make_unique<Fx>(kId, rate, 1);
            fx->fx.setParameter(7, 1.f); // wet only
            fx->fx.setParameter(j.knob, v);
            fx->render(first, 16);
            return fx;
        };
        auto moved = played(j.from), from = played(j.from), to = played(j.to);
        moved->fx.setParameter(j.knob, j.to);
        const double held = std::max(peak(from->render(rest, 16)[0]), peak(to->render(rest, 16)[0]));
        EXPECT_LT(peak(moved->render(rest, 16)[0]), 1.5 * held);
    }
}

// The line holds the whole 100 ms at 96 kHz: the wet onset moves by 9600 samples.
TEST(MasteringReverb, HundredMillisecondsOfPreDelayAt96k) {
    auto onset = [](float preDelay) {
        Fx fx(kId, 96000.f, 1);
        fx.fx.setParameter(7, 1.f); // wet only
        fx.fx.setParameter(0, preDelay);
        fx.render(Channels(1, std::vector<float>(8192, 0.f)), 512); // glide arrives
        return firstAbove(fx.render(rvtest::impulse(1, 16384), 512)[0], 1e-7f);
    };
    const long a = long(onset(0.f)), b = long(onset(1.f));
    EXPECT_NEAR(double(b - a), 9600.0, 1.0);
}

TEST(MasteringReverb, PreDelayGlidesWithAHundredSampleTimeConstant) {
    Fx fx(kId, 44100.f, 1);
    auto* r = fx.as<fxReverbMS>();
    fx.fx.setParameter(0, 1.f);
    const float target = r->targetDelay();
    EXPECT_NEAR(target, 4410.f, 0.01f);
    fx.render(Channels(1, std::vector<float>(100, 0.f)), 1);
    EXPECT_NEAR(r->currentDelay() / target, 1.0 - std::pow(0.99, 100), 1e-3);
    fx.render(Channels(1, std::vector<float>(200, 0.f)), 7);
    EXPECT_GT(r->currentDelay() / target, 0.95f);
    fx.render(Channels(1, std::vector<float>(1600, 0.f)), 64);
    EXPECT_FLOAT_EQ(r->currentDelay(), target);
}

TEST(MasteringReverb, MetersArePeaksResetByTheRead) {
    Fx fx(kId, 44100.f, 1);
    fx.render(rvtest::impulse(1, 4096, 0.8f), 256);
    EXPECT_NEAR(meter(fx, 12), 20.f * std::log10(0.4f), 1e-3f); // dry level 0.5
    EXPECT_TRUE(std::isinf(meter(fx, 12)));
    EXPECT_GT(meter(fx, 13), -60.f);
    float v;
    OV_EXPECT_REFUSED(fx.fx.getRealtimeData(11, &v, 4));
    EXPECT_FALSE(fx.fx.getRealtimeData(12, nullptr, 4));
}

TEST(MasteringReverb, WetOnlyDropsTheDryAndStillMetersIt) {
    Fx fx(kId, 44100.f, 1);
    fx.fx.setParameter(7, 1.f);
    const Channels out = fx.render(rvtest::impulse(1, 64), 64);
    EXPECT_NEAR(out[0][0], 0.f, 1e-6f);
    EXPECT_NEAR(meter(fx, 12), 20.f * std::log10(0.5f), 1e-3f);
}
