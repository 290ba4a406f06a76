/*
 * Checks the one-pole filter's low-pass, high-pass, DC-blocking and smoothing paths in two ways.
 * Frequency tests feed an impulse through a freshly designed filter and compare the measured
 * response with the closed-form one, within a small tolerance. Stream tests feed the same noise to
 * identically set filters under different call sizes, in place or not, and demand exactly equal
 * output. Cutoffs are given in Hz, so a rate guard is set up before such a design, while tests
 * that set a pole or coefficient directly go without.
 */
#include "dsp/blocks/filters/FiltOnePole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/blocks/filters/FilterTestUtil.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "support/RateGuard.h"

using namespace filtertest;

namespace {
// 65536 samples let slow tails die out before the response is measured. At 48000, a 20 Hz pole is
// exp(-0.00262), so by the end it has decayed by about exp(-171).
constexpr int kIrLength = 1 << 16;

// First-order response b0 (1 - z^-1 term) / (1 + a1 z^-1) in dB, the pole design's own form.
double onePoleDb(double b0, double pole, double f, double fs) {
    // On the unit circle |1 - p z^-1|^2 expands to 1 - 2p cos w + p^2. The pole is -a1, so a
    // low-pass has a positive one.
    const double w = 2.0 * M_PI * f / fs;
    const double den = std::sqrt(1.0 - 2.0 * pole * std::cos(w) + pole * pole);
    return toDb(std::fabs(b0) / den);
}
} // namespace

TEST(FiltOnePole, LowPassResponseAtEveryRate) {
    for (float fs : kRates) {
        test::RateGuard rate(fs);
        for (float fc : {20.f, 300.f, 2000.f, 10000.f}) {
            FiltOnePole f;
            f.setLPF(fc);
            auto h = impulse(kIrLength);
            // 65536 is not a multiple of 100, so the last block holds 36 samples. State must carry
            // across the blocks for the response to match.
            for (int i = 0; i < kIrLength; i += 100)
                f.LPF_Process(h.data() + i, h.data() + i, std::min(100, kIrLength - i));
            // For 300 Hz at 48000, p is about 0.9615 and b0 = 1 - p about 0.0385, which makes the
            // DC gain b0 / (1 - p) exactly 1.
            const double p = std::exp(-2.0 * M_PI * fc / fs);
            EXPECT_NEAR(responseDb(h, 0.0, fs), 0.0, 0.05) << fc << " " << fs; // unity at DC
            for (double fr : {double(fc), fs / 4.0, fs / 2.0})
                EXPECT_NEAR(responseDb(h, fr, fs), onePoleDb(1.0 - p, p, fr, fs), 0.05) << fc << " at " << fr;
        }
    }
}

TEST(FiltOnePole, HighPassAndDcBlockerRejectDc) {
    for (float fs : kRates) {
        test::RateGuard rate(fs);
        FiltOnePole hp, dc;
        hp.setHPF(100.f);
        dc.DCBlockSetFc(20.f);
        auto h1 = impulse(kIrLength), h2 = impulse(kIrLength);
        hp.HPF_Process(h1.data(), h1.data(), kIrLength);
        dc.DCBlockProcess(h2.data(), h2.data(), kIrLength);
        EXPECT_LT(responseDb(h1, 0.0, fs), -60.0);
        EXPECT_LT(responseDb(h2, 0.0, fs), -60.0);
        // High-pass h(1 - z^-1)/(1 - h z^-1): 2h/(1+h) at Nyquist.
        const double c = std::exp(-2.0 * M_PI * 100.0 / fs);
        // At 44100, c is about 0.986 and the expected gain 0.993, or -0.06 dB: slightly under
        // unity even at Nyquist.
        EXPECT_NEAR(responseDb(h1, fs / 2.0, fs), toDb(2.0 * c / (1.0 + c)), 0.05);
        EXPECT_NEAR(responseDb(h2, 1000.0, fs), 0.0, 0.05); // passes the band well above the corner
    }
}

TEST(FiltOnePole, DcBlockerDecaysAsPowerOfR) {
    FiltOnePole f;
    f.DCBlockSet(0.99f);
    // A step from silence passes whole at first, then shrinks by r per sample: 1, 0.904 at n = 10,
    // 0.366 at n = 100. Run in place, the blocker must save each input before overwriting it,
    // since the next output needs it.
    std::vector<float> x(500, 1.f);
    f.DCBlockProcess(x.data(), x.data(), 500);
    for (int n : {0, 10, 100, 499})
        EXPECT_NEAR(x[size_t(n)], std::pow(0.99, n), 1e-4) << n;
}

