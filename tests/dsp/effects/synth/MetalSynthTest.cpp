#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/EffectRig.h"
#include "support/TwinCheck.h"
#include "dsp/effects/synth/FxBossSY1Synth.h"
#include "dsp/effects/synth/SynthSignal.h"
#include "support/RateGuard.h"

using namespace synthtest;

namespace {
const char* const kId = "ZA2.MetalSynth";

std::vector<float> renderId(float fs, const std::vector<float>& in, const std::vector<int>& blocks,
                            std::vector<std::pair<int, float>> params = {}) {
    modtest::Rig rig(kId, fs, 1);
    for (auto [i, v] : params) rig.fx().setParameter(i, v);
    rig.start();
    return rig.render({in}, blocks)[0];
}
} // namespace

TEST(MetalSynth, TextsAndModeThresholds) {
    test::RateGuard g(44100.f);
    FxBossSY1Synth fx;
    EXPECT_EQ(fx.getNumParameters(), 5);
    struct Case {
        int index;
        float value;
        const wchar_t* text;
    };
    const Case cases[] = {
        {0, 0.24f, L"Lead"},  {0, 0.25f, L"String"}, {0, 0.26f, L"String"}, {0, 0.75f, L"Pad"}, {0, 1.f, L"Pad"},
        {2, 0.f, L"Level 0.00 dB"}, {2, 1.f, L"Level 20.00 dB"}, {3, 0.005f, L"0.0"}, {3, 0.5f, L"5.0"},
        {4, 0.5f, L"Attack 0.50"}, {1, 1.f, L"10.0"},
    };
    for (const Case& c : cases) {
        fx.setParameter(c.index, c.value);
        EXPECT_EQ(fx.getParameterText(c.index), c.text) << c.index << " " << c.value;
        EXPECT_EQ(fx.getParameterText(c.index, c.value), c.text) << c.index << " " << c.value;
    }
}

TEST(MetalSynth, ModesSetBanksAndDelays) {
    test::RateGuard g(44100.f);
    FxBossSY1Synth fx;
    struct Row {
        float value;
        int typeA, typeB;
        float dutyA, ratioA, levelA, levelB;
        int modB;
    };
    const Row rows[] = {
        {0.f, WaveGenerator::Square, WaveGenerator::Square, 0.32f, 0.5f, 1.f, 1.f, 2},
        {0.5f, WaveGenerator::SawUp, WaveGenerator::SawDown, -1.f, 0.5f, 1.f, 1.f, 3},
        {1.f, WaveGenerator::Square, WaveGenerator::Square, 0.374f, 1.f, 1.5f, 0.75f, 1},
    };
    for (const Row& r : rows) {
        fx.setParameter(3, 0.3f);
        fx.setParameter(0, r.value);
        EXPECT_EQ(fx.generatorA(7).getType(), r.typeA);
        EXPECT_EQ(fx.generatorB(7).getType(), r.typeB);
        if (r.dutyA > 0.f) {
            EXPECT_NEAR(fx.generatorA(7).getDuty(), r.dutyA, 1e-6f);
        }
        EXPECT_FLOAT_EQ(fx.bankRatioA(), r.ratioA);
        EXPECT_FLOAT_EQ(fx.bankRatioB(), 2.f);
        EXPECT_FLOAT_EQ(fx.bankLevelA(), r.levelA);
        EXPECT_FLOAT_EQ(fx.bankLevelB(), r.levelB);
        EXPECT_EQ(fx.modA().getMode(), 4);
        EXPECT_EQ(fx.modB().getMode(), r.modB);
        // A mode change replaces the mixes the depth knob set.
        EXPECT_FLOAT_EQ(fx.modA().getMix(), 0.7f);
        EXPECT_FLOAT_EQ(fx.modB().getMix(), 0.4f);
    }
    fx.setParameter(3, 0.005f);
    EXPECT_EQ(fx.modA().getMix(), 0.f);
    EXPECT_EQ(fx.modB().getMix(), 0.f);
    fx.setParameter(3, 0.5f);
    EXPECT_FLOAT_EQ(fx.modB().getMix(), 0.3f);
    EXPECT_NEAR(fx.gateThreshold_dB(), -73.f, 1.5f);
}

