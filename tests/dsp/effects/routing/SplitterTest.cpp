/*
 * Checks the splitter, which sends one stereo input to two stereo paths: outputs 0 and 1 are the
 * first path, 2 and 3 the second. Parameter 0 picks the mode in steps of 0.001: routing by signal
 * (0), by frequency (0.001) or by level (0.002). Parameters 1, 2 and 3 then set the route, the
 * crossover and the level threshold. Since effect state lasts between runs of one Rig, several
 * tests use an earlier run to bring it to a known point.
 */
#include <gtest/gtest.h>

#include "dsp/effects/routing/fxSplitter.h"
#include "support/EffectRig.h"
#include "support/RateGuard.h"

using namespace routingtest;

namespace {
const size_t kSettle = 2048; // past the power-on fades at every rate
}

TEST(Splitter, SignalModeRoutes) {
    struct Case {
        float route;
        bool first, second;
    };
    // The route also counts in steps of 0.001: 0 is the first path, 0.001 both and 0.002 the
    // second. A value far past the list, such as 0.5, ends at the last entry.
    const Case cases[] = {{0.f, true, false}, {0.001f, true, true}, {0.5f, false, true}, {0.002f, false, true}};
    for (const auto& c : cases) {
        for (int ch : {1, 2}) {
            test::RateGuard rate(44100.f);
            Rig rig("ZA2.Splitter", ch);
            rig.fx->setParameter(0, 0.f);
            rig.fx->setParameter(1, c.route);
            const auto l = sine(440.0, 44100.0, 8192), r = sine(660.0, 44100.0, 8192, 0.3f);
            const float sentinel = 7.f;
            const auto out = rig.run({l, r}, 128, sentinel);
            for (size_t i = kSettle; i < l.size(); ++i) {
                ASSERT_EQ(out[0][i], c.first ? l[i] : 0.f) << c.route << " ch " << ch << " @" << i;
                ASSERT_EQ(out[2][i], c.second ? l[i] : 0.f) << c.route << " ch " << ch << " @" << i;
                if (ch == 2) {
                    ASSERT_EQ(out[1][i], c.first ? r[i] : 0.f);
                    ASSERT_EQ(out[3][i], c.second ? r[i] : 0.f);
                } else {
                    // Mono writes only the left buffers of both paths.
                    ASSERT_EQ(out[1][i], sentinel);
                    ASSERT_EQ(out[3][i], sentinel);
                }
            }
        }
    }
}

TEST(Splitter, BypassedSendsInputToFirstPathAndSilencesSecond) {
    // The effect is never powered on, so no fade takes place and the comparison can start at
    // sample 0. The route is set to both paths, yet the second must stay silent.
    Rig rig("ZA2.Splitter", 2, false);
    rig.fx->setParameter(1, 0.001f);
    const auto l = sine(300.0, 44100.0, 512);
    const auto out = rig.run({l, l}, 128, 7.f);
    for (size_t i = 0; i < l.size(); ++i) {
        EXPECT_EQ(out[0][i], l[i]);
        EXPECT_EQ(out[1][i], l[i]);
        EXPECT_EQ(out[2][i], 0.f);
        EXPECT_EQ(out[3][i], 0.f);
    }
}

TEST(Splitter, FrequencyModeSendsHighsFirstAndLowsSecond) {
    for (float fs : kRates) {
        test::RateGuard rate(fs);
        Rig rig("ZA2.Splitter", 2);
        rig.fx->setParameter(0, 0.001f);
        rig.fx->setParameter(2, 0.5f); // 278.6 Hz
        ASSERT_NEAR(rig.as<fxSplitter>()->crossoverHz(), 278.6f, 0.1f);
        const int n = int(fs);
        for (double f : {40.0, 5000.0}) {
            // Clears what the previous tone left behind, so that each one starts afresh.
            rig.fx->reset();
            const auto x = sine(f, fs, n);
            const auto out = rig.run({x, x});
            // Only the second half of the one-second run is measured, after the filters have
            // settled.
            const double highs = gainDb(out[0], x, size_t(n / 2), size_t(n));
            const double lows = gainDb(out[2], x, size_t(n / 2), size_t(n));
            const double highsR = gainDb(out[1], x, size_t(n / 2), size_t(n));
            const double lowsR = gainDb(out[3], x, size_t(n / 2), size_t(n));
            EXPECT_NEAR(highs, highsR, 1e-6);
            EXPECT_NEAR(lows, lowsR, 1e-6);
            if (f < 100.0) {
                EXPECT_NEAR(lows, 0.0, 0.3) << fs;
                EXPECT_LT(highs, -30.0) << fs;
            } else {
                EXPECT_NEAR(highs, 0.0, 0.2) << fs;
                EXPECT_LT(lows, -30.0) << fs;
            }
        }
    }
}

