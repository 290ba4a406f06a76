/*
 * Checks the two mixers that fold two stereo paths into one output. Parameters come in threes per
 * path, gain, pan and delay, so 0 to 2 belong to the first path and 3 to 5 to the second. Signals
 * go through a Rig, and levels are compared with an independent gain curve or with the effect's
 * own gainLinear. The stereo-out variant differs in three ways that recur in the expected values:
 * it halves each path, its gain knob sits about 6 dB higher, and it fills both outputs even in
 * mono.
 */
#include <gtest/gtest.h>

#include "support/EffectRig.h"
#include "dsp/effects/routing/fxMixer.h"
#include "support/RateGuard.h"

using namespace routingtest;

namespace {
// Measurements start here, after the power-on fade.
const size_t kSettle = 2048;

// The gain curve of the mixer knob, independently of the effect.
double curveDb(double x) {
    // At x = 1 the polynomial is about 1.0009, which gives 5.995 dB; at 0.76 it is about 0.8874,
    // which gives -6.03 dB; at 0 only the offset of -100.1 dB is left.
    const double P = 2.11527060954362 * x - 1.83435992861297 * x * x + 0.941062816522106 * x * x * x -
                     0.221074510317038 * x * x * x * x;
    return P * 106.0 - 100.1;
}

// Output of path 1 alone (path 2 silent) for a stereo sine, both channels the same.
std::vector<std::vector<float>> runPath(Rig& rig, const std::vector<float>& x, bool second = false) {
    const std::vector<float> z(x.size(), 0.f);
    return second ? rig.run({z, z, x, x}) : rig.run({x, x, z, z});
}
} // namespace

TEST(Mixer, GainKnobSetsPathLevel) {
    struct Case {
        const char* id;
        float knob;
        double db; // level of one path, both channels fed, pan centre
    };
    // For the stereo-out mixer the curve is raised by 6.03265 dB and then halved (-6.0206 dB).
    // Knob 0.76 therefore means unity gain for the path and -6.0206 dB at the output.
    const Case cases[] = {
        {"ZA2.Mixer", 0.76f, -6.03},        {"ZA2.Mixer", 1.f, 5.995},           {"ZA2.Mixer", 0.5f, curveDb(0.5)},
        {"RUVE.Mixer", 0.3f, curveDb(0.3)}, {"ZA2.Mixer", 0.f, -100.1},
        // The stereo-out mixer halves each path, so that two equal paths sum to unity.
        {"ZA2.MixerStereoOut", 0.76f, -6.0206}, {"ZA2.MixerStereoOut", 1.f, 12.03 - 6.0206},
        {"ZA2.MixerStereoOut", 0.4f, curveDb(0.4) + 6.03265 - 6.0206},
    };
    for (float fs : {32000.f, 96000.f}) {
        test::RateGuard rate(fs);
        for (const auto& c : cases) {
            for (bool second : {false, true}) {
                Rig rig(c.id, 2);
                rig.fx->setParameter(second ? 3 : 0, c.knob);
                const auto x = sine(1000.0, fs, 8192);
                const auto out = runPath(rig, x, second);
                // At centre pan each output takes half of left plus right. Both inputs carry the
                // same sine, so the half-sum is the sine itself and the measured level is the
                // knob's gain alone.
                EXPECT_NEAR(gainDb(out[0], x, kSettle, x.size()), c.db, 0.01) << c.id << " " << c.knob;
                EXPECT_NEAR(gainDb(out[1], x, kSettle, x.size()), c.db, 0.01) << c.id << " " << c.knob;
            }
        }
    }
}

TEST(Mixer, StereoOutKnobZeroMutesAndTwoEqualPathsSumToUnity) {
    test::RateGuard rate(48000.f);
    Rig rig("ZA2.MixerStereoOut", 2);
    const auto x = sine(500.0, 48000.0, 8192);
    // Both gain knobs are at their default of 0.76, unity here, so each output is 0.5 * (x + x) =
    // x.
    auto out = rig.run({x, x, x, x});
    for (size_t i = kSettle; i < x.size(); ++i) {
        ASSERT_NEAR(out[0][i], x[i], 1e-5f);
        ASSERT_NEAR(out[1][i], x[i], 1e-5f);
    }
    rig.fx->setParameter(0, 0.f);
    const std::vector<float> z(x.size(), 0.f);
    out = rig.run({x, x, z, z});
    // Knob 0 must be a true mute, not merely the curve's very low level. The peak covers the whole
    // run, so the mute has to hold from the first sample.
    EXPECT_EQ(peak(out[0]), 0.f);
    EXPECT_EQ(peak(out[1]), 0.f);
    rig.fx->setParameter(0, 0.001f); // not muted
    out = rig.run({x, x, z, z});
    EXPECT_GT(peak(out[0]), 0.f);
}

