#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "support/EffectRig.h"
#include "dsp/effects/amps_designer/PreampMultiBand.h"
#include "dsp/effects/amps_designer/PreampSectionSteps.h"
#include "dsp/effects/amps_designer/PreampTubeStages.h"
#include "dsp/effects/amps_designer/zemaOnePreamp.h"
#include "dsp/framework/LibCommon.h"

using fxtest::Rig;

namespace {
std::vector<float> render(Rig& r, int seed = 4) { return r.run(fxtest::noise(24000, 0.3f, uint32_t(seed))); }
double worst(const std::vector<float>& a, const std::vector<float>& b) {
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, double(std::fabs(a[i] - b[i])));
    return d;
}

// The section's biquad and envelope recursions over x, in float with the plain or the fused
// steps, and in double.
template <bool F>
__attribute__((always_inline)) inline void stepsRun(const float (&c)[5], float att, const std::vector<float>& x,
                                                    std::vector<float>& y, std::vector<float>& e) {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0, env = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const float o = PreampSteps::feedbackStep<F>(PreampSteps::feedForwardStep<F>(c[0], x[i], c[1], x1, c[2], x2),
                                                     c[3], y1, c[4], y2);
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = y[i] = o;
        e[i] = env = PreampSteps::envStep<F>(env, std::fabs(x[i]), att);
    }
}
void stepsPlain(const float (&c)[5], float att, const std::vector<float>& x, std::vector<float>& y,
                std::vector<float>& e) {
    stepsRun<false>(c, att, x, y, e);
}
__attribute__((target("avx2,fma"), flatten)) void stepsFused(const float (&c)[5], float att,
                                                             const std::vector<float>& x, std::vector<float>& y,
                                                             std::vector<float>& e) {
    stepsRun<true>(c, att, x, y, e);
}
void stepsExact(const float (&c)[5], float att, const std::vector<float>& x, std::vector<double>& y,
                std::vector<double>& e) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, env = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double o = double(c[0]) * x[i] + double(c[1]) * x1 + double(c[2]) * x2 - double(c[3]) * y1 -
                         double(c[4]) * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = y[i] = o;
        e[i] = env = env + (std::fabs(double(x[i])) - env) * double(att);
    }
}
double rmsError(const std::vector<float>& a, const std::vector<double>& ref) {
    double err = 0, sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        err += (double(a[i]) - ref[i]) * (double(a[i]) - ref[i]);
        sum += ref[i] * ref[i];
    }
    return std::sqrt(err / sum);
}
} // namespace

// A filter type is truncated (2.9 is a high shelf like 2.0); the gain-knob mode is the
// nearest code, so 0.0005 already picks dual mode.
TEST(DesignerSecondEngine, PreampDecodesTypesAndModes) {
    auto withBand = [](float type) {
        Rig r("zemaOne.Preamp", 48000.f, 256);
        r.set(21, 6.f);
        r.set(25, 1.f);
        r.set(24, type);
        r.fx().reset();
        return render(r);
    };
    EXPECT_EQ(withBand(2.9f), withBand(2.0f));
    EXPECT_NE(withBand(2.9f), withBand(0.f));

    Rig single("zemaOne.Preamp", 48000.f, 256), dual("zemaOne.Preamp", 48000.f, 256);
    dual.set(0, 0.0005f);
    EXPECT_EQ(dual.fx().getParameterText(0), L"Dual GainKnob");
    EXPECT_EQ(single.fx().getParameterText(0), L"Single GainKnob");
    EXPECT_NE(render(single), render(dual));
    EXPECT_EQ(single.fx().getParameterText(2), L"Gain DC30");
    EXPECT_EQ(single.fx().getParameterText(1), L"Gain1 5.0");
}

TEST(DesignerSecondEngine, PreampKeepsTheCallersRateAndFollowsItsOwn) {
    {
        test::RateGuard rate(48000.f);
        zemaOnePreamp p;
        EXPECT_EQ(LibCommon::sampleRate, 48000.f);
        EXPECT_EQ(p.tubes().getSampleRate(), 48000.f);
    }
    // Built at 44.1 kHz and moved to 48 kHz, it sounds like one built at 48 kHz.
    auto setAll = [](Rig& r) {
        for (int i = 0; i < 137; ++i) {
            const auto list = r.fx().getParameterTypeAndValueList(i);
            r.set(i, list.values[0] + 0.37f * (list.values[1] - list.values[0]));
        }
    };
    Rig moved("zemaOne.Preamp", 44100.f, 256), built("zemaOne.Preamp", 48000.f, 256);
    setAll(moved);
    setAll(built);
    {
        test::RateGuard rate(48000.f);
        moved.fx().setSampleRate(48000.f);
    }
    test::RateGuard rate(48000.f);
    moved.fx().reset();
    built.fx().reset();
    const auto a = render(moved), b = render(built);
    EXPECT_LT(worst(a, b), 1e-5);
    EXPECT_GT(fxtest::rms(b), 1e-4);
}