// Lead transposes each partial down an octave (bank A) and up an octave (bank B).
TEST(MetalSynth, LeadTurnsOneToneIntoOctaves) {
    const float fs = 44100.f;
    const size_t n = size_t(fs * 1.5f);
    const auto out = renderId(fs, tone(220.f, fs, n, 0.3f), {128}, {{3, 0.f}});
    const size_t a = n / 2, b = n;
    const double low = toneLevel(out, 110.0, fs, a, b), high = toneLevel(out, 440.0, fs, a, b);
    const double off = std::max(toneLevel(out, 160.0, fs, a, b), toneLevel(out, 600.0, fs, a, b));
    EXPECT_GT(low, 1e-3);
    EXPECT_GT(high, 1e-3);
    EXPECT_GT(low, 8.0 * off);
    EXPECT_GT(high, 8.0 * off);
}

TEST(MetalSynth, SilenceStaysSilentAndEveryRateStaysFinite) {
    for (float fs : modtest::kRates) {
        const size_t n = size_t(fs);
        auto in = pluck(196.f, fs, n, 0.6f, 0.3f);
        in.resize(n * 3, 0.f);
        const auto out = renderId(fs, in, {256}, {{0, 0.5f}});
        EXPECT_TRUE(allFinite(out)) << fs;
        EXPECT_GT(rms(out, 0, n), 1e-4) << fs;
        EXPECT_LT(rms(out, n * 3 - n / 4, n * 3), 1e-5) << fs;
        EXPECT_LT(*std::max_element(out.begin(), out.end()), 30.f) << fs;
    }
}

TEST(MetalSynth, BlockSplitAndResetDoNotChangeTheSound) {
    for (float fs : {44100.f, 48000.f}) {
    const auto in = pluck(147.f, fs, size_t(fs * 0.6f));
    const auto ref = renderId(fs, in, {128});
    EXPECT_EQ(renderId(fs, in, {1, 37, 512, 64, 301}), ref);

    modtest::Rig rig(kId, fs, 1);
    rig.start();
    rig.render({pluck(330.f, fs, size_t(fs * 0.4f))}, 128);
    rig.fx().powerOn(false);
    rig.render({std::vector<float>(size_t(fs * 0.01f))}, 64);
    rig.start();
    EXPECT_EQ(rig.render({in}, 128)[0], ref);
    }
}

// The gate's bands open on a loud note and close on a whisper, and how the host splits the
// blocks changes nothing (the serial glides carry over every inner piece and block edge).
TEST(SynthNoiseGate, OpensClosesAndIgnoresTheBlockSplit) {
    const std::vector<std::vector<int>> splits = {{1}, {3, 64, 65, 1}, {200}, {4096, 4103}, {63, 129}};
    for (float fs : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        test::RateGuard g(fs);
        const size_t n = size_t(fs);
        // A loud note, then a whisper far below the threshold (-100 dB).
        std::vector<float> in = pluck(196.f, fs, n / 2, 0.5f, 0.3f), whisper = tone(1500.f, fs, n - n / 2, 1e-7f);
        in.insert(in.end(), whisper.begin(), whisper.end());
        std::vector<float> want(n);
        {
            SynthNoiseGate gate;
            gate.setSampleRate(fs);
            gate.setThreshold(0.82f);
            gate.reset();
            for (size_t i = 0; i < n; ++i) gate.process(&in[i], &want[i], 1);
        }
        EXPECT_GT(rms(want, n / 16, n / 8), 0.5 * rms(in, n / 16, n / 8)) << fs;
        EXPECT_LT(rms(want, n - n / 8, n), 0.01 * rms(in, n - n / 8, n)) << fs;
        EXPECT_TRUE(std::all_of(want.begin(), want.end(), [](float v) { return std::isfinite(v); })) << fs;
        for (const auto& blocks : splits) {
            SynthNoiseGate gate;
            gate.setSampleRate(fs);
            gate.setThreshold(0.82f);
            gate.reset();
            std::vector<float> got(n);
            for (size_t pos = 0, k = 0; pos < n; ++k) {
                const size_t m = std::min(n - pos, size_t(blocks[k % blocks.size()]));
                gate.process(&in[pos], &got[pos], int(m));
                pos += m;
            }
            ASSERT_EQ(got, want) << fs << " first block " << blocks[0];
        }
    }
}

