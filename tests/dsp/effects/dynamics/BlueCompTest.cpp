#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/effects/dynamics/FxBlueCompRuvo.h"
#include "support/EffectRig.h"
#include "support/RateGuard.h"

using namespace dyntest;

namespace {
// Tone flat (0 dB shelf at knob 0.5), output gain 0 dB (knob 0.3).
void neutral(Rig& r) {
    r.set(0, 0.3f);
    r.set(1, 0.5f);
}
double envelopeRatio(float fs, float attack) {
    const double a = 1.0 - std::exp(-1.0 / (attack * fs)), rr = 1.0 - std::exp(-1.0 / (0.25 * fs));
    return a / (a + rr - a * rr);
}
} // namespace

TEST(BlueComp, KnobMaps) {
    test::RateGuard rg(44100.f);
    FxBlueCompRuvo c;
    EXPECT_NEAR(c.targetThreshold(), -24.3f, 0.05f);
    EXPECT_NEAR(20.f * std::log10(c.targetOutputGain()), 9.f, 1e-4f);
    EXPECT_NEAR(c.attackTime(), 0.00124f, 0.00002f);
    struct Case { float knob, ms; } attacks[] = {{0.f, 1.04f}, {0.05f, 1.24f}, {0.39f, 1.04f}, {1.f, 101.f}};
    for (auto a : attacks)
        EXPECT_NEAR(FxBlueCompRuvo::attackTimeFor(a.knob) * 1000.f, a.ms, a.ms * 0.03f) << a.knob;
    for (float k = 0.12f; k < 0.38f; k += 0.02f)
        EXPECT_LT(FxBlueCompRuvo::attackTimeFor(k), FxBlueCompRuvo::attackTimeFor(0.f)) << k;
    EXPECT_NEAR(FxBlueCompRuvo::attackTimeFor(0.28f) * 1000.f, 0.084f, 0.01f);
}

// Static curve on DC: 5:1 above the threshold, untouched below.
TEST(BlueComp, StaticCurveIsFiveToOne) {
    for (float fs : kRates) {
        for (double over : {-10.0, 0.5, 5.0, 10.0, 20.0}) {
            Rig r("ZA2.BlueComp", fs);
            neutral(r);
            auto* c = r.as<FxBlueCompRuvo>();
            const double thr = c->targetThreshold();
            const double lvl = thr + over;
            const float amp = float(std::pow(10.0, lvl / 20.0) / envelopeRatio(fs, c->attackTime()));
            std::vector<float> x(size_t(fs * 1.5f), amp);
            std::vector<float> y = r.render(x);
            const double expected = over > 0.0 ? -0.8 * over : 0.0;
            EXPECT_NEAR(db(y.back() / amp), expected, 0.05) << fs << " " << over;
        }
    }
}

// Attack on a level step: the envelope approaches its target through the combined
// attack/release recurrence, so the reduction at a given time follows from the attack time.
TEST(BlueComp, AttackTimeConstantOnStepUp) {
    const float fs = 48000.f;
    Rig r("ZA2.BlueComp", fs);
    neutral(r);
    r.set(2, 1.f); // ~101 ms
    r.set(3, 0.f); // -40 dB
    auto* c = r.as<FxBlueCompRuvo>();
    const double a = c->attackCoef(), rr = c->releaseCoef();
    const float amp = 0.5f;
    std::vector<float> x(size_t(fs * 0.3f), amp);
    std::vector<float> y = r.render(x);
    const double einf = a * amp / (a + rr - a * rr);
    for (double t : {0.02, 0.1, 0.25}) {
        const size_t n = size_t(t * fs);
        const double e = einf * (1.0 - std::pow((1.0 - a) * (1.0 - rr), double(n + 1)));
        const double expected = (db(e) + 40.0) * -0.8;
        EXPECT_NEAR(db(y[n] / amp), expected, 0.1) << t;
    }
}

TEST(BlueComp, DefaultsTenDbOverAndTone) {
    const float fs = 44100.f;
    Rig r("RUVE.BlueComp", fs);
    r.set(1, 0.5f);
    auto* c = r.as<FxBlueCompRuvo>();
    const float amp = float(std::pow(10.0, (c->targetThreshold() + 10.0) / 20.0) / envelopeRatio(fs, c->attackTime()));
    std::vector<float> x(size_t(fs), amp);
    std::vector<float> y = r.render(x);
    EXPECT_NEAR(db(y.back() / amp), -8.0 + 9.0, 0.05);
    // Tone: a 9 dB high shelf at 1 kHz, measured below the threshold.
    Rig t("RUVE.BlueComp", fs);
    t.set(3, 1.f);
    t.set(0, 0.3f);
    t.set(1, 1.f);
    EXPECT_NEAR(toneGainDb(t, 15000.f, 0.01f), 9.0, 0.3);
    EXPECT_NEAR(toneGainDb(t, 50.f, 0.01f, 0.5), 0.0, 0.3);
}

TEST(BlueComp, RateChangeFollowsWithoutKnobs) {
    test::RateGuard rg(44100.f);
    FxBlueCompRuvo c;
    const float a44 = c.attackCoef(), r44 = c.releaseCoef();
    LibCommon::sampleRate = 96000.f;
    c.fxOnSampleRateChanged();
    EXPECT_NEAR(c.attackCoef(), 1.0 - std::exp(-1.0 / (c.attackTime() * 96000.0)), 1e-6);
    EXPECT_LT(c.attackCoef(), a44);
    EXPECT_LT(c.releaseCoef(), r44);
}

namespace {
// The peak over the 0.1 s after the tone knob goes from `from` to `to`, half a second into
// noise, in blocks of `block`.
double peakAfterTone(float fs, int block, float from, float to) {
    const size_t n = size_t(fs), at = size_t(fs / 2) / size_t(block) * size_t(block);
    const std::vector<float> x = fxrig::whiteNoise(n, 3, 0.5f);
    Rig r("ZA2.BlueComp", fs);
    r.set(1, from);
    r.render(std::vector<float>(x.begin(), x.begin() + long(at)), block);
    r.set(1, to);
    return peak(r.render(std::vector<float>(x.begin() + long(at), x.end()), block), 0, size_t(fs / 10));
}
// How far the jump's peak lies over the louder of the two tones held still, in dB.
double toneJumpOverHeld(float fs, int block, float from, float to) {
    const double held = std::max(peakAfterTone(fs, block, from, from), peakAfterTone(fs, block, to, to));
    return db(peakAfterTone(fs, block, from, to) / held);
}
} // namespace

// The tone thrown from +9 dB to -9 dB: the shelf's history read by the new design rang to
// +14 dBFS at 96 kHz, 15 dB over the +9 dB tone held still and 31 dB over the -9 dB one. Faded
// from the old design, no louder than that.
TEST(BlueComp, ToneJumpDoesNotRing) { EXPECT_LT(toneJumpOverHeld(96000.f, 16, 1.f, 0.f), 1.0); }

// Tone jumps at three rates and block sizes (bare, each rang 6 to 15 dB over the louder tone held).
TEST(BlueComp, ToneJumpsStayWithinTheHeldTones) {
    struct Jump {
        float fs;
        int block;
        float from, to;
    };
    const Jump jumps[] = {
        {48000.f, 128, 1.f, 0.f}, {48000.f, 16, 1.f, 0.f}, {32000.f, 7, 1.f, 0.f}, {96000.f, 7, 1.f, 0.f},
    };
    for (const Jump& j : jumps)
        EXPECT_LT(toneJumpOverHeld(j.fs, j.block, j.from, j.to), 1.0) << j.fs << " Hz, blocks of " << j.block;
}