TEST(Mixer, PanPlacesThePath) {
    struct Case {
        float pan;
        double left, right; // linear share of the mono sum
    };
    // Panning is linear on the sum of left and right: at 0.25 the left output gets 0.75 of l + r
    // and the right 0.25. The input's own stereo image is not kept.
    const Case cases[] = {{0.f, 1.0, 0.0}, {1.f, 0.0, 1.0}, {0.25f, 0.75, 0.25}, {0.5f, 0.5, 0.5}};
    for (const auto& c : cases) {
        for (const char* id : {"ZA2.Mixer", "ZA2.MixerStereoOut"}) {
            Rig rig(id, 2);
            rig.fx->setParameter(0, 0.76f);
            rig.fx->setParameter(1, c.pan);
            // The gain is read from the effect, so an error in the gain curve cannot show up here
            // as a pan error.
            const float g = rig.as<fxMixer>()->gainLinear(0);
            const double scale = std::string(id) == "ZA2.Mixer" ? 1.0 : 0.5;
            const auto l = sine(700.0, 44100.0, 4096), r = sine(700.0, 44100.0, 4096, 0.2f);
            const std::vector<float> z(l.size(), 0.f);
            const auto out = rig.run({l, r, z, z});
            for (size_t i = kSettle; i < l.size(); i += 37) {
                const double sum = double(l[i]) + r[i];
                ASSERT_NEAR(out[0][i], scale * g * c.left * sum, 1e-5) << id << " pan " << c.pan;
                ASSERT_NEAR(out[1][i], scale * g * c.right * sum, 1e-5) << id << " pan " << c.pan;
            }
        }
    }
}

TEST(Mixer, DelayKnobDelaysThePathAtEveryRate) {
    for (float fs : kRates) {
        test::RateGuard rate(fs);
        for (const char* id : {"ZA2.Mixer", "ZA2.MixerStereoOut"}) {
            Rig rig(id, 2);
            rig.fx->setParameter(2, 1.f);   // first path: 3 ms
            rig.fx->setParameter(5, 0.5f);  // second path: 1.5 ms
            // The cast to float repeats single-precision arithmetic before the fraction is
            // dropped. At 44100 Hz, 3 ms is 132.3 samples and becomes 132.
            const int d1 = int(float(3.f * fs) * 0.001f);
            const int d2 = int(float(1.5f * fs) * 0.001f);
            EXPECT_EQ(rig.as<fxMixer>()->delaySamples(0), d1);
            EXPECT_EQ(rig.as<fxMixer>()->delaySamples(1), d2);
            std::vector<float> a(8192, 0.f), b(8192, 0.f);
            a[4000] = 1.f;
            b[6000] = 1.f;
            // Blocks of 100 samples are shorter than the longest delay, 288 samples at 96 kHz, so
            // the delay lines have to carry samples across calls.
            const auto out = rig.run({a, a, b, b}, 100);
            std::vector<size_t> hits;
            for (size_t i = 0; i < out[0].size(); ++i)
                if (std::fabs(out[0][i]) > 1e-3f)
                    hits.push_back(i);
            // One impulse per path, well apart, must give exactly two hits; a third would mean a
            // stale or doubled read.
            ASSERT_EQ(hits.size(), 2u) << id << " " << fs;
            EXPECT_EQ(hits[0], size_t(4000 + d1)) << id << " " << fs;
            EXPECT_EQ(hits[1], size_t(6000 + d2)) << id << " " << fs;
        }
    }
    test::RateGuard rate(44100.f);
    fxMixer m;
    m.setParameter(2, 1.f);
    EXPECT_EQ(m.delaySamples(0), 132);
}

TEST(Mixer, RateChangeReappliesDelayAndClearsRings) {
    test::RateGuard rate(44100.f);
    Rig rig("ZA2.Mixer", 2);
    rig.fx->setParameter(2, 1.f);
    const auto x = sine(300.0, 44100.0, 4096);
    rig.run({x, x, x, x});
    // The global rate is changed first, then the effect is told. The delay knob is not touched
    // again, so the new length of 288 must come from the stored value.
    LibCommon::sampleRate = 96000.f;
    rig.fx->setSampleRate(96000.f);
    EXPECT_EQ(rig.as<fxMixer>()->delaySamples(0), 288);
    // 1024 samples of silence are longer than the 288-sample delay, so anything left in the rings
    // would come out within this run.
    const std::vector<float> z(1024, 0.f);
    const auto out = rig.run({z, z, z, z});
    EXPECT_EQ(peak(out[0]), 0.f); // nothing stale comes out of the rings
}

