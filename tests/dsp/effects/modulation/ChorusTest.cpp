// Choruses: voice delays, LFO rate, depth and shape, the mid/side width and pan laws, mix laws.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/FxAcousticChorus.h"
#include "dsp/effects/modulation/FxBassChorus.h"
#include "dsp/effects/modulation/FxChorusStereo.h"
#include "dsp/effects/modulation/stereoChorusCore.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {

// Runs a mono core on a ramp; a voice's output is then n - delay(n) exactly.
std::vector<float> coreRamp(stereoChorusCore& core, size_t n) {
    std::vector<float> x = ramp(n), y(n);
    float* in[1] = {x.data()};
    float* out[1] = {y.data()};
    core.process(in, out, int(n), 1);
    return y;
}

} // namespace

TEST(StereoChorusCore, StaticVoiceDelaysFollowTheDelayKnobAtEveryRate) {
    struct Case {
        float delayKnob;
        double ms[4]; // base + 2, 4, 9, 19 ms
    };
    const Case cases[] = {{0.f, {3, 5, 10, 20}}, {1.f, {22, 24, 29, 39}}, {0.5f, {12.5, 14.5, 19.5, 29.5}}};
    for (float rate : kRates)
        for (const Case& c : cases)
            for (int voices = 1; voices <= 4; ++voices) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, delay knob " << c.delayKnob << ", " << voices << " voices");
                stereoChorusCore core;
                core.setSampleRate(rate);
                core.setDepth(0, 0.f);
                core.setDelay(0, c.delayKnob);
                core.setNoVoice(0, voices);
                core.setMix(1.f);
                // A depth glide from the construction target must not move the voices: start from depth 0.
                const std::vector<float> y = coreRamp(core, 6000);
                double sum = 0.0;
                for (int v = 0; v < voices; ++v) sum += c.ms[v] * 0.001 * rate;
                const size_t n = 5000;
                EXPECT_NEAR(double(voices) * double(n) - double(y[n]), sum, 0.05);
            }
}

TEST(StereoChorusCore, SineSweepHasTheRateAndTwoMillisecondDepth) {
    const float rates[] = {0.4f, 1.f, 4.f};
    for (float fs : {32000.f, 48000.f, 96000.f})
        for (float hz : rates) {
            SCOPED_TRACE(testing::Message() << fs << " Hz, LFO " << hz << " Hz");
            stereoChorusCore core;
            core.setSampleRate(fs);
            core.setNoVoice(0, 1);
            core.setDelay(0, 0.5f);
            core.setDepth(0, 1.f);
            core.setRate(0, hz);
            core.setMix(1.f);
            const size_t settle = 40000, len = size_t(fs * 3.f / hz);
            const std::vector<float> y = coreRamp(core, settle + len);
            std::vector<double> d(len);
            double lo = 1e9, hi = -1e9;
            for (size_t i = 0; i < len; ++i) {
                d[i] = double(settle + i) - double(y[settle + i]);
                lo = std::min(lo, d[i]);
                hi = std::max(hi, d[i]);
            }
            EXPECT_NEAR(meanPeriod(d), fs / hz, fs / hz * 0.003);
            EXPECT_NEAR((hi - lo) * 0.5, 0.002 * fs, 0.002 * fs * 0.01);
            EXPECT_NEAR((hi + lo) * 0.5, 0.0125 * fs, 0.5); // 10.5 ms base + 2 ms
        }
}

