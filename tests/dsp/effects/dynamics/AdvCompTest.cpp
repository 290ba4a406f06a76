#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/dynamics/FxAdvComp.h"
#include "support/EffectRig.h"
#include "support/RateGuard.h"
#include "support/Precondition.h"

using namespace dyntest;

namespace {
float q(float x) { return 0.1445363f * x * x * x * x + 0.16335705f * x * x * x + 0.31467932f * x * x + 0.37623838f * x; }

// Unity input and make-up, fully wet, fastest attack, shortest release.
void neutral(Rig& r) {
    r.set(0, 0.5f);
    r.set(5, 0.5f);
    r.set(6, 1.f);
    r.set(3, 0.f);
    r.set(4, 0.f);
}

double steadyGainDb(Rig& r, double peakDb, float hz = 1000.f) {
    const float amp = float(std::pow(10.0, peakDb / 20.0));
    const size_t ns = size_t(r.rate * 0.4f), nm = size_t(r.rate * 0.1f);
    std::vector<float> x = sine(r.rate, hz, amp, ns + nm);
    std::vector<float> y = r.render(x);
    return db(rms(y, ns, ns + nm) / rms(x, ns, ns + nm));
}
} // namespace

TEST(AdvComp, DefaultsAndTexts) {
    test::RateGuard rg(44100.f);
    FxAdvComp c;
    EXPECT_FLOAT_EQ(c.inputDb(), 0.f);
    EXPECT_NEAR(c.thresholdDb(), -20.f, 1e-4f);
    EXPECT_NEAR(c.ratio(), 19.f * q(0.4f) + 1.f, 1e-5f);
    EXPECT_NEAR(c.attackTime(), (980.f * q(0.5f) + 20.f) * 1e-6f, 1e-8f);
    EXPECT_NEAR(c.releaseTime(), 0.361f, 0.001f);
    EXPECT_NEAR(c.makeupDb(), 4.f, 1e-4f);
    EXPECT_NEAR(c.kneeWidth(), 10.f, 1e-4f);
    EXPECT_FLOAT_EQ(c.lowCutHz(), 22.f);
    EXPECT_FLOAT_EQ(c.highCutHz(), 10000.f);
    EXPECT_EQ(c.rmsWindow(), 441);
    EXPECT_EQ(c.lookaheadDelay(), 44);
    EXPECT_EQ(c.getNumParameters(), 13);

    struct T { int index; float value; const wchar_t* text; } texts[] = {
        {0, 0.f, L"-20dB"}, {0, 1.f, L"20dB"},       {1, 0.f, L"0dB"},       {1, 1.f, L"-40dB"},
        {2, 0.f, L"1.0:1"}, {2, 1.f, L"20.0:1"},     {3, 0.f, L"0.02ms"},    {3, 0.25f, L"0.31ms"},
        {3, 0.6f, L"6.8ms"}, {3, 1.f, L"30ms"},      {4, 0.f, L"50ms"},      {4, 1.f, L"1100ms"},
        {5, 0.6f, L"4.0dB"}, {6, 0.5f, L"50%"},      {7, 0.5f, L"5.0"},      {8, 0.4f, L"OFF"},
        {8, 0.5f, L"ON"},    {9, 0.5f, L"PEAK"},     {9, 0.6f, L"RMS"},      {10, 0.f, L"20Hz"},
        {10, 1.f, L"150Hz"}, {11, 1.f, L"10000Hz"},  {11, 0.f, L"1000Hz"},   {12, 0.3f, L"3.0"}};
    for (auto t : texts)
        EXPECT_EQ(c.getParameterText(t.index, t.value), t.text) << t.index << " " << t.value;
    EXPECT_EQ(c.getParameterText(1), L"-20dB");
    EXPECT_EQ(c.getParameterTypeAndValueList(8).type, 1);
    EXPECT_EQ(c.getParameterTypeAndValueList(9).type, 1);
    EXPECT_EQ(c.getParameterTypeAndValueList(7).type, 0);
    EXPECT_EQ(c.realtimeDataSize(2), 4);
    EXPECT_EQ(c.realtimeDataSize(3), 0);

    c.setParameter(13, 0.7f);
    EXPECT_EQ(c.getParameter(13), 0.f);
    // A non-finite value is refused and the knob keeps its value.
    const float ratio = c.ratio();
    c.setParameter(2, NAN);
    EXPECT_EQ(c.getParameter(2), 0.4f);
    EXPECT_FLOAT_EQ(c.ratio(), ratio);
    c.setParameter(2, -5.f);
    EXPECT_EQ(c.getParameter(2), 0.f);
    EXPECT_FLOAT_EQ(c.ratio(), 1.f);
    c.setParameter(1, 1.f);
    c.setParameter(7, 1.f);
    EXPECT_NEAR(c.kneeLower(), -60.f, 1e-4f);
    EXPECT_NEAR(c.kneeUpper(), -20.f, 1e-4f);
}

