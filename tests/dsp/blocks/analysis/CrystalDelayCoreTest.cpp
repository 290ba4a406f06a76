/*
 * Checks CrystalDelayCore, a delay that replays its line in crossfaded slices at a shifted pitch
 * and feeds the result back. Most tests set up a core through one helper, change a few knobs and
 * then look at the output: its pitch, its bounds or its exact samples. The input buffer is also
 * written to by the process call, so a test that needs the signal again works on a copy. The last
 * test takes blocks of one sample as the reference for all longer blocks.
 */
#include "dsp/blocks/delay/CrystalDelayCore.h"

#include "dsp/blocks/analysis/SignalUtil.h"
#include "support/RateGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>
#include <random>

namespace {

// A base setting of one octave up, no feedback, no delay and 0.3 s slices. The wet and dry levels
// are left as constructed, so a test that depends on them sets them itself.
std::unique_ptr<CrystalDelayCore> makeCore(float rate)
{
    auto c = std::make_unique<CrystalDelayCore>();
    c->setSampleRate(rate);
    c->setSemitone(12.f);
    c->setFeedback(0.f);
    c->setDelayTime(0.f);
    c->setSliceTime(0.3f);
    return c;
}

TEST(CrystalDelayCore, DryOnlyGivesTheDcBlockedInput)
{
    test::RateGuard rg(44100.f);
    auto c = makeCore(44100.f);
    c->setWetLevel(0.f);
    c->setDryLevel(1.f);
    auto x = test::sine(200.0, 44100.0, 4000, 0.5);
    for (auto& v : x)
        v += 0.3f; // DC offset to remove
    // The same filter type run separately over the same samples gives the expected output, its
    // start-up included. It is set up under the same rate guard as the core.
    FiltOnePole ref;
    ref.DCBlockSetFc(30.f);
    std::vector<float> expect(x.size()), in = x, out(x.size());
    ref.DCBlockProcess(x.data(), expect.data(), int(x.size()));
    c->process(in.data(), out.data(), int(in.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_FLOAT_EQ(out[i], expect[i]) << i;
        ASSERT_FLOAT_EQ(in[i], expect[i]) << "the input is DC-blocked in place";
    }
}

TEST(CrystalDelayCore, SliceAndCrossfadeLengths)
{
    test::RateGuard rg(44100.f);
    auto c = makeCore(44100.f);
    std::vector<float> buf(64, 0.f);
    c->process(buf.data(), buf.data(), 64);
    // 0.3 s * 44100 = 13230 samples, and the crossfade is half of that.
    EXPECT_FLOAT_EQ(c->getSliceLength(), 13230.f);
    EXPECT_FLOAT_EQ(c->getCrossfadeLength(), 6615.f);
    // A long slice is capped at a quarter second of crossfade.
    c->setSliceTime(1.5f);
    c->reset();
    c->process(buf.data(), buf.data(), 64);
    // Half of the 66150-sample slice would be 33075, so the cap of 0.25 * 44100 = 11025 takes
    // effect.
    EXPECT_FLOAT_EQ(c->getCrossfadeLength(), 11025.f);
}

TEST(CrystalDelayCore, PlusTwelveSemitonesGivesTheOctaveAbove)
{
    for (float rate : {44100.f, 96000.f}) {
        test::RateGuard rg(rate);
        auto c = makeCore(rate);
        c->setDryLevel(0.f);
        c->setWetLevel(1.f);
        const int n = int(rate * 2);
        auto x = test::sine(300.0, rate, n, 0.5);
        std::vector<float> out(static_cast<size_t>(n));
        for (int i = 0; i < n; i += 256)
            c->process(x.data() + i, out.data() + i, std::min(256, n - i));
        // Only the second of the two seconds is measured, after the line has filled and the output
        // has settled.
        const size_t from = size_t(rate), to = size_t(n);
        const double up = test::toneAmplitude(out, 600.0, rate, from, to);
        const double orig = test::toneAmplitude(out, 300.0, rate, from, to);
        EXPECT_GT(up, 0.25) << rate;
        // The original pitch must lie at least 20 dB below the octave.
        EXPECT_GT(up, 10 * orig) << rate;
    }
}

TEST(CrystalDelayCore, FeedbackStaysBoundedAndResetRepeats)
{
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        test::RateGuard rg(rate);
        auto c = makeCore(rate);
        // A loop gain of 1 or more would let the sound grow without end, so the setter has to
        // limit the value.
        c->setFeedback(5.f); // kept below 1
        EXPECT_LT(c->getFeedback(), 1.f);
        c->setSemitone(0.f);
        c->setFeedbackLowPassFilt(1, 8000.f);
        c->setFeedbackHighPassFilt(1, 100.f);
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(-1.f, 1.f);
        const int n = int(rate * 6);
        std::vector<float> x(static_cast<size_t>(n)), first(static_cast<size_t>(n)), second(static_cast<size_t>(n));
        for (auto& v : x)
            v = d(rng);
        auto run = [&](std::vector<float>& out) {
            // Both runs need the same input, and process changes the buffer it is given.
            auto in = x;
            for (int i = 0; i < n; i += 1000)
                c->process(in.data() + i, out.data() + i, std::min(1000, n - i));
        };
        run(first);
        float peak = 0.f;
        for (float v : first) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LT(peak, 200.f) << rate;
        c->reset();
        run(second);
        // Exact equality means that the reset clears the line, the filters and the slice position,
        // and that the knob settings come through it unchanged, since they are not set again.
        EXPECT_EQ(first, second) << rate;
    }
}

TEST(CrystalDelayCore, OverlongTimesStayInsideTheLine)
{
    test::RateGuard rg(44100.f);
    auto c = makeCore(44100.f);
    c->setSliceTime(10.f);
    c->setDelayTime(10.f);
    c->setSemitone(1000.f);
    std::vector<float> buf(50000, 0.25f);
    c->process(buf.data(), buf.data(), int(buf.size()));
    for (float v : buf)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_GE(c->getLineLength(), 176841);
    // The line is sized in seconds, so a higher rate needs more samples: 4 s at 96 kHz are 384000.
    c->setSampleRate(96000.f);
    EXPECT_GE(c->getLineLength(), int(96000 * 4.0));
}

// Long blocks take runs clear of the line's ends, the slice restarts and the crossfade's edges;
// short ones meet those edges at other samples. Every split gives the samples of one at a time,
// over settings that reach the line's end, tiny slices and glides, with knobs moved between
// segments.
TEST(CrystalDelayCore, EveryBlockSplitGivesTheSameSamples)
{
    struct Setting {
        float semitone, slice, delay, feedback;
        int lp, hp;
    };
    // The slices run from 0 to 0.4 s and the shifts from four octaves down to two up, with each
    // feedback filter on in some entries and off in others.
    const Setting settings[] = {
        {12.f, 0.3f, 0.f, 0.9f, 0, 0},   {-7.3f, 0.05f, 0.2f, 0.7f, 1, 0}, {5.5f, 0.001f, 1.9f, 0.5f, 0, 1},
        {24.f, 0.f, 0.f, 0.95f, 1, 1},   {-48.f, 0.4f, 0.6f, 0.8f, 0, 0},  {0.3f, 0.12f, 0.01f, 0.9f, 1, 0},
    };
    for (const float rate : {44100.f, 96000.f}) {
        test::RateGuard rg(rate);
        // None of the block lengths below divides 9001, so each segment ends in a shorter block:
        // 333 leaves 10 samples. The knobs therefore move at the same sample for every split.
        const int segment = 9001, segments = 48; // past the line's length at either rate
        std::vector<float> input(size_t(segment) * segments);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> U(-1.f, 1.f);
        for (float& v : input)
            v = U(rng);
        const auto render = [&](int block) {
            auto c = makeCore(rate);
            std::vector<float> x = input, y(x.size());
            for (int g = 0; g < segments; ++g) {
                const Setting& st = settings[size_t(g) % std::size(settings)];
                c->setSemitone(st.semitone);
                c->setSliceTime(st.slice);
                // Six settings and a step of three mean that entries 0 and 3 supply the delay,
                // which alternates between 0 and 0.6 and holds for three segments.
                if (g % 3 == 0)
                    c->setDelayTime(st.delay);
                c->setFeedback(st.feedback);
                c->setFeedbackLowPassFilt(st.lp, 3000.f);
                c->setFeedbackHighPassFilt(st.hp, 200.f);
                for (int s = 0; s < segment; s += block) {
                    const int n = std::min(block, segment - s);
                    const size_t at = size_t(g) * segment + size_t(s);
                    c->process(x.data() + at, y.data() + at, n);
                }
            }
            return y;
        };
        const std::vector<float> one = render(1);
        // Compared exactly, so a fast path for long runs must do its arithmetic in the same order
        // as the path for single samples.
        for (const int block : {2, 7, 64, 333, 4096})
            EXPECT_EQ(render(block), one) << rate << " " << block;
    }
}

} // namespace