// Hostile design values give a finite output that the effect did write.
TEST(DesignerSecondEngine, PreampHostileValues) {
    struct Case { int index; float value; } cases[] = {
        {22, 1e6f}, {23, 0.f}, {5, NAN}, {0, -1.f}, {118, 30000.f}, {119, 0.f}, {9, 0.f}, {12, 0.f}, {16, 0.f},
        {82, 0.f}, {80, 0.f}, {81, 0.f},
    };
    for (float fs : {32000.f, 96000.f}) {
        Rig r("zemaOne.Preamp", fs, 256);
        for (auto c : cases) r.set(c.index, c.value);
        const auto x = fxtest::noise(8192, 0.5f, 9);
        const auto y = r.run(x);
        EXPECT_TRUE(fxtest::allFinite(y)) << fs;
        EXPECT_GT(worst(x, y), 1e-3) << fs;
        EXPECT_LT(fxtest::peak(y), 100.f) << fs;
    }
    Rig r("zemaOne.Preamp", 48000.f, 256);
    r.set(0, -1.f);
    EXPECT_EQ(r.fx().getParameter(0), 0.f);
    r.set(22, 1e6f);
    EXPECT_EQ(r.fx().getParameter(22), 24000.f);
}

TEST(DesignerSecondEngine, TubeStagesDesigns) {
    test::RateGuard rate(48000.f);
    PreampTubeStages t;
    t.setSampleRate(44100.f);
    EXPECT_EQ(LibCommon::sampleRate, 48000.f);
    EXPECT_FLOAT_EQ(t.antiAliasHz(), 5500.f);
    t.setStageDynamicBiasAttack(0, 0.5f);
    t.setSampleRate(44100.f);
    EXPECT_NEAR(t.dynamicBiasAttack(0), 1.0 - std::exp(-1.0 / (4 * 44100.0 * 0.001)), 1e-7);

    // At 32 kHz the factor-4 section runs on its own factor-4 anti-alias table.
    t.setSampleRate(32000.f);
    EXPECT_EQ(t.antiAliasFactor(), 4);
    PreampTubeStages two;
    two.setUpSampleFactor(2);
    two.setSampleRate(32000.f);
    EXPECT_EQ(two.antiAliasFactor(), 2);
    EXPECT_NE(t.antiAliasTaps(), two.antiAliasTaps());

    // Linear curves: polarity -1 in one stage inverts the section.
    auto run = [](float polarity) {
        PreampTubeStages s;
        s.setSampleRate(48000.f);
        for (int k = 0; k < 2; ++k) s.setStageCurveInfo(k, 20.f, 19.f, -20.f, -19.f, k == 0 ? polarity : 1.f);
        auto x = fxtest::sine(500.0, 0.2, 48000.f, 9600);
        s.process(x.data(), x.data(), int(x.size()));
        return x;
    };
    const auto up = run(1.f), down = run(-1.f);
    for (size_t i = 0; i < up.size(); ++i) ASSERT_NEAR(up[i], -down[i], 1e-6);
    EXPECT_GT(fxtest::rms(up, 4800), 0.1);
}

TEST(DesignerSecondEngine, MultiBandSplitAndRecords) {
    test::RateGuard rate(44100.f);
    PreampMultiBand m;
    EXPECT_NEAR(m.lowComp().knee.thresholdDb, -26.0206, 1e-3);
    EXPECT_NEAR(m.lowComp().knee.top, -13.0103, 1e-3);
    EXPECT_NEAR(m.lowComp().knee.bottom, -39.0309, 1e-3);
    EXPECT_NEAR(m.midExpander().knee.bottom, -60.f, 1e-4);
    // With every record and filter off, the three bands add back to the input.
    auto x = fxtest::noise(8192, 0.5f, 5);
    std::vector<float> y(x.size());
    m.process(x.data(), y.data(), int(x.size()));
    EXPECT_LT(worst(x, y), 1e-5);
    m.setMidComp(0.1f, 2.f, 0.01f, 0.1f, 1.f, 9.f);
    m.setSampleRate(96000.f);
    EXPECT_FLOAT_EQ(m.midComp().makeUp, float(std::pow(10.0, 9.0 / 20.0)));
    EXPECT_NEAR(m.midComp().attackCoef, 1.0 - std::exp(-1.0 / (0.01 * 96000.0)), 1e-7);
}

TEST(DesignerSecondEngine, PreampDefaults) {
    test::RateGuard rate(48000.f);
    zemaOnePreamp p;
    EXPECT_FALSE(p.dualMode());
    EXPECT_FLOAT_EQ(p.getParameter(2), 0.001f);
    EXPECT_FLOAT_EQ(p.getParameter(7), 22.5f);
    EXPECT_FLOAT_EQ(p.getParameter(49), -0.25f);
    EXPECT_FLOAT_EQ(p.multiBand().lowComp().ratio, 1.f);
    EXPECT_FLOAT_EQ(p.multiBand().midComp().ratio, 1.5f);
    EXPECT_NEAR(p.multiBand().midComp().makeUp, std::pow(10.0, 1.0 / 20.0), 1e-6);
    EXPECT_NEAR(p.multiBand().midComp().knee.thresholdDb, 20.0 * std::log10(0.15), 1e-4);
    EXPECT_NEAR(p.tubes().dynamicBiasAttack(1), 1.0 - std::exp(-1.0 / (4 * 48000.0 * 0.001)), 1e-7);
    // Every index declares its range; the design values sit inside.
    for (int i = 0; i < p.getNumParameters(); ++i) {
        const auto list = p.getParameterTypeAndValueList(i);
        ASSERT_EQ(list.type, 0);
        EXPECT_LE(list.values[0], p.getParameter(i)) << i;
        EXPECT_GE(list.values[1], p.getParameter(i)) << i;
        EXPECT_FALSE(p.getParameterName(i).empty());
    }
    EXPECT_EQ(p.getNumParameters(), 137);
}

// The pipelined tube section against the group-by-group one: the same bits at every rate and
// factor, over blocks that split groups anywhere (odd lengths, single samples, long runs), with
// curves driven into both bends and a moving bias, in four and (where the machine has them)
// eight lanes.
TEST(DesignerSecondEngine, TubeStagesPipelineKeepsTheBits) {
    const int blocks[] = {1, 3, 7, 16, 29, 128, 500, 4096, 2};
    const bool wide = PreampTubeStages::wideLanes, fused = PreampTubeStages::fusedLanes;
    // Four lanes, eight plain lanes and (where the machine has FMA) eight fused lanes.
    const std::pair<bool, bool> modes[] = {{false, false}, {wide, false}, {wide, fused}};
    for (auto [lanes8, fusedSums] : modes)
    for (float rate : fxrig::kRates)
        for (int factor : {1, 2, 4}) {
            PreampTubeStages::wideLanes = lanes8;
            PreampTubeStages::fusedLanes = fusedSums;
            PreampTubeStages a, b;
            for (PreampTubeStages* t : {&a, &b}) {
                t->setUpSampleFactor(factor);
                t->setSampleRate(rate);
                t->setStagePreGainConst(0, 12.f);
                t->setStagePreGainConst(1, 3.f);
                t->setStageFixedBias(0, 0.1f);
                t->setStageDynamicBiasGain(1, -0.25f);
                t->setStageCurveInfo(1, 1.8f, 0.2f, -2.5f, -1.f, -1.f);
            }
            b.setWavefront(false);
            const auto x = fxtest::noise(12000, 0.5f, 11);
            std::vector<float> ya(x.size()), yb(x.size());
            size_t pos = 0;
            for (int k = 0; pos < x.size(); ++k) {
                const int n = int(std::min(x.size() - pos, size_t(blocks[k % 9])));
                a.process(x.data() + pos, ya.data() + pos, n);
                b.process(x.data() + pos, yb.data() + pos, n);
                pos += size_t(n);
                if (k == 20) {
                    a.reset();
                    b.reset();
                }
            }
            PreampTubeStages::wideLanes = wide;
            PreampTubeStages::fusedLanes = fused;
            ASSERT_EQ(0, std::memcmp(ya.data(), yb.data(), sizeof(float) * ya.size()))
                << rate << " x" << factor << " lanes8 " << lanes8 << " fused " << fusedSums;
            EXPECT_GT(fxtest::rms(ya, 6000), 0.05) << rate << " x" << factor;
        }
}

