#include "dsp/blocks/analysis/AnalogOctave.h"

#include "dsp/blocks/analysis/SignalUtil.h"
#include "support/RateGuard.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::vector<float> run(int type, const std::vector<float>& x)
{
    auto oct = std::make_unique<AnalogOctave>();
    oct->setType(type);
    std::vector<float> out(x.size());
    oct->process(x.data(), out.data(), int(x.size()));
    return out;
}

TEST(AnalogOctave, RectifierAndSquarerGiveTheOctaveWithoutDc)
{
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        SCOPED_TRACE(rate);
        test::RateGuard rg(rate);
        const int n = int(rate);
        const size_t from = size_t(n / 2), to = size_t(n);
        const double A = 0.5;
        const auto x = test::sine(500.0, rate, n, A);
        const auto rect = run(0, x), sq = run(1, x);
        const double rect2f = test::toneAmplitude(rect, 1000.0, rate, from, to);
        const double sq2f = test::toneAmplitude(sq, 1000.0, rate, from, to);
        // |A sin| has a 2f component of A 4/(3 pi); 4 (A sin)^2 = 2 A^2 (1 - cos 2wt) is a pure 2f
        // of 2 A^2. The levels carry the anti-alias filters' passband ripple (up to about +-0.7 dB,
        // squared once more by the squarer), hence the margins; a half-wave rectifier would give
        // half the ratio.
        const double ratio = (A * 4 / (3 * M_PI)) / (2 * A * A);
        EXPECT_NEAR(rect2f / sq2f, ratio, 0.12 * ratio);
        EXPECT_NEAR(sq2f, 2 * A * A, 0.3 * 2 * A * A);
        EXPECT_NEAR(rect2f, A * 4 / (3 * M_PI), 0.2 * A * 4 / (3 * M_PI));
        EXPECT_LT(test::toneAmplitude(rect, 500.0, rate, from, to), 0.01 * rect2f);
        EXPECT_LT(test::toneAmplitude(sq, 2000.0, rate, from, to), 0.01 * sq2f);
        // the DC of the rectified signal (2A/pi = 0.32) is removed by the high-pass
        EXPECT_NEAR(test::mean(rect, from, to), 0.0, 2e-3);
        EXPECT_NEAR(test::mean(sq, from, to), 0.0, 2e-3);
    }
}

TEST(AnalogOctave, BlockSizeDoesNotChangeTheSoundAndInPlaceWorks)
{
    test::RateGuard rg(48000.f);
    const int n = 12000;
    const auto x = test::sine(220.0, 48000.0, n, 0.8);
    AnalogOctave whole;
    std::vector<float> ref(x.size());
    whole.process(x.data(), ref.data(), n);
    for (int block : {1, 37, 4096}) {
        AnalogOctave pieces;
        auto buf = x;
        for (int i = 0; i < n; i += block)
            pieces.process(buf.data() + i, buf.data() + i, std::min(block, n - i));
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(buf[size_t(i)], ref[size_t(i)], 1e-5) << "block " << block << " at " << i;
    }
    // One call longer than the largest block also works.
    AnalogOctave big;
    std::vector<float> y(10000 * 2, 0.1f);
    big.process(y.data(), y.data(), int(y.size()));
    for (float v : y)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace
