// Analog-style delay with the saturating loop: times, ratios and tempo, mix and volume laws,
// echo timing, bounded self-oscillation, the lamp and independence from block size.
#include "support/EffectRig.h"

#include "dsp/effects/delay/FxJHSPantherCubV2.h"

#include <gtest/gtest.h>

using namespace delaytest;

namespace {
// Id used to build the effect under test in each case below.
constexpr const char* kId = "ZA2.PantherCubV2";
}

TEST(PantherCub, DefaultTextsAndTimes) {
    Rig rig(kId, 44100.f);
    auto& fx = rig.fx();
    const wchar_t* texts[9] = {L"4.0", L"4.0", L"390ms", L"Quarter", L"4.0", L"5.0", L"BPM OFF", L"MOD OFF", L"Slow"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(fx.getParameterText(i), texts[i]) << i;
    auto* p = rig.instance<FxJHSPantherCubV2>();
    EXPECT_NEAR(p->feedbackGain(), 0.325f, 1e-5f);
    // The triplet ratio shortens the 90 ms that the time knob gives at full turn, so the result
    // would drop below the minimum. At 44.1 kHz the floor is 0.09 x 44100 = 3969 samples.
    fx.setParameter(3, 1.f);
    fx.setParameter(2, 1.f);
    EXPECT_EQ(fx.getParameterText(3), L"Triplet");
    EXPECT_NEAR(p->targetDelay(), 0.09f * 44100.f, 0.5f); // raised to the floor
    // This ratio is three quarters of a beat: at 120 bpm a beat is 0.5 s and the delay 0.375 s,
    // while at 40 bpm it is 1.5 s and 1.125 s.
    fx.setParameter(3, 0.3f);
    fx.setParameter(6, 1.f);
    fx.setBpm(120.f);
    EXPECT_NEAR(p->targetDelay(), 0.375f * 44100.f, 0.5f);
    fx.setParameter(2, 0.f); // the knob no longer matters
    EXPECT_NEAR(p->targetDelay(), 0.375f * 44100.f, 0.5f);
    fx.setBpm(40.f);
    EXPECT_NEAR(p->targetDelay(), 1.125f * 44100.f, 0.5f);
}

TEST(PantherCub, MixAndVolumeLaws) {
    Rig rig(kId, 48000.f);
    auto& fx = rig.fx();
    auto* p = rig.instance<FxJHSPantherCubV2>();
    // Both gains are 1 at the centre. Towards its own end a side rises evenly in decibels to +9 dB
    // (2.818), while the other falls in a straight line to nothing. At 0.75 the wet side is at
    // +4.5 dB, or 1.679, and the dry side at 0.5.
    struct Case {
        float mix, dry, wet;
    } cases[] = {{0.f, 2.8183829f, 1e-6f}, {0.5f, 1.f, 1.f}, {1.f, 0.f, 2.8183829f}, {0.75f, 0.5f, 1.6788040f}};
    for (const auto& c : cases) {
        fx.setParameter(1, c.mix);
        EXPECT_NEAR(p->dryTarget(), c.dry, 1e-4f) << c.mix;
        EXPECT_NEAR(p->wetTarget(), c.wet, 1e-4f) << c.mix;
    }
    // The very bottom of the volume knob is a true mute, checked for exact zero; the top is +12
    // dB, a gain of 3.981.
    fx.setParameter(0, 0.0005f);
    EXPECT_EQ(p->volumeTarget(), 0.f);
    fx.setParameter(0, 0.25f);
    EXPECT_FLOAT_EQ(p->volumeTarget(), 0.5f);
    fx.setParameter(0, 1.f);
    EXPECT_NEAR(p->volumeTarget(), 3.9810717f, 1e-4f);
}

TEST(PantherCub, EchoArrivesAtTheTimePlusJitter) {
    for (float rate : {44100.f, 96000.f}) {
        Rig rig(kId, rate);
        auto& fx = rig.fx();
        fx.setParameter(4, 0.f);
        fx.setParameter(1, 1.f); // wet only
        fx.setParameter(2, 0.5f);
        fx.setBpm(120.f);
        // A second of running before the measurement lets the delay and gains settle, so the burst
        // meets a steady line.
        rig.powerOn(size_t(rate));
        const double T = rig.instance<FxJHSPantherCubV2>()->targetDelay();
        std::vector<float> x(size_t(T) + 3000);
        // The burst is quiet to keep the saturating loop near its linear range. It starts from
        // zero, so the threshold of 0.002, 4% of its peak, is crossed soon after the echo begins.
        for (size_t i = 0; i < 100; ++i) x[i] = 0.05f * float(std::sin(2.0 * M_PI * 600.0 * double(i) / rate));
        const auto y = rig.renderMono(x);
        const long first = firstAbove(y, 1, 0.002f);
        // The window leans to the late side because the jitter lengthens the delay. At 44.1 kHz it
        // runs from 5 samples early to about 66 late.
        EXPECT_GE(double(first), T - 5.0) << rate;
        EXPECT_LE(double(first), T + 22.0 + 0.001 * rate) << rate;
    }
}

TEST(PantherCub, FullRepeatsSustainButStayBounded) {
    Rig rig(kId, 48000.f);
    auto& fx = rig.fx();
    fx.setParameter(4, 1.f);
    // With a loop gain above one the repeats would grow without end if the loop were linear, so
    // the bound checked below rests on the saturation.
    EXPECT_NEAR(rig.instance<FxJHSPantherCubV2>()->feedbackGain(), 1.09f, 1e-5f);
    fx.setParameter(2, 1.f); // 90 ms
    fx.setBpm(120.f);
    rig.powerOn();
    std::vector<float> x = noise(4800, 9, 0.5f);
    // The resize pads with zeros: after 0.1 s of noise the input is silent, and sound in the sixth
    // second can only come from the loop.
    x.resize(48000 * 6);
    const auto y = rig.renderMono(x, 512);
    for (float v : y) ASSERT_LT(std::fabs(v), 10.f);
    EXPECT_GT(rms(y, 48000 * 5, 48000 * 6), 1e-3); // still sounding
}

TEST(PantherCub, LampCyclesWithinRange) {
    Rig rig(kId, 44100.f);
    auto* p = rig.instance<FxJHSPantherCubV2>();
    float v = -1.f;
    EXPECT_FALSE(p->getRealtimeData(1, &v, 4));
    // A refused meter index must leave the caller's value untouched.
    EXPECT_EQ(v, -1.f);
    rig.fx().setBpm(120.f);
    rig.powerOn();
    // Both start outside the lamp's range of 0 to 1, so the first reading replaces them. The 400
    // blocks of 64 samples cover about 0.58 s, in which the lamp must swing through most of its
    // range.
    float lo = 2.f, hi = -1.f;
    for (int b = 0; b < 400; ++b) {
        rig.renderMono(std::vector<float>(64), 64);
        ASSERT_TRUE(p->getRealtimeData(0, &v, 4));
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, 0.f);
    EXPECT_LE(hi, 1.f);
    EXPECT_GT(hi - lo, 0.8f);
}

TEST(PantherCub, OutputDoesNotDependOnBlockSizeOrInPlace) {
    for (float speed : {0.f, 1.f}) {
        auto x = noise(30000, 2);
        std::vector<float> ref;
        for (int block : {4096, 1, 71})
            for (bool inPlace : {false, true}) {
                Rig rig(kId, 44100.f);
                // Modulation is on at both speed extremes, with strong feedback, so a modulator
                // stepped once a block instead of by sample would change the output and fail the
                // exact comparison.
                rig.fx().setParameter(7, 1.f);
                rig.fx().setParameter(8, speed);
                rig.fx().setParameter(2, 0.9f);
                rig.fx().setParameter(4, 0.7f);
                rig.fx().setBpm(120.f);
                rig.powerOn();
                const auto y = rig.render(Channels{x}, block, inPlace)[0];
                if (ref.empty()) {
                    ref = y;
                    continue;
                }
                for (size_t i = 0; i < y.size(); ++i) ASSERT_EQ(y[i], ref[i]) << "block " << block << " sample " << i;
            }
    }
}