TEST(Splitter, CrossoverMapping) {
    EXPECT_FLOAT_EQ(fxSplitter::crossoverFor(0.f), 100.f);
    EXPECT_NEAR(fxSplitter::crossoverFor(1.f), 1951.2f, 0.1f);
    fxSplitter s;
    EXPECT_EQ(s.getParameterText(2, 0.f), L"100Hz");
    EXPECT_EQ(s.getParameterText(2, 1.f), L"1.95KHz");
    EXPECT_EQ(s.getParameterText(3, 0.5f), L"-30.0dB");
    EXPECT_EQ(s.getParameterText(0, 0.002f), L"Level");
    // The default route of 0.5 lies past the list and so reads as its last entry.
    EXPECT_EQ(s.getParameterText(1), L"RightOut"); // default route 0.5
    EXPECT_EQ(s.getParameter(7), 0.f);
    // A NaN must not be stored; on a new splitter the crossover knob reads back 0.
    s.setParameter(2, std::nanf(""));
    EXPECT_EQ(s.getParameter(2), 0.f);
}

TEST(Splitter, LevelModeMovesLoudSignalsToFirstPath) {
    for (float fs : kRates) {
        test::RateGuard rate(fs);
        Rig rig("ZA2.Splitter", 2);
        rig.fx->setParameter(0, 0.002f);
        rig.fx->setParameter(3, 0.5f); // -30 dB
        auto* sp = rig.as<fxSplitter>();
        // Loud: from 0.5 the crossfade reaches 0 in a quarter of a second (2/rate per sample).
        const int quarter = int(fs / 4.f);
        // This is an eighth of a second: fs / 8 samples at 2 / fs each move the crossfade by 0.25,
        // from 0.5 to 0.25. A crossfade of 0 means the first path and 1 the second.
        const auto x = sine(200.0, fs, quarter / 2);
        rig.run({x, x});
        EXPECT_NEAR(sp->crossfade(), 0.25f, 0.015f) << fs; // the kernel starts a block or two after power-on
        const auto x2 = sine(200.0, fs, quarter);
        const auto out = rig.run({x2, x2});
        // The comparison is exact because the crossfade must stop at its end. Only then does the
        // first path equal the input bit for bit and the second become pure zero.
        EXPECT_EQ(sp->crossfade(), 0.f) << fs;
        const size_t tail = size_t(quarter) - 256;
        for (size_t i = tail; i < x2.size(); ++i) {
            ASSERT_EQ(out[0][i], x2[i]);
            ASSERT_EQ(out[2][i], 0.f);
        }
        // Quiet (-40 dB, under the threshold): back to the second path once the envelope falls.
        const auto q = sine(200.0, fs, int(fs * 2.5f), 0.01f);
        const auto outQ = rig.run({q, q});
        EXPECT_EQ(sp->crossfade(), 1.f) << fs;
        EXPECT_EQ(outQ[0].back(), 0.f);
        EXPECT_EQ(outQ[2].back(), q.back());
    }
}