TEST(StereoChorusCore, LfoShapesRiseForTheirShareOfThePeriod) {
    struct Case {
        stereoChorusCore::LFOType type;
        double risingShare;
    };
    const Case cases[] = {{stereoChorusCore::Sine, 0.5}, {stereoChorusCore::Triangle, 0.5},
                          {stereoChorusCore::SawUp, 0.9}, {stereoChorusCore::SawDown, 0.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        stereoChorusCore core;
        core.setNoVoice(0, 1);
        core.setDepth(0, 1.f);
        core.setRate(0, 2.f);
        core.setLFOType(0, c.type);
        core.setMix(1.f);
        const size_t settle = 40000, len = 44100;
        const std::vector<float> y = coreRamp(core, settle + len);
        size_t rising = 0;
        for (size_t i = settle + 16; i < settle + len; ++i) {
            // Voice 0 delays by base + depth x LFO: the delay grows while the LFO rises.
            const double d1 = double(i) - y[i], d0 = double(i - 16) - y[i - 16];
            if (d1 > d0) ++rising;
        }
        EXPECT_NEAR(double(rising) / double(len), c.risingShare, 0.01);
    }
}

TEST(StereoChorusCore, WidthAndPanLaws) {
    // Left input only, one static voice per group: the right group is silent, so the outputs
    // are fixed multiples of the left wet signal.
    for (float width : {0.f, 0.4f, 1.f})
        for (float mix : {0.f, 0.5f, 1.f}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " mix " << mix);
            stereoChorusCore core;
            for (int g = 0; g < 2; ++g) {
                core.setDepth(g, 0.f);
                core.setNoVoice(g, 1);
                core.setDelay(g, 0.f);
            }
            core.setPan(0, 0.f);
            core.setPan(1, 1.f);
            core.setWidth(width);
            core.setMix(mix);
            const size_t n = 4000;
            std::vector<float> l = ramp(n), r(n, 0.f), ol(n), orr(n);
            float* in[2] = {l.data(), r.data()};
            float* out[2] = {ol.data(), orr.data()};
            core.process(in, out, int(n), 2);
            const double side = std::pow(10.0, 12.0 * width / 20.0), mid = 1.0 / side;
            const size_t i = 3000;
            const double wet = double(i) - 132.3;
            EXPECT_NEAR(ol[i], (1 - mix) * i + mix * wet * (mid + side) * 0.5, 0.05);
            EXPECT_NEAR(orr[i], mix * wet * (mid - side) * 0.5, 0.05);
        }
}

TEST(StereoChorusCore, IgnoresOutOfRangeSettings) {
    stereoChorusCore core;
    core.setNoVoice(0, 3);
    core.setNoVoice(0, 0);
    core.setNoVoice(0, 5);
    EXPECT_EQ(core.voices(0), 3);
    const float before = core.targetDepth(0);
    core.setDepth(0, 1.5f);
    core.setDepth(0, std::nanf(""));
    EXPECT_EQ(core.targetDepth(0), before);
    core.setRate(1, std::nanf(""));
    EXPECT_TRUE(std::isfinite(core.targetRate(1)));
}

TEST(ChorusStereo, MonoSumsTheTwoVoicesAtFixedHalfMix) {
    for (float fs : kRates) {
        SCOPED_TRACE(fs);
        Rig rig("RUVE.ChorusStereo", fs, 1);
        rig.start();
        const Channels y = rig.render({ramp(size_t(fs) / 2)}, 256);
        // 0.5 x + 0.5 x (two voices at 22 and 24 ms, swept in opposite directions).
        const size_t i = size_t(fs * 0.4f);
        // The 0 dB bass peak passes a ramp with a slight DC error, hence the relative tolerance.
        EXPECT_NEAR(y[0][i], 1.5 * double(i) - 0.5 * 0.046 * fs, 2e-4 * double(i));
    }
}

TEST(ChorusStereo, SpreadPansTheGroupsAcrossTheOutputs) {
    const double side = 1.7378008, mid = 0.57543994;
    for (float spread : {0.f, 0.5f, 1.f}) {
        SCOPED_TRACE(spread);
        Rig rig("ZA2.ChorusStereo", 48000.f, 2);
        rig.fx().setParameter(3, spread);
        rig.start();
        const size_t n = 24000;
        const Channels y = rig.render({ramp(n), std::vector<float>(n, 0.f)}, 128);
        const double pl = 0.5 + 0.5 * spread, pr = 0.5 - 0.5 * spread;
        const size_t i = 20000;
        const double wl = 2.0 * double(i) - 0.046 * 48000.0;
        const double L = wl * (mid + side) * 0.5, R = wl * (mid - side) * 0.5;
        EXPECT_NEAR(y[0][i], 0.5 * double(i) + 0.5 * ((1 - pl) * L + (1 - pr) * R), 2.0);
        EXPECT_NEAR(y[1][i], 0.5 * (pl * L + pr * R), 2.0);
    }
}

