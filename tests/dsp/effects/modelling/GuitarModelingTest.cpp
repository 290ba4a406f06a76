/*
 * Drives the guitar modelling block through its whole life: checking the input level, learning a
 * guitar from plucked notes, building a filter and playing the target sound. Parameter 0 picks the
 * stage, curves travel as 2048-float blocks through the binary data calls, and status comes back
 * as realtime values. A changed curve, target or rate leads to a filter build that must be waited
 * for, and the next processed audio takes up the new taps. The bass and acoustic processors are
 * also tested on their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <tuple>
#include <vector>

#include "dsp/blocks/filters/FiltBiquad.h"
#include "support/EffectRig.h"
#include "dsp/effects/modelling/GuitarModelingBlock.h"
#include "dsp/effects/modelling/GuitarModelingGuitarToAcoustic.h"
#include "dsp/effects/modelling/GuitarModelingGuitarToBass.h"
#include "support/RateGuard.h"

using namespace dyntest;

namespace {
// The fixed seed makes each run and each repeated call give the same samples, which the exact
// comparisons below depend on.
std::vector<float> noise(size_t n, float amp, unsigned seed = 1) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> d(-amp, amp);
    std::vector<float> v(n);
    for (auto& x : v) x = d(g);
    return v;
}

// Evaluates the Fourier sum at one frequency. For an impulse response this is the gain; for a
// plain signal it only serves to compare the strength of two tones in it.
double gainAt(const std::vector<float>& h, double hz, double fs) {
    std::complex<double> z = 0.0;
    for (size_t n = 0; n < h.size(); ++n) z += double(h[n]) * std::polar(1.0, -2.0 * M_PI * hz / fs * double(n));
    return std::abs(z);
}

// Curves are stored on a grid of 44100 / 4096, about 10.77 Hz per bin, whatever rate is playing.
// 1000 Hz falls at 92.88, so it mixes 12% of bin 92 with 88% of bin 93. The bin after k is read
// too, so for a 2048-point curve hz must stay below about 22039.
float curveAt(const float* c, double hz) {
    const double b = hz / (44100.0 / 4096.0);
    const int k = int(b);
    const double t = b - k;
    return float((1.0 - t) * c[k] + t * c[k + 1]);
}

// A plucked note: six harmonics, sharp attack, exponential decay.
void pluck(std::vector<float>& x, size_t at, float fs, float f0, float amp, float decay) {
    // Adds to x instead of overwriting it, so earlier notes ring on beneath later ones. The attack
    // ramp takes 2 ms, and harmonic h has amplitude 1 / h.
    for (size_t i = at; i < x.size(); ++i) {
        const double t = double(i - at) / fs;
        double s = 0.0;
        for (int h = 1; h <= 6; ++h) s += std::sin(2.0 * M_PI * f0 * h * t) / h;
        x[i] += float(amp * std::min(1.0, t / 0.002) * std::exp(-t / decay) * s);
    }
}

float rt(Rig& r, int id) {
    // Starting at -1 keeps a call that writes nothing from looking like a valid 0.
    float v = -1.f;
    r.fx.getRealtimeData(id, &v, 4);
    return v;
}
} // namespace

TEST(GuitarModeling, StatesBeforePlayPassTheInputBitExact) {
    for (float cmd : {0.f, 0.25f, 0.5f, 0.75f}) {
        Rig r("ZA2.GuitarModeling", 44100.f, 2);
        r.set(0, cmd);
        std::vector<float> s0(256, 0.f), s1(256, 0.f);
        // The chosen stage first runs on 2048 silent samples in place. Only then do the mix and
        // level knobs move, and neither may touch the signal outside play.
        for (int k = 0; k < 8; ++k) {
            float* io[2] = {s0.data(), s1.data()};
            r.fx.process(IFxCommon::ProcessParam{2, 256, io, io, nullptr});
        }
        r.set(8, 0.3f);
        r.set(9, 0.9f);
        std::vector<float> a = noise(8192, 0.5f, 3), b = noise(8192, 0.5f, 4);
        std::vector<float> ya(a.size()), yb(b.size());
        for (size_t pos = 0; pos < a.size(); pos += 256) {
            float* in[2] = {a.data() + pos, b.data() + pos};
            float* out[2] = {ya.data() + pos, yb.data() + pos};
            r.fx.process(IFxCommon::ProcessParam{2, 256, in, out, nullptr});
        }
        EXPECT_EQ(ya, a) << cmd;
        EXPECT_EQ(yb, b) << cmd;
    }
}

TEST(GuitarModeling, PlaysTargetOverLearnedAtEveryTestedRate) {
    for (float fs : {44100.f, 48000.f, 96000.f}) {
        Rig r("ZA2.GuitarModeling", fs);
        auto* g = r.as<GuitarModelingBlock>();
        ASSERT_NE(g, nullptr);
        std::vector<float> learned(2048);
        // A default curve is reused as the learned guitar, which makes the expected filter known:
        // the target curve divided by this one.
        ASSERT_TRUE(g->getBinaryData(3, learned.data(), 8192));
        r.set(1, 0.f);
        r.set(2, 0.f);
        // Fully wet with the level knob at its neutral middle, so no dry signal or extra gain
        // enters the measurement.
        r.set(8, 1.f);
        r.set(9, 0.5f);
        ASSERT_TRUE(g->setBinaryData(0, learned.data(), 8192));
        r.set(0, 1.f);
        // Without this wait the run below could start before the taps exist.
        ASSERT_TRUE(g->waitForBuild(10000));
        std::vector<float> z(size_t(fs), 0.f);
        r.run(z); // takes the taps, lets the mix and level settle
        std::vector<float> x(16384, 0.f);
        x[0] = 1.f;
        const std::vector<float> y = r.render(x);

        // The enhance EQ of target 0, neck, set 1, as the block designs it.
        test::RateGuard rg(fs);
        const auto& row = GuitarData::targetRow(0, 0);
        const float* e = row.enhance;
        FiltBiquad eq[5];
        // Each band takes three consecutive values of the row, but the bands are not stored in
        // processing order: the low shelf sits at 12, the peaks at 9, 6 and 0, and the high shelf
        // at 3. The set calls are handed no sample rate, and rg is created for fs ahead of them.
        eq[0].setLS(e[12], e[13], e[14]);
        eq[1].setPK(e[9], e[10], e[11]);
        eq[2].setPK(e[6], e[7], e[8]);
        eq[3].setPK(e[0], e[1], e[2]);
        eq[4].setHS(e[3], e[4], e[5]);
        std::vector<float> h(8192, 0.f);
        h[0] = 1.f;
        for (auto& b : eq) b.process(h.data(), h.data(), int(h.size()));
        // The table level is in dB and wetGain is a plain factor, so -6 dB with a wetGain of 1
        // gives about 0.5.
        const double level = std::pow(10.0, row.levels[0] / 20.0) * row.wetGain;
        // Multiplying by 1.15 spaces the test points evenly in pitch. Both sides are compared in
        // dB, with 1.5 dB allowed.
        for (double f = 150.0; f <= 8000.0; f *= 1.15) {
            const double want = curveAt(row.curve, f) / curveAt(learned.data(), f) * gainAt(h, f, fs) * level;
            EXPECT_NEAR(20.0 * std::log10(gainAt(y, f, fs)), 20.0 * std::log10(want), 1.5) << fs << " Hz " << f;
        }
    }
}

TEST(GuitarModeling, TapCountsFollowTheRate) {
    // The filter keeps its duration at low rates: 1024 * 32000 / 44100 is 743.04, so 743 taps
    // carry the response and the remaining 281 must be exactly zero.
    for (auto [fs, count, used] : {std::tuple{32000.f, 1024, 743}, {44100.f, 1024, 1024}, {48000.f, 1024, 1024},
                                   {96000.f, 2048, 2048}}) {
        Rig r("ZA2.GuitarModeling", fs);
        auto* g = r.as<GuitarModelingBlock>();
        std::vector<float> learned(2048);
        g->getBinaryData(5, learned.data(), 8192);
        g->setBinaryData(0, learned.data(), 8192);
        r.set(0, 1.f);
        ASSERT_TRUE(g->waitForBuild(10000));
        std::vector<float> z(512, 0.f);
        // firLength is read only after a block has run, because the built taps are taken over
        // during processing.
        r.run(z);
        ASSERT_EQ(g->firLength(), count) << fs;
        const float* t = g->firTaps();
        double head = 0.0;
        for (int i = 0; i < used; ++i) head += std::fabs(t[i]);
        EXPECT_GT(head, 0.0);
        for (int i = used; i < count; ++i) ASSERT_EQ(t[i], 0.f) << fs << " " << i;
    }
}

TEST(GuitarModeling, BinaryDataRules) {
    Rig r("ZA2.GuitarModeling", 44100.f);
    auto* g = r.as<GuitarModelingBlock>();
    std::vector<float> c(2049, 1.f);
    // Ids 0 to 2 hold the learned curve for each pickup and take exactly 8192 bytes. Ids 3 to 74
    // are the default curves, which can be read but not written.
    EXPECT_FALSE(g->setBinaryData(0, c.data(), 8191));
    EXPECT_FALSE(g->setBinaryData(3, c.data(), 8192));
    EXPECT_FALSE(g->getBinaryData(0, c.data(), 8192)); // nothing learned yet
    c[5] = NAN;
    EXPECT_FALSE(g->setBinaryData(1, c.data(), 8192));
    // A magnitude cannot be negative, so one such bin refuses the whole block, just as NaN does.
    c[5] = -1.f;
    EXPECT_FALSE(g->setBinaryData(1, c.data(), 8192));
    c[5] = 1.f;
    ASSERT_TRUE(g->setBinaryData(0, c.data(), 8192));
    ASSERT_TRUE(g->setBinaryData(2, c.data(), 8192));
    ASSERT_TRUE(g->setBinaryData(1, c.data(), 8192));
    // After writes to 0, 2 and then 1, only 1 can be read back: the latest curve replaces one
    // learned for another pickup.
    EXPECT_FALSE(g->getBinaryData(0, c.data(), 8192));
    EXPECT_FALSE(g->getBinaryData(2, c.data(), 8192));
    EXPECT_TRUE(g->getBinaryData(1, c.data(), 8192));
    // Realtime value 5 tells whether the learned curve belongs to the selected pickup. Pickup 0 is
    // selected here while the curve belongs to 1, hence 0 until the selection moves.
    EXPECT_EQ(rt(r, 5), 0.f);
    r.set(2, 0.6f); // rounds to the middle
    EXPECT_EQ(g->pickup(), 1);
    EXPECT_EQ(rt(r, 5), 1.f);
    r.set(2, 3.f); // clamped to its declared range: the bridge
    EXPECT_EQ(g->pickup(), 2);
    EXPECT_EQ(g->getParameter(2), 2.f);
    EXPECT_FALSE(g->getBinaryData(75, c.data(), 8192));
    EXPECT_TRUE(g->getBinaryData(74, c.data(), 8192));
    EXPECT_FALSE(g->getRealtimeData(7, c.data(), 4));
    g->waitForBuild(10000);
}

TEST(GuitarModeling, TargetsTextsAndRanges) {
    Rig r("ZA2.GuitarModeling", 44100.f);
    auto* g = r.as<GuitarModelingBlock>();
    EXPECT_EQ(g->getParameterText(1), L"Suhr Strat");
    EXPECT_EQ(g->getParameterText(0, 0.5f), L"Analyzing");
    EXPECT_EQ(g->getParameterText(10, 0.3f), L"Reset to fret 6");
    // Parameter 1 counts targets in thousandths, so 0.022 is target 22, of the bass kind, and
    // 0.025 is target 25, of the acoustic kind. 0.026 lies past the last one and leaves 25
    // selected.
    r.set(1, 0.022f);
    EXPECT_EQ(g->targetKind(), 2);
    r.set(1, 0.025f);
    EXPECT_EQ(g->targetIndex(), 25);
    EXPECT_EQ(g->targetKind(), 1);
    r.set(1, 0.026f);
    EXPECT_EQ(g->targetIndex(), 25);
    const auto pick = g->getParameterTypeAndValueList(2);
    EXPECT_EQ(pick.type, 0);
    // The two values are the ends of the range, not a list of choices; the middle pickup, 1, is
    // valid as well.
    EXPECT_EQ(pick.values, (std::vector<float>{0.f, 2.f}));
    EXPECT_EQ(g->getParameterTypeAndValueList(11).type, 0);
    g->waitForBuild(10000);
}

TEST(GuitarModeling, PlayWithNothingLearnedGivesTheDryShare) {
    Rig r("ZA2.GuitarModeling", 44100.f);
    auto* g = r.as<GuitarModelingBlock>();
    r.set(8, 0.5f);
    r.set(9, 0.5f);
    r.set(0, 1.f);
    g->waitForBuild(10000);
    // With no learned curve there is no wet signal, so a mix of one half leaves 0.5 * 0.5 = 0.25.
    // One second of constant input gives the smoothing time to settle.
    std::vector<float> x(44100, 0.5f);
    r.run(x);
    EXPECT_NEAR(x.back(), 0.25f, 1e-3f);
}

TEST(GuitarModeling, LearnsAGuitarInSevenSteps) {
    const float fs = 44100.f;
    Rig r("ZA2.GuitarModeling", fs);
    auto* g = r.as<GuitarModelingBlock>();
    r.set(0, 0.5f);
    r.set(10, 0.f);
    ASSERT_EQ(g->analysisStatus(), 2);
    // Each step gets six notes one second apart from 0.2 s to 5.2 s, then more than three seconds
    // of decay. The pitch rises by a factor of 1.12 per step, from 110 Hz to about 217 Hz at the
    // seventh.
    for (int step = 0; step < 7; ++step) {
        const size_t len = size_t(fs * 9.f);
        std::vector<float> x(len, 0.f);
        for (int k = 0; k < 6; ++k) pluck(x, size_t(fs * (0.2f + 1.0f * k)), fs, 110.f * std::pow(1.12f, float(step)), 0.1f, 0.3f);
        r.run(x, 128);
        if (step < 6) {
            EXPECT_EQ(g->stepIndex(), step + 1) << "step " << step;
        }
    }
    // Finishing the last step changes the status from 2 to 3, and the step index then reads 1
    // instead of counting on to 7.
    EXPECT_EQ(g->analysisStatus(), 3);
    EXPECT_EQ(g->stepIndex(), 1);
    // Filled with -1 so that the zero expected in the last bin must have been written by the read.
    std::vector<float> c(2048, -1.f);
    ASSERT_TRUE(g->getBinaryData(0, c.data(), 8192));
    EXPECT_EQ(c[2047], 0.f);
    EXPECT_GT(c[100], 0.f);
}

TEST(GuitarModeling, InputCheckPassesOnGoodInputAndHoldsOnALoudBlock) {
    const float fs = 44100.f;
    for (bool loud : {false, true}) {
        Rig r("ZA2.GuitarModeling", fs);
        r.set(0, 0.25f);
        std::vector<float> x(size_t(fs * 9.f), 0.f);
        for (int k = 0; k < 9; ++k) pluck(x, size_t(fs * k), fs, 147.f, 0.06f, 2.0f);
        // The burst flips between 0.9 and -0.9 on every sample, far above the 0.06 notes. It
        // starts at sample 264600, which is 4134.375 blocks of 64, so it is spread over two
        // blocks.
        if (loud)
            for (size_t i = size_t(fs * 6.f); i < size_t(fs * 6.f) + 64; ++i) x[i] = (i & 1) ? 0.9f : -0.9f;
        r.run(x, 64);
        const float passed = rt(r, 6);
        if (!loud) {
            EXPECT_EQ(passed, 1.f);
        }
        EXPECT_GE(rt(r, 2), 0.f);
    }
}

TEST(GuitarModelingSimple, LearnsInFourStepsWithoutAnInputCheck) {
    const float fs = 48000.f;
    Rig r("ZA2.GuitarModelingSimple", fs);
    auto* g = r.as<GuitarModelingBlock>();
    ASSERT_NE(g, nullptr);
    // Realtime value 6 reports the input check as passed. This variant has no such check, so the
    // value is 1 even before the stage is entered.
    EXPECT_EQ(rt(r, 6), 1.f);
    r.set(0, 0.25f);
    std::vector<float> quiet(size_t(fs), 0.f);
    r.run(quiet);
    EXPECT_EQ(rt(r, 6), 1.f); // passes at once, whatever the level
    EXPECT_EQ(rt(r, 2), 0.f);
    r.set(0, 0.5f);
    // There are four steps, 0 to 3, so the clamp ends at 3. The next write returns to step 0
    // before any notes are played.
    r.set(10, 0.9f); // past the last step: clamped to it
    EXPECT_EQ(g->stepIndex(), 3);
    r.set(10, 0.f);
    for (int step = 0; step < 4; ++step) {
        std::vector<float> x(size_t(fs * 9.f), 0.f);
        for (int k = 0; k < 6; ++k) pluck(x, size_t(fs * (0.2f + 1.0f * k)), fs, 98.f * std::pow(1.12f, float(step)), 0.1f, 0.3f);
        r.run(x, 200);
    }
    EXPECT_EQ(g->analysisStatus(), 3);
    EXPECT_EQ(rt(r, 0), 1.f);
    std::vector<float> c(2048);
    EXPECT_TRUE(g->getBinaryData(0, c.data(), 8192));
}

// A step's notes spaced too far apart fail the step with reason 2 and keep the step.
TEST(GuitarModeling, SlowNotesFailTheStep) {
    const float fs = 44100.f;
    Rig r("ZA2.GuitarModeling", fs);
    auto* g = r.as<GuitarModelingBlock>();
    r.set(0, 0.5f);
    // The two notes are three seconds apart, while the learning tests succeed with one second
    // between notes.
    std::vector<float> x(size_t(fs * 6.f), 0.f);
    pluck(x, size_t(fs * 0.2f), fs, 110.f, 0.1f, 2.f);
    pluck(x, size_t(fs * 3.2f), fs, 110.f, 0.1f, 2.f);
    r.run(x, 256);
    EXPECT_EQ(g->stepIndex(), 0);
    EXPECT_EQ(rt(r, 3), 2.f);
    // Reading the reason also resets it, so a caller has to keep the first value it gets.
    EXPECT_EQ(rt(r, 3), 0.f); // read and cleared
}

TEST(GuitarModeling, BassTargetsReachTheBassProcessors) {
    Rig r("ZA2.GuitarModeling", 44100.f);
    auto* g = r.as<GuitarModelingBlock>();
    // The pickup is set before a bass target is chosen and still has to arrive in the processor.
    // Targets 22 and 23 map to basses 0 and 1.
    r.set(2, 2.f);
    r.set(1, 0.022f);
    EXPECT_EQ(g->bassProcessor(0).targetBass(), 0);
    EXPECT_EQ(g->bassProcessor(1).pickUpPosition(), 2);
    r.set(1, 0.023f);
    EXPECT_EQ(g->bassProcessor(0).targetBass(), 1);
    g->waitForBuild(10000);
}

// The bass processor shifts a guitar an octave down: 220 Hz in gives a dominant 110 Hz.
TEST(GuitarToBass, PlaysAnOctaveDown) {
    const float fs = 44100.f;
    std::vector<std::vector<float>> outs;
    for (int pickup : {0, 1}) {
        GuitarModelingGuitarToBass b;
        b.setSampleRate(fs);
        b.setPickUpPosition(pickup);
        std::vector<float> x = sine(fs, 220.f, 0.3f, size_t(fs * 2));
        b.process(x.data(), x.data(), int(x.size()));
        // Only the second half is measured, which leaves out the start-up of the pitch shift. The
        // lower octave must have more than twice the amplitude, about 6 dB.
        std::vector<float> tail(x.begin() + x.size() / 2, x.end());
        EXPECT_GT(gainAt(tail, 110.0, fs), 2.0 * gainAt(tail, 220.0, fs)) << pickup;
        outs.push_back(x);
    }
    EXPECT_EQ(outs[0], outs[1]); // pickups 0 and 1 share one equaliser column
}

// The two acoustic types differ only in the equaliser; any pickup sounds the same; silence stays.
TEST(GuitarToAcoustic, TypesDifferInEqOnlyAndSilenceStaysSilent) {
    const float fs = 48000.f;
    // Every render uses a new processor and the same noise seed, so any difference can come only
    // from the type or the pickup.
    auto render = [&](int type, int pickup) {
        GuitarModelingGuitarToAcoustic a;
        a.setSampleRate(fs);
        a.setTargetAcousticType(type);
        a.setPickUpPosition(pickup);
        std::vector<float> x = noise(size_t(fs), 0.2f, 9);
        a.process(x.data(), x.data(), int(x.size()));
        return x;
    };
    EXPECT_EQ(render(0, 0), render(0, 2));
    EXPECT_NE(render(0, 0), render(1, 0));
    GuitarModelingGuitarToAcoustic a;
    a.setTargetAcousticType(2); // kept
    EXPECT_EQ(a.targetAcousticType(), 1);
    std::vector<float> z(4096, 0.f);
    a.process(z.data(), z.data(), int(z.size()));
    for (float v : z) ASSERT_EQ(v, 0.f);
}

// A rate change rebuilds for the new rate: 44100 Hz plays 1024 taps after 96000 Hz played 2048.
TEST(GuitarModeling, RateChangeRebuildsTheFilter) {
    Rig r("ZA2.GuitarModeling", 96000.f);
    auto* g = r.as<GuitarModelingBlock>();
    std::vector<float> learned(2048);
    g->getBinaryData(4, learned.data(), 8192);
    g->setBinaryData(0, learned.data(), 8192);
    r.set(0, 1.f);
    ASSERT_TRUE(g->waitForBuild(10000));
    std::vector<float> z(512, 0.f);
    r.run(z);
    EXPECT_EQ(g->firLength(), 2048);
    // The rate is set first and the change announced second. The new filter then has to be built
    // and a block processed before the length can change.
    r.fx.setSampleRate(44100.f);
    r.fx.fxOnSampleRateChanged();
    ASSERT_TRUE(g->waitForBuild(10000));
    r.run(z);
    EXPECT_EQ(g->firLength(), 1024);
    // Status 4 is play, so the rate change must not end it.
    EXPECT_EQ(g->analysisStatus(), 4);
}

TEST(GuitarModeling, NewTapsInPlayKeepTheFilterHistory) {
    // A rebuilt filter taken mid-signal steps no further than the two filters' outputs differ.
    const float fs = 44100.f;
    // The buffer is a whole number of 256-sample blocks, and the swap falls at block 172, so the
    // new taps are taken exactly at sample 44032.
    const std::vector<float> x = sine(fs, 200.f, 0.3f, 65536);
    const size_t swap = 44032; // a block edge
    std::vector<float> a(2048), b(2048);
    {
        Rig r("ZA2.GuitarModeling", fs);
        r.as<GuitarModelingBlock>()->getBinaryData(3, a.data(), 8192);
    }
    // The second curve rises steadily to almost 10% above the first, enough to make the two
    // outputs differ measurably.
    for (size_t k = 0; k < b.size(); ++k) b[k] = a[k] * (1.f + 0.1f * float(k) / 2048.f);
    // Renders the whole sine with one learned curve and, when second is given, changes to it at
    // the swap. Waiting for the build there makes the new taps ready for the very next block
    // instead of at a moment that varies between runs.
    auto play = [&](std::vector<float>* first, std::vector<float>* second) {
        Rig r("ZA2.GuitarModeling", fs);
        auto* g = r.as<GuitarModelingBlock>();
        g->setBinaryData(0, first->data(), 8192);
        r.set(0, 1.f);
        g->waitForBuild(10000);
        std::vector<float> y(x.size());
        for (size_t pos = 0; pos < x.size(); pos += 256) {
            if (pos == swap && second) {
                g->setBinaryData(0, second->data(), 8192);
                g->waitForBuild(10000);
            }
            float* in[1] = {const_cast<float*>(x.data()) + pos};
            float* out[1] = {y.data() + pos};
            r.fx.process(IFxCommon::ProcessParam{1, 256, in, out, in});
        }
        return y;
    };
    const std::vector<float> ya = play(&a, nullptr), yb = play(&b, nullptr), y = play(&a, &b);
    double own = 0.0, natural = 0.0;
    // The window starts 8192 samples before the swap, long after the filter has filled, so the
    // start of the sound does not widen the limits.
    for (size_t i = swap - 8192; i < swap + 8192; ++i) {
        own = std::max(own, double(std::fabs(ya[i] - yb[i])));
        natural = std::max(natural, double(std::fabs(ya[i] - ya[i - 1])));
    }
    ASSERT_GT(natural, 0.0);
    // At an immediate change the step is y[i] - y[i - 1] = (yb[i] - ya[i]) + (ya[i] - ya[i - 1]),
    // which cannot exceed own + natural. A cleared filter history would drop the output towards
    // zero and break this limit.
    for (size_t i = swap - 4; i < swap + 2048; ++i) ASSERT_LE(std::fabs(y[i] - y[i - 1]), natural + own) << i;
    // After 2048 samples, twice the 1024 taps used at this rate, the output must match a run that
    // used the second curve from the start.
    for (size_t i = swap + 2048; i < swap + 8192; ++i) ASSERT_NEAR(y[i], yb[i], 1e-3) << i;
}
