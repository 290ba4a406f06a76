/*
 * Checks the ProRack reverb, partly on a bare instance and partly through audio rendered with the
 * Fx helper. Knob 0 selects an algorithm and reloads other knobs with that algorithm's values, so
 * a test that wants its own settings must choose the algorithm first. The audio tests rely on knob
 * 14, the mix, to isolate the dry path at 0 or the wet path at 1. The bare instances are built
 * while a RateGuard holds the sample rate.
 */
#include "dsp/effects/reverb/FxReverbProRack.h"

#include "ReverbTestSupport.h"
#include "support/RateGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using rvtest::Channels;
using rvtest::kRates;

TEST(ReverbProRack, AlgorithmsLoadTheirRanges) {
    test::RateGuard g(44100.f);
    auto fx = std::make_unique<FxReverbProRack>();
    EXPECT_FLOAT_EQ(fx->getParameter(0), 0.35f); // the listed value of Long Plate
    EXPECT_EQ(fx->getParameterText(0), L"Long Plate");
    struct Case {
        float knob0;
        const wchar_t* name;
        double decayLo, decayHi;
    };
    const Case cases[] = {{0.f, L"Ambient Hall", 3.007, 8.002}, {0.65f, L"Studio A", 0.410, 1.509},
                          {0.75f, L"Studio B", 0.559, 2.008}};
    for (const Case& c : cases) {
        // Moves knob 2 away from 0.25 so that its return proves the reload. From the second case
        // on, knob 6 also arrives at 0, left there by the round before, and must come back to 0.5.
        fx->setParameter(3, 0.9f);
        fx->setParameter(2, 0.9f);
        fx->setParameter(0, c.knob0);
        EXPECT_EQ(fx->getParameterText(0), c.name);
        EXPECT_FLOAT_EQ(fx->getParameter(2), 0.25f);
        for (int k : {5, 6, 7}) EXPECT_FLOAT_EQ(fx->getParameter(k), 0.5f);
        // The ends of knob 6 expose the limits of the decay range the algorithm loaded, and both
        // engines must follow it.
        fx->setParameter(6, 1.f);
        EXPECT_NEAR(fx->engine(0).lowDecay(), c.decayHi, 1e-3);
        EXPECT_NEAR(fx->engine(1).lowDecay(), c.decayHi, 1e-3);
        fx->setParameter(6, 0.f);
        EXPECT_NEAR(fx->engine(0).lowDecay(), c.decayLo, 1e-3);
    }
    // Past the last listed algorithm the switch stays on it (once a ninth, unlisted state).
    fx->setParameter(6, 0.3f);
    // Studio B is already selected here. Knob 6 returning from 0.3 to 0.5 shows that its values
    // are loaded again even when the choice stays the same.
    fx->setParameter(0, 0.8f);
    EXPECT_FLOAT_EQ(fx->getParameter(0), 0.75f);
    EXPECT_FLOAT_EQ(fx->getParameter(6), 0.5f);
    EXPECT_EQ(fx->getParameterText(0), L"Studio B");
    fx->setParameter(0, 1.f);
    EXPECT_EQ(fx->getParameterText(0), L"Studio B");
}

TEST(ReverbProRack, Texts) {
    test::RateGuard g(44100.f);
    auto fx = std::make_unique<FxReverbProRack>();
    struct Case {
        int index;
        float v;
        const wchar_t* text;
    };
    // The values pin down the scales as well as the formatting. Knob 10 is linear, 20 + 0.04 x
    // 1980 = 99.20 Hz; knob 11 spans -12 to +12 dB around its centre; knob 9 names the attenuated
    // side, with 0 dB in the middle labelled L.
    const Case cases[] = {
        {1, 0.5f, L"-8.00dB"}, {1, 0.25f, L"-12.0dB"}, {2, 0.05f, L"5.0ms"}, {2, 0.25f, L"25ms"},
        {3, 0.5f, L"0.0dB"}, {3, 0.6f, L"+1.8dB"}, {9, 0.25f, L"R:-6.0dB"}, {9, 0.5f, L"L:0.0dB"},
        {9, 0.75f, L"L:-6.0dB"}, {10, 0.f, L"20.00Hz"}, {10, 0.04f, L"99.20Hz"}, {10, 0.5f, L"1010Hz"},
        {11, 0.f, L"-12.0dB"}, {11, 0.25f, L"-6.00dB"}, {11, 0.5f, L"+0.00dB"}, {11, 1.f, L"+12.0dB"},
        {12, 0.5f, L"6000Hz"}, {14, 0.25f, L"25%"},
    };
    for (const Case& c : cases) EXPECT_EQ(fx->getParameterText(c.index, c.v), c.text) << c.index << " " << c.v;
}

