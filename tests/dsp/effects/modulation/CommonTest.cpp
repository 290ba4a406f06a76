// What every modulation effect owes: no runaway from its strongest settings at any rate (the
// block-size and in-place checks are rows of the shared table in ../common).
#include "support/EffectRig.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace modtest;

namespace {

const char* const kIds[] = {"RUVE.ChorusStereo", "ZA2.BassChorus", "RUVE.AcousticChorus", "Flanger", "ZA2.Flanger",
                            "RUVE.FlangerPro", "ZA2.FlangerPro", "RUVE.EVH117"};


} // namespace

TEST(ModulationCommon, StrongestSettingsStayBoundedAndDecay) {
    for (float fs : kRates)
        for (const char* id : kIds) {
            SCOPED_TRACE(testing::Message() << id << " at " << fs);
            Rig rig(id, fs, 2);
            for (int p = 0; p < rig.fx().getNumParameters(); ++p) rig.fx().setParameter(p, 1.f);
            rig.start();
            const size_t n = size_t(fs);
            Channels x = noise(2, n, 3);
            const Channels y = rig.render(x, 512);
            ASSERT_TRUE(allFinite(y));
            EXPECT_LT(peak(y[0]), 20.f);
            // After the input stops, feedback rings out.
            const Channels tail = rig.render(Channels(2, std::vector<float>(size_t(fs * 2.f))), 512);
            EXPECT_LT(rms(tail[0], size_t(fs * 1.5f)), 1e-3f * rms(y[0]));
        }
}

TEST(ModulationCommon, RateChangesKeepTheOutputBounded) {
    for (const char* id : kIds) {
        SCOPED_TRACE(id);
        Rig rig(id, 44100.f, 2);
        rig.start();
        for (float fs : {96000.f, 32000.f, 88200.f, 48000.f, 44100.f}) {
            SCOPED_TRACE(fs);
            LibCommon::sampleRate = fs;
            rig.fx().setSampleRate(fs);
            const Channels y = rig.render(noise(2, 4096, 8), 256);
            EXPECT_LT(peak(y[0]), 5.f);
            EXPECT_LT(peak(y[1]), 5.f);
        }
    }
}
