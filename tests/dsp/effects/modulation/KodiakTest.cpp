// Envelope-table tremolo: volume law, rate taper and subdivisions, tempo sync, the shapes'
// levels and periods, the rhythm's timing and the level indicator.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/FxJHSKodiak.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {
FxJHSKodiak* kodiak(Rig& rig) { return dynamic_cast<FxJHSKodiak*>(rig.fx().instance(0)); }

// The wet gain, sample by sample, on a constant input of 1 at mix 1 and unity volume.
std::vector<double> gainTrack(Rig& rig, size_t n) {
    const Channels y = rig.render({std::vector<float>(n, 1.f)}, 128);
    return std::vector<double>(y[0].begin(), y[0].end());
}
} // namespace

TEST(Kodiak, VolumeRateAndTexts) {
    struct Rate {
        float knob, sub;
        double hz;
    };
    const Rate rates[] = {{0.5f, 0.f, 1.22}, {0.5f, 0.32f, 1.6266667}, {1.f, 1.f, 90.0}, {0.f, 0.f, 0.6}};
    test::RateGuard guard(44100.f);
    FxJHSKodiak fx;
    for (const Rate& r : rates) {
        fx.setParameter(2, r.sub);
        fx.setParameter(1, r.knob);
        EXPECT_NEAR(fx.rateTarget(), r.hz, 1e-4) << r.knob << " " << r.sub;
    }
    fx.setParameter(1, 0.5f);
    fx.setParameter(2, 0.32f);
    EXPECT_EQ(fx.getParameterText(1), L"1.63 Hz");
    EXPECT_EQ(fx.getParameterText(2), L"8th");
    EXPECT_EQ(fx.getParameterText(4), L"Sine");
    EXPECT_EQ(fx.getParameterText(4, 0.4f), L"Rhythmic");
    EXPECT_EQ(fx.getParameterText(5), L"BPM OFF");
    const std::pair<float, float> vols[] = {{0.0005f, 0.f}, {0.25f, 0.5f}, {0.5f, 1.f}, {1.f, 3.981072f}};
    for (auto [v, g] : vols) {
        fx.setParameter(0, v);
        EXPECT_NEAR(fx.volumeTarget(), g, 1e-5) << v;
    }
    // Synced: one cycle per beat times the subdivision; a tempo change alone does nothing.
    fx.setBpm(120.f);
    fx.setParameter(2, 0.f);
    fx.setParameter(5, 1.f); // the switch re-derives the rate at once
    EXPECT_NEAR(fx.rateTarget(), 2.f, 1e-5);
    EXPECT_EQ(fx.getParameterText(5), L"BPM ON");
    fx.setParameter(2, 1.f);
    EXPECT_NEAR(fx.rateTarget(), 8.f, 1e-5);
    fx.setBpm(60.f);
    EXPECT_NEAR(fx.rateTarget(), 8.f, 1e-5);
    fx.setParameter(1, 0.3f);
    EXPECT_NEAR(fx.rateTarget(), 4.f, 1e-5);
}

TEST(Kodiak, StepLevels) {
    const std::pair<float, float> cases[] = {{0.4f, 0.4f}, {0.59f, 0.4f}, {0.61f, 0.8f},
                                             {0.95f, 1.f}, {1.1f, 1.f}, {1.2f, 1.21f}, {1.5f, 1.5f}};
    for (auto [c, s] : cases) EXPECT_FLOAT_EQ(FxJHSKodiak::stepLevel(c), s) << c;
}

// Mix 0 is the input times the volume for every shape; the sine at mix 1 swings the gain
// within 0.4..1.2 at the default rate (615 ms).
TEST(Kodiak, MixVolumeAndSinePeriod) {
    for (float fs : kRates) {
        SCOPED_TRACE(fs);
        for (float shape : {0.f, 0.4f, 0.6f, 1.f}) {
            Rig rig("ZA2.Kodiak", fs, 1);
            rig.fx().setParameter(3, 0.f);
            rig.fx().setParameter(0, 0.25f);
            rig.fx().setParameter(4, shape);
            rig.start(size_t(fs));
            const std::vector<float> x = sine(300.f, fs, 20000);
            const Channels y = rig.render({x}, 100);
            for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[0][i], 0.5f * x[i], 1e-5f) << i;
        }
        Rig rig("ZA2.Kodiak", fs, 1);
        rig.fx().setParameter(3, 1.f);
        rig.start(size_t(2.f * fs));
        const std::vector<double> g = gainTrack(rig, size_t(4.f * fs));
        const auto [lo, hi] = std::minmax_element(g.begin(), g.end());
        EXPECT_NEAR(*lo, 0.4, 0.01);
        EXPECT_NEAR(*hi, 1.2, 0.01);
        EXPECT_NEAR(meanPeriod(g) / fs * 1000.0, 615.0, 6.0);
    }
}

// The rhythm lasts four rate cycles: step 0 holds 0.4 for its first 2/32, then the first
// accent starts at 1.1; the pattern starts again after a shape change.
TEST(Kodiak, RhythmTiming) {
    const float fs = 44100.f;
    Rig rig("ZA2.Kodiak", fs, 1);
    rig.fx().setParameter(3, 1.f);
    rig.fx().setParameter(2, 0.f);
    rig.fx().setParameter(1, 0.35f);
    rig.start(size_t(fs));
    const double r = kodiak(rig)->rateTarget();
    ASSERT_NEAR(r, 1.0184, 1e-3);
    const size_t L = size_t(double(fs) / (r * 0.25)), slot = L / 16;
    rig.fx().setParameter(4, 0.4f); // restarts the pattern
    const std::vector<double> g = gainTrack(rig, 2 * L + 1000);
    for (size_t i = 600; i < slot; i += 500) ASSERT_NEAR(g[i], 0.4, 1e-3) << i;
    EXPECT_NEAR(g[slot + 400], 1.1, 0.02);
    // Each step change costs one held sample, so the pattern repeats after L + 16 samples.
    for (size_t i : {size_t(600), slot + 400, size_t(30000), size_t(100000)})
        EXPECT_NEAR(g[i + L + 16], g[i], 2e-3) << i;
    const auto [lo, hi] = std::minmax_element(g.begin(), g.end());
    EXPECT_NEAR(*lo, 0.4, 1e-3);
    EXPECT_NEAR(*hi, 1.7, 0.02);
}

TEST(Kodiak, LevelIndicator) {
    Rig rig("ZA2.Kodiak", 48000.f, 1);
    rig.start(48000);
    FxJHSKodiak* fx = kodiak(rig);
    float v = -1.f;
    EXPECT_EQ(fx->realtimeDataSize(0), 4);
    EXPECT_EQ(fx->realtimeDataSize(1), 0);
    EXPECT_TRUE(fx->getRealtimeData(0, &v, 4));
    EXPECT_GE(v, 0.f);
    EXPECT_LE(v, 1.f);
    EXPECT_NEAR(v, 1.f - (fx->wetGain() - 0.4f) / 0.8f, 1e-6);
    // Wrong id, null buffer or a buffer too small for a float: nothing written.
    float w = -1.f;
    EXPECT_FALSE(fx->getRealtimeData(1, &w, 4));
    EXPECT_FALSE(fx->getRealtimeData(0, nullptr, 4));
    EXPECT_FALSE(fx->getRealtimeData(0, &w, 3));
    EXPECT_EQ(w, -1.f);
}
