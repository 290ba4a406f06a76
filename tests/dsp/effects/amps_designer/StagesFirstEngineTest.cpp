#include <gtest/gtest.h>

#include <string>

#include "support/EffectRig.h"
#include "dsp/effects/amps_designer/DesignerPoweramp.h"
#include "dsp/effects/amps_designer/zemaPreampCrunch.h"
#include "dsp/effects/amps_designer/zemaPreampGlassy.h"
#include "dsp/effects/amps_designer/zemaPreampMetal.h"

using fxtest::Rig;

namespace {
std::string text(Rig& r, int index) {
    const std::wstring w = r.fx().getParameterText(index);
    return std::string(w.begin(), w.end());
}

struct Stage {
    const char* id;
    int biasKnob;
    int topologyKnob; // -1: none
};
const Stage kStages[] = {
    {"zema.metalpreamp", 7, -1},   {"zema.crunchpreamp", 12, -1}, {"zema.glassypreamp", 8, -1},
    {"zema.metalpoweramp", 5, 0},  {"zema.crunchpoweramp", 4, 1},
};
constexpr float kRates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};
} // namespace

// Each curve stays zero at its bias and both power tubes hold the same curve, so silence in
// gives silence out whatever the bias and the wiring.
TEST(DesignerFirstEngine, SilenceStaysSilentAtEveryBias) {
    for (const Stage& s : kStages)
        for (float topology : {0.f, 1.f}) {
            if (s.topologyKnob < 0 && topology > 0.f) continue;
            for (float bias : {0.f, 0.5f, 1.f}) {
                Rig r(s.id, 48000.f, 256);
                if (s.topologyKnob >= 0) r.set(s.topologyKnob, topology);
                r.set(s.biasKnob, bias);
                const auto y = r.run(std::vector<float>(48000, 0.f));
                EXPECT_LT(fxtest::peak(y), 1e-7f) << s.id << " bias " << bias << " topology " << topology;
            }
        }
}

// Every rate the DSP runs at has its own tables: a stage built at 32 kHz plays a tone.
TEST(DesignerFirstEngine, EveryRateHasItsTables) {
    for (float fs : kRates) {
        test::RateGuard rate(fs);
        zemaPreampMetal metal;
        EXPECT_NE(metal.gainTable(), nullptr) << fs;
        for (const Stage& s : kStages) {
            Rig r(s.id, fs, 128);
            const auto y = r.run(fxtest::sine(220.0, 0.3, fs, size_t(fs)));
            EXPECT_TRUE(fxtest::allFinite(y)) << s.id << " " << fs;
            EXPECT_GT(fxtest::rms(y, y.size() / 2), 1e-3) << s.id << " " << fs;
        }
    }
}

TEST(DesignerFirstEngine, Texts) {
    struct Case { const char* id; std::vector<std::pair<int, float>> set; int index; const char* want; } cases[] = {
        {"zema.metalpreamp", {{10, 0.5f}}, 10, "750.00Hz"},
        {"zema.metalpreamp", {{5, 0.4f}}, 5, "Tube Stage: 5"},
        {"zema.metalpreamp", {{5, 0.6f}}, 5, "Tube Stage: 6"},
        {"zema.metalpreamp", {{9, 1.f}}, 9, "15.00dB"},
        {"zema.metalpreamp", {{0, 0.004f}}, 0, "Tube Type: 12BH7"},
        // A tube knob that picks no tube shows the tube in use.
        {"zema.metalpreamp", {{0, 0.002f}, {0, 0.7f}}, 0, "Tube Type: 12AU7"},
        {"zema.metalpreamp", {{1, 0.0045f}}, 1, "Tube Type: 12AX7"},
        {"zema.crunchpreamp", {{7, 0.3f}}, 7, "Tube Stage: 2"},
        {"zema.crunchpreamp", {{7, 0.7f}}, 7, "Tube Stage: 5"},
        {"zema.crunchpreamp", {{10, 0.5f}}, 10, "Diode On"},
        {"zema.crunchpreamp", {{10, 0.49f}}, 10, "Diode Off"},
        {"zema.crunchpreamp", {{13, 0.2f}}, 13, "Depth On"},
        {"zema.crunchpreamp", {{13, 0.f}}, 13, "Depth Off"},
        {"zema.crunchpreamp", {{15, 0.5f}}, 15, "Mid Scoop On"},
        {"zema.crunchpreamp", {{0, 0.5f}}, 0, "High Pass Off"},
        {"zema.crunchpreamp", {{1, 1.f}}, 1, "200.00Hz"},
        {"zema.glassypreamp", {{1, 0.5f}}, 1, "4.00dB"},
        {"zema.glassypreamp", {{5, 0.5f}}, 5, "Tube Stage: 2"},
        {"zema.glassypreamp", {{2, 0.0015f}}, 2, "Tube Type: 12AX7"},
        {"zema.glassypreamp", {{3, 0.003f}}, 3, "Tube Type: 12AY7"},
        {"zema.crunchpoweramp", {{0, 0.0015f}}, 0, "Tube Type: EL 34"},
        {"zema.crunchpoweramp", {{0, 0.0035f}, {0, 0.2f}}, 0, "Tube Type: 6550"},
        {"zema.crunchpoweramp", {{9, 0.5f}}, 9, "Presence: Modern"},
        {"zema.crunchpoweramp", {{9, 0.51f}}, 9, "Presence: Vintage"},
        {"zema.crunchpoweramp", {{1, 0.5f}}, 1, "Topology: CLASS AB"},
        {"zema.metalpoweramp", {{2, 0.0015f}}, 2, "Tube Type: 6L6GB"},
        {"zema.metalpoweramp", {{2, 0.005f}}, 2, "Tube Type: KT88"},
        {"zema.metalpoweramp", {{1, 0.5f}}, 1, "Tube Type: 12BH7"},
        {"zema.metalpoweramp", {{1, 0.001f}}, 1, "Tube Type: 12AT7"},
        {"zema.metalpoweramp", {{6, 0.5f}}, 6, "5.0"},
        {"zema.metalpoweramp", {{6, 0.f}}, 6, "Resonate: Normal"},
        {"zema.metalpoweramp", {{0, 0.2f}}, 0, "Topology: Class A"},
    };
    for (const auto& c : cases) {
        Rig r(c.id, 48000.f, 256);
        for (auto [i, v] : c.set) r.set(i, v);
        EXPECT_EQ(text(r, c.index), c.want) << c.id << " knob " << c.index;
    }
}