TEST(Splitter, LevelModeNegativeOnlySignalEndsInSecondPath) {
    test::RateGuard rate(48000.f);
    Rig rig("ZA2.Splitter", 2);
    rig.fx->setParameter(0, 0.002f);
    std::vector<float> x(48000 * 3, -0.9f);
    const auto out = rig.run({x, x});
    // A steady -0.9 is large in magnitude, but the detector does not count it as loud, so the
    // signal drifts to the second path as a quiet one would.
    EXPECT_EQ(rig.as<fxSplitter>()->crossfade(), 1.f);
    EXPECT_EQ(out[2].back(), -0.9f);
    EXPECT_EQ(out[0].back(), 0.f);
}

TEST(Splitter, InPlaceProcessingKeepsTheInput) {
    // Outputs 0 and 1 are the input buffers: the second path still gets the unfiltered input.
    test::RateGuard rate(44100.f);
    DSPLib::MultiChannelFx fx("ZA2.Splitter");
    fx.setChannels(2);
    fx.powerOn(true);
    fx.setParameter(0, 0.001f);
    DSPLib::MultiChannelFx ref("ZA2.Splitter");
    ref.setChannels(2);
    ref.powerOn(true);
    ref.setParameter(0, 0.001f);
    const auto x = sine(1000.0, 44100.0, 4096);
    // Only a and b are both input and output; c and d are separate buffers. If the first path's
    // result were stored before the second path had read the input, c and d would differ from the
    // reference.
    std::vector<float> a(x), b(x), c(4096), d(4096);
    std::vector<float> ra(4096), rb(4096), rc(4096), rd(4096);
    std::vector<float> ia(x), ib(x);
    for (int pos = 0; pos < 4096; pos += 256) {
        float* io[4] = {a.data() + pos, b.data() + pos, c.data() + pos, d.data() + pos};
        DSPLib::MultiChannelFx::ProcessParam p{2, 256, io, io, nullptr};
        fx.process(p);
        float* rin[2] = {ia.data() + pos, ib.data() + pos};
        float* rout[4] = {ra.data() + pos, rb.data() + pos, rc.data() + pos, rd.data() + pos};
        DSPLib::MultiChannelFx::ProcessParam q{2, 256, rin, rout, nullptr};
        ref.process(q);
    }
    EXPECT_EQ(a, ra);
    EXPECT_EQ(b, rb);
    EXPECT_EQ(c, rc);
    EXPECT_EQ(d, rd);
}

TEST(Splitter, RateChangeRedesignsTheCrossover) {
    test::RateGuard rate(44100.f);
    Rig rig("ZA2.Splitter", 2);
    rig.fx->setParameter(0, 0.001f);
    rig.fx->setParameter(2, 1.f); // 1951 Hz
    // The crossover knob is not set again after the change, so the filters must be redesigned from
    // the stored value. Coefficients kept from 44100 Hz would put the crossover more than twice as
    // high.
    LibCommon::sampleRate = 96000.f;
    rig.fx->setSampleRate(96000.f);
    const auto x = sine(200.0, 96000.0, 96000);
    const auto out = rig.run({x, x});
    // Far below the crossover at the new rate: the lows path passes, the highs path rejects.
    EXPECT_NEAR(gainDb(out[2], x, 48000, 96000), 0.0, 0.1);
    EXPECT_LT(gainDb(out[0], x, 48000, 96000), -35.0);
}

TEST(Splitter, PowerOffFadesBothPaths) {
    test::RateGuard rate(44100.f);
    Rig rig("ZA2.Splitter", 2);
    rig.fx->setParameter(1, 0.001f);
    std::vector<float> dc(4096, 0.5f);
    // Settles both paths at the constant 0.5 so that the run after power-off shows the fade alone.
    rig.run({dc, dc});
    rig.fx->powerOn(false);
    const auto out = rig.run({dc, dc}, 512);
    // The second path ramps down (no step) and then stays silent while bypassed.
    EXPECT_LT(out[2][0], 0.5f);
    // With constant input, a smooth ramp can never rise from one sample to the next. The fade must
    // be complete by sample 1024, where the next loop begins.
    for (size_t i = 1; i < 130; ++i)
        ASSERT_LE(out[2][i], out[2][i - 1]) << i;
    for (size_t i = 1024; i < out[2].size(); ++i)
        ASSERT_EQ(out[2][i], 0.f) << i;
}
