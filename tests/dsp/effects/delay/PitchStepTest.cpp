// Pitch-stepping delay: the read-offset sequence of its intervals, echo timing, texts, the
// clipped loop at maximum feedback and independence from block size.
#include "support/EffectRig.h"
#include "support/TwinCheck.h"

#include "dsp/effects/delay/fxThermae.h"

#include <gtest/gtest.h>

using namespace delaytest;

namespace {
constexpr const char* kId = "ZA2.PitchHazeDelay";
// Interval knob values inside the "- OCT", "OFF" and "+ OCT" bands.
constexpr float kOctDown = 0.2f, kOff = 0.5f, kOctUp = 0.8f;
} // namespace

TEST(PitchStep, DefaultsAndTexts) {
    Rig rig(kId, 44100.f);
    auto& fx = rig.fx();
    fx.setBpm(60.f);
    EXPECT_EQ(fx.getNumParameters(), 11);
    EXPECT_EQ(fx.getParameterText(0), L"1/4");
    EXPECT_NEAR(rig.instance<fxThermae>()->targetDelay(), 44100.f, 0.01f);
    EXPECT_EQ(fx.getParameterText(5), L"+ OCT");
    EXPECT_EQ(fx.getParameterText(7), L"OFF");
    EXPECT_EQ(fx.getParameterText(6), L"1.0X");
    EXPECT_EQ(fx.getParameterText(9), L"ON");
    EXPECT_EQ(fx.getParameterText(10), L"ON");
    const wchar_t* names[11] = {L"- 2OCT", L"- OCT+5th", L"- OCT", L"- 5th", L"- 4th", L"OFF", L"+ 4th", L"+ 5th", L"+ OCT", L"+ OCT+5th", L"+ 2OCT"};
    const float probes[11] = {0.f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.f};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(fx.getParameterText(5, probes[i]), names[i]);
    fx.setParameter(10, 0.f);
    EXPECT_EQ(fx.getParameterText(0, 0.f), L"30ms");
    EXPECT_EQ(fx.getParameterText(0, 1.f), L"1199ms");
    EXPECT_NEAR(rig.instance<fxThermae>()->feedbackGain(), 0.3259f, 1e-4f);
}

