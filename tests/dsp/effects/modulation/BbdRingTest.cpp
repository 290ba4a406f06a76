// Second-generation bucket-brigade choruses and the ring modulator: levels, block-size
// independence at high rates, spectra and texts.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/BbdChorusZede2.h"
#include "dsp/effects/modulation/FxMoogRingModulator.h"
#include "support/RateGuard.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {

// Amplitude of the component at hz over a whole number of its periods (Goertzel-style sum).
double lineLevel(const std::vector<float>& y, double hz, double rate, size_t from) {
    // Summing against both cosine and sine makes the result independent of phase, and 2 / n turns
    // the sum into an amplitude. A part period left in the window would let other components leak
    // in: 48000 samples at 48 kHz fit any whole number of hertz.
    double re = 0, im = 0;
    const size_t n = y.size() - from;
    for (size_t i = 0; i < n; ++i) {
        const double w = 2.0 * M_PI * hz * double(i) / rate;
        re += y[from + i] * std::cos(w);
        im += y[from + i] * std::sin(w);
    }
    return 2.0 * std::hypot(re, im) / double(n);
}

double db(double a) { return 20.0 * std::log10(a); }

} // namespace

TEST(BbdZede2, VibratorWithMixZeroSettlesToLevelTimesInput) {
    Rig rig("ZA2.CE1", 44100.f, 1);
    rig.fx().setParameter(4, 0.f);
    rig.fx().setParameter(1, 0.f);
    // The level knob is left alone, so the 0.6 expected below is its power-on setting. The long
    // start lets gliding values settle first, as the check begins at sample 0.
    rig.start(88200);
    const std::vector<float> x = noise(1, 8192, 21)[0];
    const std::vector<float> y = rig.render({x}, 128)[0];
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], 0.6f * x[i], 1e-4f) << i;
    EXPECT_EQ(rig.fx().getParameterText(4), L"Vibrator");
}

TEST(BbdZede2, OneFrameBlocksAt96kKeepTheLevel) {
    for (const char* id : {"ZA2.CE1", "ZA2.SmallClone"}) {
        SCOPED_TRACE(id);
        const std::vector<float> x = sine(1000.f, 96000.f, 96000);
        Rig a(id, 96000.f, 1), b(id, 96000.f, 1);
        a.start(192000);
        b.start(192000);
        const std::vector<float> ya = a.render({x}, 1)[0];
        const std::vector<float> yb = b.render({x}, 512)[0];
        EXPECT_TRUE(allFinite({ya}));
        EXPECT_NEAR(db(rms(ya, 9600)), db(rms(yb, 9600)), 0.5);
        // Keeps two outputs from passing merely because both are nearly silent.
        EXPECT_GT(rms(ya, 9600), 0.2f);
    }
}

TEST(BbdZede2, DelayStaysInsideTheRingAndFollowsTheKnobs) {
    test::RateGuard guard(44100.f);
    // This effect is built without a rig, so the guard above has to set the rate before the
    // constructor runs.
    FxSmallCloneChorusZede2 clone;
    clone.setParameter(0, 0.f);
    EXPECT_NEAR(clone.rate(), 0.5f, 1e-6f);
    EXPECT_NEAR(clone.bbd().depthTarget(), 0.002f, 1e-7f);
    clone.setParameter(1, 0.f);
    EXPECT_NEAR(clone.bbd().depthTarget(), 0.001f, 1e-7f);
    clone.setParameter(0, 1.f);
    EXPECT_NEAR(clone.rate(), 9.5f, 1e-5f);
    // With knob 1 still at 0, raising the rate knob from 0 to 1 halves the depth from 1 ms to 0.5
    // ms, so the order of these calls matters.
    EXPECT_NEAR(clone.bbd().depthTarget(), 0.0005f, 1e-7f);
    // The CE-1's all-pass colouring keeps its break frequencies at other rates.
    EXPECT_NEAR(fxBossCE1ChorusZede2::allPassCoef(0.f, 96000.f), -0.855f, 0.002f);
    // An all-pass coefficient has to move towards -1 as the rate rises if its break is to stay
    // put. From -0.86 at 44.1 kHz, 0.14 / 1.86 = 0.0753 scales by 44100 / 96000 to 0.0346, and
    // (0.0346 - 1) / (0.0346 + 1) gives -0.933.
    EXPECT_NEAR(fxBossCE1ChorusZede2::allPassCoef(1.f, 96000.f), -0.933f, 0.002f);
    EXPECT_FLOAT_EQ(fxBossCE1ChorusZede2::allPassCoef(-1.f, 44100.f), -0.86f);
}

