// Eight-tap rhythmic delay: base time per mode and tempo, tap placement and panning, the
// repeating pattern and its loop limit, texts, and independence from block size.
#include "support/EffectRig.h"

#include "dsp/effects/delay/fxTimeModeler.h"

#include <gtest/gtest.h>

using namespace delaytest;

namespace {
constexpr const char* kId = "ZA2.TimeModeler";
}

// The expected times follow from the tempo: at 120 bpm a bar of four beats lasts 240 / 120 = 2 s,
// so the base is 2000 ms or 96000 samples at 48 kHz.
TEST(TimeModeler, DefaultsAndTexts) {
    Rig rig(kId, 48000.f, 2);
    auto& fx = rig.fx();
    fx.setBpm(120.f);
    auto* t = rig.instance<fxTimeModeler>();
    EXPECT_EQ(fx.getNumParameters(), 40);
    EXPECT_EQ(t->timeMode(), 0);
    EXPECT_FLOAT_EQ(t->baseMs(), 2000.f);
    // By default the first four taps stand at quarters of the base: 24000, 48000, 72000 and 96000
    // samples.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(t->tapSamples(k), 0.25f * float(k + 1) * 96000.f, 0.01f);
    EXPECT_NEAR(t->feedbackGain(), 0.215f, 1e-3f);
    EXPECT_NEAR(t->wetLevel(), 0.645f, 1e-3f);
    EXPECT_EQ(fx.getParameterText(32), L"Quarter Note");
    // Passing a value asks for its text without storing it. The next line still reads in
    // sixteenths although 1/8 was asked for here.
    EXPECT_EQ(fx.getParameterText(33, 1.f), L"1/8");
    EXPECT_EQ(fx.getParameterText(0), L"2 0.0/16"); // the stored 4000 lies on the finest grid
    fx.setParameter(33, 0.f);
    EXPECT_EQ(fx.getParameterText(33), L"1/4");
    EXPECT_EQ(fx.getParameterText(0), L"2 0.0/4");
    // 0.3 of a bar is 1.2 beats, which reads as the second beat, with the remaining 0.2 of a beat
    // shown as 0.8 of 4.
    EXPECT_EQ(fx.getParameterText(0, 0.3f), L"2 0.8/4");
    EXPECT_EQ(fx.getParameterText(1), L"60%");
    EXPECT_EQ(fx.getParameterText(2, 0.f), L"90 L");
    EXPECT_EQ(fx.getParameterText(2, 0.5f), L"0");
    EXPECT_EQ(fx.getParameterText(3), L"ON");
    EXPECT_EQ(fx.getParameterText(37), L"-2dB");
    // The unused knob has a range now (its marker -1 to 1), and the time knob one range for
    // both its grid index and its milliseconds, so that its default lies inside its values.
    EXPECT_EQ(fx.getParameterTypeAndValueList(35).values, (std::vector<float>{-1.f, 1.f}));
    EXPECT_EQ(fx.getParameterTypeAndValueList(33).values, (std::vector<float>{0.f, 4000.f}));
    // Knob 32 picks how knob 33 is read, in steps of 0.001: a straight grid at 0, a triplet one at
    // 0.001 (value 2 reads 1/12) and milliseconds at 0.002.
    fx.setParameter(32, 0.001f);
    EXPECT_EQ(fx.getParameterText(33, 2.f), L"1/12");
    fx.setParameter(32, 0.002f);
    fx.setParameter(33, 4000.f);
    EXPECT_EQ(fx.getParameterText(33), L"4000ms");
    // A tap knob is a fraction of the base, so 0.5 of 4000 ms reads 2000 ms.
    EXPECT_EQ(fx.getParameterText(0, 0.5f), L"2000 ms");
}

// Checks the base in samples at several rates, first in milliseconds, where 4000 must give four
// seconds of samples, then on the bar, where the tempo decides.
TEST(TimeModeler, BaseTimeFollowsModeAndTempo) {
    for (float rate : kRates) {
        Rig rig(kId, rate, 2);
        auto& fx = rig.fx();
        auto* t = rig.instance<fxTimeModeler>();
        fx.setParameter(32, 0.002f);
        fx.setParameter(33, 4000.f);
        EXPECT_NEAR(t->baseSamples(), 4.f * rate, 0.5f);
        fx.setParameter(33, 2000.f);
        EXPECT_NEAR(t->baseSamples(), 2.f * rate, 0.5f);
        fx.setParameter(32, 0.f); // one bar at once
        for (float bpm : {40.f, 90.f, 200.f}) {
            fx.setBpm(bpm);
            // Four beats of 60 / bpm seconds each: 6 s at 40 bpm, 1.2 s at 200 bpm.
            EXPECT_NEAR(t->baseSamples(), 240.f / bpm * rate, 0.5f);
            // The fourth tap sits at the full base by default, so it has to move along with the
            // tempo.
            EXPECT_NEAR(t->tapSamples(3), 240.f / bpm * rate, 0.5f);
        }
    }
}

