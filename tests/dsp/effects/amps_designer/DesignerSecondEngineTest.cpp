// The second designer engine's stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/amps_designer/PreampGainKnob.h"
#include "dsp/effects/amps_designer/zemaOnePoweramp.h"
#include "dsp/effects/amps_designer/zemaOneTonestack.h"
#include "support/RateGuard.h"

using fxtest::Rig;

namespace {
double gainDb(Rig& r, double hz, double amp) {
    const size_t n = 24000;
    const auto y = r.run(fxtest::sine(hz, amp, r.rate(), n));
    return fxtest::db(fxtest::amplitudeAt(y, n / 2, n / 2, hz, r.rate()) / amp);
}
} // namespace

TEST(SecondEngineTonestack, ModelsTopologyAndTheSilentToneKnob) {
    Rig r("zemaOne.Tonestack", 48000.f, 512);
    int32_t topology = -1;
    ASSERT_EQ(r.fx().getBinaryDataSize(0), 4);
    EXPECT_TRUE(r.fx().getBinaryData(0, &topology, 4));
    EXPECT_EQ(topology, 0);
    r.set(0, 0.001f);
    EXPECT_TRUE(r.fx().getBinaryData(0, &topology, 4));
    EXPECT_EQ(topology, 1);
    EXPECT_EQ(r.fx().getParameterText(0), L"DC30");
    r.set(0, 0.0036f);
    EXPECT_EQ(r.fx().getParameterText(0), L"VH4");
    for (float model : {0.f, 0.001f, 0.003f}) {
        std::vector<float> out[2];
        for (int t = 0; t < 2; ++t) {
            Rig s("zemaOne.Tonestack", 48000.f, 512);
            s.set(0, model);
            s.set(1, 0.3f);
            s.set(3, 0.8f);
            s.set(4, float(t));
            out[t] = s.run(fxtest::noise(8192, 0.4f));
        }
        EXPECT_EQ(out[0], out[1]) << model; // bit-identical
    }
}

// Another stack chosen while playing ran the last stack's filter memory through the new designs:
// a blast some 30 dB over what either stack gives the same noise.
TEST(SecondEngineTonestack, AnotherStackStartsFromSilence) {
    const auto x = fxtest::noise(48000, 1.f, 3);
    const std::vector<float> first(x.begin(), x.begin() + 24000), rest(x.begin() + 24000, x.end());
    for (auto [from, to] : {std::pair{0.004f, 0.002f}, {0.f, 0.002f}, {0.002f, 0.004f}}) {
        Rig moved("zemaOne.Tonestack", 88200.f, 64), still("zemaOne.Tonestack", 88200.f, 64);
        moved.set(0, from);
        moved.run(first);
        moved.set(0, to);
        still.set(0, to);
        still.run(first);
        EXPECT_LT(fxtest::peak(moved.run(rest)), 2.f * fxtest::peak(still.run(rest))) << from << " to " << to;
    }
}

TEST(SecondEngineTonestack, TrebleCrossfadesTheMidCopies) {
    test::RateGuard g(48000.f);
    zemaOneTonestack t;
    t.setParameter(3, 0.75f);
    EXPECT_FLOAT_EQ(t.mid1Gain(), 0.5f);
    EXPECT_FLOAT_EQ(t.mid2Gain(), 0.5f);
    t.setParameter(0, 0.003f);
    t.setParameter(1, 0.4f);
    EXPECT_NEAR(t.section(0).gain, std::pow(10.f, -0.25f / 20.f), 1e-6);
}

TEST(SecondEngineTransformer, PlainGainsAndTheDefaultCompression) {
    Rig r("zemaOne.Transformer", 48000.f, 512);
    r.set(1, 0.f); // ratio 1
    r.set(7, 0.f); // no spike
    EXPECT_NEAR(gainDb(r, 1000.0, 0.1), 20.0 * std::log10(5.01), 20.0 * std::log10(1.01));
    // At the defaults a full-scale sine is compressed: its peak envelope sits about 1.6 dB
    // under the peak (20 ms attack, 400 ms release), above the knee's top at -2.25 dB, so the
    // gain falls by (1 - 1/2.05) x (L + 4.5) dB from the +14 dB of the plain gains.
    Rig d("zemaOne.Transformer", 48000.f, 512);
    d.set(7, 0.f);
    EXPECT_NEAR(gainDb(d, 1000.0, 1.0), 12.5, 0.3);
}