TEST(ChorusStereo, RateKnobLaw) {
    const struct {
        float knob, hz;
    } cases[] = {{0.f, 0.5f}, {0.2f, 0.692f}, {0.5f, 1.346f}, {1.f, 9.269f}};
    for (auto c : cases) {
        Rig rig("RUVE.ChorusStereo", 44100.f, 2);
        rig.fx().setParameter(4, c.knob);
        auto* fx = dynamic_cast<FxChorusStereo*>(rig.fx().instance(0));
        ASSERT_NE(fx, nullptr);
        EXPECT_NEAR(fx->leftRate(), c.hz, 0.001);
        EXPECT_NEAR(fx->rightRate(), c.hz * 0.1f, 0.0001);
    }
}

TEST(BassChorus, ZeroWetGainPassesTheInputUnchanged) {
    Rig rig("RUVE.BassChorus", 44100.f, 1);
    rig.fx().setParameter(0, 0.f);
    rig.start();
    const std::vector<float> x = sine(110.f, 44100.f, 8000);
    const Channels y = rig.render({x}, 100);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[0][i], x[i]) << i;
}

TEST(BassChorus, LowCutKeepsTheLowEndDry) {
    // Wet level relative to the input for a low and a high tone, low cut at its default (502 Hz).
    auto wetShare = [](float hz) {
        Rig rig("ZA2.BassChorus", 48000.f, 1);
        rig.fx().setParameter(4, 0.f); // static voices
        rig.start(48000);
        const std::vector<float> x = sine(hz, 48000.f, 48000);
        const Channels y = rig.render({x}, 512);
        std::vector<float> wet(x.size());
        for (size_t i = 0; i < x.size(); ++i) wet[i] = y[0][i] - x[i];
        return rms(wet, 24000) / rms(x, 24000);
    };
    EXPECT_LT(wetShare(40.f), 0.25f * wetShare(3000.f));
}

TEST(BassChorus, TextsAndVoiceTimesAfterARateChange) {
    Rig rig("RUVE.BassChorus", 44100.f, 1);
    EXPECT_EQ(rig.fx().getParameterText(2, 0.f), L"20Hz");
    EXPECT_EQ(rig.fx().getParameterText(2, 1.f), L"500Hz");
    test::RateGuard g(96000.f);
    rig.fx().setSampleRate(96000.f);
    rig.fx().fxOnSampleRateChanged();
    auto* fx = dynamic_cast<FxBassChorus*>(rig.fx().instance(0));
    ASSERT_NE(fx, nullptr);
    // The voices keep 3, 5, 10 and 30 ms at the new rate.
    const float expect[] = {288.f, 480.f, 960.f, 2880.f};
    for (int v = 0; v < 4; ++v) EXPECT_NEAR(fx->voiceDelay(v), expect[v], 0.01f);
}

TEST(AcousticChorus, VibratoMixLawsAndTexts) {
    struct Case {
        float mix, depth;
    };
    for (Case c : {Case{1.f, 0.f}, Case{0.5f, 0.f}, Case{0.f, 1.f}}) {
        SCOPED_TRACE(testing::Message() << "mix " << c.mix << " depth " << c.depth);
        Rig rig("RUVE.AcousticChorus", 44100.f, 2);
        rig.fx().setParameter(5, 0.f);
        rig.fx().setParameter(4, c.depth);
        rig.fx().setParameter(0, c.mix);
        rig.start(20000);
        const std::vector<float> x = sine(440.f, 44100.f, 4000);
        const Channels y = rig.render({x, x}, 64);
        const double dry = (1.0 - c.mix) * 0.6 + 0.4;
        for (size_t i = 0; i < x.size(); i += 97) ASSERT_NEAR(y[1][i], dry * x[i], 1e-5);
    }
    Rig rig("ZA2.AcousticChorus", 44100.f, 2);
    EXPECT_EQ(rig.fx().getParameterText(5), L"Chorus");
    EXPECT_EQ(rig.fx().getParameterText(5, 0.f), L"Vibrato");
}