// Both channels' instances in one pass give each channel the bits of its instance run alone:
// other modes, tone, level and attack per channel, odd block patterns and a power cycle.
TEST(MetalSynth, JointPassEqualsEachChannelAlone) {
    const fxrig::Knobs right[] = {{}, {{0, 0.5f}, {1, 0.3f}, {2, 0.6f}}, {{0, 1.f}, {4, 0.1f}, {3, 0.f}}};
    std::vector<fxrig::TwinCase> cases;
    for (const auto& knobs : right) {
        fxrig::TwinCase c{kId, {}, knobs};
        c.seed = 23u;
        c.floor = 1e-5;
        cases.push_back(std::move(c));
    }
    fxrig::expectTwinsMatchAlone(cases.data(), cases.size());
}

namespace {
// The peak over the 0.6 s after the tone knob goes from `from` to `to` under a held note, 0.6 s
// in, the level at its top (+20 dB), in blocks of 7.
float peakAfterTone(float fs, float mode, float from, float to) {
    modtest::Rig rig(kId, fs, 1);
    rig.fx().setParameter(0, mode);
    rig.fx().setParameter(2, 1.f);
    rig.fx().setParameter(1, from);
    rig.start();
    const size_t n = size_t(fs * 0.6f);
    const auto note = pluck(196.f, fs, 2 * n, 0.6f, 3.f);
    rig.render({std::vector<float>(note.begin(), note.begin() + long(n))}, 7);
    rig.fx().setParameter(1, to);
    return modtest::peak(rig.render({std::vector<float>(note.begin() + long(n), note.end())}, 7)[0], 0);
}
// How far the jump's peak lies over the louder of the two tones held still, in dB.
double toneJumpOverHeld(float fs, float mode, float from, float to) {
    const float held = std::max(peakAfterTone(fs, mode, from, from), peakAfterTone(fs, mode, to, to));
    return 20.0 * std::log10(double(peakAfterTone(fs, mode, from, to)) / double(held));
}
} // namespace

// The tone knob thrown from half way to the bottom: the shelf's memory read by the new design
// rang to +60 dBFS, 11 dB over the half-way tone held still and 23 dB over the bottom one.
// Faded from the old design, no louder than that.
TEST(MetalSynth, ToneJumpDownDoesNotRing) { EXPECT_LT(toneJumpOverHeld(48000.f, 0.f, 0.5f, 0.f), 1.0); }

// Tone jumps in every mode and at three rates (bare, each rang 5 to 11 dB over the louder tone
// held still).
TEST(MetalSynth, ToneJumpsStayWithinTheHeldTones) {
    struct Jump {
        float fs, mode, from, to;
    };
    const Jump jumps[] = {
        {48000.f, 0.f, 0.3f, 0.f},  {48000.f, 0.5f, 0.5f, 0.f}, {32000.f, 0.5f, 0.5f, 0.f},
        {96000.f, 0.f, 0.5f, 0.f},  {96000.f, 1.f, 0.5f, 0.f},
    };
    for (const Jump& j : jumps)
        EXPECT_LT(toneJumpOverHeld(j.fs, j.mode, j.from, j.to), 1.0)
            << j.fs << " Hz, mode " << j.mode << ": " << j.from << " to " << j.to;
}