TEST(SecondEngineTransformer, HistorySurvivesABlockLengthChange) {
    Rig a("zemaOne.Transformer", 48000.f, 256), b("zemaOne.Transformer", 48000.f, 256);
    const auto x = fxtest::sine(3000.0, 0.5, 48000.f, 4096);
    const auto ya = a.run(x);
    std::vector<float> yb(x.size());
    const int blocks[] = {100, 37, 256, 1, 999, 13};
    for (size_t pos = 0, k = 0; pos < x.size(); ++k) {
        const int m = int(std::min<size_t>(size_t(blocks[k % 6]), x.size() - pos));
        b.runBlock(x.data() + pos, yb.data() + pos, m);
        pos += size_t(m);
    }
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(yb[i], ya[i], 1e-5f) << i;
}

TEST(SecondEnginePoweramp, BuildingLeavesTheRateAlone) {
    test::RateGuard g(48000.f);
    auto p = std::make_unique<zemaOnePoweramp>();
    EXPECT_EQ(LibCommon::sampleRate, 48000.f);
    PreampGainKnob k;
    k.setSampleRate(96000.f);
    k.setType(4);
    EXPECT_EQ(LibCommon::sampleRate, 48000.f);
    p->setParameter(15, 0.5f); // post high-pass stays off at 0.5
    EXPECT_EQ(p->getParameterText(0), L"Push Pull");
    p->setParameter(0, 0.001f);
    EXPECT_EQ(p->getParameterText(0), L"Single Ended");
    p->setParameter(3, -5.f); // a frequency below its range is clamped to it
    EXPECT_EQ(p->getParameter(3), 10.f);
    Rig r("zemaOne.Poweramp", 48000.f, 512);
    const auto y = r.run(fxtest::sine(440.0, 0.5, 48000.f, 24000));
    EXPECT_TRUE(fxtest::allFinite(y));
    EXPECT_GT(fxtest::rms(y, 12000), 1e-3);
}

// Low shelves at the bottom of their ranges, four times oversampled: their rounded coefficients
// once put a pole past z = 1 and the stage grew without bound with the knobs still.
TEST(SecondEnginePoweramp, LowShelvesAtFourTimesTheRateStayBounded) {
    struct Case { const char* id; std::vector<std::pair<int, float>> knobs; } cases[] = {
        {"zemaOne.Poweramp", {{22, 1.f}, {18, 32.5237122f}, {21, 1.f}, {19, 10.f}}},
        {"zemaOne.Preamp", {{55, 32.f}, {56, 20.f}, {57, 0.7f}, {58, 1.f}, {59, 1.f}}},
    };
    for (const Case& c : cases) {
        Rig r(c.id, 96000.f, 16);
        for (auto [i, v] : c.knobs) r.set(i, v);
        const auto y = r.run(fxtest::noise(96000 * 3, 0.01f, 2));
        EXPECT_LT(fxtest::peak(y), 1.f) << c.id;
    }
}

// A band stepped through its types, a block each, ends as a low-pass at 60 Hz: it starts from
// silence then, not from the memory of the shelf before.
TEST(SecondEnginePoweramp, BandGivenAnotherTypeStartsFromSilence) {
    const auto x = fxtest::noise(48000, 0.1f, 6);
    const std::vector<float> first(x.begin(), x.begin() + 24000), second(x.begin() + 24000, x.end());
    const std::vector<float> block(second.begin(), second.begin() + 128);
    const auto setUp = [](Rig& r) {
        for (auto [i, v] : {std::pair{18, 4.f}, {19, 60.f}, {20, 1.8f}, {22, 1.f}}) r.set(i, v);
    };
    Rig still("zemaOne.Poweramp", 48000.f, 128);
    setUp(still);
    still.set(21, 3.f);
    still.run(first);
    const float held = fxtest::peak(still.run(second));
    Rig moved("zemaOne.Poweramp", 48000.f, 128);
    setUp(moved);
    float playing = fxtest::peak(moved.run(first));
    for (float type : {1.f, 2.f}) moved.set(21, type), playing = std::max(playing, fxtest::peak(moved.run(block)));
    moved.set(21, 3.f);
    EXPECT_LT(fxtest::peak(moved.run(second)), 2.f * std::max(held, playing));
}

