// The designer's EQ stages: physical band values, exact enables, mix and level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "support/EffectRig.h"

using fxtest::Rig;

namespace {
double levelAt(Rig& r, double hz) {
    const size_t n = 24000;
    const auto y = r.run(fxtest::sine(hz, 0.1, r.rate(), n));
    return fxtest::db(fxtest::amplitudeAt(y, n / 2, n / 2, hz, r.rate()) / 0.1);
}
} // namespace

TEST(DesignerEq, FreshStagesPassTheSignalBitForBit) {
    for (const char* id : {"zema.eq", "zema.eq5"}) {
        Rig r(id, 48000.f, 512);
        const auto x = fxtest::noise(4096, 0.5f);
        EXPECT_EQ(r.run(x), x) << id;
    }
}

TEST(DesignerEq, OnlyAnEnableOfOneRunsTheBand) {
    for (const auto& [enable, want] : {std::pair{1.f, 12.0}, std::pair{0.999f, 0.0}}) {
        Rig r("zema.eq", 48000.f, 512);
        r.set(6, 12.f);   // band 1 gain, dB
        r.set(7, 1000.f); // Hz
        r.set(8, 1.f);    // Q
        r.set(9, enable);
        EXPECT_NEAR(levelAt(r, 1000.0), want, 0.1) << enable;
    }
}

// A band switched off keeps its memory; moved to a low frequency meanwhile and switched on again,
// that memory rang out some 50 dB above anything the band makes of the input.
TEST(DesignerEq, ABandSwitchedOnStartsFromSilence) {
    const auto x = fxtest::noise(48000, 0.5f, 3);
    const std::vector<float> first(x.begin(), x.begin() + 9600), rest(x.begin() + 9600, x.end());
    Rig moved("zema.eq", 48000.f, 128);
    moved.set(6, 30.f);
    moved.set(7, 15000.f);
    moved.set(8, 0.7f);
    moved.set(9, 1.f);
    moved.run(first);
    moved.set(9, 0.f);
    moved.set(7, 10.f);
    moved.run(first);
    moved.set(9, 1.f);
    Rig still("zema.eq", 48000.f, 128);
    for (auto [k, v] : {std::pair{6, 30.f}, {7, 10.f}, {8, 0.7f}, {9, 1.f}}) still.set(k, v);
    still.run(first);
    EXPECT_LT(fxtest::peak(moved.run(rest)), 2.f * fxtest::peak(still.run(rest)));
}

TEST(DesignerEq, BandValuesAreClampedToTheirRangesAndNaNIsRefused) {
    Rig r("zema.eq", 48000.f, 512);
    r.set(7, 1000.f);
    r.set(7, std::nanf(""));
    EXPECT_EQ(r.fx().getParameter(7), 1000.f);
    r.set(7, -50.f);
    EXPECT_EQ(r.fx().getParameter(7), 10.f);
    r.set(6, 1000.f);
    EXPECT_EQ(r.fx().getParameter(6), 40.f);
    r.set(8, 0.f);
    EXPECT_FLOAT_EQ(r.fx().getParameter(8), 0.1f);
    const auto range = r.fx().getParameterTypeAndValueList(7);
    ASSERT_EQ(range.values.size(), 2u);
    EXPECT_EQ(range.values[0], 10.f);
    EXPECT_FLOAT_EQ(range.values[1], 0.45f * 48000.f);
    // A negative frequency designs the band at 10 Hz: a 12 dB peak there, nothing at 1 kHz.
    r.set(6, 12.f);
    r.set(8, 1.f);
    r.set(9, 1.f);
    r.set(7, -5.f);
    EXPECT_NEAR(levelAt(r, 1000.0), 0.0, 0.1);
}

TEST(DesignerEq, LevelsAndTheGraphicEq) {
    Rig eq("zema.eq", 48000.f, 512);
    eq.set(1, 1.f);
    EXPECT_EQ(eq.fx().getParameterText(1), L"15.0dB");
    EXPECT_NEAR(levelAt(eq, 500.0), 15.0, 0.05);
    Rig eq5("zema.eq5", 48000.f, 512);
    eq5.set(1, 1.f);
    EXPECT_EQ(eq5.fx().getParameterText(1), L"6.0dB");
    EXPECT_NEAR(levelAt(eq5, 500.0), 6.0, 0.05);
    Rig g("zema.peaveyeq", 48000.f, 512);
    EXPECT_NEAR(levelAt(g, 800.0), 0.0, 0.05);
    g.set(3, 1.f);
    EXPECT_NEAR(levelAt(g, 800.0), 15.0, 0.3);
}