// The fused steps (the tube section's anti-alias biquads as designed at every rate and factor,
// its envelope, and the dynamics' band-split low-passes) are no further from the exact
// recursions than the plain ones.
TEST(DesignerSecondEngine, FusedStepsAsCloseToExactAsPlain) {
    if (!PreampTubeStages::fusedLanes) GTEST_SKIP() << "no AVX2 and FMA";
    const auto x = fxtest::noise(40000, 0.5f, 5);
    std::vector<float> yp(x.size()), ep(x.size()), yf(x.size()), ef(x.size());
    std::vector<double> yd(x.size()), ed(x.size());
    auto check = [&](const FiltBiquad& f, float att, const std::string& what) {
        const float c[5] = {f.getB0(), f.getB1(), f.getB2(), f.getA1(), f.getA2()};
        stepsPlain(c, att, x, yp, ep);
        stepsFused(c, att, x, yf, ef);
        stepsExact(c, att, x, yd, ed);
        const double plainY = rmsError(yp, yd), fusedY = rmsError(yf, yd);
        EXPECT_LT(plainY, 1e-3) << what;
        EXPECT_LE(fusedY, plainY * 1.05) << what;
        EXPECT_LE(rmsError(ef, ed), rmsError(ep, ed) * 1.05) << what;
    };
    for (float rate : fxrig::kRates) {
        DSPLib::RateScope scope(rate);
        for (int factor : {1, 2, 4}) {
            PreampTubeStages t;
            t.setUpSampleFactor(factor);
            t.setSampleRate(rate);
            FiltBiquad f;
            f.setLP(0.f, t.antiAliasHz(), 0.7f);
            check(f, t.dynamicBiasAttack(0), "section " + std::to_string(rate) + " x" + std::to_string(factor));
        }
        for (float hz : {40.f, 100.f, 1000.f, 8000.f}) {
            FiltBiquad f;
            f.setLP(0.f, hz, 0.7f);
            check(f, 0.01f, "split " + std::to_string(rate) + " " + std::to_string(hz));
        }
    }
}

// A compressor at a ratio of 1 only applies its make-up gain, and raising the ratio later starts
// its envelope from zero, as a fresh compressor would.
TEST(DesignerSecondEngine, MultiBandUnityRatio) {
    test::RateGuard rate(48000.f);
    const auto x = fxtest::noise(8192, 0.5f, 3);
    std::vector<float> off(x.size()), unity(x.size());
    PreampMultiBand m0, m1;
    m1.setLowComp(0.05f, 1.f, 0.01f, 0.1f, 1.f, 0.f);
    m1.setLowCompON(true);
    m0.process(x.data(), off.data(), 4096);
    m1.process(x.data(), unity.data(), 4096);
    ASSERT_EQ(0, std::memcmp(off.data(), unity.data(), sizeof(float) * 4096));

    PreampMultiBand fresh;
    fresh.setLowCompON(true);
    fresh.setLowComp(0.05f, 4.f, 0.01f, 0.1f, 1.f, 3.f);
    fresh.process(x.data(), off.data(), 4096);
    fresh.setLowComp(0.05f, 4.f, 0.01f, 0.1f, 1.f, 3.f);
    m1.setLowComp(0.05f, 4.f, 0.01f, 0.1f, 1.f, 3.f);
    fresh.process(x.data() + 4096, off.data() + 4096, 4096);
    m1.process(x.data() + 4096, unity.data() + 4096, 4096);
    ASSERT_EQ(0, std::memcmp(off.data() + 4096, unity.data() + 4096, sizeof(float) * 4096));
    EXPECT_GT(worst(std::vector<float>(x.begin() + 4096, x.end()), std::vector<float>(unity.begin() + 4096, unity.end())),
              1e-3);
}

// A filter stepped through its types, a block each, ends as a low-pass at 60 Hz: it starts from
// silence then, not from the memory of the shelf before (which rang out far above the input).
TEST(DesignerSecondEngine, PreampFilterGivenAnotherTypeStartsFromSilence) {
    struct Case { const char* what; int gain, type; } cases[] = {{"post filter 2", 122, 125}, {"stage 2 EQ 1", 55, 58}};
    const auto x = fxtest::noise(48000, 0.1f, 6);
    const std::vector<float> first(x.begin(), x.begin() + 24000), second(x.begin() + 24000, x.end());
    const std::vector<float> block(second.begin(), second.begin() + 128);
    for (const Case& c : cases) {
        const auto setUp = [&](Rig& r) {
            // The stages' curves made even, so that no offset steps when a filter clears.
            for (auto [i, v] : {std::pair{11, -0.68f}, {12, -0.27f}, {45, -1.8f}, {46, -0.2f}}) r.set(i, v);
            for (auto [i, v] : {std::pair{c.gain, 4.f}, {c.gain + 1, 60.f}, {c.gain + 2, 1.8f}, {c.gain + 4, 1.f}}) r.set(i, v);
        };
        Rig still("zemaOne.Preamp", 48000.f, 128);
        setUp(still);
        still.set(c.type, 3.f);
        still.run(first);
        const float held = fxtest::peak(still.run(second));
        Rig moved("zemaOne.Preamp", 48000.f, 128);
        setUp(moved);
        float playing = fxtest::peak(moved.run(first));
        for (float type : {1.f, 2.f}) moved.set(c.type, type), playing = std::max(playing, fxtest::peak(moved.run(block)));
        moved.set(c.type, 3.f);
        // At most twice the louder of what it played before and what the low-pass plays.
        EXPECT_LT(fxtest::peak(moved.run(second)), 2.f * std::max(held, playing)) << c.what;
    }
}
