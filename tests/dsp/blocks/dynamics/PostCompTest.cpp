#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/blocks/dynamics/zemaOnePostComp.h"
#include "support/RateGuard.h"

namespace {
constexpr float kRates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};

// Runs a buffer through in blocks, in place.
void run(zemaOnePostComp& c, std::vector<float>& buf, int block = 256) {
    for (size_t pos = 0; pos < buf.size(); pos += size_t(block)) {
        const int n = int(std::min<size_t>(size_t(block), buf.size() - pos));
        float* p = buf.data() + pos;
        c.process(&p, &p, n);
    }
}

std::vector<float> square(float amp, int n, int period = 100) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = (i / (period / 2)) % 2 ? -amp : amp;
    return v;
}
} // namespace

// Static curve with the default knobs and an instant attack: the envelope is |x|, so the gain
// at a square's level is the soft-knee law plus the 2 dB make-up.
TEST(PostComp, DefaultCurveOnSquares) {
    test::RateGuard rate(48000.f);
    struct Case { float dbfs, wantDb; } cases[] = {
        {0.f, -0.471f}, {-3.f, 0.765f}, {-6.f, 1.691f}, {-9.f, 2.f}, {-20.f, 2.f},
    };
    for (auto c : cases) {
        zemaOnePostComp comp;
        comp.powerOn(true);
        comp.setParameter(3, 0.f);
        const float a = float(std::pow(10.0, c.dbfs / 20.0));
        auto buf = square(a, 48000);
        run(comp, buf);
        EXPECT_NEAR(20.0 * std::log10(std::fabs(buf.back()) / a), c.wantDb, 0.01) << c.dbfs;
    }
}

TEST(PostComp, BeforePowerOnTheInputPasses) {
    zemaOnePostComp comp;
    auto in = square(0.9f, 4096);
    auto buf = in;
    run(comp, buf);
    EXPECT_EQ(buf, in);
}