TEST(AcousticChorus, VibratoPulsesAtTwiceItsRate) {
    const float fs = 48000.f;
    Rig rig("RUVE.AcousticChorus", fs, 1);
    rig.fx().setParameter(5, 0.f);
    rig.fx().setParameter(4, 1.f);
    rig.fx().setParameter(0, 1.f);
    auto* fx = dynamic_cast<FxAcousticChorus*>(rig.fx().instance(0));
    ASSERT_NE(fx, nullptr);
    const float hz = fx->vibratoRateTarget();
    EXPECT_NEAR(hz, 5.777f, 0.001f); // 4 + 6 P(0.5)
    rig.start(40000);
    const std::vector<float> x = sine(1000.f, fs, size_t(fs) * 2);
    const Channels y = rig.render({x}, 256);
    std::vector<double> env;
    for (size_t i = 0; i + 48 <= x.size(); i += 48) env.push_back(rms(y[0], i, i + 48));
    EXPECT_NEAR(meanPeriod(env) * 48.0, fs / (2.f * hz), fs / hz * 0.01);
}

TEST(AcousticChorus, ModeSwitchResendsRateAndDepth) {
    Rig rig("RUVE.AcousticChorus", 44100.f, 2);
    rig.fx().setParameter(3, 1.f);
    auto* fx = dynamic_cast<FxAcousticChorus*>(rig.fx().instance(0));
    ASSERT_NE(fx, nullptr);
    EXPECT_NEAR(fx->core().targetRate(0), 0.08f + 5.92f * 0.9988f, 0.01f);
    EXPECT_NEAR(fx->core().targetRate(1), (0.08f + 5.92f * 0.9988f) / 10.f, 0.001f);
    rig.fx().setParameter(5, 0.f);
    EXPECT_NEAR(fx->vibratoRateTarget(), 4.f + 6.f * 0.9988f, 0.01f);
}

// A voice group's block form (a settled cosine's counter run to its wrap, the angles and their
// cosines a chunk at a time, the chunk's writes ahead of its reads where every delay allows)
// gives tick()'s bits, one sample at a time, for blocks of any length at every rate: while the
// rate and depth glide, once they settle, through the counter's wrap, with delays that dip
// below a sample, and for the shapes that keep the per-sample form.
TEST(ChorusGroup, BlocksMatchOneSampleTicks) {
    struct Case {
        int lfoType, voices;
        float rate, depth, laterRate, laterDepth; // the targets, then again at sample 6000
    };
    const Case cases[] = {
        {0, 2, 5.f, 40.f, 5.f, 10.f},   // fast sweep that wraps often; depth glides later
        {0, 4, 0.3f, 90.f, 3.f, 90.f},  // slow sweep, then the rate glides
        {0, 3, 40.f, 20.f, 40.f, 20.f}, // high rate, odd voice count
        {1, 2, 4.f, 30.f, 4.f, 30.f},   // triangle: the per-sample form
        {0, 2, 3.f, 299.5f, 3.f, 299.5f}, // the first voice's delay dips below a sample
    };
    const std::vector<int> uneven = {13, 4, 29, 1, 3, 64, 7, 130, 9, 517};
    constexpr int kLen = 20000, kLater = 6000;
    for (float fs : kRates) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << fs << " Hz, shape " << c.lfoType << ", rate " << c.rate);
            const std::vector<float> x = fxrig::whiteNoise(kLen, 7, 0.3f);
            std::vector<float> y[2];
            for (int run = 0; run < 2; ++run) {
                auto g = std::make_unique<modfx::ChorusGroup>();
                g->lfoType = c.lfoType;
                g->voices = c.voices;
                const float delays[4] = {300.f, 420.f, 510.f, 650.f};
                std::copy(std::begin(delays), std::end(delays), g->delays);
                g->rateTarget = c.rate;
                g->depthTarget = c.depth;
                y[run].assign(kLen, 0.f);
                int pos = 0, k = 0;
                while (pos < kLen) {
                    if (pos == kLater) {
                        g->rateTarget = c.laterRate;
                        g->depthTarget = c.laterDepth;
                    }
                    int n = std::min(uneven[size_t(k++) % uneven.size()], kLen - pos);
                    if (pos < kLater && pos + n > kLater) n = kLater - pos;
                    if (run == 0)
                        g->tickBlock(x.data() + pos, y[0].data() + pos, n, fs, c.voices);
                    else
                        for (int i = pos; i < pos + n; ++i) y[1][size_t(i)] = g->tick(x[size_t(i)], fs, c.voices);
                    pos += n;
                }
            }
            for (size_t i = 0; i < size_t(kLen); ++i) ASSERT_EQ(y[0][i], y[1][i]) << "at " << i;
        }
    }
}
