/*
 * Checks the two microphone models by their reported settings and by the gain measured on sine
 * waves. Both take the sample rate from the shared setting, so a RateGuard comes before the
 * object. The measuring helper feeds a sine through a small lambda that calls process, and
 * compares output with input energy. The lambdas hold the microphone by reference, so one lambda
 * follows later changes of type or position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/blocks/mic/MicSim.h"
#include "dsp/blocks/mic/zemaAmp2MicSim.h"
#include "support/RateGuard.h"

namespace {
// Steady-state gain in dB of a block processor at one frequency.
template <class Proc>
double gainDb(Proc&& proc, double f, double fs) {
    // One second of samples. The last block may be short: at 44100 Hz it holds 68 samples after
    // 172 full ones.
    const int n = int(fs);
    std::vector<float> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[size_t(i)] = float(std::sin(2 * M_PI * f * i / fs));
    for (int off = 0; off < n; off += 256) proc(x.data() + off, y.data() + off, unsigned(std::min(256, n - off)));
    double ex = 0, ey = 0;
    // Only the second half is measured, so the filters' start-up, or what remains from an earlier
    // setting, has died away.
    for (int i = n / 2; i < n; ++i) {
        ex += double(x[size_t(i)]) * x[size_t(i)];
        ey += double(y[size_t(i)]) * y[size_t(i)];
    }
    // A ratio of energies, hence 10 and not 20 times the logarithm.
    return 10 * std::log10(ey / ex);
}
const float kRates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};
} // namespace

TEST(MicSim, TypesNamesAndCounts) {
    MicSim m;
    // Before a type is set the model has no filters and an empty name, unlike type 0, which is
    // called "bypass".
    EXPECT_EQ(m.getBiquadNum(), 0u);
    EXPECT_EQ(m.getName(), L"");
    m.setType(6);
    EXPECT_EQ(m.getName(), L"SM57");
    EXPECT_EQ(m.getBiquadNum(), 3u);
    // Types 2 and 6 share a name and a filter count but stay separate type numbers.
    m.setType(2);
    EXPECT_EQ(m.getType(), 2u);
    EXPECT_EQ(m.getName(), L"SM57");
    EXPECT_EQ(m.getBiquadNum(), 3u);
    m.setType(1);
    EXPECT_EQ(m.getName(), L"C 414B");
    m.setType(0);
    EXPECT_EQ(m.getName(), L"bypass");
    EXPECT_EQ(m.getBiquadNum(), 0u);
    m.setBiquadNum(9); // never into the axis low-pass
    EXPECT_EQ(m.getBiquadNum(), MicSim::kMaxCurveBiquads);
}

TEST(MicSim, CurvesShowTheirPeaks) {
    for (float fs : kRates) {
        test::RateGuard rate(fs);
        MicSim m;
        m.setType(6);
        const auto proc = [&](const float* in, float* out, unsigned n) { m.process(in, out, n); };
        // The tolerances are wide because the curve is sampled at one frequency and its shape
        // shifts a little with the sample rate.
        EXPECT_NEAR(gainDb(proc, 2500, fs), 2.25, 0.6) << fs; // presence peak
        EXPECT_LT(gainDb(proc, 30, fs), -6.0);                 // high-pass
        m.setType(1);
        EXPECT_NEAR(gainDb(proc, 6500, fs), -1.5, 0.5) << fs;
    }
}

TEST(zemaAmp2MicSim, CentreAtThresholdDistancePassesUnchanged) {
    for (float fs : kRates) {
        test::RateGuard rate(fs);
        zemaAmp2MicSim m;
        EXPECT_STREQ(m.getName(), "SM57");
        // The centre has radius 0 and 0.3 is where both the proximity and the distance gain are 0
        // dB, so the filters must cancel to a plain wire.
        m.setPosition(0.5f, 0.5f, 0.3f);
        std::vector<float> x(512), y(512);
        // A sine plus a stepped 11-sample pattern puts energy across the band. Comparing sample by
        // sample also rules out a delay.
        for (int i = 0; i < 512; ++i) x[size_t(i)] = std::sin(0.07f * i) * 0.5f + ((i * 7) % 11) * 0.01f;
        m.process(x.data(), y.data(), 512);
        for (int i = 0; i < 512; ++i) ASSERT_NEAR(y[size_t(i)], x[size_t(i)], 5e-5) << fs;
    }
}

TEST(zemaAmp2MicSim, ProximityDistanceAndPositionGains) {
    test::RateGuard rate(44100.f);
    zemaAmp2MicSim m;
    // Distance with the proximity and distance gains in dB. Proximity falls evenly from 6 at 0 to
    // 0 at 0.3, so 0.15 gives 3; beyond 0.3 the distance loss takes over.
    struct Case {
        float d, prox, dist;
    } cases[] = {{0.f, 6.f, 0.f}, {0.15f, 3.f, 0.f}, {1.f, 0.f, -12.0102f}, {0.3f, 0.f, 0.f}};
    const auto proc = [&](const float* in, float* out, unsigned n) { m.process(in, out, n); };
    for (const Case& c : cases) {
        m.setPosition(0.5f, 0.5f, c.d);
        EXPECT_NEAR(m.getProximityGain(), c.prox, 1e-4);
        EXPECT_NEAR(m.getDistanceGain(), c.dist, 1e-3);
        if (c.prox > 0) {
            // Measured low in the band, where the proximity boost acts, so the reported gain is
            // shown to reach the audio.
            EXPECT_NEAR(gainDb(proc, 135, 44100), c.prox, 0.15) << c.d;
        }
        if (c.dist < 0) {
            EXPECT_NEAR(gainDb(proc, 150, 44100), c.dist, 0.5) << c.d;
        }
    }
    m.setPosition(1.f, 1.f, 0.5f);
    EXPECT_FLOAT_EQ(m.getRadius(), 1.f);
    // At the corner the radius reads exactly 1, which gives the full off-axis set of five filter
    // gains.
    const float edge[5] = {0.9f, 1.8f, 4.8f, 8.4f, -21.3f};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(m.getPositionGain(i), edge[i], 1e-4);
    // The x of 1 survives the NaN, y is held at 1 and the distance at 0, so the radius stays 1 and
    // proximity is at its full 6 dB.
    m.setPosition(std::nanf(""), 7.f, -1.f); // NaN refused, the rest clamped
    EXPECT_FLOAT_EQ(m.getRadius(), 1.f);
    EXPECT_NEAR(m.getProximityGain(), 6.f, 1e-5);
}

TEST(zemaAmp2MicSim, LevelsAndRateChange) {
    test::RateGuard rate(48000.f);
    zemaAmp2MicSim m;
    for (unsigned t : {2u, 3u, 4u}) {
        m.setType(t);
        EXPECT_FLOAT_EQ(m.getLevel(), 0.8f);
    }
    m.setType(1);
    EXPECT_FLOAT_EQ(m.getLevel(), 1.f);
    // An unknown type has an empty name, and the object must still accept a valid type afterwards.
    m.setType(9);
    EXPECT_STREQ(m.getName(), "");
    m.setType(4);
    EXPECT_STREQ(m.getName(), "C414B");
    m.setPosition(0.75f, 0.5f, 0.3f);
    // The rate is changed under a live object. onSampleRateChanged has to recompute the filters
    // while keeping type and position, which the radius and gains below confirm.
    LibCommon::sampleRate = 96000.f;
    m.onSampleRateChanged();
    EXPECT_FLOAT_EQ(m.getRadius(), 0.5f);
    // The gains do not run straight from centre to edge: the first is 3.2625 at half radius but
    // only 0.9 at the edge.
    const float half[5] = {3.2625f, 2.025f, 1.275f, 6.45f, -12.3375f};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(m.getPositionGain(i), half[i], 1e-4);
    // Type 2 in the chain: the level (-1.94 dB) on top of the curve, far from its filters.
    zemaAmp2MicSim flat;
    flat.setPosition(0.5f, 0.5f, 0.3f);
    flat.setType(2);
    const auto proc = [&](const float* in, float* out, unsigned n) { flat.process(in, out, n); };
    EXPECT_NEAR(gainDb(proc, 1200, 96000), 20 * std::log10(0.8), 0.6);
}