// With no band on, the output is the input mixed with itself and levelled, each sample rounded
// as float((mix x + (1 - mix) x) level) in doubles, whatever the block's length.
TEST(DesignerEq, MixAndLevelRoundEachSampleAsOne) {
    struct Case {
        const char* id;
        float span; // dB either side of the level knob's middle
        float mix, level;
    };
    const Case cases[] = {{"zema.eq", 15.f, 0.3f, 0.8f}, {"zema.eq", 15.f, 1.f, 0.5f}, {"zema.eq", 15.f, 0.f, 0.13f},
                          {"zema.eq5", 6.f, 0.77f, 0.95f}, {"zema.eq5", 6.f, 0.5f, 0.f}};
    const auto x = fxtest::noise(2000, 0.7f);
    for (const Case& c : cases)
        for (int block : {1, 3, 4, 5, 7, 8, 12, 15, 16, 17, 31, 64, 513}) {
            SCOPED_TRACE(testing::Message() << c.id << " mix " << c.mix << " level " << c.level << " block " << block);
            Rig r(c.id, 44100.f, block);
            r.set(0, c.mix);
            r.set(1, c.level);
            const float level = float(std::pow(10.0, (2.0 * c.span * c.level - c.span) / 20.0));
            const auto y = r.run(x);
            ASSERT_EQ(y.size(), x.size());
            size_t wrong = 0;
            for (size_t i = 0; i < x.size(); ++i) {
                const float want = float((double(c.mix * x[i]) + (1.0 - c.mix) * x[i]) * double(level));
                wrong += std::memcmp(&want, &y[i], sizeof want) != 0;
            }
            EXPECT_EQ(wrong, 0u);
        }
}

using fxtest::jumpPeaks;
using fxtest::JumpPeaks;
using fxtest::Knobs;

// The top shelf at its steepest thrown from 0 to -40 dB: its memory rang 29 dB over the signal
// (to +85 dBFS in a run of knob moves). The old design fades out now.
TEST(DesignerEq, AShelfThrownToItsFloorFades) {
    const JumpPeaks p = jumpPeaks("zema.eq", 48000.f, 128, {{33, 1.f}, {32, 33.5f}}, {{30, -40.f}}, 0.5f, 4);
    EXPECT_LT(p.moved, 2.f * p.held);
}

// Bands sent far at once (they rang 17 to 27 dB over the stage held still), each within 6 dB of
// it at the louder of the two settings.
TEST(DesignerEq, FarJumpsOfTheBandsFade) {
    struct Case {
        const char* name;
        const char* id;
        float rate;
        int block;
        Knobs from, to;
    };
    const Case cases[] = {
        {"a narrow peak from 8 kHz to 60 Hz",
         "zema.eq", 96000.f, 16, {{17, 1.f}, {14, 18.f}, {15, 8000.f}, {16, 40.f}}, {{15, 60.f}}},
        {"the top shelf down four octaves",
         "zema.eq", 48000.f, 128, {{33, 1.f}, {30, 15.f}, {31, 5000.f}, {32, 14.f}}, {{30, -30.f}, {31, 300.f}}},
        {"a steep low shelf to 10 Hz",
         "zema.eq5", 48000.f, 128, {{5, 1.f}, {4, 10.f}, {2, -30.f}, {3, 1086.f}}, {{3, 10.f}}},
        {"a narrow peak from 2 kHz to 40 Hz",
         "zema.eq5", 48000.f, 128, {{9, 1.f}, {6, 20.f}, {7, 2000.f}, {8, 40.f}}, {{7, 40.f}}},
    };
    for (const Case& c : cases) {
        const JumpPeaks p = jumpPeaks(c.id, c.rate, c.block, c.from, c.to, 0.5f, 4);
        EXPECT_LT(p.moved, 2.f * p.held) << c.name;
    }
}