TEST(DesignerFirstEngine, StagedGainsAndCorners) {
    test::RateGuard rate(48000.f);
    zemaPreampMetal metal; // defaults: row 5, level 0 dB, 12AX7 in both stages
    EXPECT_NEAR(metal.core().target(0), std::pow(10.0, 24.0 / 20.0), 1e-4);
    EXPECT_NEAR(metal.core().target(1), std::pow(10.0, 27.0 / 20.0), 1e-4);
    EXPECT_FLOAT_EQ(metal.core().target(2), 1.f);
    EXPECT_NEAR(metal.core().target(3), std::pow(10.0, -5.0 / 20.0), 1e-6);
    metal.setParameter(7, 0.f);
    EXPECT_FLOAT_EQ(metal.core().bias(), -0.15f);
    metal.setParameter(7, 1.f);
    EXPECT_FLOAT_EQ(metal.core().bias(), 0.35f);

    zemaPreampGlassy glassy;
    EXPECT_FLOAT_EQ(glassy.inputBlockerHz(), 77.5f);
    glassy.setParameter(3, 0.002f);
    EXPECT_FLOAT_EQ(glassy.inputBlockerHz(), 177.5f);
    glassy.setParameter(6, 1.f); // La -9 dB into stage 1, Lb +7 dB after stage 2
    glassy.setParameter(5, 1.f); // row 1; the second tube is the 12AU7 (+3 dB after it)
    EXPECT_NEAR(glassy.core().target(0), std::pow(10.0, (-15.0 - 9.0) / 20.0), 1e-6);
    EXPECT_NEAR(glassy.core().target(3), std::pow(10.0, (24.0 + 3.0 + 7.0) / 20.0), 1e-4);

    zemaPreampCrunch crunch;
    EXPECT_TRUE(crunch.diodeInUse());
    EXPECT_NEAR(crunch.diodePreGainDb(), -13.2225, 1e-3);
    crunch.setParameter(11, 1.f);
    EXPECT_NEAR(crunch.diodePreGainDb(), -9.0071, 1e-3);
}

TEST(DesignerFirstEngine, PowerAmpDefaultsAndChoices) {
    test::RateGuard rate(48000.f);
    zemaPowerampMetal metal;
    EXPECT_TRUE(metal.pushPull());
    EXPECT_EQ(metal.driverTube(), 4);
    EXPECT_EQ(metal.powerTubeRow(), 0);
    EXPECT_FLOAT_EQ(metal.depthDb(), 4.5f);
    EXPECT_FLOAT_EQ(metal.presenceDb(), 3.f);
    zemaPowerampCrunch crunch;
    EXPECT_FLOAT_EQ(crunch.depthDb(), 2.25f);
    EXPECT_FLOAT_EQ(crunch.presenceDb(), 1.5f);
    crunch.setParameter(5, 1.f);
    EXPECT_FLOAT_EQ(crunch.depthDb(), 6.f);
    crunch.setParameter(0, 0.0015f);
    EXPECT_EQ(crunch.powerTubeRow(), 2);
    metal.setParameter(2, 0.0015f);
    EXPECT_EQ(metal.powerTubeRow(), 0);

    // A switch to single-ended glides the output gain from 0.4 towards 1 at 0.5 % per sample.
    metal.powerOn(true);
    std::vector<float> buf(4096, 0.f);
    float* p = buf.data();
    metal.process(&p, &p, 4096);
    metal.setParameter(0, 0.f);
    metal.process(&p, &p, 100);
    EXPECT_NEAR(metal.outputGain(), 1.0 - 0.6 * std::pow(0.995, 100.0), 1e-4);
}

// Indexes outside an effect's table read 0 with no text.
TEST(DesignerFirstEngine, OutOfRangeGetters) {
    for (const char* id : {"zema.metalpreamp", "zema.crunchpreamp", "zema.glassypreamp", "zema.metalpoweramp",
                           "zema.crunchpoweramp", "zema.tonestack", "zemaOne.Preamp", "zemaOne.ExToneSwitch",
                           "zemaOne.ExToneControl"}) {
        Rig r(id, 48000.f, 256);
        const int n = r.fx().getNumParameters();
        for (int i : {n, n + 5, -1}) {
            EXPECT_EQ(r.fx().getParameter(i), 0.f) << id << " " << i;
            EXPECT_EQ(r.fx().getParameterText(i), L"") << id << " " << i;
        }
    }
}