// Output vs input level: hard knee above the threshold, quadratic inside a soft knee.
TEST(AdvComp, StaticCurve) {
    for (float fs : {32000.f, 48000.f, 96000.f}) {
        struct Case { float thrKnob, ratioKnob, kneeKnob; } cases[] = {
            {0.33f, 1.f, 0.f}, {0.66f, 0.5f, 0.f}, {1.f, 1.f, 0.f}, {0.66f, 1.f, 1.f}, {1.f, 0.6f, 1.f}};
        for (auto k : cases) {
            for (double in : {-55.0, -35.0, -25.0, -12.0, -3.0}) {
                Rig r("ZA2.AdvComp", fs);
                neutral(r);
                r.set(1, k.thrKnob);
                r.set(2, k.ratioKnob);
                r.set(7, k.kneeKnob);
                auto* c = r.as<FxAdvComp>();
                const double ratio = c->ratio(), thr = c->thresholdDb();
                const double lo = c->kneeLower(), hi = c->kneeUpper(), w = c->kneeWidth();
                double gr = 0.0;
                if (w > 0.0 && in > lo && in < hi)
                    gr = -(in - lo) * (in - lo) / w * (1.0 - 1.0 / ratio) * 0.5;
                else if (in >= hi)
                    gr = (in - thr) * (1.0 / ratio - 1.0);
                EXPECT_NEAR(steadyGainDb(r, in), gr, 0.4) << fs << " thr " << thr << " knee " << w << " in " << in;
            }
        }
    }
}

TEST(AdvComp, ThresholdKnobZeroOnlyCatchesOvers) {
    Rig r("ZA2.AdvComp", 44100.f);
    neutral(r);
    r.set(1, 0.f);
    r.set(2, 1.f);
    r.set(7, 0.f);
    EXPECT_NEAR(steadyGainDb(r, -1.0), 0.0, 0.05);
    EXPECT_NEAR(steadyGainDb(r, 6.0), 6.0 * (1.0 / r.as<FxAdvComp>()->ratio() - 1.0), 0.4);
}

// A sine's RMS reads 3 dB under its peak: above a -40 dB threshold at 20:1 the reduction
// differs by 3.01 * (1 - 1/ratio).
TEST(AdvComp, RmsDetectorReadsSineThreeDbLower) {
    const float fs = 44100.f;
    double g[2];
    for (int det = 0; det < 2; ++det) {
        Rig r("ZA2.AdvComp", fs);
        neutral(r);
        r.set(1, 1.f);
        r.set(2, 1.f);
        r.set(7, 0.f);
        r.set(9, det ? 1.f : 0.f);
        g[det] = steadyGainDb(r, -10.0);
    }
    const double ratio = 19.0 * q(1.f) + 1.0;
    EXPECT_NEAR(g[1] - g[0], 3.01 * (1.0 - 1.0 / ratio), 0.3);
}

// Step down (both levels above the threshold): the envelope falls with the release time.
// Step up with a slow attack: the level approaches its new value with the attack time.
TEST(AdvComp, AttackAndReleaseTimeConstants) {
    const float fs = 48000.f;
    for (bool up : {false, true}) {
        Rig r("ZA2.AdvComp", fs);
        neutral(r);
        r.set(1, 1.f); // -40 dB
        r.set(2, 1.f);
        r.set(7, 0.f);
        r.set(9, 1.f); // RMS: a smooth detector input
        r.set(3, up ? 1.f : 0.f); // 30 ms or 20 us
        r.set(4, up ? 1.f : 0.5f);
        auto* c = r.as<FxAdvComp>();
        const double ratio = c->ratio();
        const size_t n0 = size_t(fs * 0.6f), n = n0 + size_t(fs * 0.3f);
        std::vector<float> x = sine(fs, 500.f, 0.3f, n);
        for (size_t i = up ? 0 : n0; i < (up ? n0 : n); ++i)
            x[i] *= 0.1f;
        std::vector<float> y = r.render(x);
        auto levelAt = [&](double t) {
            const size_t a = n0 + size_t(t * fs), b = a + size_t(fs / 500.f);
            const double gr = db(peak(y, a, b) / peak(x, a, b));
            return -40.0 + gr / (1.0 / ratio - 1.0);
        };
        if (!up) {
            const double tau = c->releaseTime();
            EXPECT_NEAR(levelAt(0.03) - levelAt(0.13), 20.0 * std::log10(std::exp(1.0)) * 0.1 / tau, 0.3);
        } else {
            // Distance to the final level, linear, shrinks by exp(-dt / tau'), tau' = 1/(1/att + 1/rel).
            const double fin = std::pow(10.0, levelAt(0.28) / 20.0);
            const double d1 = fin - std::pow(10.0, levelAt(0.02) / 20.0);
            const double d2 = fin - std::pow(10.0, levelAt(0.05) / 20.0);
            const double tau = 1.0 / (1.0 / c->attackTime() + 1.0 / c->releaseTime());
            EXPECT_NEAR(std::log(d1 / d2), 0.03 / tau, 0.12);
        }
    }
}

