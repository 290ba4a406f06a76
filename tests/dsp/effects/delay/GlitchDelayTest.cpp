// Glitch delay: time curve and tempo divisions, feedback curve and its loop limit, echo timing,
// the glitch presets and processors, and independence from block size.
#include "support/EffectRig.h"
#include "support/TwinCheck.h"

#include "dsp/effects/delay/fxTimelineIce.h"
#include "dsp/framework/TextFormat.h"

#include <gtest/gtest.h>

#include <limits>

using namespace delaytest;

namespace {
constexpr const char* kId = "ZA2.SpacePiercer";
float code(int i) { return float(i) * 0.001f + 0.0001f; }
} // namespace

TEST(GlitchDelay, Defaults) {
    Rig rig(kId, 44100.f);
    auto& fx = rig.fx();
    fx.setBpm(60.f);
    auto* g = rig.instance<fxTimelineIce>();
    EXPECT_EQ(fx.getNumParameters(), 10);
    EXPECT_EQ(fx.getParameterText(0), L"1/8d");
    EXPECT_FLOAT_EQ(g->targetDelay(), 33075.f);
    EXPECT_NEAR(g->feedbackGain(), 0.582f, 1e-5f);
    EXPECT_FLOAT_EQ(g->dryGain(), 1.f);
    EXPECT_NEAR(g->wetGain(), 0.64f, 1e-6f);
    EXPECT_EQ(fx.getParameterText(3), L"Bypass");
    EXPECT_EQ(g->glitchAmount(), 0.f);
    EXPECT_EQ(fx.getParameterText(8), L"OFF");
    EXPECT_EQ(fx.getParameterTypeAndValueList(3).values.size(), 8u);
    // A type chosen later takes the stored amount.
    fx.setParameter(3, code(2));
    EXPECT_EQ(fx.getParameterText(3), L"Jumper");
    EXPECT_FLOAT_EQ(g->glitchAmount(), 0.5f);
    const wchar_t* names[8] = {L"Bypass", L"Time Cracked", L"Jumper", L"Drift", L"Glitchy Jungle", L"Floating Lava", L"The Hive", L"Space Piercer"};
    for (int t = 0; t < 8; ++t) EXPECT_EQ(fx.getParameterText(3, code(t)), names[t]);
}

TEST(GlitchDelay, TimeCurveAndTempoDivisions) {
    const float ms[5] = {60.f, 150.f, 540.f, 1800.f, 2500.f};
    for (float rate : kRates) {
        Rig rig(kId, rate);
        auto& fx = rig.fx();
        auto* g = rig.instance<fxTimelineIce>();
        fx.setParameter(8, 1.f);
        for (int k = 0; k < 5; ++k) {
            fx.setParameter(0, 0.25f * float(k));
            EXPECT_NEAR(g->targetDelay(), ms[k] * 0.001f * rate, 0.05f);
            EXPECT_EQ(fx.getParameterText(0), wstringWithFormat(L"%1.0fms", double(ms[k])));
        }
        fx.setParameter(8, 0.f);
        for (float bpm : {40.f, 120.f}) {
            fx.setParameter(0, 1.f);
            fx.setBpm(bpm);
            EXPECT_EQ(fx.getParameterText(0), L"1/1");
            EXPECT_NEAR(g->targetDelay(), 240.f / bpm * rate, 0.5f);
            EXPECT_LT(g->targetDelay() + 0.005f * rate, float(g->lineLength()));
            fx.setParameter(0, 7.f / 13.f);
            EXPECT_NEAR(g->targetDelay(), 60.f / bpm * rate, 0.5f);
        }
    }
}

