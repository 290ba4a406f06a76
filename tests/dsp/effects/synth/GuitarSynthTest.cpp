#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/synth/FxGuitarSynth.h"
#include "dsp/effects/synth/SynthSignal.h"
#include "support/RateGuard.h"

using namespace synthtest;

namespace {
const char* const kId = "ZA2.GuitarSynth";
}

TEST(GuitarSynth, Texts) {
    test::RateGuard g(44100.f);
    FxGuitarSynth fx;
    EXPECT_EQ(fx.getNumParameters(), 34);
    struct Case {
        int index;
        float value;
        const wchar_t* text;
    };
    const Case cases[] = {
        {0, 0.1f, L"atk 190.0 ms"}, {1, 0.15f, L"rls 167.0 ms"}, {2, 0.5f, L"dry 50.0"}, {3, 0.25f, L"wet 25.0"},
        {4, 0.f, L"Sine"},          {4, 0.2f, L"Triangle"},      {4, 0.4f, L"Square"},   {4, 0.6f, L"White Noise"},
        {14, 0.83f, L"Pink Noise"}, {14, 0.84f, L"Random Level"}, {24, 1.f, L"Random Level"},
        {5, 0.f, L"ENV + PITCH"},   {25, 0.7f, L"ENV + PITCH"},  {7, 0.f, L"shift -24.0"}, {17, 1.f, L"shift 24.0"},
        {8, 0.f, L"detune -50.0"},  {9, 0.5f, L"duty 0.5"},      {6, 0.f, L"freq 20.0"}, {10, 0.f, L"filter 50.0"},
        {12, 0.5f, L"voiceLV 0.5"}, {13, 1.f, L"pan 1.0"},
    };
    for (const Case& c : cases) {
        fx.setParameter(c.index, c.value);
        EXPECT_EQ(fx.getParameterText(c.index), c.text) << c.index << " " << c.value;
        EXPECT_EQ(fx.getParameterText(c.index, c.value), c.text) << c.index;
    }
    EXPECT_EQ(fx.voiceMode(2), 2);
    EXPECT_NEAR(FxGuitarSynth::cutoffHz(1.f), 15997.f, 2.f);
    EXPECT_NEAR(FxGuitarSynth::filterQ(0.01f), 0.84f, 0.01f);
}

// A plucked 220 Hz note gives a 220 Hz voice (the first voice alone sounds by default).
TEST(GuitarSynth, FollowsThePitchAtEveryRate) {
    for (float fs : modtest::kRates) {
        SCOPED_TRACE(fs);
        modtest::Rig rig(kId, fs, 1);
        rig.fx().setParameter(2, 0.f); // wet only
        rig.start();
        const size_t n = size_t(fs * 1.2f);
        const auto out = rig.render({pluck(220.f, fs, n, 0.5f, 3.f)}, 128)[0];
        ASSERT_TRUE(allFinite(out));
        const auto& synth = static_cast<FxGuitarSynth&>(*rig.fx().instance(0));
        EXPECT_NEAR(synth.detectedPitch(), 220.f, 2.f);
        const size_t a = n / 2;
        const double at = toneLevel(out, 220.0, fs, a, n);
        EXPECT_GT(at, 0.02);
        for (double off : {110.0, 165.0, 290.0}) EXPECT_GT(at, 5.0 * toneLevel(out, off, fs, a, n)) << off;
    }
}

TEST(GuitarSynth, ShiftAndDetuneMoveTheVoice) {
    const float fs = 44100.f;
    struct Row {
        float shift, detune, ratio;
    };
    for (Row r : {Row{0.75f, 0.5f, 2.f}, Row{0.25f, 0.5f, 0.5f}, Row{0.5f, 1.f, 1.0293022f}}) {
        modtest::Rig rig(kId, fs, 1);
        rig.fx().setParameter(7, r.shift);
        rig.fx().setParameter(8, r.detune);
        rig.start();
        rig.render({pluck(220.f, fs, size_t(fs), 0.5f, 3.f)}, 256);
        const auto& synth = static_cast<FxGuitarSynth&>(*rig.fx().instance(0));
        EXPECT_NEAR(synth.voiceFrequency(0), 220.f * r.ratio, 2.5f) << r.shift << " " << r.detune;
    }
}

// A quiet input never opens the envelope: the dry guitar passes, the voices stay silent.
TEST(GuitarSynth, QuietInputLeavesOnlyTheDrySignal) {
    const float fs = 48000.f;
    modtest::Rig rig(kId, fs, 2);
    rig.fx().setParameter(2, 1.f);
    rig.start();
    const auto in = tone(220.f, fs, size_t(fs), 0.005f);
    const auto out = rig.render({in, in}, 128);
    const auto& synth = static_cast<FxGuitarSynth&>(*rig.fx().instance(0));
    EXPECT_EQ(synth.envelope(), 0.f);
    for (size_t i = in.size() / 2; i < in.size(); ++i) ASSERT_NEAR(out[0][i], in[i], 1e-6f);
}