TEST(PitchStep, ReadOffsetFollowsTheIntervalSequence) {
    const float rate = 48000.f;
    struct Point {
        double at, offset; // in units of T
    };
    struct Case {
        float r0knob;
        std::vector<Point> points;
    } cases[] = {
        // Up an octave: double speed for T/2, normal, then half speed back to 0 over the last T.
        {kOctUp, {{0.25, 0.25}, {0.5, 0.5}, {1.5, 0.5}, {2.25, 0.375}, {2.5, 0.25}, {2.75, 0.125}, {2.999, 0.0005}}},
        // Down an octave: falls to -T over 2T, holds T/2, jumps to -T/2, climbs back at double speed.
        {kOctDown, {{0.5, -0.25}, {1.0, -0.5}, {1.5, -0.75}, {2.0, -1.0}, {2.25, -1.0}, {2.5, -0.5}, {2.75, -0.25}, {2.999, -0.001}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("first interval knob " + std::to_string(c.r0knob));
        Rig rig(kId, rate);
        auto& fx = rig.fx();
        fx.setParameter(10, 0.f); // free time
        fx.setParameter(0, 0.f);  // 30 ms
        fx.setParameter(4, 0.f);  // instant steps
        fx.setParameter(7, kOff);
        fx.setParameter(5, c.r0knob); // restarts the sequence
        auto* t = rig.instance<fxThermae>();
        const double T = t->targetDelay();
        ASSERT_NEAR(T, 0.03 * rate, 0.5);
        fx.powerOn(true);
        std::vector<double> offsets;
        std::vector<float> one(1);
        // Bypassed blocks do not step the sequence: start counting once the effect runs.
        rig.renderMono(std::vector<float>(1024), 256);
        fx.setParameter(5, c.r0knob);
        for (size_t i = 0; i < size_t(3 * T) + 2; ++i) {
            rig.renderMono(one, 1);
            offsets.push_back(t->readOffset());
        }
        for (const auto& p : c.points) {
            const size_t at = size_t(p.at * T);
            EXPECT_NEAR(offsets[at], p.offset * T, 1.5) << "at " << p.at << " T";
        }
    }
}

TEST(PitchStep, EchoArrivesAtTheTimeWithIntervalsOff) {
    for (float rate : {44100.f, 96000.f}) {
        Rig rig(kId, rate);
        auto& fx = rig.fx();
        fx.setParameter(5, kOff);
        fx.setParameter(7, kOff);
        fx.setParameter(9, 0.f); // one tap
        fx.setParameter(3, 0.f);
        fx.setParameter(1, 1.f); // all wet
        fx.setParameter(10, 0.f);
        fx.setParameter(0, 0.5f);
        fx.setBpm(120.f);
        rig.powerOn();
        const double T = rig.instance<fxThermae>()->targetDelay();
        // A low burst: the recording filters (150 Hz to 1400 Hz) pass it.
        std::vector<float> x(size_t(T) + 4000);
        for (size_t i = 0; i < 200; ++i) x[i] = 0.1f * float(std::sin(2.0 * M_PI * 500.0 * double(i) / rate));
        const auto y = rig.renderMono(x);
        const long first = firstAbove(y, 1, 0.005f);
        EXPECT_NEAR(double(first), T, 0.002 * rate) << rate;
    }
}

TEST(PitchStep, MaximumFeedbackIsBoundedByTheClipper) {
    Rig rig(kId, 48000.f);
    auto& fx = rig.fx();
    fx.setParameter(3, 1.f);
    EXPECT_NEAR(rig.instance<fxThermae>()->feedbackGain(), 1.0987f, 1e-3f);
    fx.setParameter(10, 0.f);
    fx.setParameter(0, 0.f);
    fx.setParameter(1, 1.f);
    fx.setBpm(120.f);
    rig.powerOn();
    std::vector<float> x = noise(48000 * 4, 3, 0.9f);
    const auto y = rig.renderMono(x, 512);
    for (float v : y) ASSERT_LT(std::fabs(v), 3.f);
}

TEST(PitchStep, OutputDoesNotDependOnBlockSizeOrInPlace) {
    auto x = noise(40000, 8);
    std::vector<float> ref;
    for (int block : {4096, 1, 33, 256})
        for (bool inPlace : {false, true}) {
            Rig rig(kId, 44100.f);
            rig.fx().setParameter(10, 0.f);
            rig.fx().setParameter(0, 0.1f);
            rig.fx().setParameter(4, 0.3f);
            rig.fx().setParameter(3, 0.8f);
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

// Both channels in one call leave each as running alone: at the same settings (one LFO for
// both), with the right sweep off and then on, and with times and intervals apart.
TEST(PitchStep, JointPassEqualsEachChannelAlone) {
    // Unsynced short times, all wet. The line's delay glides in from the default time for about
    // 0.3 s, so each stretch is long enough for the echoes and the moves to reach the output.
    fxrig::TwinCase cases[] = {
        fxrig::movedCase(kId, "same settings, then the right sweep off", 5u, {{10, 0.f}, {0, 0.2f}, {1, 1.f}},
                         {{10, 0.f}, {0, 0.2f}, {1, 1.f}}, {{9, 0.f}}),
        fxrig::movedCase(kId, "right sweep off, intervals off, then on", 6u, {{10, 0.f}, {0, 0.25f}, {1, 1.f}, {5, kOff}},
                         {{10, 0.f}, {0, 0.25f}, {1, 1.f}, {9, 0.f}, {5, kOff}}, {{9, 1.f}}),
        fxrig::movedCase(kId, "times apart, high feedback", 7u, {{10, 0.f}, {0, 0.2f}, {1, 1.f}, {3, 0.9f}},
                         {{10, 0.f}, {0, 0.3f}, {1, 1.f}, {3, 0.9f}}, {{0, 0.2f}}),
    };
    for (auto& c : cases) c.seconds = 0.6f;
    fxrig::expectTwinsMatchAlone(cases);
}