TEST(GlitchDelay, FeedbackCurveAndLoopLimit) {
    Rig rig(kId, 48000.f);
    auto& fx = rig.fx();
    auto* g = rig.instance<fxTimelineIce>();
    fx.setParameter(6, 0.f);
    const float knob[5] = {0.f, 0.25f, 0.5f, 0.75f, 1.f};
    const float want[5] = {0.f, 0.0625f, 0.41f, 0.84f, 0.98f}; // the top is held just below unity
    for (int k = 0; k < 5; ++k) {
        fx.setParameter(1, knob[k]);
        EXPECT_NEAR(g->feedbackGain(), want[k], 1e-5f) << knob[k];
    }
    fx.setParameter(6, 1.f); // the crystal term adds a second way round the loop
    EXPECT_LT(g->feedbackGain() * (1.f + 0.1f * g->feedbackGain()), 0.981f);
    fx.setParameter(2, 1.f);
    fx.setParameter(8, 1.f);
    fx.setParameter(0, 0.f); // 60 ms
    fx.setBpm(120.f);
    rig.powerOn();
    std::vector<float> x = noise(4800, 2, 0.5f);
    x.resize(48000 * 12);
    const auto y = rig.renderMono(x, 1024);
    EXPECT_LT(rms(y, 48000 * 11, 48000 * 12), 0.5 * rms(y, 4800, 48000));
}

TEST(GlitchDelay, TapLfoCounterStaysBoundedWithoutARate) {
    // With the rate knob at 0 the rate glides to 0 (or the smallest subnormal): no period ever
    // ends, and the counter must restart before the int runs out.
    constexpr int L = fxTimelineIce::kLfoCountLimit;
    for (float r : {0.f, std::numeric_limits<float>::denorm_min()}) {
        EXPECT_EQ(fxTimelineIce::nextLfoCount(L - 2, r, 96000.f), L - 1);
        EXPECT_EQ(fxTimelineIce::nextLfoCount(L - 1, r, 96000.f), 0);
    }
    // A running LFO still restarts at its period: 1 Hz at 48 kHz after 48000 samples.
    int n = 0, steps = 0;
    do {
        n = fxTimelineIce::nextLfoCount(n, 1.f, 48000.f);
        ++steps;
    } while (n != 0 && steps < 100000);
    EXPECT_EQ(steps, 48000);
}

TEST(GlitchDelay, EchoSitsThreeMillisecondsBehindTheTime) {
    for (float rate : {44100.f, 96000.f}) {
        SCOPED_TRACE(std::to_string(int(rate)) + " Hz");
        Rig rig(kId, rate);
        auto& fx = rig.fx();
        fx.setParameter(1, 0.f);
        fx.setParameter(2, 1.f); // wet only
        fx.setParameter(5, 0.f); // no sweep
        fx.setParameter(6, 0.f); // no crystal
        fx.setParameter(8, 1.f);
        fx.setParameter(0, 0.25f); // 150 ms
        fx.setBpm(120.f);
        rig.powerOn(size_t(rate));
        const double T = 0.15 * rate + 0.003 * rate;
        const auto x = impulse(size_t(T) + 400, 0, 0.02f);
        const auto y = rig.renderMono(x);
        double peakAt = 0, peak = 0;
        for (size_t i = 1; i < y.size(); ++i)
            if (std::fabs(y[i]) > peak) peak = std::fabs(y[i]), peakAt = double(i);
        EXPECT_NEAR(peakAt, T - 1.0, 2.0);
    }
}

