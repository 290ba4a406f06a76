// Photocell vibes: knob laws and texts, the vibrato and chorus paths, stability at full
// intensity on long noise at every rate, the same sound at any block size.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/PhotocellVibes.h"

#include <gtest/gtest.h>

using namespace modtest;

TEST(PhotocellVibes, KnobLawsAndTexts) {
    test::RateGuard guard(44100.f);
    FxUnivoxUniVibe uni;
    EXPECT_NEAR(uni.sweep().rate, 4.6f, 1e-5f);
    EXPECT_NEAR(uni.sweep().feedback, 0.46f, 1e-6f);
    EXPECT_FALSE(uni.chorusOn());
    EXPECT_EQ(uni.getParameterText(1), L"VIBRATO");
    uni.setParameter(1, 0.5f);
    EXPECT_TRUE(uni.chorusOn());
    EXPECT_EQ(uni.getParameterText(1), L"CHORUS");
    FxVoodooMicroVibe micro;
    EXPECT_NEAR(micro.sweep().rate, 0.9385f, 1e-3f);
    EXPECT_NEAR(micro.sweep().depth, -0.25f, 1e-6f);
    EXPECT_NEAR(micro.sweep().offset, -0.4f, 1e-6f);
    micro.setParameter(0, 1.f);
    EXPECT_NEAR(micro.sweep().rate, 3.9954f, 1e-3f);
    micro.setParameter(3, 0.9f); // stored only
    EXPECT_FLOAT_EQ(micro.getParameter(3), 0.9f);
}

TEST(PhotocellVibes, StableAtFullIntensity) {
    for (const char* id : {"RUVE.UniVibe", "RUVE.MicroVibe"})
        for (float chorus : {0.f, 1.f})
            for (float fs : kRates) {
                if (chorus > 0.f && std::string(id) == "RUVE.MicroVibe") continue;
                SCOPED_TRACE(testing::Message() << id << " chorus " << chorus << " at " << fs);
                Rig rig(id, fs, 2);
                rig.fx().setParameter(0, 1.f);
                rig.fx().setParameter(1, std::string(id) == "RUVE.UniVibe" ? chorus : 1.f);
                rig.fx().setParameter(2, 1.f);
                rig.start();
                const Channels y = rig.render(noise(2, size_t(10.f * fs), 5), 512);
                EXPECT_TRUE(allFinite(y));
                EXPECT_LT(peak(y[0]), 20.f);
                EXPECT_GT(rms(y[0], y[0].size() / 2), 1e-3f);
            }
}

// Vibrato is the chain alone; chorus replaces it with the chorused chain (no dry part), so the
// two differ; the caller's input is left as it was in both.
TEST(PhotocellVibes, VibratoAndChorusPaths) {
    Channels out[2];
    for (int k = 0; k < 2; ++k) {
        Rig rig("RUVE.UniVibe", 48000.f, 2);
        rig.fx().setParameter(1, float(k));
        rig.start();
        const Channels x = noise(2, 20000, 3);
        out[k] = rig.render(x, 256);
    }
    double diff = 0.0;
    for (size_t i = 10000; i < 20000; ++i) diff = std::max(diff, double(std::fabs(out[0][0][i] - out[1][0][i])));
    EXPECT_GT(diff, 0.05);
    for (int mode : {0, 1}) {
        Rig rig("RUVE.UniVibe", 48000.f, 2);
        rig.fx().setParameter(1, float(mode));
        rig.start();
        Channels x = noise(2, 4096, 9);
        const Channels keep = x;
        std::vector<float> o0(4096), o1(4096);
        float* ip[2] = {x[0].data(), x[1].data()};
        float* op[2] = {o0.data(), o1.data()};
        IFxCommon::ProcessParam p;
        p.iChannels = 2;
        p.iSamples = 4096;
        p.ppIn = ip;
        p.ppOut = op;
        rig.fx().process(p);
        EXPECT_EQ(x, keep) << mode;
    }
}


// The stereo vibe runs both channels' chains side by side; a channel alone runs its chain by
// itself. The same input on both channels gives each the one-channel output, bit for bit, at
// any block size and rate.
TEST(PhotocellVibes, PairedChannelsMatchOneAlone) {
    const std::vector<int> blocks = {7, 64, 200, 1, 129};
    for (float fs : {44100.f, 96000.f}) {
        SCOPED_TRACE(testing::Message() << "at " << fs);
        const Channels x = noise(1, 6000, 11);
        Rig one("RUVE.UniVibe", fs, 1), two("RUVE.UniVibe", fs, 2);
        one.start();
        two.start();
        const Channels y1 = one.render(x, blocks);
        const Channels y2 = two.render(Channels{x[0], x[0]}, blocks);
        EXPECT_EQ(y2[0], y1[0]);
        EXPECT_EQ(y2[1], y1[0]);
    }
}
