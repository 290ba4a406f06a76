// The post-distortion stage: dry path, texts, type biases, tone tables by rate.
#include "support/EffectRig.h"

#include "dsp/effects/pedal/PedalGainTables.h"
#include "dsp/effects/pedal/fxZemaDistPostDist.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pedaltest;

namespace {

// Sine tones and silence go through the post-distortion stage in a PedalRig, and the output is
// checked for exact gain or for staying finite and bounded. Knob 5 selects the shaper type by
// small codes such as 0.004, and the typed instance shows which type, bias and tone table
// resulted. The rig sets the sample rate when it is built, so checks that depend on the rate build
// a new rig for each one.
std::vector<float> tone(float hz, float rate, size_t n, float amp) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = amp * std::sin(2.f * float(M_PI) * hz * float(i) / rate);
    return x;
}

TEST(PedalPostDist, NoMixIsInputTimesLevel) {
    for (float level : {0.5f, 0.75f}) {
        PedalRig rig("ZD.PostDist", 44100.f, 1);
        rig.set({{12, 0.f}, {11, level}, {5, 0.004f}, {4, 1.f}});
        rig.powerOn();
        // One second of silence is needed because a mix still gliding would let distorted signal
        // into the comparison.
        rig.render({std::vector<float>(44100, 0.f)}, 256); // the mix glides out
        const std::vector<float> x = tone(330.f, 44100.f, 4096, 0.8f);
        const Channels y = rig.render({x}, 256, true);
        // Level 0.5 gives 0 dB and 0.75 gives +6 dB, about 1.995. The two laws nearly meet at
        // 0.25, with 0.501 against 0.5.
        const float g = level > 0.25f ? std::pow(10.f, (24.f * level - 12.f) / 20.f) : 2.f * level;
        for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[0][i], g * x[i], 1e-5f) << i;
    }
}

TEST(PedalPostDist, TextsTypesAndTables) {
    PedalRig rig("ZD.PostDist", 44100.f, 1);
    auto& fx = rig.fx();
    auto* d = rig.instance<fxZemaDistPostDist>();
    // A failed cast gives null, so the test has to stop before the pointer is used.
    ASSERT_TRUE(d);
    EXPECT_EQ(d->shaperType(), 4);
    // The middle value still belongs to the lower choice; only values above it switch to the other
    // one.
    fx.setParameter(9, 0.5f);
    EXPECT_EQ(fx.getParameterText(9), L"Tilt");
    fx.setParameter(9, 0.51f);
    EXPECT_EQ(fx.getParameterText(9), L"Resonate");
    fx.setParameter(12, 0.25f);
    EXPECT_EQ(fx.getParameterText(12), L"25%");
    fx.setParameter(5, 0.004f);
    EXPECT_EQ(d->shaperType(), 0);
    EXPECT_FLOAT_EQ(d->biasTarget(), 0.236f);
    fx.setParameter(5, 0.003f);
    EXPECT_EQ(d->shaperType(), 1);
    EXPECT_FLOAT_EQ(d->biasTarget(), 0.f);
    EXPECT_EQ(fx.getParameterText(13), L"");

    struct Case {
        float rate;
        const float (*table)[5];
    };
    // 32 kHz has no table of its own and shares the 44.1 kHz one, which is why the corner check
    // below puts 44100 in place of that rate.
    for (const Case c : {Case{32000.f, PedalTables::toneKnobTS9_44}, Case{44100.f, PedalTables::toneKnobTS9_44},
                         Case{48000.f, PedalTables::toneKnobTS9_48}, Case{88200.f, PedalTables::toneKnobTS9_88},
                         Case{96000.f, PedalTables::toneKnobTS9_96}}) {
        PedalRig r("ZD.PostDist", c.rate, 1);
        // This compares addresses, so an equal copy of the table would not pass.
        EXPECT_EQ(r.instance<fxZemaDistPostDist>()->toneTable(), c.table) << c.rate;
        // Corner A of the 0.5 row is 300 Hz at every rate.
        EXPECT_NEAR(c.table[2][3], 1.0 - std::exp(-2.0 * M_PI * 300.0 / (c.rate == 32000.f ? 44100.0 : c.rate)), 1e-6);
    }
}

TEST(PedalPostDist, EveryTypeFiniteAtEveryRate) {
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f})
        for (float code : {0.004f, 0.003f, 0.002f, 0.001f, 0.f}) {
            PedalRig rig("ZD.PostDist", rate, 1);
            rig.set({{5, code}, {4, 1.f}, {9, 1.f}, {6, 1.f}, {7, 1.f}, {8, 1.f}, {11, 1.f}});
            rig.powerOn();
            // Blocks of 333 do not divide 8192, so the last call has only 200 samples; the tone
            // peaks at 2, twice full scale.
            const Channels y = rig.render({tone(220.f, rate, 8192, 2.f)}, 333, true);
            for (float v : y[0]) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 100.f) << rate << " " << code;
        }
}

} // namespace