// Sends a short burst through, subtracts the dry signal and measures the echoes in windows placed
// by tapSamples.
TEST(TimeModeler, TapsSoundAtTheirPlacesAndThePatternRepeats) {
    const float rate = 44100.f;
    Rig rig(kId, rate, 1);
    auto& fx = rig.fx();
    fx.setParameter(32, 0.002f);
    fx.setParameter(33, 2000.f);
    fx.setParameter(34, 0.8f);
    fx.setParameter(36, 1.f);
    fx.setParameter(37, 0.5f); // flat shelves
    fx.setParameter(38, 0.5f);
    rig.powerOn();
    auto* t = rig.instance<fxTimeModeler>();
    // 88200 samples. The input below runs past two bases so that the repeat of tap 0, near 22050 +
    // 88200 + 1, falls inside it.
    const size_t base = size_t(2.0 * rate);
    // A mid burst the age filters pass.
    std::vector<float> x(2 * base + 2000);
    for (size_t i = 0; i < 100; ++i) x[i] = 0.3f * float(std::sin(2.0 * M_PI * 800.0 * double(i) / rate));
    const auto y = rig.renderMono(x);
    std::vector<float> w(y.size());
    // Leaves only the echoes. This relies on the dry signal passing at unit gain.
    for (size_t i = 0; i < y.size(); ++i) w[i] = y[i] - x[i];
    double first[4];
    for (int k = 0; k < 4; ++k) {
        const auto at = size_t(t->tapSamples(k));
        first[k] = rms(w, at, at + 300);
        EXPECT_GT(first[k], 0.01) << "tap " << k;
        // The window stops 10 samples short of the tap, so it must be near silent; an early tap or
        // a leftover of the previous one would show here.
        EXPECT_LT(rms(w, at - 400, at - 10), 1e-3) << "before tap " << k;
    }
    // Levels 0.6, 0.5, 0.4, 0.3.
    EXPECT_NEAR(first[1] / first[0], 0.5 / 0.6, 0.05);
    // Dividing by tap 0 cancels what the taps share, such as the wet level, and leaves the ratio
    // of tap levels, here 0.5.
    EXPECT_NEAR(first[3] / first[0], 0.3 / 0.6, 0.05);
    // The whole pattern again one base time (plus a sample) later, scaled by the feedback.
    const auto again = size_t(t->tapSamples(0)) + base + 1;
    const double ratio = rms(w, again, again + 300) / first[0];
    EXPECT_GT(ratio, 0.1);
    // A repeat may lose more than the feedback gain on its way round, but not less.
    EXPECT_LT(ratio, t->feedbackGain());
}

TEST(TimeModeler, PanAllLeftKeepsTheRightSilent) {
    Rig rig(kId, 48000.f, 2);
    auto& fx = rig.fx();
    // Knob 4k + 2 is the pan of tap k, so this walks knobs 2, 6 and so on to 30. Value 0 is the
    // one that reads 90 L.
    for (int k = 0; k < 8; ++k) fx.setParameter(4 * k + 2, 0.f);
    fx.setBpm(120.f);
    rig.powerOn();
    const size_t n = 200000;
    const auto x = noise(n, 3);
    const auto y = rig.render(Channels{x, x}, 256);
    double right = 0;
    for (size_t i = 0; i < n; ++i) right += std::fabs(y[1][i] - x[i]);
    // Compared with exactly zero: full left must give the right channel no echo at all, not merely
    // a faint one, and must leave its dry signal untouched.
    EXPECT_EQ(right, 0.0);
    // Measured from sample 30000, after the first tap at 24000, so that the left channel already
    // carries echo on top of the input.
    EXPECT_GT(rms(y[0], 30000, n) , rms(x, 30000, n) * 1.05);
}

// Tries the age knob at both ends with feedback at full. A tenth of a second of noise is followed
// by silence, and the last of four seconds must have fallen below a tenth of the opening level.
TEST(TimeModeler, MaximumFeedbackStaysBelowUnityRoundTheLoop) {
    for (float age : {0.f, 1.f}) {
        Rig rig(kId, 48000.f, 1);
        auto& fx = rig.fx();
        fx.setParameter(39, age);
        fx.setParameter(34, 1.f);
        fx.setParameter(32, 0.002f);
        fx.setParameter(33, 0.f); // shortest base: many passes
        rig.powerOn();
        EXPECT_LT(rig.instance<fxTimeModeler>()->feedbackGain(), 0.99f);
        std::vector<float> x = noise(4800, 5, 0.5f);
        x.resize(48000 * 4);
        const auto y = rig.renderMono(x, 512);
        EXPECT_LT(rms(y, 48000 * 3, 48000 * 4), 0.1 * rms(y, 0, 4800) + 1e-6);
    }
}

