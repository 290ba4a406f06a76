// Tremolos: pulse rate for the rate knob, gain swing for depth and mix, tempo sync, the
// stereo tremolo's wave morph and output level.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/TremoloFamily.h"
#include "dsp/framework/TextFormat.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {

// The gain the effect applies, sample by sample, to a constant input.
std::vector<double> gainTrack(Rig& rig, double seconds) {
    // The length follows the rig's own rate, so a caller's seconds cover the same stretch of the
    // wave at every sample rate.
    const size_t n = size_t(double(rig.rate()) * seconds);
    // A constant, nonzero input makes each output sample divided by 0.5 the gain at that instant;
    // a tone would have zero crossings with no gain to read.
    const Channels x(size_t(rig.channels()), std::vector<float>(n, 0.5f));
    const Channels y = rig.render(x, 256);
    std::vector<double> g(n);
    for (size_t i = 0; i < n; ++i) g[i] = double(y[0][i]) / 0.5;
    return g;
}

} // namespace

// In these cases the gain runs from the dry share up to dry share plus mix times depth. Tremolo
// with depth 0.5 and mix 0.6 gives 0.4 to 0.4 + 0.6 x 0.5 = 0.7. The Tremolator and Tremulator
// cases swing twice as far: full depth reaches 0.4 + 1.2 = 1.6.
TEST(Tremolos, PulseRateAndGainSwing) {
    struct Case {
        const char* id;
        std::vector<std::pair<int, float>> knobs;
        double rateHz; // the wave pulses at twice this
        double gMin, gMax;
    };
    const Case cases[] = {
        {"Tremolo", {}, 2.75, 0.4, 0.76},
        {"Tremolo", {{0, 0.f}, {1, 1.f}, {2, 1.f}}, 1.25, 0.0, 1.0},
        {"Tremolo", {{0, 1.f}, {1, 0.5f}, {2, 0.6f}}, 5.0, 0.4, 0.7},
        {"Tremolator", {}, 1.6825, 0.4, 1.12},
        {"Tremolator", {{1, 1.f}, {0, 1.f}}, 5.9934, 0.4, 1.6},
        {"RUVE.Tremulator", {}, 2.06, 0.4, 1.12},
        {"ZA2.Tremulator", {{1, 1.f}, {0, 0.25f}}, 5.0, 0.4, 0.7},
        {"RUVE.TremoloStereo", {{3, 0.5f}, {0, 1.f}}, 2.06, 0.4, 1.0},
        {"ZA2.TremoloStereo", {{3, 0.5f}, {2, 1.f}, {0, 0.5f}}, 5.0, 0.4, 0.7},
    };
    for (float fs : kRates)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.id << " at " << fs);
            Rig rig(c.id, fs, 1);
            for (auto [i, v] : c.knobs) rig.fx().setParameter(i, v);
            // The warm-up keeps the power-on transient out of the track, where it would distort
            // the minimum and maximum taken below.
            rig.start(size_t(fs * 0.2f));
            // Four wave periods hold eight pulses, so slow and fast cases average over the same
            // number of them.
            const std::vector<double> g = gainTrack(rig, 4.0 / c.rateHz);
            EXPECT_NEAR(double(fs) / meanPeriod(g), 2.0 * c.rateHz, 2.0 * c.rateHz * 0.003);
            const auto [lo, hi] = std::minmax_element(g.begin(), g.end());
            EXPECT_NEAR(*lo, c.gMin, 1e-3);
            EXPECT_NEAR(*hi, c.gMax, 1e-3);
        }
}

// Full mix removes the dry share and depth 0 removes the swing, so no gain is left. At a mix of
// 0.6 the same depth would still pass 0.4.
TEST(Tremolos, DepthZeroAtFullMixIsSilent) {
    Rig rig("Tremolo", 44100.f, 1);
    rig.fx().setParameter(1, 0.f);
    rig.fx().setParameter(2, 1.f);
    rig.start(2000);
    const std::vector<double> g = gainTrack(rig, 0.5);
    EXPECT_LT(*std::max_element(g.begin(), g.end()), 1e-6);
}

