/*
 * Checks a streaming FIR filter and a linearly interpolating resampler against values worked out
 * by hand or by a direct sum. Both carry samples from one call to the next, so several tests cut
 * one signal into blocks and look for errors at the seams. The resampler holds back its newest
 * input until the next block arrives, which is why a first block yields one output fewer than
 * later ones at ratio 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/blocks/resample/ProcessFIR.h"
#include "dsp/blocks/resample/Resample.h"

namespace {

TEST(ProcessFIR, SingleTapScalesWithoutHistory)
{
    ProcessFIR f;
    f.SetFIRLength(1);
    // A power of two keeps the products exact, so they can be compared with EXPECT_EQ.
    const float c = 0.25f;
    f.SetFIRCoef(&c);
    float x[4] = {1, -2, 3, 4};
    f.Process(x, x, 4);
    EXPECT_EQ(x[0], 0.25f);
    EXPECT_EQ(x[1], -0.5f);
    EXPECT_EQ(x[3], 1.f);
}

TEST(ProcessFIR, MatchesDirectConvolutionAcrossBlocksAndChunks)
{
    const int L = 300, n = 10000;
    std::vector<float> h(L), x(n), ref(n, 0.f);
    for (int i = 0; i < L; ++i) h[i] = std::sin(0.37f * i) * std::exp(-0.01f * i);
    for (int i = 0; i < n; ++i) x[i] = std::sin(0.011f * i * i * 0.001f) + ((i * 7919) % 13 - 6) * 0.01f;
    // Input before index 0 counts as zero, so the filters must start with an empty history.
    // Summing in double keeps the reference's own rounding small.
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < L && j <= i; ++j) s += (double)h[j] * x[i - j];
        ref[i] = (float)s;
    }
    ProcessFIR whole, split;
    for (ProcessFIR* f : {&whole, &split}) {
        f->SetFIRLength(L);
        f->SetFIRCoef(h.data());
    }
    std::vector<float> y(n), z = x;
    whole.Process(x.data(), y.data(), n); // longer than one internal chunk
    int pos = 0;
    // Blocks of 1 and 3 are shorter than the 299 past samples that 300 taps reach back to, so
    // history must survive several calls. This instance also works in place, unlike the other.
    for (int b : {1, 5000, 3, 4096, 900}) {
        split.Process(z.data() + pos, z.data() + pos, b);
        pos += b;
    }
    ASSERT_EQ(pos, n);
    for (int i = 0; i < n; ++i) {
        ASSERT_NEAR(y[i], ref[i], 1e-4f) << i;
        ASSERT_NEAR(z[i], y[i], 1e-5f) << i;
    }
}

TEST(ProcessFIR, WithoutTapsGivesSilence)
{
    ProcessFIR f;
    float x[3] = {1, 2, 3};
    // No taps are set yet: the block is overwritten with zeros, not passed through.
    f.Process(x, x, 3);
    EXPECT_EQ(x[0], 0.f);
    EXPECT_EQ(x[2], 0.f);
    f.SetFIRLength(0);
    EXPECT_EQ(f.getLength(), 0);
}

TEST(Resample, RatioOneReproducesTheStream)
{
    Resample r;
    r.setParameter(0, 0.f);
    r.setParameter(1, 1.f);
    const int n = 16;
    std::vector<float> in(3 * n), out;
    for (int i = 0; i < 3 * n; ++i) in[i] = (float)(i + 1);
    std::vector<float> buf(n + 2);
    for (int b = 0; b < 3; ++b) {
        int cnt = -1;
        r.process(in.data() + b * n, buf.data(), n, cnt);
        // Interpolation needs the sample after the position, so the first 16 inputs give 15
        // outputs. Later blocks start from the one held back and give 16.
        EXPECT_EQ(cnt, b == 0 ? n - 1 : n);
        out.insert(out.end(), buf.begin(), buf.begin() + cnt);
    }
    for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], in[i]);
    r.reset();
    int cnt = 0;
    r.process(in.data(), buf.data(), n, cnt);
    EXPECT_EQ(cnt, n - 1);
}

TEST(Resample, RatioTwoInterpolatesHalfway)
{
    Resample r;
    r.setParameter(1, 2.f);
    const int n = 8;
    std::vector<float> a(n), b(n), out(2 * n + 1);
    for (int i = 0; i < n; ++i) {
        a[i] = (float)i;
        b[i] = (float)(n + i);
    }
    int cnt = 0;
    r.process(a.data(), out.data(), n, cnt);
    // Overwrites the first block's output, so only a block with a predecessor is checked: it runs
    // from 7 to 14.5.
    r.process(b.data(), out.data(), n, cnt);
    EXPECT_EQ(cnt, 2 * n);
    // Begins at the previous block's last sample, then steps by half a sample.
    for (int i = 0; i < cnt; ++i) EXPECT_FLOAT_EQ(out[i], (float)(n - 1) + 0.5f * i);
}

TEST(Resample, DownsamplingKeepsAStreamOfTheRightLength)
{
    Resample r;
    r.setParameter(1, 0.5f);
    std::vector<float> in(100, 1.f), out(60);
    int total = 0;
    for (int b = 0; b < 10; ++b) {
        int cnt = 0;
        r.process(in.data(), out.data(), 100, cnt);
        total += cnt;
        for (int i = 0; i < cnt; ++i) ASSERT_FLOAT_EQ(out[i], 1.f);
    }
    // 1000 inputs at ratio 0.5. Losing a sample in each of the ten blocks would exceed the slack
    // of one.
    EXPECT_NEAR(total, 500, 1);
}

TEST(Resample, RefusesRatiosThatWouldStallOrOverflow)
{
    Resample r;
    r.setParameter(1, 2.f);
    for (float bad : {0.f, -1.f, NAN, INFINITY}) {
        r.setParameter(1, bad);
        EXPECT_EQ(r.getRatio(), 2.f);
    }
    r.setParameter(0, 0.f);
    EXPECT_EQ(r.getRatio(), 2.f);
    // Starts nonzero to show that an empty block still writes the count.
    int cnt = 5;
    float dummy[1];
    r.process(dummy, dummy, 0, cnt);
    EXPECT_EQ(cnt, 0);
}

TEST(Resample, FixedOutSizeSpreadsOverTheInputs)
{
    Resample r;
    std::vector<float> a(10), b(10), out(10);
    for (int i = 0; i < 10; ++i) {
        a[i] = (float)i;
        b[i] = (float)(10 + i * 2);
    }
    r.process_fixed_outsize(a.data(), out.data(), 10, 10);
    r.process_fixed_outsize(b.data(), out.data(), 10, 10);
    for (int i = 0; i < 10; ++i) {
        const float prev = i == 0 ? 9.f : b[i - 1];
        EXPECT_NEAR(out[i], 0.99999f * b[i] + 0.00001f * prev, 1e-4f) << i;
    }
    // Stretch 10 inputs to 25 outputs: monotone, ends at the last input.
    std::vector<float> s(25);
    // Drops b's last sample, 28, which would otherwise precede a's 0 and spoil the rising order.
    r.reset();
    r.process_fixed_outsize(a.data(), s.data(), 10, 25);
    for (int i = 1; i < 25; ++i) EXPECT_GE(s[i], s[i - 1]);
    EXPECT_NEAR(s[24], 9.f, 1e-3f);
    EXPECT_EQ(r.getPosition(), 0.f); // the streaming position is untouched
}

} // namespace
