#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/synth/SynthMod.h"
#include "dsp/effects/synth/SynthSignal.h"

using namespace synthtest;

namespace {
std::vector<float> run(SynthMod& m, const std::vector<float>& in) {
    std::vector<float> out(in.size());
    m.process(in.data(), out.data(), int(in.size()));
    return out;
}
std::vector<float> impulse(size_t n) {
    std::vector<float> x(n, 0.f);
    x[0] = 1.f;
    return x;
}
} // namespace

TEST(SynthMod, PassThroughCases) {
    const auto in = tone(300.f, 44100.f, 4000, 0.5f);
    SynthMod m;
    m.setSampleRate(44100.f);
    m.setMode(0);
    EXPECT_EQ(run(m, in), in);
    for (int mode : {1, 2, 3, 4}) {
        SynthMod z;
        z.setSampleRate(44100.f);
        z.setMode(mode);
        z.setMix(0.f);
        EXPECT_EQ(run(z, in), in) << mode;
    }
}

TEST(SynthMod, ModesSetTheirValues) {
    struct Row {
        int mode;
        float mix, feedback, delayS;
    };
    const Row rows[] = {{1, 0.4f, 0.f, 0.00035f}, {2, 0.4f, 0.7f, 0.002f}, {3, 0.4f, 0.f, 0.00099f}, {7, 0.7f, 0.f, 0.0053f}};
    for (const Row& r : rows) {
        SynthMod m;
        m.setSampleRate(48000.f);
        m.setMix(0.1f);
        m.setMode(r.mode);
        EXPECT_FLOAT_EQ(m.getMix(), r.mix) << r.mode;
        EXPECT_FLOAT_EQ(m.getFeedback(), r.feedback) << r.mode;
        EXPECT_NEAR(m.getDelaySamples(), r.delayS * 48000.f, 0.01f) << r.mode;
    }
    // Mode 3: the depth level moves the base delay (0.25 to 0.99 ms) and leaves the depth.
    SynthMod m;
    m.setSampleRate(44100.f);
    m.setMode(3);
    m.setDepthLevel(0.f);
    EXPECT_NEAR(m.getDelaySamples(), 0.00025f * 44100.f, 0.01f);
    EXPECT_NEAR(m.getDepthSamples(), 0.0001f * 44100.f, 0.01f);
    EXPECT_EQ(m.bufferLength(), 1323);
}

// The delayed copy arrives at the base delay (plus the swing) at mix level; mode 2 rings on.
TEST(SynthMod, DelayedCopyAndFeedbackRing) {
    for (float fs : modtest::kRates) {
        SynthMod m;
        m.setSampleRate(fs);
        m.setMode(2);
        const auto out = run(m, impulse(size_t(fs * 0.05f)));
        ASSERT_TRUE(allFinite(out));
        EXPECT_EQ(out[0], 1.f);
        // Each pass of about 2 ms is 0.7 of the one before.
        const size_t pass = size_t(0.002f * fs);
        double e1 = 0, e2 = 0;
        for (size_t i = pass / 2; i < pass / 2 + pass; ++i) e1 += std::fabs(out[i]);
        for (size_t i = pass / 2 + pass; i < pass / 2 + 2 * pass; ++i) e2 += std::fabs(out[i]);
        EXPECT_NEAR(e2 / e1, 0.7, 0.08) << fs;
        EXPECT_LT(std::fabs(out.back()), 1e-3) << fs;
    }
}

// Delays set past the 30 ms line (or below zero) are held inside it.
TEST(SynthMod, DelaysClampToTheLine) {
    SynthMod m;
    m.setSampleRate(44100.f);
    m.setMode(1);
    m.setDelaySec(1.f);
    m.setDepthSec(0.5f);
    auto out = run(m, tone(200.f, 44100.f, 20000, 0.5f));
    EXPECT_TRUE(allFinite(out));
    EXPECT_LE(m.lastModulatedDelay(), m.maxDelay());
    EXPECT_LT(*std::max_element(out.begin(), out.end()), 1.0f);
    m.setDelaySec(-1.f);
    out = run(m, tone(200.f, 44100.f, 2000, 0.5f));
    EXPECT_GE(m.lastModulatedDelay(), 0.f);
    EXPECT_TRUE(allFinite(out));

    m.reset();
    m.setDelaySec(0.001f);
    m.setDepthSec(0.f);
    const auto imp = run(m, impulse(200));
    EXPECT_NEAR(imp[44], 0.4f * 0.9f, 1e-5f); // 44.1 samples: 0.9 at 44, 0.1 at 45
    EXPECT_NEAR(imp[45], 0.4f * 0.1f, 1e-5f);
}

// The sweep's sines come a chunk at a time in blocks and one library call at a time in single
// samples: both give the same output bit for bit over a whole sweep period, for every mode and rate.
TEST(SynthMod, BlockSweepMatchesSampleBySample) {
    for (float fs : modtest::kRates)
        for (int mode : {1, 2, 3, 4}) {
            SynthMod a, b;
            for (SynthMod* m : {&a, &b}) {
                m->setSampleRate(fs);
                m->setMode(mode);
                m->setDepthLevel(0.8f);
            }
            const float rates[] = {0.f, 0.5f, 0.3f, 1.f, 1.f};
            const auto in = tone(220.f, fs, size_t(fs / rates[mode]) + 300, 0.5f);
            std::vector<float> blockOut(in.size()), oneOut(in.size());
            for (size_t i = 0; i < in.size(); i += 256) {
                const int n = int(std::min<size_t>(256, in.size() - i));
                a.process(in.data() + i, blockOut.data() + i, n);
            }
            for (size_t i = 0; i < in.size(); ++i) b.process(in.data() + i, oneOut.data() + i, 1);
            for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(blockOut[i], oneOut[i]) << fs << " " << mode << " " << i;
        }
}