TEST(ReverbProRack, MixLawAndRightOffset) {
    for (float fs : kRates) {
        // Mix 0 passes the dry input unchanged.
        rvtest::Fx dry("RUVE.ReverbProRack", fs);
        dry.fx.setParameter(14, 0.f);
        const auto x = rvtest::noise(2, 8192, 5);
        const auto y = dry.render(x, 512);
        EXPECT_LT(rvtest::maxDiff(x, y), 1e-6f) << fs;

        // Same signal on both sides, width 0: the right wet is the left one 2 ms later.
        rvtest::Fx wet("ZA2.ReverbProRack", fs);
        wet.fx.setParameter(14, 1.f);
        wet.fx.setParameter(8, 0.f);
        Channels mono = rvtest::noise(1, 16384, 9);
        mono.push_back(mono[0]);
        const auto w = wet.render(mono, 333);
        // Whole samples only: 44100 x 0.002 = 88.2 gives 88. The comparison starts at d because
        // the left channel has no earlier sample to match.
        const size_t d = size_t(std::trunc(double(fs) * 0.002));
        double err = 0.0, ref = 0.0;
        for (size_t i = d; i < w[0].size(); ++i) {
            err = std::max(err, double(std::fabs(w[1][i] - w[0][i - d])));
            ref = std::max(ref, double(std::fabs(w[0][i])));
        }
        // Guards against a silent wet path, which would match itself at any offset.
        EXPECT_GT(ref, 1e-3) << fs;
        EXPECT_LT(err, 1e-4 * ref + 1e-6) << fs;
    }
}

TEST(ReverbProRack, PreDelayKnobDelaysTheWet) {
    test::RateGuard g(48000.f);
    for (float v : {0.f, 0.5f}) {
        rvtest::Fx fx("RUVE.ReverbProRack", 48000.f, 1);
        fx.fx.setParameter(14, 1.f);
        fx.fx.setParameter(2, v);
        const auto y = fx.render(rvtest::impulse(1, 12000), 256);
        // Starts at the buffer length, so a silent render fails instead of reporting sample 0.
        size_t first = y[0].size();
        for (size_t i = 0; i < y[0].size(); ++i)
            if (std::fabs(y[0][i]) > 1e-9f) {
                first = i;
                break;
            }
        // At 0.5 the knob adds 48000 x 0.1 x 0.5 = 2400 samples. The rest is the engine's own
        // shortest path, present even with the knob at 0.
        EXPECT_EQ(first, size_t(std::trunc(48000.0 * 0.1 * v)) + size_t(FDNReverb::scaledLength(86.f, 48000.f))) << v;
    }
}

TEST(ReverbProRack, StableAtMaximumAtEveryRate) {
    for (float fs : kRates) {
        rvtest::Fx fx("ZA2.ReverbProRack", fs);
        // Has to come before the loop, since choosing an algorithm resets other knobs.
        fx.fx.setParameter(0, 0.35f); // longest plate
        for (int i = 1; i < 15; ++i) fx.fx.setParameter(i, 1.f);
        const size_t n = size_t(fs) * 5;
        auto x = rvtest::noise(2, n, 13, 0.5f);
        // One second of noise, then four of silence. The last second must hold less energy than
        // the one before it, so a tail that is bounded but not fading fails too.
        for (auto& c : x) std::fill(c.begin() + long(fs), c.end(), 0.f);
        const auto y = fx.render(x, 4096);
        for (const auto& c : y)
            for (float v : c) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1000.f) << fs;
        EXPECT_LT(rvtest::energy(y[0], n - size_t(fs), n), rvtest::energy(y[0], n - 2 * size_t(fs), n - size_t(fs))) << fs;
    }
}

TEST(ReverbProRack, MeterReportsLevelAndSilence) {
    rvtest::Fx fx("RUVE.ReverbProRack", 44100.f);
    auto* rack = fx.as<FxReverbProRack>();
    ASSERT_NE(rack, nullptr);
    EXPECT_EQ(rack->realtimeDataSize(0), 4);
    EXPECT_EQ(rack->realtimeDataSize(1), 0);
    float level = 99.f;
    EXPECT_FALSE(rack->getRealtimeData(1, &level, 4));
    EXPECT_FLOAT_EQ(level, 99.f);
    fx.render(Channels(2, std::vector<float>(44100, 0.f)), 512);
    ASSERT_TRUE(rack->getRealtimeData(0, &level, 4));
    // Silence reads as the -20 floor rather than minus infinity.
    EXPECT_FLOAT_EQ(level, -20.f);
    fx.fx.setParameter(14, 0.f);
    fx.render(Channels(2, std::vector<float>(8000, 0.5f)), 512);
    ASSERT_TRUE(rack->getRealtimeData(0, &level, 4));
    // With the mix at 0 the constant 0.5 passes straight through, so the meter should read 20
    // log10(0.5), about -6.02 dB. The 8000 samples give it time to rise from the floor.
    EXPECT_NEAR(level, 20.0 * std::log10(0.5), 0.01);
}

} // namespace
