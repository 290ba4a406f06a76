// Rack rotary speaker: rotor rate law and texts, acceleration and braking, drum modulation
// rate, dry/wet law, mic angle.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/fxRotaryRack.h"
#include "dsp/framework/TextFormat.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {
fxRotaryRack* rack(Rig& rig) { return dynamic_cast<fxRotaryRack*>(rig.fx().instance(0)); }
} // namespace

TEST(RotaryRack, RateLawAndTexts) {
    const struct {
        float v, slow, fast;
        const wchar_t* text;
    } cases[] = {{0.f, 0.5f, 2.01f, L"0.50 : 2.01 (Hz)"},
                 {0.5f, 0.85f, 6.7f, L"0.85 : 6.70 (Hz)"},
                 {1.f, 2.f, 10.f, L"2.00 : 10.00 (Hz)"}};
    Rig rig("ZA2.RotaryRack", 44100.f, 2);
    auto* fx = rack(rig);
    ASSERT_NE(fx, nullptr);
    for (auto c : cases) {
        SCOPED_TRACE(c.v);
        rig.fx().setParameter(1, c.v);
        EXPECT_NEAR(fx->slowRate(), c.slow, 1e-4f);
        EXPECT_NEAR(fx->fastRate(), c.fast, 2e-3f);
        EXPECT_EQ(rig.fx().getParameterText(1), c.text);
        rig.fx().setParameter(0, 1.f);
        EXPECT_NEAR(fx->drumRate(), 0.8f * fx->fastRate(), 1e-5f);
        rig.fx().setParameter(0, 0.f);
        EXPECT_NEAR(fx->drumRate(), 0.8f * fx->slowRate(), 1e-5f);
    }
    EXPECT_EQ(rig.fx().getParameterText(0), L"Slow");
    rig.fx().setParameter(0, 0.5f);
    EXPECT_EQ(rig.fx().getParameterText(0), L"Fast");
    EXPECT_EQ(rig.fx().getParameterText(0, 0.2f), L"Slow");
    EXPECT_EQ(rig.fx().getParameterTypeAndValueList(0).type, 1);
    EXPECT_EQ(rig.fx().getParameterText(3), L"Drum 50%  Horn 50%");
    EXPECT_EQ(rig.fx().getParameterText(4), L"800 Hz");
    rig.fx().setParameter(4, 1.f);
    EXPECT_EQ(rig.fx().getParameterText(4), L"1200 Hz");
    EXPECT_EQ(rig.fx().getParameterText(9), L"Dry 50%  Wet 50%");
    EXPECT_EQ(rig.fx().getParameterText(6), L"0");
    EXPECT_EQ(rig.fx().getParameterText(10), L"0.0");
}

// The rotor spins up from standstill with the acceleration time and brakes 1.5 times slower.
TEST(RotaryRack, AccelerationAndBraking) {
    for (float fs : {44100.f, 96000.f}) {
        SCOPED_TRACE(fs);
        Rig rig("ZA2.RotaryRack", fs, 1);
        auto* fx = rack(rig);
        EXPECT_NEAR(fx->glideMs(), 1400.f, 1e-3f);
        rig.fx().powerOn(true);
        // Time for the horn rotor to cover 63% of the way from `from` to `to`.
        auto timeTo63 = [&](float from, float to) {
            const Channels blk(1, std::vector<float>(32));
            for (int i = 0; i < 100000; ++i) {
                rig.render(blk, 32);
                const float r = fx->hornRotorRate();
                if ((to - r) * (to - from) <= (to - from) * (to - from) * 0.3679f) return double(i + 1) * 32.0 / fs;
            }
            return -1.0;
        };
        // The power switch resets the rotors to standstill.
        EXPECT_NEAR(timeTo63(0.f, 6.7f), 1.4, 0.03);
        rig.render(Channels(1, std::vector<float>(size_t(fs * 8.f))), 4096);
        EXPECT_NEAR(fx->hornRotorRate(), 6.7f, 1e-3f);
        EXPECT_NEAR(fx->drumRotorRate(), 5.36f, 1e-3f);
        rig.fx().setParameter(0, 0.f);
        EXPECT_NEAR(fx->glideMs(), 2100.f, 1e-3f);
        EXPECT_NEAR(timeTo63(6.7f, 0.85f), 2.1, 0.04);
    }
}

// Drum band alone: its level swings from -9 to +3 dB at 0.8 times the rotor rate.
TEST(RotaryRack, DrumModulation) {
    const float fs = 48000.f;
    for (auto [speed, hz] : {std::pair{1.f, 8.0}, std::pair{0.f, 1.6}}) {
        SCOPED_TRACE(hz);
        Rig rig("ZA2.RotaryRack", fs, 1);
        rig.fx().setParameter(2, 1.f); // 500 ms, taken up by the next rate change
        rig.fx().setParameter(1, 1.f); // 2 and 10 Hz
        rig.fx().setParameter(0, speed);
        rig.fx().setParameter(3, 0.f); // drum only
        rig.fx().setParameter(9, 1.f); // wet only
        rig.fx().setParameter(8, 0.f);
        rig.start(size_t(fs * 4.f));
        const size_t n = size_t(fs * (4.0 / hz + 0.2));
        const Channels y = rig.render({sine(60.f, fs, n, 0.1f)}, 256);
        std::vector<double> env;
        const size_t win = size_t(fs / 60.f);
        for (size_t i = 0; i + win <= n; i += win / 4) env.push_back(rms(y[0], i, i + win));
        EXPECT_NEAR(fs / (double(win) / 4.0) / meanPeriod(env), hz, hz * 0.03);
        const auto [lo, hi] = std::minmax_element(env.begin() + 8, env.end());
        EXPECT_NEAR(20.0 * std::log10(*hi / *lo), 12.0, 1.0);
    }
}

