/*
 * Checks FxBossCP1XComp, the effect a Rig builds as "ZA2.Squasher", in two ways: knob maps and
 * texts on a bare object, and audio by rendering tones through a Rig. The static-curve and release
 * tests set the knobs, read the resulting ratio, knee or release time back from the effect and
 * compute the expected gain from those, so the gain law is tested apart from the knob maps.
 * Parameter 6 picks the mode, and the same ratio knob means something else in the other mode.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/effects/dynamics/FxBossCP1XComp.h"
#include "support/EffectRig.h"
#include "support/RateGuard.h"
#include "support/Precondition.h"

using namespace dyntest;

namespace {
// Steady output/input in dB of a 1 kHz sine of the given peak level.
double steadyGainDb(Rig& r, double peakDb) {
    const float amp = float(std::pow(10.0, peakDb / 20.0));
    // The first 0.5 s is rendered but not measured, so that the envelope has settled. At 44100 Hz
    // the measured tail is 4410 samples, 100 whole periods of the tone, so no partial cycle
    // disturbs the RMS.
    const size_t ns = size_t(r.rate * 0.5f), nm = size_t(r.rate * 0.1f);
    std::vector<float> x = sine(r.rate, 1000.f, amp, ns + nm);
    std::vector<float> y = r.render(x);
    return db(rms(y, ns, ns + nm) / rms(x, ns, ns + nm));
}
} // namespace

TEST(Squasher, DefaultsMatchThePedal) {
    test::RateGuard rg(44100.f);
    FxBossCP1XComp c;
    EXPECT_FALSE(c.isPost());
    EXPECT_NEAR(c.ratio(), 4.5f, 0.01f);
    EXPECT_NEAR(c.targetThreshold(), -31.0f, 0.1f);
    EXPECT_NEAR(c.makeupDb(), 6.7f, 0.1f);
    EXPECT_NEAR(c.kneeWidth(), 21.7f, 0.1f);
    // The bounds lie half a knee width either side of the threshold: about -31 ± 10.85 dB.
    EXPECT_NEAR(c.kneeLower(), -41.9f, 0.1f);
    EXPECT_NEAR(c.kneeUpper(), -20.2f, 0.1f);
    EXPECT_FLOAT_EQ(c.attackTime(), 0.0013f);
    EXPECT_NEAR(c.releaseTime(), 0.15f, 1e-4f);
    EXPECT_FLOAT_EQ(c.lowCutHz(), 22.f);
    EXPECT_FLOAT_EQ(c.highCutHz(), 10000.f);
    EXPECT_NEAR(c.outputDb(), 0.f, 1e-6f);
}

TEST(Squasher, TextsAndModeSwitch) {
    test::RateGuard rg(44100.f);
    FxBossCP1XComp c;
    EXPECT_EQ(c.getParameterText(2), L"4.5:1");
    EXPECT_EQ(c.getParameterText(6), L"Pre");
    EXPECT_EQ(c.getParameterText(5), L"D 20.0 %, W 80.0 %");
    EXPECT_EQ(c.getParameterText(4, 1.f), L"10.0");
    EXPECT_EQ(c.getParameterText(2, 1.f), L"20.0:1");
    EXPECT_EQ(c.getParameterTypeAndValueList(6).type, 1);
    c.setParameter(6, 1.f);
    EXPECT_TRUE(c.isPost());
    EXPECT_EQ(c.getParameterText(6), L"Post");
    EXPECT_EQ(c.getParameterText(2, 1.f), L"20.0:1"); // 19*Q(1)+1
    {
        // The stored default of parameter 2. The polynomial gives about 0.383 for it, so the knob
        // that reads 4.5:1 in "Pre" means about 8.28:1 in "Post". At knob 1 the coefficients add
        // up to 0.9988, giving 19.98, which is shown as 20.0:1.
        const float k = 0.590309978f;
        const float q = 0.1445363f * k * k * k * k + 0.16335705f * k * k * k + 0.31467932f * k * k + 0.37623838f * k;
        EXPECT_NEAR(c.ratio(), 19.f * q + 1.f, 1e-4f);
    }
    EXPECT_FLOAT_EQ(c.kneeWidth(), 0.f);
    c.setParameter(7, 0.3f); // ignored
    // A non-finite value is refused; one below the range stores the bottom.
    c.setParameter(2, NAN);
    // Compared exactly, since a refused value must leave the stored one untouched.
    EXPECT_EQ(c.getParameter(2), 0.590309978f);
    c.setParameter(2, -5.f);
    EXPECT_EQ(c.getParameter(2), 0.f);
    EXPECT_FLOAT_EQ(c.ratio(), 1.f);
}

TEST(Squasher, ToneMap) {
    test::RateGuard rg(44100.f);
    FxBossCP1XComp c;
    // One knob moves two filters: towards 0 the high cut falls to 1000 Hz, towards 1 the low cut
    // rises to 152 Hz. 0.49 and 0.51 still give the centre values, a small flat zone that 0.48 has
    // already left.
    struct Case { float knob, lp, hp; } cases[] = {
        {0.5f, 10000.f, 22.f}, {0.49f, 10000.f, 22.f}, {0.51f, 10000.f, 22.f}, {0.48f, 9266.f, 22.f},
        {0.f, 1000.f, 22.f},   {1.f, 10000.f, 152.f}};
    for (auto k : cases) {
        c.setParameter(4, k.knob);
        EXPECT_NEAR(c.highCutHz(), k.lp, 5.f) << k.knob;
        EXPECT_NEAR(c.lowCutHz(), k.hp, 0.01f) << k.knob;
    }
}

// Hard-knee static curve of mode "Post": no reduction below the threshold, above it
// (level - threshold)(1/ratio - 1).
TEST(Squasher, PostStaticCurve) {
    for (float fs : {32000.f, 44100.f, 96000.f}) {
        // Worked case: at threshold -20 dB, ratio knob 0.5 gives about 6.63:1, so a -3 dB tone is
        // 17 dB over and its gain is 17(1/6.63 - 1), about -14.4 dB.
        struct Case { float thrKnob, ratioKnob; double thrDb; } cases[] = {
            {0.33f, 1.f, -10.0}, {0.66f, 0.5f, -20.0}, {1.f, 1.f, -40.0}};
        for (auto c : cases) {
            for (double in : {-50.0, -30.0, -15.0, -3.0}) {
                Rig r("ZA2.Squasher", fs);
                r.set(6, 1.f);
                r.set(0, 0.5f); // 0 dB
                r.set(1, 0.f);  // fastest attack, 50 ms release
                r.set(2, c.ratioKnob);
                r.set(3, c.thrKnob);
                // Fully wet: a dry share would add to the compressed tone and spoil the comparison
                // with the curve.
                r.set(5, 1.f);
                const double ratio = r.as<FxBossCP1XComp>()->ratio();
                const double expected = in > c.thrDb ? (in - c.thrDb) * (1.0 / ratio - 1.0) : 0.0;
                EXPECT_NEAR(steadyGainDb(r, in), expected, 0.5) << fs << " thr " << c.thrDb << " in " << in;
            }
        }
    }
}

// Soft knee of mode "Pre": quadratic reduction inside the knee, plus the automatic make-up.
TEST(Squasher, PreKneeAndMakeup) {
    const float fs = 48000.f;
    for (double in : {-50.0, -35.0, -25.0, -10.0}) {
        Rig r("ZA2.Squasher", fs);
        r.set(5, 1.f);
        auto* c = r.as<FxBossCP1XComp>();
        const double lo = c->kneeLower(), hi = c->kneeUpper(), w = c->kneeWidth(), ratio = c->ratio();
        const double thr = c->targetThreshold();
        // The two branches meet at the upper bound, where both give -w/2 (1 - 1/ratio). With the
        // defaults, -35 dB is 6.9 dB into the knee and loses about 0.85 dB, while -10 dB is 21 dB
        // above the threshold and loses about 16.3 dB.
        double gr = 0.0;
        if (in > lo && in < hi)
            gr = -(in - lo) * (in - lo) / w * (1.0 - 1.0 / ratio) * 0.5;
        else if (in >= hi)
            gr = (in - thr) * (1.0 / ratio - 1.0);
        EXPECT_NEAR(steadyGainDb(r, in), gr + c->makeupDb(), 0.6) << in;
    }
}

// Release: after a step down (both levels above the threshold) the envelope falls
// exponentially with the release time, and the gain follows it in dB.
TEST(Squasher, ReleaseTimeConstantOnStepDown) {
    const float fs = 44100.f;
    Rig r("ZA2.Squasher", fs);
    r.set(6, 1.f);
    r.set(0, 0.5f);
    r.set(1, 0.5f); // release 1050*Q(0.5)+50 ms
    r.set(2, 1.f);
    r.set(3, 1.f); // -40 dB
    r.set(5, 1.f);
    auto* c = r.as<FxBossCP1XComp>();
    const double tau = c->releaseTime();
    EXPECT_NEAR(tau, 0.361, 0.002);
    const double ratio = c->ratio();
    const size_t n0 = size_t(fs * 0.5f);
    const size_t n = n0 + size_t(fs * 0.4f);
    // Amplitude 0.3 is about -10.5 dB and the step takes it to -30.5 dB. Staying above the
    // threshold matters because levelAt inverts the straight part of the curve.
    std::vector<float> x = sine(fs, 1000.f, 0.3f, n);
    for (size_t i = n0; i < n; ++i)
        x[i] *= 0.1f; // -20 dB step, both above -40 dB
    std::vector<float> y = r.render(x);
    // Detector level recovered from the gain: L = thr + gr / (1/ratio - 1).
    auto levelAt = [&](double t) {
        const size_t a = n0 + size_t(t * fs), b = a + 441;
        const double gr = db(peak(y, a, b) / peak(x, a, b));
        return -40.0 + gr / (1.0 / ratio - 1.0);
    };
    // In 0.1 s the envelope should fall 8.686 × 0.1 / 0.361, about 2.4 dB. Both windows end long
    // before it has fallen the full 20 dB, so they see plain exponential decay.
    const double drop = levelAt(0.02) - levelAt(0.12);
    EXPECT_NEAR(drop, 20.0 * std::log10(std::exp(1.0)) * 0.1 / tau, 0.25);
}

TEST(Squasher, MixZeroIsDryTimesLevel) {
    Rig r("ZA2.Squasher", 44100.f);
    r.set(5, 0.f);
    r.set(0, 0.75f); // +7 dB in "Pre"
    EXPECT_NEAR(toneGainDb(r, 1000.f, 0.5f), 7.0, 0.01);
    // 15 kHz lies above the default 10 kHz high cut, so an equal gain at both tones shows that no
    // such filtering reaches the dry path.
    EXPECT_NEAR(toneGainDb(r, 15000.f, 0.5f), 7.0, 0.01);
}

TEST(Squasher, MeterFollowsGainReduction) {
    Rig r("ZA2.Squasher", 44100.f);
    float m = 1.f;
    OV_EXPECT_REFUSED(r.fx.getRealtimeData(1, &m, 4));
    EXPECT_FALSE(r.fx.getRealtimeData(0, nullptr, 4));
    EXPECT_EQ(m, 1.f);
    std::vector<float> x = sine(44100.f, 1000.f, 0.5f, 22050);
    r.run(x);
    // No audio runs between these reads, and the limits below apply to the value of the last one.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(r.fx.getRealtimeData(0, &m, 4));
    EXPECT_LT(m, -5.f);
    EXPECT_GT(m, -40.f);
}