// Pans place the voice between the channels; the block split and a power cycle leave the sound.
TEST(GuitarSynth, PanBlockSplitAndReset) {
    const float fs = 48000.f;
    const auto in = pluck(196.f, fs, size_t(fs * 0.8f), 0.5f, 2.f);
    auto renderWith = [&](const std::vector<int>& blocks, float pan) {
        modtest::Rig rig(kId, fs, 2);
        rig.fx().setParameter(2, 0.f);
        rig.fx().setParameter(13, pan);
        rig.start();
        return rig.render({in, in}, blocks);
    };
    const auto left = renderWith({128}, 0.f);
    EXPECT_GT(rms(left[0], 0, in.size()), 0.01);
    EXPECT_EQ(rms(left[1], 0, in.size()), 0.0);
    const auto ref = renderWith({128}, 0.5f);
    EXPECT_NEAR(rms(ref[0], 0, in.size()), rms(ref[1], 0, in.size()), 1e-9);
    EXPECT_EQ(renderWith({1, 61, 512, 7, 300}, 0.5f), ref);

    modtest::Rig rig(kId, fs, 2);
    rig.fx().setParameter(2, 0.f);
    rig.start();
    const auto other = pluck(330.f, fs, size_t(fs * 0.5f));
    rig.render({other, other}, 128);
    rig.fx().powerOn(false);
    rig.render({std::vector<float>(size_t(fs * 0.01f)), std::vector<float>(size_t(fs * 0.01f))}, 64);
    rig.start();
    const auto again = rig.render({in, in}, 128);
    double worst = 0;
    for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, double(std::fabs(again[0][i] - ref[0][i])));
    EXPECT_LT(worst, 1e-6);
}

// At 32 kHz the cutoff knob's top (16 kHz) is Nyquist: a jump there from 6 kHz stays about as
// loud as the note (it was some 750 times louder), with no burst ringing at Nyquist.
TEST(GuitarSynth, CutoffJumpToTheTopAt32k) {
    const float fs = 32000.f;
    modtest::Rig rig(kId, fs, 1);
    rig.fx().setParameter(2, 0.f); // wet only
    rig.fx().setParameter(10, 0.11f);
    rig.start();
    const size_t n = size_t(fs * 0.6f);
    const auto note = pluck(220.f, fs, 2 * n, 0.5f, 3.f);
    const auto before = rig.render({std::vector<float>(note.begin(), note.begin() + long(n))}, 64)[0];
    rig.fx().setParameter(10, 1.f);
    const auto after = rig.render({std::vector<float>(note.begin() + long(n), note.end())}, 64)[0];
    float peakBefore = 0.f, peakAfter = 0.f;
    for (float v : before) peakBefore = std::max(peakBefore, std::fabs(v));
    for (float v : after) peakAfter = std::max(peakAfter, std::fabs(v));
    ASSERT_GT(peakBefore, 0.05f);
    EXPECT_LT(peakAfter, 4.f * peakBefore);
}

namespace {
// A voice's filter setting: wave, cutoff and Q knobs.
struct Voice {
    float wave, cutoff, q;
};
// The peak of the wet voice over the 0.6 s after its filter goes from `from` to `to` under a
// held note, 0.6 s in.
float peakAfter(float fs, Voice from, Voice to) {
    modtest::Rig rig(kId, fs, 1);
    rig.fx().setParameter(2, 0.f); // wet only
    rig.fx().setParameter(4, from.wave);
    rig.fx().setParameter(10, from.cutoff);
    rig.fx().setParameter(11, from.q);
    rig.start();
    const size_t n = size_t(fs * 0.6f);
    const auto note = pluck(220.f, fs, 2 * n, 0.5f, 3.f);
    rig.render({std::vector<float>(note.begin(), note.begin() + long(n))}, 128);
    rig.fx().setParameter(10, to.cutoff);
    rig.fx().setParameter(11, to.q);
    const auto after = rig.render({std::vector<float>(note.begin() + long(n), note.end())}, 128)[0];
    return modtest::peak(after, 0);
}
// How far the jump's peak lies over the louder of the two settings held still, in dB.
double overHeld(float fs, Voice from, Voice to) {
    const float held = std::max(peakAfter(fs, from, from), peakAfter(fs, to, to));
    return 20.0 * std::log10(double(peakAfter(fs, from, to)) / double(held));
}
} // namespace

// A square voice through a resonant low-pass (Q knob 0.85) at the top, its cutoff thrown to the
// bottom (50 Hz): the memory read by the new poles rang to +7 dBFS, 16 dB over the top setting
// held still and 39 dB over the bottom one. Faded from the old design, no louder than that.
TEST(GuitarSynth, CutoffJumpDownDoesNotRing) {
    EXPECT_LT(overHeld(48000.f, {0.4f, 1.f, 0.85f}, {0.4f, 0.f, 0.85f}), 1.0);
}

// Cutoff and Q jumps at two rates (bare, seven of the eight rang 12 to 27 dB over the louder
// setting held still).
TEST(GuitarSynth, FilterJumpsStayWithinTheHeldSettings) {
    struct Jump {
        Voice from, to;
    };
    const Jump jumps[] = {
        {{0.4f, 0.5f, 0.85f}, {0.4f, 0.f, 0.85f}}, // half way down
        {{0.f, 1.f, 0.85f}, {0.f, 0.f, 0.85f}},    // a sine voice
        {{0.4f, 0.3f, 1.f}, {0.4f, 0.f, 1.f}},     // the highest Q
        {{0.4f, 1.f, 0.2f}, {0.4f, 0.f, 0.85f}},   // cutoff and Q together
    };
    for (float fs : {44100.f, 96000.f})
        for (const Jump& j : jumps)
            EXPECT_LT(overHeld(fs, j.from, j.to), 1.0)
                << fs << " Hz: " << j.from.cutoff << "/" << j.from.q << " to " << j.to.cutoff << "/" << j.to.q;
}