// Lookahead with the mix at 0: the input with input gain and both cut filters, delayed by
// int(rate * 1 ms).
TEST(AdvComp, LookaheadDryIsDelayedFilteredInput) {
    for (float fs : kRates) {
        Rig r("ZA2.AdvComp", fs);
        r.set(8, 1.f);
        r.set(6, 0.f);
        r.set(0, 0.75f); // +10 dB
        const int d = int(fs * 0.001f);
        EXPECT_EQ(r.as<FxAdvComp>()->lookaheadDelay(), d);
        std::vector<float> z(8192, 0.f);
        r.run(z); // glides settle on silence, filter memories stay clear
        std::vector<float> x = sine(fs, 3000.f, 0.2f, 6000);
        std::vector<float> y = r.render(x);

        test::RateGuard rg(fs);
        FiltBiquad hp, lp;
        hp.setHP(0.f, 22.f, 0.7f);
        lp.setLP(0.f, 10000.f, 0.7f);
        std::vector<float> ref(x.size());
        for (size_t i = 0; i < x.size(); ++i)
            ref[i] = x[i] * float(std::pow(10.0, 0.5));
        hp.vDSP_process(ref.data(), ref.data(), int(ref.size()));
        lp.vDSP_process(ref.data(), ref.data(), int(ref.size()));
        for (int i = 0; i < d; ++i)
            ASSERT_NEAR(y[size_t(i)], 0.f, 1e-6f) << fs;
        for (size_t i = size_t(d); i < x.size(); ++i)
            ASSERT_NEAR(y[i], ref[i - size_t(d)], 1e-3f) << fs << " at " << i;
    }
}

TEST(AdvComp, MetersStayInRange) {
    Rig r("ZA2.AdvComp", 44100.f);
    float v = 7.f;
    OV_EXPECT_REFUSED(r.fx.getRealtimeData(3, &v, 4));
    EXPECT_FALSE(r.fx.getRealtimeData(0, nullptr, 4));
    EXPECT_EQ(v, 7.f);
    neutral(r);
    r.set(1, 1.f);
    r.set(2, 1.f);
    std::vector<float> x = sine(44100.f, 1000.f, 1.f, 22050);
    r.run(x);
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(r.fx.getRealtimeData(1, &v, 4));
        EXPECT_LE(v, 0.f);
        EXPECT_GE(v, -20.f);
    }
    EXPECT_FLOAT_EQ(v, -20.f); // about -37 dB of reduction, shown at the limit
    ASSERT_TRUE(r.fx.getRealtimeData(0, &v, 4));
    EXPECT_NEAR(v, 0.f, 0.5f);
    ASSERT_TRUE(r.fx.getRealtimeData(2, &v, 4));
    EXPECT_FLOAT_EQ(v, -20.f);
}

// The RMS window is a running sum: each square goes in and the one a window back comes out.
// Were those two roundings left to walk, long loud playing would leave the sum off what the
// window holds, and a quiet passage after it would read louder or softer than it is.
TEST(AdvComp, RmsWindowForgetsALoudPast) {
    const float fs = 44100.f;
    const auto setUp = [](Rig& r) {
        neutral(r);
        r.set(0, 1.f); // +20 dB into the detector
        r.set(1, 1.f); // -40 dB
        r.set(2, 1.f);
        r.set(7, 0.f);
        r.set(9, 1.f);
    };
    Rig played("ZA2.AdvComp", fs), fresh("ZA2.AdvComp", fs);
    setUp(played);
    setUp(fresh);
    std::vector<float> hot = fxrig::whiteNoise(size_t(fs * 20.f), 7u, 1.f);
    played.run(hot, 4096);
    // Some 7 dB over the threshold: compressed, and moved by any sum left from the noise.
    const size_t n = size_t(fs * 0.6f), from = size_t(fs * 0.4f);
    const std::vector<float> x = sine(fs, 500.f, 0.003f, n);
    const std::vector<float> a = played.render(x), b = fresh.render(x);
    EXPECT_NEAR(db(rms(a, from, n) / rms(b, from, n)), 0.0, 0.01);
}