TEST(GlitchDelay, BufferRepeatsTheCapturedSlice) {
    test::RateGuard guard(48000.f);
    fxTimelineIce::GlitchBuffer b;
    b.baseLength = 100;
    b.speed = 1.f;
    b.baseRepeats = 3;
    b.restart(48000);
    std::vector<float> x(1000), y(1000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(i);
    b.process(x.data(), y.data(), unsigned(x.size()));
    // Capture pass: the input itself; then two more passes of the same slice; then a new slice.
    for (size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(y[i], x[i]);
        EXPECT_EQ(y[100 + i], x[i]);
        EXPECT_EQ(y[200 + i], x[i]);
        EXPECT_EQ(y[300 + i], x[300 + i]);
    }
    // Backwards at speed -1: after the capture pass each pass runs from the slice end down.
    fxTimelineIce::GlitchBuffer r;
    r.baseLength = 100;
    r.speed = -1.f;
    r.baseRepeats = 4;
    r.restart(48000);
    r.process(x.data(), y.data(), unsigned(x.size()));
    EXPECT_EQ(y[100], x[0]);
    EXPECT_EQ(y[101], x[99]);
    EXPECT_EQ(y[150], x[50]);
}

TEST(GlitchDelay, FilterSweepsAPassBandWithAPeak) {
    test::RateGuard guard(48000.f);
    auto levelAt = [](int passType, double freq) {
        fxTimelineIce::GlitchFilter f;
        f.resetAll();
        f.baseFreq = 1000.f;
        f.peakGainDb = 6.f;
        f.passType = passType;
        std::vector<float> x(9600);
        for (size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(2.0 * M_PI * freq * double(i) / 48000.0));
        f.process(x.data(), x.data(), unsigned(x.size()));
        return rms(x, 4800, 9600) * std::sqrt(2.0);
    };
    EXPECT_NEAR(levelAt(0, 100.0), 1.0, 0.05);
    EXPECT_LT(levelAt(0, 8000.0), 0.05);
    EXPECT_NEAR(levelAt(0, 1000.0), 1.0, 0.05); // the +6 dB peak makes up the -6 dB corner
    EXPECT_NEAR(levelAt(1, 12000.0), 1.0, 0.05);
    EXPECT_LT(levelAt(1, 100.0), 0.05);
}

TEST(GlitchDelay, EveryGlitchTypeRunsAndChangesTheSound) {
    const auto x = noise(48000, 4, 0.3f);
    std::vector<float> bypass;
    for (int t = 0; t < 8; ++t) {
        SCOPED_TRACE("type " + std::to_string(t));
        Rig rig(kId, 48000.f);
        rig.fx().setParameter(3, code(t));
        rig.fx().setParameter(9, 1.f);
        rig.fx().setBpm(120.f);
        rig.powerOn();
        const auto y = rig.renderMono(x, 256);
        for (float v : y) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 20.f);
        if (t == 0) {
            bypass = y;
            continue;
        }
        double diff = 0;
        for (size_t i = 0; i < y.size(); ++i) diff += std::fabs(y[i] - bypass[i]);
        EXPECT_GT(diff / double(y.size()), 1e-3);
    }
}

TEST(GlitchDelay, OutputDoesNotDependOnBlockSizeOrInPlace) {
    for (int type : {0, 3, 7}) {
        SCOPED_TRACE("type " + std::to_string(type));
        auto x = noise(30000, 6);
        std::vector<float> ref;
        for (int block : {4096, 1, 61, 256})
            for (bool inPlace : {false, true}) {
                Rig rig(kId, 44100.f);
                rig.fx().setParameter(3, code(type));
                rig.fx().setParameter(8, 1.f);
                rig.fx().setParameter(0, 0.05f);
                rig.fx().setBpm(120.f);
                rig.powerOn();
                const auto y = rig.render(Channels{x}, block, inPlace)[0];
                if (ref.empty()) {
                    ref = y;
                    continue;
                }
                for (size_t i = 0; i < y.size(); ++i) ASSERT_EQ(y[i], ref[i]) << "block " << block << " sample " << i;
            }
    }
}

// Both channels in one call leave each as running alone: at the same settings (one set of taps
// for both) until the right one's modulation moves, and with taps apart from the start.
TEST(GlitchDelay, JointPassEqualsEachChannelAlone) {
    // Times in ms and short, so that the echoes come within each stretch.
    const fxrig::TwinCase cases[] = {
        fxrig::movedCase(kId, "same settings, then the right LFO's rate", 5u, {{8, 1.f}, {0, 0.01f}},
                         {{8, 1.f}, {0, 0.01f}}, {{4, 0.9f}}),
        fxrig::movedCase(kId, "depths apart, glitch on both", 6u, {{8, 1.f}, {0, 0.02f}, {3, code(7)}, {5, 1.f}},
                         {{8, 1.f}, {0, 0.02f}, {3, code(7)}, {5, 0.2f}}, {{5, 0.2f}, {9, 0.9f}}),
        fxrig::movedCase(kId, "times apart, crystal and feedback", 7u, {{8, 1.f}, {0, 0.01f}, {6, 1.f}, {1, 0.8f}},
                         {{8, 1.f}, {0, 0.02f}, {6, 1.f}, {1, 0.8f}}, {{0, 0.01f}}),
    };
    fxrig::expectTwinsMatchAlone(cases);
}