TEST(Tremolos, TempoSync) {
    struct Case {
        float bpm, knob, hz;
        const wchar_t* note;
    };
    const Case cases[] = {
        {120.f, 0.45f, 2.f, L"1/4"},  // (1 - 0.45) x 13 = 7.15: a quarter note, 0.5 s
        {120.f, 0.f, 0.5f, L"1/1"},   // slowest
        {120.f, 1.f, 16.f, L"1/32"},  // fastest
        {90.f, 0.5f, 2.f, L"1/8d"},   // note 6: a dotted eighth, 0.5 s at 90 BPM
        {60.f, 0.45f, 1.f, L"1/4"},
    };
    for (const char* id : {"Tremolator", "RUVE.Tremulator", "ZA2.Tremulator"})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << id << " " << c.bpm << " BPM, knob " << c.knob);
            Rig rig(id, 48000.f, 1);
            auto* fx = dynamic_cast<SyncedTremoloBase*>(rig.fx().instance(0));
            ASSERT_NE(fx, nullptr);
            rig.fx().setBpm(c.bpm);
            rig.fx().setParameter(1, c.knob);
            // Kept from before sync goes on; switching sync off must bring back exactly this rate
            // with the knob untouched.
            const float free = fx->rateTarget();
            EXPECT_EQ(rig.fx().getParameterText(2), L"OFF");
            rig.fx().setParameter(2, 1.f);
            EXPECT_EQ(rig.fx().getParameterText(2), L"ON");
            // The table is indexed by the reversed knob, so turning it up picks shorter notes and
            // a faster rate.
            const int idx = DelayBPM::indexFor(1.f - c.knob);
            // 240 / BPM is the length of a whole note in seconds. At 90 BPM that is 2.667 s, and a
            // dotted eighth (0.1875) lasts 0.5 s, hence 2 Hz.
            const double expect = 1.0 / (240.0 / c.bpm * DelayBPM::entry(idx).fraction);
            EXPECT_NEAR(fx->rateTarget(), expect, expect * 1e-5);
            EXPECT_EQ(rig.fx().getParameterText(1), DelayBPM::entry(idx).name);
            // The literal rate and note name pin the table itself; the checks against its own
            // entry would follow any change made to it.
            EXPECT_NEAR(fx->rateTarget(), c.hz, c.hz * 1e-5);
            EXPECT_EQ(rig.fx().getParameterText(1), c.note);
            rig.fx().setParameter(2, 0.f);
            EXPECT_EQ(fx->rateTarget(), free);
            EXPECT_EQ(rig.fx().getParameterText(1), wstringWithFormat(L"%1.1f", double(c.knob) * 10.0));
        }
    // By signal: 120 BPM quarter notes pulse at 4 Hz, and a tempo change follows at once.
    for (float fs : {32000.f, 96000.f}) {
        Rig rig("RUVE.Tremulator", fs, 1);
        rig.fx().setBpm(120.f);
        rig.fx().setParameter(1, 0.45f);
        rig.fx().setParameter(2, 1.f);
        rig.start(size_t(fs * 0.1f));
        EXPECT_NEAR(double(fs) / meanPeriod(gainTrack(rig, 1.5)), 4.0, 0.01);
        rig.fx().setBpm(90.f);
        // Gets past the tempo change before measuring. A quarter note at 90 BPM lasts 0.667 s, so
        // the wave runs at 1.5 Hz and pulses at 3 Hz.
        rig.render(Channels(1, std::vector<float>(size_t(fs * 0.1f))), 256);
        EXPECT_NEAR(double(fs) / meanPeriod(gainTrack(rig, 2.0)), 3.0, 0.01);
    }
    Rig demeter("RUVE.Tremulator", 44100.f, 1), plain("Tremolator", 44100.f, 1);
    EXPECT_EQ(demeter.fx().getParameterTypeAndValueList(2).type, 1);
    EXPECT_EQ(demeter.fx().getParameterTypeAndValueList(1).type, 0);
    EXPECT_EQ(plain.fx().getParameterTypeAndValueList(2).type, 0);
    // The text comes from the value passed in, not the stored one: 0.7 already reads as ON though
    // the switch was never set.
    EXPECT_EQ(demeter.fx().getParameterText(2, 0.7f), L"ON");
}

