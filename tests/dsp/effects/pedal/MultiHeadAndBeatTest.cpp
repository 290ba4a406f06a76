// The multi-head tape echo and the custom-beat delay: head and step times, wander, head
// switches, texts, meter, bounds of the millisecond parameters and the split layout.
#include "support/EffectRig.h"

#include "dsp/effects/pedal/fxZemaDelayCustomBeat.h"
#include "dsp/effects/pedal/fxZemaDelayMultiHead.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pedaltest;
using delaytest::impulse;

namespace {

// Effects are driven here through PedalRig: knobs are set by index, powerOn() runs the fade on
// silence, and render() feeds noise, silence or an impulse in blocks. Delay times are then read
// off as the position of the largest sample, and gains by comparing output with input. The module
// keeps its state between renders, so a silent render before the measured one lets it settle.
// Targets and texts that need no audio are read straight from the parameters or from the typed
// instance.
TEST(PedalMultiHead, SettledHeadsLieInTheirWanderWindow) {
    const float rate = 44100.f;
    PedalRig rig("ZemaDelay.MultiHeadDelay", rate, 1);
    rig.instance<fxZemaDelayMultiHead>()->seedWander(3);
    rig.set({{7, 0.f}, {8, 0.f}, {9, 1.f}, {13, 0.f}});
    rig.powerOn();
    rig.render({std::vector<float>(20000)}, 256);
    // One head at a time: its repeat peaks inside D + [7, 22] samples.
    const float ms[3] = {69.f, 131.f, 189.f};
    // A fresh rig for each head keeps the repeats of the other two out of the search for the peak.
    for (int h = 0; h < 3; ++h) {
        SCOPED_TRACE(h);
        PedalRig one("ZemaDelay.MultiHeadDelay", rate, 1);
        one.instance<fxZemaDelayMultiHead>()->seedWander(3);
        one.set({{7, 0.f}, {8, 0.f}, {9, 1.f}, {4, h == 0 ? 1.f : 0.f}, {5, h == 1 ? 1.f : 0.f}, {6, h == 2 ? 1.f : 0.f}});
        one.powerOn();
        // About 0.45 s of silence lets the head settle before the impulse arrives.
        one.render({std::vector<float>(20000)}, 256);
        // For 69 ms at 44.1 kHz D is 3042.9, so the peak must fall on samples 3050 to 3064.
        const double D = ms[h] * 0.001 * rate;
        // The 2000 extra samples keep the end of the window, D + 22, well inside the rendered
        // signal.
        const auto y = one.render({impulse(size_t(D) + 2000, 0, 0.1f)}, 256)[0];
        // The dry impulse sits at 0; the repeat is the largest sample after it.
        const size_t at = argmaxAbs(y, 100);
        EXPECT_GE(double(at), D + 7.0);
        EXPECT_LE(double(at), D + 22.0);
    }
}

TEST(PedalMultiHead, HeadsOffGivesInputTimesOutputGainAndSilenceMetersMinus20) {
    PedalRig rig("ZemaDelay.MultiHeadDelay", 48000.f, 2);
    rig.set({{4, 0.f}, {5, 0.f}, {6, 0.f}, {16, 1.f}});
    rig.powerOn();
    // Different noise seeds per channel make a swap of left and right fail the comparison.
    const Channels x{delaytest::noise(8000, 1), delaytest::noise(8000, 2)};
    const Channels y = rig.render(x, 128, true);
    // Knob 16 at its top is +15 dB, a factor of about 5.623.
    const float g = std::pow(10.f, 15.f / 20.f);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < 8000; ++i) ASSERT_NEAR(y[size_t(c)][i], x[size_t(c)][i] * g, 1e-5f);
    PedalRig quiet("ZemaDelay.MultiHeadDelay", 48000.f, 1);
    quiet.powerOn();
    quiet.render({std::vector<float>(9600)}, 128);
    // Starting from 0 shows that the -20 was really written by the call.
    float db[1] = {0.f};
    ASSERT_TRUE(quiet.fx().getRealtimeData(0, db, 4));
    EXPECT_EQ(db[0], -20.f);
}

TEST(PedalMultiHead, TextsAndTempoHeads) {
    PedalRig rig("ZemaDelay.MultiHeadDelay", 44100.f, 1);
    auto* e = rig.instance<fxZemaDelayMultiHead>();
    EXPECT_EQ(rig.fx().getParameterText(1), L"150");
    EXPECT_EQ(rig.fx().getParameterText(3), L"414");
    EXPECT_EQ(rig.fx().getParameterText(10), L"OFF");
    // At 120 BPM a beat lasts 0.5 s, so "1/1" is four beats or 2 s, which gives the 88200 samples
    // expected of head 2.
    rig.fx().setBpm(120.f);
    rig.set({{10, 0.001f}, {7, 0.75f}});
    EXPECT_EQ(rig.fx().getParameterText(10), L"ON");
    EXPECT_EQ(rig.fx().getParameterText(1), L"1/4");
    EXPECT_EQ(rig.fx().getParameterText(3), L"1/1");
    EXPECT_NEAR(e->headTarget(2), 2.f * 44100.f, 1.f);
    rig.set({{15, 0.25f}});
    EXPECT_EQ(rig.fx().getParameterText(15), L"25L");
    // The pan text rounds near the centre: half a percent off reads "0" with no side letter.
    rig.set({{15, 0.505f}});
    EXPECT_EQ(rig.fx().getParameterText(15), L"0");
    // Feedback 1 stays below unity around the tone filter's DC gain.
    rig.set({{8, 1.f}});
    EXPECT_LT(e->feedback(), 1.f);
    // "1/1" at 40 BPM fits at 96 kHz.
    PedalRig fast("ZemaDelay.MultiHeadDelay", 96000.f, 1);
    fast.fx().setBpm(40.f);
    fast.set({{10, 0.001f}, {7, 1.f}});
    // Four beats at 40 BPM last 6 s, or 576000 samples; a shorter line would cut the target.
    EXPECT_NEAR(fast.instance<fxZemaDelayMultiHead>()->headTarget(2), 6.f * 96000.f, 1.f);
}