using fxtest::jumpPeaks;
using fxtest::JumpPeaks;
using fxtest::Knobs;

// A Q-40 peak at 5 kHz sent to 30 Hz: four times oversampled, its memory rang 20 dB over the
// stage held still. The old design fades out now.
TEST(SecondEnginePoweramp, ANarrowBandSentLowFades) {
    const JumpPeaks p =
        jumpPeaks("zemaOne.Poweramp", 96000.f, 16, {{22, 1.f}, {21, 0.f}, {18, 20.f}, {19, 5000.f}, {20, 40.f}}, {{19, 30.f}}, 0.1f, 8);
    EXPECT_LT(p.moved, 2.f * p.held);
}

// Bands sent far at once (they rang 11 to 46 dB over the stage held still), each within 6 dB of
// it at the louder of the two settings.
TEST(SecondEnginePoweramp, FarJumpsOfTheBandsFade) {
    struct Case {
        const char* name;
        float rate;
        int block;
        Knobs from, to;
    };
    const Case cases[] = {
        {"a boost from 40 kHz to 10 Hz",
         96000.f, 16, {{27, 1.f}, {26, 0.f}, {23, 16.7f}, {24, 40376.f}, {25, 0.7f}}, {{24, 10.f}}},
        {"a 10 Hz high-pass's gain from +38 to -11 dB",
         96000.f, 16, {{32, 1.f}, {31, 4.f}, {29, 10.f}, {28, 38.2f}}, {{28, -11.2f}}},
        {"a low-pass from 8 kHz to 10 Hz",
         48000.f, 128, {{37, 1.f}, {36, 3.f}, {34, 8000.f}, {35, 0.7f}}, {{34, 10.f}}},
        {"a narrow cut from 12 kHz to 60 Hz",
         44100.f, 7, {{22, 1.f}, {21, 0.f}, {18, -30.f}, {19, 12000.f}, {20, 40.f}}, {{19, 60.f}}},
        {"a low shelf across five octaves",
         32000.f, 7, {{27, 1.f}, {26, 1.f}, {23, 20.f}, {24, 3000.f}, {25, 8.f}}, {{23, -20.f}, {24, 100.f}}},
    };
    for (const Case& c : cases) {
        const JumpPeaks p = jumpPeaks("zemaOne.Poweramp", c.rate, c.block, c.from, c.to, 0.1f, 8);
        EXPECT_LT(p.moved, 2.f * p.held) << c.name;
    }
}

TEST(SecondEngineGainKnob, KnobLawsOfTheTypes) {
    test::RateGuard g(44100.f);
    PreampGainKnob k;
    EXPECT_FLOAT_EQ(k.getPreGain(), 1.f);
    EXPECT_FLOAT_EQ(k.getPostGain(), 1.f);
    k.setType(1);
    k.setGainKnob(0.f);
    EXPECT_NEAR(20.f * std::log10(k.getPreGain()), -40.f, 1e-4);
    EXPECT_NEAR(20.f * std::log10(k.getPostGain()), 12.f, 1e-4);
    k.setType(4);
    k.setGainKnob(0.625f);
    EXPECT_NEAR(20.f * std::log10(k.getPreGain()), 5.f, 1e-4);
    k.setType(9);
    EXPECT_EQ(k.getTypeName(), L"Gain VH4");
    // A level through the JC120 type at knob 0: the input shelves only.
    k.setType(0);
    k.setGainKnob(0.f);
    std::vector<float> x = fxtest::sine(2000.0, 0.5, 44100.f, 8820), y(x.size());
    k.process(x.data(), y.data(), int(x.size()));
    EXPECT_NEAR(fxtest::db(fxtest::amplitudeAt(y, 4410, 4410, 2000.0, 44100.f) / 0.5), 0.0, 0.3);
}