TEST(RotaryRack, DryWetLawAndMicAngle) {
    const float fs = 48000.f;
    const size_t n = 24000;
    const std::vector<float> x = sine(440.f, fs, n, 0.3f);
    {
        Rig rig("ZA2.RotaryRack", fs, 2);
        rig.fx().setParameter(9, 0.f); // dry only
        rig.start(4000);
        const Channels y = rig.render({x, x}, 200, true);
        for (size_t i = 0; i < n; ++i) ASSERT_NEAR(y[0][i], x[i], 1e-5f) << i;
    }
    // With the mic angle at 0 both sides carry the same wet sound; at 90 degrees they differ.
    for (auto [angle, same] : {std::pair{0.f, true}, std::pair{1.f, false}}) {
        SCOPED_TRACE(angle);
        Rig rig("ZA2.RotaryRack", fs, 2);
        rig.fx().setParameter(9, 1.f);
        rig.fx().setParameter(6, angle);
        rig.start(4000);
        const Channels y = rig.render({x, x}, 256);
        double diff = 0.0;
        for (size_t i = 0; i < n; ++i) diff = std::max(diff, double(std::fabs(y[0][i] - y[1][i])));
        if (same) {
            EXPECT_LT(diff, 1e-6);
        } else {
            EXPECT_GT(diff, 0.01);
        }
    }
}

// In stereo both paths take the same input through the same designs up to the horn, so their
// front runs once, and with the mic angle at 0 the whole second path is the first: the output
// equals each path running its own, through knob moves on the front (drive, crossover,
// balance), the mic angle leaving 0 and odd block patterns, at every rate.
TEST(RotaryRack, SharedFrontMatchesTwoFronts) {
    for (float fs : kRates) {
        SCOPED_TRACE(fs);
        const Channels x = {fxrig::whiteNoise(9000, 3, 0.3f), fxrig::whiteNoise(9000, 4, 0.3f)};
        Channels y[2];
        for (int run = 0; run < 2; ++run) {
            fxRotaryRack::s_shareFront = run == 0;
            Rig rig("ZA2.RotaryRack", fs, 2);
            rig.fx().setParameter(8, 0.9f);
            rig.start(300);
            const Channels a = {std::vector<float>(x[0].begin(), x[0].begin() + 4500),
                                std::vector<float>(x[1].begin(), x[1].begin() + 4500)};
            const Channels b = {std::vector<float>(x[0].begin() + 4500, x[0].end()),
                                std::vector<float>(x[1].begin() + 4500, x[1].end())};
            y[run] = rig.render(a, std::vector<int>{1, 63, 65, 700});
            rig.fx().setParameter(8, 0.2f);
            rig.fx().setParameter(4, 0.8f);
            rig.fx().setParameter(3, 0.3f);
            rig.fx().setParameter(0, 0.f);
            rig.fx().setParameter(6, 0.4f);
            const Channels t = rig.render(b, std::vector<int>{333, 5});
            for (size_t c = 0; c < 2; ++c) y[run][c].insert(y[run][c].end(), t[c].begin(), t[c].end());
        }
        fxRotaryRack::s_shareFront = true;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < y[0][c].size(); ++i) ASSERT_EQ(y[0][c][i], y[1][c][i]) << "channel " << c << " at " << i;
    }
}

// Blocks of any length give the bits of one-sample calls, in place and not, mono and stereo,
// with the mic angle at 0 (one horn for both mics) and away from it: the horn's eight-sample
// reads and their one-sample tails, the drum's vector gain and the settled glides all agree
// with the one-sample path, from power-on and after the drive and mix glides have settled.
TEST(RotaryRack, UnevenBlocksMatchOneSampleCalls) {
    struct Case {
        int channels;
        float micAngle;
        bool inPlace;
        size_t warm; // silence after power-on
    };
    const Case cases[] = {{2, 0.f, false, 0},     {2, 0.f, true, 30000}, {2, 0.6f, false, 30000},
                          {1, 0.f, true, 0},      {1, 0.3f, false, 30000}};
    const std::vector<int> uneven = {13, 8, 29, 1, 64, 7, 130, 9, 517};
    for (float fs : kRates) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << fs << " Hz, " << c.channels << " ch, angle " << c.micAngle
                                            << (c.inPlace ? ", in place" : ""));
            Channels x;
            for (int ch = 0; ch < c.channels; ++ch) x.push_back(fxrig::whiteNoise(6000, 11 + ch, 0.3f));
            Channels y[2];
            for (int run = 0; run < 2; ++run) {
                Rig rig("ZA2.RotaryRack", fs, c.channels);
                rig.fx().setParameter(6, c.micAngle);
                rig.start(c.warm);
                y[run] = run == 0 ? rig.render(x, uneven, c.inPlace) : rig.render(x, 1, c.inPlace);
            }
            for (size_t ch = 0; ch < y[0].size(); ++ch)
                for (size_t i = 0; i < y[0][ch].size(); ++i)
                    ASSERT_EQ(y[0][ch][i], y[1][ch][i]) << "channel " << ch << " at " << i;
        }
    }
}