TEST(PedalCustomBeat, DefaultPatternEchoes) {
    PedalRig rig("ZemaDelay.CustomBeat", 44100.f, 2);
    rig.powerOn();
    const size_t n = 80000;
    const Channels y = rig.render({impulse(n, 0), impulse(n, 0)}, 512);
    // The expected places are 1 s, 1.5 s and 1.75 s into the 3000 ms pattern, each one sample
    // early: 44100 - 1, 66150 - 1 and 77175 - 1. The first echo is on both sides, the second on
    // the left and the third on the right.
    const struct {
        int ch;
        size_t at;
    } echoes[] = {{0, 44099}, {1, 44099}, {0, 66149}, {1, 77174}};
    for (const auto& e : echoes) {
        // The search spans 500 samples either way, so a misplaced echo is still found and reported
        // with its real position.
        const size_t at = argmaxAbs(y[size_t(e.ch)], e.at - 500, e.at + 500);
        EXPECT_NEAR(double(at), double(e.at), 1.0) << e.ch;
        EXPECT_GT(std::fabs(y[size_t(e.ch)][at]), 0.5f);
    }
    // Left-panned step is absent on the right, right-panned on the left.
    EXPECT_LT(peakIn(y[1], 66000, 66300), 1e-5f);
    EXPECT_LT(peakIn(y[0], 77000, 77300), 1e-5f);
}

TEST(PedalCustomBeat, MillisecondsAreClampedAndDeclared) {
    PedalRig rig("ZemaDelay.CustomBeat", 96000.f, 1);
    auto* e = rig.instance<fxZemaDelayCustomBeat>();
    // The default 3000 ms pattern fits the line at 96 kHz.
    EXPECT_NEAR(e->patternTarget(), 288000.f, 1.f);
    rig.set({{0, -5.f}});
    EXPECT_EQ(rig.fx().getParameter(0), 0.f);
    EXPECT_EQ(e->stepDelay(0), 0.f);
    // Values outside the range end at the nearest bound: 1e9 becomes 6000 ms, 7 becomes 1 and -1
    // becomes 0.
    rig.set({{48, 1e9f}, {1, 7.f}, {2, -1.f}});
    EXPECT_EQ(rig.fx().getParameter(48), 6000.f);
    EXPECT_EQ(rig.fx().getParameter(1), 1.f);
    EXPECT_EQ(rig.fx().getParameter(2), 0.f);
    // Even the longest pattern, 576000 samples at 96 kHz, has to stay below the line length.
    EXPECT_LT(e->patternTarget(), float(e->lineLength()));
    const auto list = rig.fx().getParameterTypeAndValueList(3);
    EXPECT_EQ(list.type, 0);
    ASSERT_EQ(list.values.size(), 2u);
    EXPECT_EQ(list.values[0], 0.f);
    EXPECT_EQ(list.values[1], 6000.f);
    EXPECT_EQ(rig.fx().getParameterTypeAndValueList(4).values[1], 1.f);
    // Audio runs with the clamped extremes still set, so the longest pattern is exercised too.
    rig.powerOn();
    const auto y = rig.render({delaytest::noise(40000, 3)}, 256)[0];
    for (float v : y) ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(rig.fx().getParameterText(49), L"TIME");
    rig.set({{54, 1.f}});
    EXPECT_EQ(rig.fx().getParameterText(54), L"12dB");
}

TEST(PedalCustomBeat, SplitCarriesDryAndWetApart) {
    PedalRig rig("ZemaDelay.CustomBeat", 44100.f, 2);
    // The output count must be set before powerOn(), which already renders and sizes its buffers
    // by it.
    rig.setOutputs(4);
    rig.set({{56, 1.f}, {0, 10.f}});
    rig.powerOn();
    const Channels x{delaytest::noise(20000, 5), delaytest::noise(20000, 6)};
    // In place, outputs 0 and 1 share the buffers of inputs 0 and 1. The left wet signal therefore
    // lands on the right input, and the dry right on output 2 is correct only if that input was
    // read first.
    const Channels y = rig.render(x, 256, true);
    for (size_t i = 0; i < 20000; i += 7) {
        ASSERT_NEAR(y[0][i], x[0][i], 1e-6f);
        ASSERT_NEAR(y[2][i], x[1][i], 1e-6f);
    }
    // The 10 ms step is 441 samples, so echoes are already present from sample 1000 on.
    EXPECT_GT(delaytest::rms(y[1], 1000, 20000), 0.01);
    EXPECT_GT(delaytest::rms(y[3], 1000, 20000), 0.01);
}

} // namespace