TEST(PostComp, ConstructionValuesAndTexts) {
    test::RateGuard rate(44100.f);
    zemaOnePostComp comp;
    const float want[] = {0.2f, 0.1f, 1.f, 0.5f, 0.5f, 1.f / 6.f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(comp.getParameter(i), want[i]);
    EXPECT_EQ(comp.getNumParameters(), 6);
    EXPECT_FLOAT_EQ(comp.ratio(), 1.7f);
    EXPECT_FLOAT_EQ(comp.makeUpGain(), 1.2589254f);
    EXPECT_NEAR(comp.attackCoef(), 1.0 - std::exp(-1.0 / (44100.0 * 0.02)), 1e-6);
    EXPECT_NEAR(comp.releaseCoef(), 1.0 - std::exp(-1.0 / (44100.0 * 0.4)), 1e-6);
    struct Text { int index; const wchar_t* current; float x; const wchar_t* given; } texts[] = {
        {0, L"Thres -6.00dB", 1.f, L"Thres -30.00dB"},
        {1, L"Ratio 1.70", 1.f, L"Ratio 8.00"},
        {2, L"Knee 1.00", 0.25f, L"Knee 0.25"},
        {3, L"Attack 20.0 ms", 0.f, L"Attack 0.0 ms"},
        {4, L"Release 400.0 ms", 1.f, L"Release 800.0 ms"},
        {5, L"makeUpGain 2.00dB", 0.5f, L"makeUpGain 6.00dB"},
        {6, L"", 0.3f, L"3.0"},
    };
    for (auto t : texts) {
        EXPECT_EQ(comp.getParameterText(t.index), t.current) << t.index;
        EXPECT_EQ(comp.getParameterText(t.index, t.x), t.given) << t.index;
    }
    EXPECT_EQ(comp.getParameter(6), 0.f);
    EXPECT_EQ(comp.getParameter(-1), 0.f);
}

// The knee edges follow the threshold, and the knee knob uses the threshold set last; values
// outside 0..1 are clamped and NaN is refused.
TEST(PostComp, KneeFollowsThresholdAndHostileValuesAreRefused) {
    zemaOnePostComp comp;
    comp.setParameter(0, 0.5f); // -15 dB, knee 1: 15 dB wide
    EXPECT_FLOAT_EQ(comp.knee().top, -7.5f);
    EXPECT_FLOAT_EQ(comp.knee().bottom, -22.5f);
    comp.setParameter(2, 0.f);
    EXPECT_FLOAT_EQ(comp.knee().top, -15.f);
    EXPECT_FLOAT_EQ(comp.knee().bottom, -15.f);
    comp.setParameter(1, NAN);
    EXPECT_FLOAT_EQ(comp.ratio(), 1.7f);
    comp.setParameter(1, 7.f);
    EXPECT_FLOAT_EQ(comp.ratio(), 8.f);
    comp.setParameter(4, -2.f);
    EXPECT_EQ(comp.getParameter(4), 0.f);
    EXPECT_EQ(comp.releaseCoef(), 1.f);
    comp.setParameter(9, 0.3f); // ignored
    EXPECT_EQ(comp.getParameter(9), 0.f);
}

// Silence passes with the make-up gain only, at every rate; a loud burst then decays back
// without NaN or denormal, and a rate change re-derives the time coefficients.
TEST(PostComp, EveryRateStaysFiniteAndFollowsTheRate) {
    for (float fs : kRates) {
        test::RateGuard rate(fs);
        zemaOnePostComp comp;
        comp.powerOn(true);
        comp.fxOnSampleRateChanged();
        EXPECT_NEAR(comp.releaseCoef(), 1.0 - std::exp(-1.0 / (double(fs) * 0.4)), 1e-6) << fs;
        auto buf = square(4.f, int(fs) / 2);
        buf.resize(size_t(fs) * 4, 0.f);
        buf.push_back(0.001f);
        run(comp, buf, 333);
        for (float v : buf) ASSERT_TRUE(std::isfinite(v)) << fs;
        EXPECT_EQ(comp.envelope() == 0.f || std::fpclassify(comp.envelope()) == FP_NORMAL, true);
        EXPECT_NEAR(buf.back(), 0.001f * comp.makeUpGain(), 1e-7) << fs;
    }
}

// Once switched on, in place and out of place agree, block size does not matter, and reset clears the detector.
TEST(PostComp, InPlaceBlockSizeAndReset) {
    test::RateGuard rate(48000.f);
    std::vector<float> in(20000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.8f * std::sin(0.01f * float(i)) * (i % 3000 < 1500 ? 1.f : 0.1f);
    auto render = [&](int block, bool inPlace) {
        zemaOnePostComp comp;
        comp.powerOn(true);
        std::vector<float> warm(1024, 0.f); // the power switch and its fades happen here
        float* w = warm.data();
        comp.process(&w, &w, 1024);
        std::vector<float> out(in.size()), src = in;
        for (size_t pos = 0; pos < in.size(); pos += size_t(block)) {
            const int n = int(std::min<size_t>(size_t(block), in.size() - pos));
            float* i = src.data() + pos;
            float* o = inPlace ? i : out.data() + pos;
            comp.process(&i, &o, n);
        }
        return inPlace ? src : out;
    };
    const auto ref = render(128, false);
    EXPECT_EQ(render(128, true), ref);
    EXPECT_EQ(render(1, true), ref);
    EXPECT_EQ(render(4096, false), ref);

    zemaOnePostComp comp;
    std::vector<float> a(512, 0.9f);
    comp.processBlock(a.data(), a.data(), 512);
    EXPECT_GT(comp.envelope(), 0.f);
    comp.reset();
    EXPECT_EQ(comp.envelope(), 0.f);
}

// The block law (lanes, stretches below the knee skipped) against the law written out per
// sample with the C library, over knob settings, levels through the knee and quiet gaps.
TEST(PostComp, BlockLawGivesTheBitsOfTheLawPerSample) {
    test::RateGuard rate(48000.f);
    struct Case { float threshold, ratio, knee, level; } cases[] = {
        {0.5f, 0.1f, 1.f, 1.f}, {0.6f, 0.8f, 0.f, 0.5f}, {0.9f, 0.4f, 0.5f, 0.1f}, {0.3f, 1.f, 0.2f, 2.f},
    };
    const int blocks[] = {1, 3, 4, 16, 128, 255, 256, 257, 1000, 7, 2048};
    for (const Case& c : cases) {
        zemaOnePostComp comp;
        comp.setParameter(0, c.threshold);
        comp.setParameter(1, c.ratio);
        comp.setParameter(2, c.knee);
        DynLaw::Envelope env;
        std::vector<float> x(3975);
        for (size_t i = 0; i < x.size(); ++i) {
            const float swell = std::sin(float(i) * 3.14159f / 1300.f);
            x[i] = (i % 900 < 200) ? 0.f : c.level * swell * std::sin(float(i) * 0.07f);
        }
        std::vector<float> y = x;
        size_t pos = 0;
        for (int n : blocks) {
            comp.processBlock(y.data() + pos, y.data() + pos, n);
            pos += size_t(n);
        }
        ASSERT_EQ(pos, x.size());
        const double k = 1.0 - 1.0 / double(comp.ratio());
        int changed = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const float e = env.step(x[i], comp.attackCoef(), comp.releaseCoef());
            const float L = double(e) < DynLaw::kFloorEnvelope ? -100.f : 20.f * std::log10(e);
            const float g = (float)std::pow(10.0, comp.knee().compressorDb(L, k) / 20.0);
            const float want = x[i] * g * comp.makeUpGain();
            ASSERT_EQ(y[i], want) << i;
            changed += g != 1.f;
        }
        EXPECT_GT(changed, 100) << c.threshold;
    }
}

// Two compressors in one pass give the bits each gives on its own, over block sizes (tails of
// every length past four), settings that differ between the two, quiet gaps and loud peaks.
TEST(PostComp, TwinGivesTheBitsOfTwoSingles) {
    test::RateGuard rate(44100.f);
    struct Case { float a[6], b[6]; float levelA, levelB; } cases[] = {
        {{0.4f, 0.f, 1.f, 0.f, 0.05f, 0.f}, {0.1f, 0.05f, 1.f, 0.5f, 0.5f, 1.f / 6.f}, 1.f, 0.3f},
        {{0.9f, 0.7f, 0.f, 0.1f, 0.2f, 0.5f}, {0.2f, 0.3f, 0.4f, 1.f, 1.f, 0.f}, 0.05f, 3.f},
        {{0.5f, 1.f, 0.5f, 0.02f, 0.01f, 1.f}, {0.5f, 1.f, 0.5f, 0.02f, 0.01f, 1.f}, 2.f, 2.f},
        // Instant attacks on both (their own steps), one of them flushing its tiny envelope.
        {{0.4f, 0.f, 1.f, 0.f, 0.05f, 0.f}, {0.2f, 0.3f, 0.4f, 0.f, 0.01f, 0.f}, 1.f, 0.3f},
        {{0.4f, 0.5f, 1.f, 0.f, 0.3f, 0.f}, {0.5f, 1.f, 0.5f, 0.f, 0.001f, 1.f}, 0.5f, 1e-19f},
    };
    const int blocks[] = {1, 2, 3, 5, 6, 7, 16, 128, 255, 256, 257, 1000, 9, 2048};
    for (const Case& c : cases) {
        zemaOnePostComp a, b, ta, tb;
        for (int i = 0; i < 6; ++i) {
            a.setParameter(i, c.a[i]), ta.setParameter(i, c.a[i]);
            b.setParameter(i, c.b[i]), tb.setParameter(i, c.b[i]);
        }
        std::vector<float> x(3993), y(3993); // the sum of the blocks
        for (size_t i = 0; i < x.size(); ++i) {
            const float swell = std::sin(float(i) * 3.14159f / 1700.f);
            x[i] = (i % 700 < 150) ? 0.f : c.levelA * swell * std::sin(float(i) * 0.05f);
            y[i] = (i % 1100 < 90) ? 1e-22f : c.levelB * std::sin(float(i) * 0.011f) * std::sin(float(i) * 0.3f);
        }
        // A silent end, where a tiny envelope is flushed.
        std::fill(x.end() - 400, x.end(), 0.f);
        std::fill(y.end() - 400, y.end(), 0.f);
        std::vector<float> xa = x, yb = y, tx(x.size()), ty(y.size());
        size_t pos = 0;
        for (int n : blocks) {
            a.processBlock(xa.data() + pos, xa.data() + pos, n);
            b.processBlock(yb.data() + pos, yb.data() + pos, n);
            ta.processBlockTwin(tb, x.data() + pos, tx.data() + pos, y.data() + pos, ty.data() + pos, n);
            pos += size_t(n);
        }
        ASSERT_EQ(pos, x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            ASSERT_EQ(tx[i], xa[i]) << i;
            ASSERT_EQ(ty[i], yb[i]) << i;
        }
        EXPECT_EQ(ta.envelope(), a.envelope());
        EXPECT_EQ(tb.envelope(), b.envelope());
    }
}