TEST(FiltOnePole, SampleRateChangeRedesignsTheHeldCutoff) {
    FiltOnePole f;
    {
        test::RateGuard rate(44100.f);
        f.setLPF(1000.f);
    }
    test::RateGuard rate(96000.f);
    // The pole for 1000 Hz is about 0.867 at 44100 but 0.937 at 96000, so coefficients left from
    // the old rate would fail against the fresh design.
    f.setSampleRate(96000.f);
    FiltOnePole fresh;
    fresh.setLPF(1000.f);
    EXPECT_FLOAT_EQ(f.getA1(), fresh.getA1());
    EXPECT_FLOAT_EQ(f.getB0(), fresh.getB0());
    EXPECT_FLOAT_EQ(f.getCutoff(), 1000.f);
}

TEST(FiltOnePole, PoleGivesUnityAtDcOrNyquist) {
    FiltOnePole f;
    f.setPole(0.9f);
    EXPECT_FLOAT_EQ(f.getA1(), -0.9f);
    EXPECT_NEAR(f.getB0(), 0.1f, 1e-6f);
    f.setPole(-0.5f);
    // With pole -0.5, a1 is 0.5 and b0 is 0.5, so the gain at Nyquist is 0.5 / (1 - 0.5) = 1.
    EXPECT_NEAR(f.getB0() / (1.f + f.getA1() * -1.f), 1.f, 1e-6f); // Nyquist: b0 / (1 - a1)
    f.setPole(3.f); // kept stable
    // Only the bounds are pinned here, not the exact pole an out-of-range request ends up with.
    EXPECT_GE(f.getB0(), 0.f);
    EXPECT_LE(std::fabs(f.getA1()), 1.f);
}

TEST(FiltOnePole, Smoother) {
    FiltOnePole s;
    s.setSmoothState(0.f);
    s.setSmoothCoeff(1.f);
    EXPECT_FLOAT_EQ(s.processSmooth(5.f), 5.f);
    s.setSmoothCoeff(0.f);
    EXPECT_FLOAT_EQ(s.processSmooth(-3.f), 5.f);
    s.setSmoothCoeff(0.5f);
    // The state moves by coeff * (input - state): 5 + 0.5 * (1 - 5) = 3. A coefficient of 1 jumps
    // to the input and 0 holds the old value.
    EXPECT_FLOAT_EQ(s.processSmooth(1.f), 3.f);
}

TEST(FiltOnePole, BlockSplitAndInPlace) {
    test::RateGuard rate(48000.f);
    const auto x = noise(128);
    for (int mode = 0; mode < 3; ++mode) {
        FiltOnePole a, b, c;
        for (auto* f : {&a, &b, &c}) {
            f->setLPF(800.f);
            f->setHPF(800.f);
            f->DCBlockSetFc(30.f);
        }
        auto run = [mode](FiltOnePole& f, const float* in, float* out, int n) {
            if (mode == 0)
                f.process(in, out, n);
            else if (mode == 1)
                f.HPF_Process(in, out, n);
            else
                f.DCBlockProcess(in, out, n);
        };
        // yc starts as a copy of the input because filter c overwrites its own buffer.
        std::vector<float> ya(128), yb(128), yc = x;
        run(a, x.data(), ya.data(), 128);
        run(b, x.data(), yb.data(), 64);
        // The second half continues on the same filter, so b matches a only if its state survives
        // between calls.
        run(b, x.data() + 64, yb.data() + 64, 64);
        run(c, yc.data(), yc.data(), 128);
        EXPECT_EQ(ya, yb) << mode;
        EXPECT_EQ(ya, yc) << mode;
    }
}

TEST(FiltOnePole, ClearAndLimits) {
    test::RateGuard rate(32000.f);
    FiltOnePole f;
    // A corner above half the rate keeps its own pole (stable for any corner) and cuts less
    // than one at 0.45 of the rate; the high-pass still designs such a corner at 0.45.
    f.setLPF(20000.f);
    EXPECT_FLOAT_EQ(f.getCutoff(), 20000.f);
    EXPECT_NEAR(-f.getA1(), std::exp(-2.0 * M_PI * 20000.0 / 32000.0), 1e-6);
    FiltOnePole g;
    g.setLPF(0.45f * 32000.f);
    // The poles are about 0.020 for 20000 Hz and 0.059 for 14400 Hz; the smaller pole smooths less
    // and leaves the larger b0.
    EXPECT_LT(-f.getA1(), -g.getA1());
    EXPECT_GT(f.getB0(), g.getB0());
    const float a1 = f.getA1();
    // A NaN coefficient would spread into the state and from there into each later output, so the
    // previous design has to stay.
    f.setLPF(std::nanf("")); // refused
    EXPECT_FLOAT_EQ(f.getA1(), a1);
    FiltOnePole h, k;
    h.setHPF(20000.f);
    k.setHPF(0.45f * 32000.f);
    EXPECT_FLOAT_EQ(h.getHpCoef(), k.getHpCoef());
    // One sample makes the state nonzero, giving clear() something to reset.
    float x = 1.f;
    f.process(&x, &x, 1);
    f.clear();
    // clear() drops the design as well as the state: b0 = 1 with a1 = 0 passes input straight
    // through, although the held cutoff reads 100. A caller must set the filter again afterwards.
    EXPECT_EQ(f.getB0(), 1.f);
    EXPECT_EQ(f.getA1(), 0.f);
    EXPECT_EQ(f.getState(), 0.f);
    EXPECT_EQ(f.getCutoff(), 100.f);
}