TEST(BbdZede2, ResetSilencesTheDelayForItsBaseTime) {
    Rig rig("ZA2.SmallClone", 44100.f, 1);
    rig.start(88200);
    (void)rig.render(noise(1, 8192, 22), 128);
    // The noise rendered just before has filled the delay; any of it left after the reset would
    // appear on top of the dry signal below.
    rig.fx().reset();
    const std::vector<float> x = noise(1, 882, 23)[0];
    const std::vector<float> y = rig.render({x}, 128)[0];
    // Nothing but the dry signal for the first 19 ms (the sweep reaches down to about 18 ms).
    for (size_t i = 0; i < 800; ++i) ASSERT_NEAR(y[i], x[i], 1e-5f) << i;
}

TEST(RingModulator, CarrierAtOneKilohertzMovesTheToneToItsSidebands) {
    Rig rig("RUVE.MoogRingModulator", 48000.f, 1);
    for (auto [i, v] : {std::pair{0, 0.f}, {4, 1.f}, {5, 1.f}, {6, 0.666f}}) rig.fx().setParameter(i, v);
    EXPECT_EQ(rig.fx().getParameterText(6), L"1.00KHz");
    rig.start(96000);
    const float amp = float(std::pow(10.0, -30.0 / 20.0));
    const std::vector<float> y = rig.render({sine(200.f, 48000.f, 96000, amp)}, 128)[0];
    // A 1000 Hz carrier and a 200 Hz tone give 800 and 1200 Hz. The measurement uses the second of
    // two seconds, after start-up.
    const double l800 = lineLevel(y, 800, 48000, 48000), l1200 = lineLevel(y, 1200, 48000, 48000);
    const double l200 = lineLevel(y, 200, 48000, 48000);
    EXPECT_GT(db(l800), -60.0);
    EXPECT_NEAR(db(l800), db(l1200), 1.0);
    // The input tone itself must stay 30 dB below the weaker sideband, so a leaking dry path fails
    // here.
    EXPECT_LT(db(l200), std::min(db(l800), db(l1200)) - 30.0);
}

TEST(RingModulator, TextsAndLaws) {
    Rig rig("ZA2.MoogRingModulator", 48000.f, 1);
    struct Case {
        int index;
        float value;
        const wchar_t* text;
    };
    // Range first: the frequency text follows it.
    const Case cases[] = {{5, 0.f, L"LO"},  {6, 0.5f, L"7.70Hz"},    {6, 0.333f, L"2.50Hz"}, {6, 1.f, L"80.2Hz"},
                          {5, 1.f, L"HI"},  {6, 0.333f, L"120Hz"},   {6, 1.f, L"4.01KHz"},  {1, 1.f, L"Sin"},
                          {1, 0.f, L"Square"}, {2, 0.f, L"0.10Hz"},  {2, 1.f, L"25.0Hz"}};
    // The rows share one rig and build on each other: 0.333 on knob 6 reads 2.50Hz after the LO
    // row and 120Hz after the HI row.
    for (const Case& c : cases) {
        rig.fx().setParameter(c.index, c.value);
        EXPECT_EQ(rig.fx().getParameterText(c.index), c.text) << c.index << " = " << c.value;
    }
    // The low range gives 20 Hz at the setting that gives 1 kHz in the high range, a factor of 50.
    EXPECT_NEAR(FxMoogRingModulator::carrierFor(0.666f, false), 20.f, 1e-3f);
    EXPECT_NEAR(FxMoogRingModulator::carrierFor(1.f, true), 4008.9f, 0.1f);
}

TEST(RingModulator, MixZeroGivesTheShapedInputWithinItsRange) {
    Rig rig("RUVE.MoogRingModulator", 48000.f, 1);
    rig.fx().setParameter(4, 0.f);
    rig.fx().setParameter(3, 1.f);
    rig.start(48000);
    // An amplitude of 4 drives the shaper past its turning points, so the output extremes are
    // those of the curve and not of the input.
    const std::vector<float> y = rig.render({sine(300.f, 48000.f, 48000, 4.f)}, 256)[0];
    float lo = 0, hi = 0;
    for (size_t i = 4800; i < y.size(); ++i) lo = std::min(lo, y[i]), hi = std::max(hi, y[i]);
    // The shaper inverts and stays within its turning points.
    EXPECT_NEAR(lo, -1.1294f, 0.01f);
    EXPECT_NEAR(hi, 0.5741f, 0.01f);
}
