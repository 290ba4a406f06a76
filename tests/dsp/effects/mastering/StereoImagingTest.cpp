/*
 * Checks the stereo stage by feeding signals whose mid and side parts are known: equal channels
 * are pure mid, opposite channels pure side. Levels are measured after a settling stretch, and
 * `dsp()` shows the mid and side gains that the width knob sets. The remaining tests compare two
 * instances, or the output with a sum worked out by hand.
 */
#include "dsp/effects/mastering/fxStereoImaging.h"
#include "MasteringTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mtest;

namespace {
constexpr const char* kId = "mastering.stereoImaging";
constexpr float kRate = 44100.f;
} // namespace

// The matrix gives a signal equal in both channels 3 dB, as stored settings expect.
TEST(StereoImaging, NeutralSettingsRaiseACentredSignalByThreeDb) {
    Fx fx(kId, kRate, 2);
    const Channels in = sine(2, 16384, kRate, 440.f, 0.25f);
    // 333 does not divide 16384, so the last block is shorter than the others.
    const Channels out = fx.render(in, 333);
    for (int c = 0; c < 2; ++c) {
        const double db = 20 * std::log10(rms(out[size_t(c)], 4096) / rms(in[size_t(c)], 4096));
        EXPECT_NEAR(db, 20 * std::log10(1.414), 0.01);
    }
    // the same holds through the bass-mono band
    const Channels low = fx.render(sine(2, 65536, kRate, 8.f, 0.25f), 512);
    // 8 Hz lies under the bass split. The second half of the render spans about 0.74 s, or six
    // periods, which is enough for a steady RMS once the filter has settled.
    EXPECT_NEAR(20 * std::log10(rms(low[0], 32768) / rms(sine(1, 65536, kRate, 8.f, 0.25f)[0], 32768)),
                20 * std::log10(1.414), 0.01);
}

TEST(StereoImaging, WidthSetsSideAndMidGains) {
    Fx fx(kId, kRate, 2);
    auto* si = fx.as<fxStereoImaging>();
    struct Case {
        float width, side, mid;
    } cases[] = {{0.f, 0.251f, 1.f}, {0.5f, 1.f, 1.f}, {1.f, 3.981f, 0.707f}};
    for (const auto& c : cases) {
        fx.fx.setParameter(1, c.width);
        EXPECT_NEAR(si->dsp().sideGain(), c.side, 1e-3f);
        EXPECT_NEAR(si->dsp().midGain(), c.mid, 1e-3f);
    }
    // a pure side signal at 1 kHz comes out at 1.414 x the side gain (the 15 Hz split barely
    // touches it)
    fx.fx.setParameter(1, 0.f);
    Channels in = sine(2, 16384, kRate, 1000.f, 0.25f);
    // Negating one of two equal channels cancels the mid, so the output level depends on the side
    // gain alone: 1.414 * 0.251 = 0.355 of the input.
    for (auto& v : in[1]) v = -v;
    const Channels out = fx.render(in, 256);
    EXPECT_NEAR(rms(out[0], 4096) / rms(in[0], 4096), 1.414 * 0.251, 0.01);
}

TEST(StereoImaging, MonoSumsBothChannels) {
    Fx fx(kId, kRate, 2);
    fx.fx.setParameter(5, 1.f);
    // Width and bass corner are moved off neutral: with mono on, neither may change the settled
    // result.
    fx.fx.setParameter(1, 0.9f);
    fx.fx.setParameter(0, 0.7f);
    const Channels in = rvtest::noise(2, 8192, 11, 0.4f);
    const Channels out = fx.render(in, 128);
    for (size_t i = 2048; i < in[0].size(); ++i) {
        // Agrees with the 3 dB rise of a centred signal: 0.2 in both channels gives 0.707 * 0.4 =
        // 0.283, which is 1.414 times the input.
        const float expected = 0.707f * (in[0][i] + in[1][i]);
        ASSERT_NEAR(out[0][i], expected, 1e-5f) << i;
        ASSERT_NEAR(out[1][i], expected, 1e-5f) << i;
    }
}

TEST(StereoImaging, Texts) {
    Fx fx(kId, kRate, 2);
    struct Case {
        int index;
        float value;
        const wchar_t* text;
    } cases[] = {{2, 0.5f, L"-0.0L"}, {3, 0.5f, L"0.0R"}, {2, 0.f, L"100.0L"}, {3, 1.f, L"100.0R"},
                 {0, 0.f, L"1.0Hz"},  {0, 1.f, L"430.0Hz"}, {1, 0.5f, L"0.0dB"}, {4, 1.f, L""}};
    for (const auto& c : cases) {
        fx.fx.setParameter(c.index, c.value);
        EXPECT_EQ(fx.fx.getParameterText(c.index), c.text) << c.index;
    }
}

TEST(StereoImaging, InvertLeftWithSwapPutsTheNegatedLeftOnTheRight) {
    Channels in = sine(2, 8192, kRate, 300.f, 0.3f);
    // With a silent right input, a signal on the right output can only have come from the left.
    for (auto& v : in[1]) v = 0.f;
    Fx plain(kId, kRate, 2), turned(kId, kRate, 2);
    turned.fx.setParameter(6, 1.f);
    turned.fx.setParameter(4, 1.f);
    const Channels a = plain.render(in, 256), b = turned.render(in, 256);
    for (size_t i = 0; i < a[0].size(); ++i) {
        // Compared with the plain render instead of the input, so the matrix gain is on both sides
        // and drops out.
        ASSERT_NEAR(b[1][i], -a[0][i], 1e-6f);
        ASSERT_NEAR(b[0][i], a[1][i], 1e-6f);
    }
}

// The bass-mono corner stays in hertz across a rate change.
TEST(StereoImaging, RateChangeRedesignsTheBassSplit) {
    const Channels in = rvtest::noise(2, 8192, 12, 0.4f);
    Fx moved(kId, 44100.f, 2);
    moved.fx.setParameter(0, 0.5f);
    // The harness keeps its own `rate` beside the effect's, so both are changed before the next
    // render.
    moved.rate = 96000.f;
    moved.fx.setSampleRate(96000.f);
    // Clears what the filters hold so that both instances start alike. The tolerance of 1e-6 then
    // tests the redesigned split, not leftover state.
    moved.fx.reset();
    Fx fresh(kId, 96000.f, 2);
    fresh.fx.setParameter(0, 0.5f);
    fresh.fx.reset();
    const Channels a = moved.render(in, 256), b = fresh.render(in, 256);
    for (size_t i = 0; i < a[0].size(); ++i) ASSERT_NEAR(a[0][i], b[0][i], 1e-6f);
}