// The first render, in blocks of 4096 out of place, becomes the reference; the other five
// combinations must equal it sample for sample.
TEST(TimeModeler, OutputDoesNotDependOnBlockSizeOrInPlace) {
    for (int ch : {1, 2}) {
        Channels x;
        for (int c = 0; c < ch; ++c) x.push_back(noise(30000, unsigned(c + 4)));
        Channels ref;
        for (int block : {4096, 1, 57})
            for (bool inPlace : {false, true}) {
                // A new rig per combination, since leftover delay content would make even equal
                // block sizes differ.
                Rig rig(kId, 44100.f, ch);
                rig.fx().setParameter(32, 0.002f);
                // A 100 ms base is 4410 samples, so the 30000 samples hold several trips round the
                // feedback loop.
                rig.fx().setParameter(33, 100.f);
                rig.fx().setParameter(34, 0.9f);
                rig.powerOn();
                const auto y = rig.render(x, block, inPlace);
                if (ref.empty()) {
                    ref = y;
                    continue;
                }
                for (int c = 0; c < ch; ++c)
                    for (size_t i = 0; i < y[0].size(); ++i) ASSERT_EQ(y[size_t(c)][i], ref[size_t(c)][i]) << block;
            }
    }
}

// The loop reads its taps and feedback along runs where nothing in the run can change a read;
// elsewhere it goes sample by sample. Both must give the same bits, including runs cut short by
// a feedback time under the block, taps under a sample, whole-sample delays and knob moves.
TEST(TimeModeler, RunsMatchTheSampleLoop) {
    struct Case {
        int channels;
        float rate;
        float mode, time; // knobs 32 and 33
        // Pairs of knob index and value: knobs are set before power on, moves halfway through the
        // audio.
        std::vector<std::pair<int, float>> knobs, moves;
    };
    // A 1 ms base at 44.1 kHz is 44.1 samples, shorter than many of the blocks. At 96 kHz a tap at
    // 0.5 lands on 48 whole samples, and a move to 0.005 puts one at 0.48, under a sample.
    const std::vector<Case> cases = {
        {2, 44100.f, 0.002f, 1.f, {{34, 0.95f}, {2, 0.1f}, {6, 0.9f}, {19, 1.f}, {16, 0.6f}}, {{33, 7.3f}, {10, 0.3f}}},
        {2, 96000.f, 0.002f, 1.f, {{34, 0.9f}, {0, 0.02f}, {4, 0.5f}}, {{0, 0.005f}, {14, 0.8f}}},
        {1, 32000.f, 0.002f, 1.3f, {{34, 0.8f}, {0, 1.f / 64.f}, {23, 1.f}, {20, 0.37f}}, {{0, 0.f}, {34, 0.3f}}},
        {2, 48000.f, 0.f, 2.f, {{31, 1.f}, {28, 0.9f}, {30, 0.f}}, {{36, 0.2f}, {39, 0.1f}}},
        {1, 88200.f, 0.001f, 1.f, {{34, 0.7f}, {7, 0.f}}, {{32, 0.002f}, {33, 3.f}}},
    };
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        Channels x;
        for (int ch = 0; ch < c.channels; ++ch) x.push_back(noise(24000, unsigned(ch + 11)));
        Channels y[2];
        for (int run = 0; run < 2; ++run) {
            // A static switch shared by all instances: run 0 reads along runs, run 1 goes sample
            // by sample.
            fxTimeModeler::s_fixedReads = run == 0;
            Rig rig(kId, c.rate, c.channels);
            auto& fx = rig.fx();
            fx.setBpm(200.f);
            fx.setParameter(32, c.mode);
            fx.setParameter(33, c.time);
            for (auto [k, v] : c.knobs) fx.setParameter(k, v);
            rig.powerOn();
            Channels a(x.size()), b(x.size());
            for (size_t ch = 0; ch < x.size(); ++ch) {
                // The input is cut at 12000 samples so that the moves land between two render
                // calls, with echoes already in the delay.
                a[ch].assign(x[ch].begin(), x[ch].begin() + 12000);
                b[ch].assign(x[ch].begin() + 12000, x[ch].end());
            }
            y[run] = rig.render(a, std::vector<int>{1, 7, 64, 333, 4096, 2});
            // Applied without powering on again, so the delay content carries over the change.
            for (auto [k, v] : c.moves) fx.setParameter(k, v);
            const Channels tail = rig.render(b, std::vector<int>{130, 3, 65});
            for (size_t ch = 0; ch < x.size(); ++ch) y[run][ch].insert(y[run][ch].end(), tail[ch].begin(), tail[ch].end());
        }
        // Restored before the comparisons, because a failing ASSERT leaves the test at once and
        // would otherwise hand the sample loop on to later tests.
        fxTimeModeler::s_fixedReads = true;
        for (size_t ch = 0; ch < x.size(); ++ch)
            for (size_t i = 0; i < y[0][ch].size(); ++i)
                ASSERT_EQ(y[0][ch][i], y[1][ch][i]) << "case " << n << " channel " << ch << " sample " << i;
    }
}
