#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/AmbientReverb.h"

#include <gtest/gtest.h>

using namespace rvtest;

namespace {

// Energy near hz in x[a, b), from a Goertzel sum.
double toneEnergy(const std::vector<float>& x, size_t a, size_t b, double hz, double fs) {
    const double w = 2.0 * M_PI * hz / fs, k = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = a; i < b; ++i) {
        const double s = double(x[i]) + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

TEST(AmbientReverb, TypeTextsVoicesAndDecayMappings) {
    Fx f("ZA2.AmbientReverb", 44100.f, 2);
    auto* r = f.as<fxAmbientReverb>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->voice(), fxAmbientReverb::Shimmer);
    EXPECT_EQ(f.fx.getParameterText(3), L"Shimmer");
    EXPECT_NEAR(r->returnGain(), 0.42f, 1e-6f);
    EXPECT_NEAR(r->slices().getFeedback(), 0.878f, 1e-6f);
    EXPECT_NEAR(r->tank().getroomsize(), 0.82f + 0.14f * 0.6f, 1e-5f);
    EXPECT_NEAR(r->baseDelay(), 92.61f, 1e-3f);
    EXPECT_NEAR(r->depthTarget(), 26.46f, 1e-3f);
    const std::pair<float, const wchar_t*> texts[] = {
        {0.f, L"Plate"}, {0.15f, L"PlateMod"}, {0.25f, L"Shimmer"}, {0.35f, L"Shine"}, {0.45f, L"Pherb"}, {1.f, L"Pherb"}};
    for (auto [v, t] : texts) EXPECT_EQ(f.fx.getParameterText(3, v), t) << v;
    f.fx.setParameter(3, 0.45f);
    EXPECT_EQ(r->voice(), fxAmbientReverb::Pherb);
    EXPECT_EQ(f.fx.getParameterText(0), L"6.0");
}

// The shimmer pitches its tail up and feeds it back: after a held note the tail carries the
// octave far more than the plain plate does.
TEST(AmbientReverb, ShimmerTailCarriesTheOctave) {
    auto octaveShare = [](float type) {
        Fx f("RUVE.AmbientReverb", 44100.f, 1);
        f.fx.setParameter(3, type);
        std::vector<float> x = sine(88200, 44100.f, 330.f, 0.3f);
        x.resize(88200 + 44100, 0.f);
        const auto y = f.render(Channels{x}, 256)[0];
        const size_t a = 88200 + 8820, b = y.size();
        return toneEnergy(y, a, b, 660.0, 44100.0) / (toneEnergy(y, a, b, 330.0, 44100.0) + 1e-20);
    };
    EXPECT_GT(octaveShare(0.25f), 10.0 * octaveShare(0.f));
}

TEST(AmbientReverb, EveryVoiceIgnoresTheBlockLengthAndMixZeroIsDry) {
    const Channels x = noise(2, 9000, 12);
    for (float type : {0.f, 0.15f, 0.25f, 0.35f, 0.45f}) {
        Fx ref("RUVE.AmbientReverb", 96000.f, 2);
        ref.fx.setParameter(3, type);
        const Channels want = ref.render(x, 4096);
        for (int block : {1, 7, 100}) {
            Fx f("RUVE.AmbientReverb", 96000.f, 2);
            f.fx.setParameter(3, type);
            EXPECT_EQ(maxDiff(f.render(x, block), want), 0.f) << type << " block " << block;
        }
        Fx dry("RUVE.AmbientReverb", 48000.f, 2);
        dry.fx.setParameter(3, type);
        dry.fx.setParameter(0, 0.f);
        EXPECT_EQ(dry.render(x, 256), x) << type;
    }
}

// The vibrato's and the phaser's LFO tables, and the vibrato eight samples at a time, give the
// samples the per-sample cos and sin calls give, past a whole LFO period and a whole vibrato ring
// (where the counter and the ring position restart), at every rate, on uneven blocks, in place
// or not.
TEST(AmbientReverb, LfoTablesMatchThePerSampleCalls) {
    struct Case {
        float type;
        int channels, block;
        bool inPlace;
    };
    const Case cases[] = {{0.15f, 2, 37, false}, {0.35f, 2, 100, true}, {0.45f, 2, 61, false}, {0.45f, 1, 7, true},
                          {0.15f, 1, 509, false}};
    for (float fs : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        const size_t n = size_t(1.1f * fs);
        for (const Case& k : cases) {
            const Channels x = noise(k.channels, n, 5);
            Channels want;
            fxAmbientReverb::s_lfoTables = false;
            {
                Fx ref("ZA2.AmbientReverb", fs, k.channels);
                ref.fx.setParameter(3, k.type);
                want = ref.render(x, k.block, k.inPlace);
            }
            fxAmbientReverb::s_lfoTables = true;
            for (bool groups : {false, true}) {
                fxAmbientReverb::s_vibratoGroups = groups;
                Fx f("ZA2.AmbientReverb", fs, k.channels);
                f.fx.setParameter(3, k.type);
                EXPECT_TRUE(f.render(x, k.block, k.inPlace) == want)
                    << fs << " type " << k.type << " ch " << k.channels << " groups " << groups;
            }
        }
    }
}

} // namespace
