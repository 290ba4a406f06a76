/*
 * Feeds FreqResponse with noise and tones and reads back its maximum spectrum, its noise floor and
 * its counters. Input of any length is converted to 44.1 kHz and collected until a hop is full,
 * and each full hop gives one frame. The spectra are read through calls that copy into the
 * caller's buffer.
 */
#include "dsp/blocks/analysis/FreqResponse.h"

#include "dsp/blocks/analysis/SignalUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

namespace {

std::vector<float> noise(int n, float amp, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amp, amp);
    std::vector<float> v(static_cast<size_t>(n));
    for (auto& x : v)
        x = d(rng);
    return v;
}

TEST(FreqResponse, NoiseFloorFirstMovesOnTheTwentyFifthFrame)
{
    auto fr = std::make_unique<FreqResponse>();
    // Each call passes exactly one hop, so calls and frames count alike.
    const auto x = noise(FreqResponse::kHop, 1e-4f, 1);
    std::vector<float> nf(FreqResponse::kBins);
    for (int f = 1; f <= 24; ++f)
        fr->analyze(x.data(), int(x.size()));
    EXPECT_EQ(fr->getFrameCount(), 24);
    fr->getNoiseFloorFreqResponse(nf.data(), int(nf.size()));
    // The floor stays at its starting value of 1 for 24 frames, and the quiet noise pulls it down
    // on the next.
    EXPECT_TRUE(std::all_of(nf.begin(), nf.end(), [](float v) { return v == 1.0f; }));
    fr->analyze(x.data(), int(x.size()));
    fr->getNoiseFloorFreqResponse(nf.data(), int(nf.size()));
    EXPECT_TRUE(std::all_of(nf.begin(), nf.end(), [](float v) { return v < 0.1f; }));
}

TEST(FreqResponse, MaximumSpectrumShowsATone)
{
    // 1 kHz lands near bin 92.9 at 44.1 kHz; resampled input from other rates lands there too.
    for (float rate : {44100.f, 48000.f, 32000.f, 96000.f}) {
        SCOPED_TRACE(rate);
        auto fr = std::make_unique<FreqResponse>();
        fr->setSampleRate(rate);
        const auto x = test::sine(1000.0, rate, int(rate), 0.5);
        for (size_t i = 0; i < x.size(); i += 512)
            fr->analyze(x.data() + i, int(std::min<size_t>(512, x.size() - i)));
        std::vector<float> mx(FreqResponse::kBins);
        fr->getMaxFreqResponse(mx.data(), int(mx.size()));
        const auto peak = std::max_element(mx.begin(), mx.end()) - mx.begin();
        // Bins are 44100 / 4096 = 10.77 Hz wide whatever the input rate, because the conversion
        // comes first.
        EXPECT_NEAR(double(peak), 1000.0 * 4096 / 44100, 1.0);
        // A Hann-windowed tone of amplitude A peaks at A N / 4, less the scalloping loss.
        EXPECT_GT(mx[size_t(peak)], 0.5 * 1024 * 0.8);
        EXPECT_LT(mx[size_t(peak)], 0.5 * 1024 * 1.02);
    }
}

TEST(FreqResponse, ResamplesToTheAnalysisRate)
{
    auto fr = std::make_unique<FreqResponse>();
    fr->setSampleRate(48000.f);
    std::vector<float> x(480, 0.1f);
    fr->analyze(x.data(), 480);
    // 480 * 44100 / 48000 = 441, all still waiting for a full hop.
    EXPECT_EQ(fr->getPendingCount(), 441);
}

TEST(FreqResponse, AnyBlockLengthFitsAndResetStartsAgain)
{
    auto fr = std::make_unique<FreqResponse>();
    fr->setSampleRate(32000.f);
    const auto x = noise(32000, 0.5f, 3);
    fr->analyze(x.data(), int(x.size())); // 44100 samples after conversion in one call
    // The integer division drops the unfinished hop at the end.
    EXPECT_EQ(fr->getFrameCount(), 44100 / FreqResponse::kHop);
    std::vector<float> mx(10);
    fr->getMaxFreqResponse(mx.data(), 10);
    EXPECT_GT(mx[5], 0.f);

    fr->resetFreqResponse();
    EXPECT_EQ(fr->getFrameCount(), 0);
    EXPECT_EQ(fr->getPendingCount(), 0);
    // The reset clears the results and the waiting samples but keeps the sample rate.
    EXPECT_EQ(fr->getSampleRate(), 32000.f);
    // The ten extra -1 entries show whether a copy runs past the last bin.
    std::vector<float> all(FreqResponse::kBins + 10, -1.f), nf(FreqResponse::kBins + 10, -1.f);
    fr->getMaxFreqResponse(all.data(), int(all.size())); // count above the bins: only the bins
    fr->getNoiseFloorFreqResponse(nf.data(), int(nf.size()));
    EXPECT_EQ(all[0], 0.f);
    EXPECT_EQ(all[FreqResponse::kBins - 1], 0.f);
    EXPECT_EQ(all[FreqResponse::kBins], -1.f);
    EXPECT_EQ(nf[100], 1.f);
    // NaN is ignored and the previous rate stays.
    fr->setSampleRate(NAN);
    EXPECT_EQ(fr->getSampleRate(), 32000.f);
}

} // namespace