// The high-pass and DC blocker run four samples a pass with a one-at-a-time tail: any split of
// a stream, in place or not, gives the bits of feeding it one sample per call.
TEST(FiltOnePole, ChunkedRecursionsGiveTheBitsOfSingleSteps) {
    test::RateGuard rate(44100.f);
    const auto x = noise(200);
    for (int mode = 1; mode < 3; ++mode) {
        for (int len = 1; len <= 23; ++len) {
            for (bool inPlace : {false, true}) {
                FiltOnePole a, b;
                for (auto* f : {&a, &b}) {
                    f->setHPF(150.f);
                    f->DCBlockSetFc(25.f);
                }
                auto run = [mode](FiltOnePole& f, const float* in, float* out, int n) {
                    if (mode == 1)
                        f.HPF_Process(in, out, n);
                    else
                        f.DCBlockProcess(in, out, n);
                };
                std::vector<float> ya(x.size()), yb = x;
                for (size_t i = 0; i < x.size(); ++i) run(a, &x[i], &ya[i], 1);
                // A separate copy of the input for the out-of-place case, where yb serves only as
                // output.
                std::vector<float> src = x;
                // Uneven calls (len, len + 1, len + 2, len + 3, len, ...) so every tail length shows up.
                int pos = 0, k = 0;
                while (pos < int(x.size())) {
                    // For len 5 the calls are 5, 6, 7 and 8 samples, leaving tails of 1, 2, 3 and
                    // 0 after the passes of four. The minimum trims the last call: for len 23 two
                    // rounds use 196 samples and 4 remain.
                    const int n = std::min(int(x.size()) - pos, len + (k++ % 4));
                    if (inPlace)
                        run(b, yb.data() + pos, yb.data() + pos, n);
                    else
                        run(b, src.data() + pos, yb.data() + pos, n);
                    pos += n;
                }
                EXPECT_EQ(ya, yb) << mode << " " << len << " " << inPlace;
                EXPECT_EQ(a.getState(), b.getState());
            }
        }
    }
}

// The band split's two-samples-a-pass loop against one sample per call, odd and even calls.
TEST(FiltOnePole, SplitAndMixGivesTheBitsOfSingleSamples) {
    const auto x = noise(150);
    for (int len = 1; len <= 9; ++len) {
        for (bool inPlace : {false, true}) {
            FiltOnePole a1, a2, b1, b2;
            for (auto* f : {&a1, &b1}) setSplitCoeff(*f, 0.03f);
            // The two filters get different coefficients, so a loop that mixed up their states
            // could not match by symmetry.
            for (auto* f : {&a2, &b2}) setSplitCoeff(*f, 0.4f);
            std::vector<float> ya(x.size()), yb = x;
            for (size_t i = 0; i < x.size(); ++i) splitAndMix(a1, a2, &x[i], &ya[i], 1, 0.7f, 1.3f, 0.45f);
            int pos = 0, k = 0;
            while (pos < int(x.size())) {
                // Alternating len and len + 1 gives both odd and even calls at any len, and an odd
                // call shifts how the following samples pair up.
                const int n = std::min(int(x.size()) - pos, len + (k++ % 2));
                splitAndMix(b1, b2, inPlace ? yb.data() + pos : x.data() + pos, yb.data() + pos, n, 0.7f, 1.3f, 0.45f);
                pos += n;
            }
            EXPECT_EQ(ya, yb) << len << " " << inPlace;
            // The final states are compared as well, because an error in storing them after the
            // last call would reach no output sample.
            EXPECT_EQ(a1.getState(), b1.getState());
            EXPECT_EQ(a2.getState(), b2.getState());
        }
    }
}