// Gain over the counter period for the three wave shapes, depth 1, output level 0 dB.
TEST(Tremolos, StereoWaveMorph) {
    auto squaredTri = [](double f) { // f: fraction of the period
        // Rises from -1 to 1 and falls back, the opposite sign to the triangle in the morph
        // formula below; squaring makes the two equal.
        const double tw = f < 0.5 ? -1.0 + 4.0 * f : 3.0 - 4.0 * f;
        return tw * tw;
    };
    for (float fs : {44100.f, 96000.f})
        for (float shape : {0.f, 0.5f, 1.f}) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << " at " << fs);
            Rig rig("RUVE.TremoloStereo", fs, 1);
            rig.fx().setParameter(0, 1.f);
            rig.fx().setParameter(1, shape);
            rig.fx().setParameter(2, 0.f); // 0.1 Hz: the period is fs x 10 samples
            rig.fx().setParameter(3, 0.5f);
            rig.start(size_t(fs * 0.2f));
            // Without this the warm-up would have advanced the wave, and index f x P would no
            // longer land on fraction f.
            rig.fx().reset(); // the wave restarts at sample 0
            const std::vector<double> g = gainTrack(rig, 10.0);
            const double P = double(fs) * 10.0;
            for (double f : {0.0, 0.125, 0.25, 0.375, 0.5, 0.75}) {
                const double cw = std::cos(2.0 * M_PI * f);
                // The cosine and triangle are blended first and squared afterwards. At f = 0.125
                // and shape 0.5, w = 0.354 + 0.25 = 0.604, so the gain is 0.4 + 0.6 x 0.364 =
                // 0.619.
                const double w = (1.0 - shape) * cw + shape * (f < 0.5 ? 1.0 - 4.0 * f : 4.0 * f - 3.0);
                const double expect = 0.4 + 0.6 * w * w;
                EXPECT_NEAR(g[size_t(f * P)], expect, 2e-3) << "at " << f;
                if (shape == 1.f) {
                    EXPECT_NEAR(g[size_t(f * P)], 0.4 + 0.6 * squaredTri(f), 2e-3);
                }
            }
        }
}

TEST(Tremolos, StereoOutputLevelAndChannels) {
    // The level knob is linear in decibels, (knob - 0.5) x 30: 0.6 gives +3 dB, so the dry 0.4
    // becomes about 0.565.
    for (auto [knob, db] : {std::pair{0.f, -15.0}, std::pair{0.5f, 0.0}, std::pair{0.6f, 3.0}, std::pair{1.f, 15.0}}) {
        SCOPED_TRACE(knob);
        Rig rig("ZA2.TremoloStereo", 48000.f, 2);
        rig.fx().setParameter(0, 0.f); // depth 0: only the dry share 0.4 remains
        rig.fx().setParameter(3, knob);
        rig.start(4000);
        const size_t n = 4800;
        // Different levels and signs per channel would expose swapped channels or a lost sign.
        const Channels y = rig.render({std::vector<float>(n, 0.5f), std::vector<float>(n, -0.25f)}, 100);
        EXPECT_NEAR(y[0][n - 1] / 0.5, 0.4 * std::pow(10.0, db / 20.0), 1e-4);
        EXPECT_NEAR(y[1][n - 1] / -0.25, 0.4 * std::pow(10.0, db / 20.0), 1e-4);
    }
    // Both channels carry the same modulation.
    Rig rig("RUVE.TremoloStereo", 48000.f, 2);
    // There is no warm-up here, so the 2 to 1 ratio must hold from the first sample, power-on
    // included.
    rig.fx().powerOn(true);
    const size_t n = 48000;
    const Channels y = rig.render({std::vector<float>(n, 0.5f), std::vector<float>(n, 0.25f)}, 128);
    for (size_t i = 0; i < n; ++i) ASSERT_NEAR(y[0][i], 2.f * y[1][i], 1e-6f) << i;
}