TEST(Mixer, MonoLayouts) {
    test::RateGuard rate(44100.f);
    const auto a = sine(300.0, 44100.0, 4096), b = sine(450.0, 44100.0, 4096, 0.25f);
    const std::vector<float> z(a.size(), 0.f);
    {
        Rig rig("ZA2.Mixer", 1);
        // In mono the paths arrive in buffers 0 and 2. The sentinel 9 proves that this mixer
        // leaves output 1 alone, while the stereo-out one below writes the same sum to both
        // outputs.
        const auto out = rig.run({a, z, b, z}, 128, 9.f);
        const float g = rig.as<fxMixer>()->gainLinear(0);
        for (size_t i = kSettle; i < a.size(); i += 13) {
            ASSERT_NEAR(out[0][i], g * (a[i] + b[i]), 1e-5f);
            ASSERT_EQ(out[1][i], 9.f); // not written
        }
    }
    {
        Rig rig("ZA2.MixerStereoOut", 1);
        const auto out = rig.run({a, z, b, z}, 128, 9.f);
        for (size_t i = kSettle; i < a.size(); i += 13) {
            ASSERT_NEAR(out[0][i], 0.5f * (a[i] + b[i]), 1e-5f);
            ASSERT_NEAR(out[1][i], 0.5f * (a[i] + b[i]), 1e-5f);
        }
    }
}

TEST(Mixer, InPlaceMatchesOutOfPlace) {
    test::RateGuard rate(44100.f);
    for (const char* id : {"ZA2.Mixer", "ZA2.MixerStereoOut"}) {
        DSPLib::MultiChannelFx fx(id), ref(id);
        for (auto* m : {&fx, &ref}) {
            m->setChannels(2);
            m->powerOn(true);
            m->setParameter(1, 0.2f);
            m->setParameter(5, 0.7f);
        }
        auto l1 = sine(300.0, 44100.0, 2048), r1 = sine(310.0, 44100.0, 2048), l2 = sine(900.0, 44100.0, 2048),
             r2 = sine(77.0, 44100.0, 2048);
        std::vector<float> o0(2048), o1(2048);
        // The reference needs its own copies because the in-place run overwrites l1 and r1. Both
        // outputs depend on both inputs, so storing the left output before the right one is
        // computed would spoil the result.
        auto cl1 = l1, cr1 = r1, cl2 = l2, cr2 = r2;
        for (int pos = 0; pos < 2048; pos += 128) {
            float* io[4] = {l1.data() + pos, r1.data() + pos, l2.data() + pos, r2.data() + pos};
            DSPLib::MultiChannelFx::ProcessParam p{2, 128, io, io, nullptr};
            fx.process(p);
            float* rin[4] = {cl1.data() + pos, cr1.data() + pos, cl2.data() + pos, cr2.data() + pos};
            // The mixer has only two outputs to fill, so the other two pointers are null.
            float* rout[4] = {o0.data() + pos, o1.data() + pos, nullptr, nullptr};
            DSPLib::MultiChannelFx::ProcessParam q{2, 128, rin, rout, nullptr};
            ref.process(q);
        }
        EXPECT_EQ(l1, o0) << id;
        EXPECT_EQ(r1, o1) << id;
    }
}

TEST(Mixer, ParameterTexts) {
    fxMixer m;
    fxMixerStereoOut s;
    EXPECT_EQ(m.getParameterText(0, 0.f), L"-inf");
    EXPECT_EQ(m.getParameterText(0, 0.76f), L"-6.0dB");
    EXPECT_EQ(m.getParameterText(0, 1.f), L"+6.0dB");
    EXPECT_EQ(m.getParameterText(3), L"-6.0dB"); // default
    // The default knob of 0.76 is -6.03 dB, or 0.4993 linear. The stereo-out mixer reaches
    // 1.0000038 at the same setting.
    EXPECT_NEAR(m.gainLinear(0), 0.4993087f, 1e-5f);
    EXPECT_EQ(s.getParameterText(0, 0.76f), L"+0.0 dB");
    EXPECT_EQ(s.getParameterText(0, 0.f), L"-inf");
    EXPECT_EQ(s.getParameterText(0, 0.001f), L"-94 dB");
    EXPECT_EQ(s.getParameterText(0, 1.f), L"+12 dB");
    EXPECT_NEAR(s.gainLinear(0), 1.0000038f, 1e-6f);
    EXPECT_EQ(m.getParameterText(1, 0.25f), L"25L");
    EXPECT_EQ(m.getParameterText(1, 1.f), L"50R");
    // Pan is shown in steps of a hundredth from the centre, and 0.495, half a step to the left,
    // still reads as centre.
    EXPECT_EQ(m.getParameterText(1, 0.495f), L"0");
    EXPECT_EQ(m.getParameterText(1, 0.5f), L"0");
    EXPECT_EQ(m.getParameterText(2, 1.f), L"3.0ms");
    // Out-of-range and NaN values are clamped or refused.
    m.setParameter(1, 3.f);
    EXPECT_EQ(m.getParameter(1), 1.f);
    // A NaN is refused and the earlier value stays, whereas the 3 above was clamped to 1.
    m.setParameter(1, std::nanf(""));
    EXPECT_EQ(m.getParameter(1), 1.f);
    m.setParameter(2, 50.f);
    // However large the delay value, the read position must stay inside the ring.
    EXPECT_LE(m.delaySamples(0), fxMixer::kRingSize - 1);
    EXPECT_EQ(m.getParameter(9), 0.f);
}
