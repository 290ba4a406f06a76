// Phasers and tremolos: no runaway or endless ringing from their strongest settings at any rate
// (the block-size and in-place checks are rows of the shared table in ../common).
#include "support/EffectRig.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace modtest;

namespace {

const char* const kIds[] = {"Phaser", "RUVE.OrangePhaser", "ZA2.PhaserPro", "RUVE.MutronPhaserII", "UniVibe", "MiniVibe", "Vibrato01", "Leslie01", "ZA2.RotaryRack", "QTron", "MuTron", "RUVE.BassEnvelopeFilter", "RUVE.CE1", "RUVE.SmallClone",
                            "Tremolo", "Tremolator",        "ZA2.Tremulator", "RUVE.TremoloStereo"};


} // namespace

TEST(PhaserTremoloCommon, StrongestSettingsStayBoundedAndDecay) {
    for (float fs : kRates)
        for (const char* id : kIds) {
            SCOPED_TRACE(testing::Message() << id << " at " << fs);
            Rig rig(id, fs, 2);
            // All knobs at 1 (the Pro then runs STEP with its boosted feedback, 0.9775).
            for (int p = 0; p < rig.fx().getNumParameters(); ++p) rig.fx().setParameter(p, 1.f);
            rig.start();
            const size_t n = size_t(fs);
            const Channels y = rig.render(noise(2, n, 3), 512);
            ASSERT_TRUE(allFinite(y));
            EXPECT_LT(peak(y[0]), 12.f);
            const Channels tail = rig.render(Channels(2, std::vector<float>(size_t(fs))), 512);
            EXPECT_LT(peak(tail[0], size_t(fs * 0.5f)), 1e-4f * peak(y[0]));
        }
}
