// The two-microphone cabinets: their two channel instances in one call leave each channel as
// running its instance alone does, bit for bit: microphone types of other cascade lengths per
// side, the second microphone on one side only and on both, positions, levels and mutes apart
// and moved mid-stream, both cabinet kinds, ragged blocks, every rate.
#include "support/TwinCheck.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// Knobs: 4 and 10 the microphones' types (10 at 0: the second one off), 7..9 and 13..15 their
// positions, 5 and 11 their levels, 6 and 12 their mutes, 2 the master level.
fxrig::TwinCase micCase(const char* id, const char* what, fxrig::Knobs left, fxrig::Knobs right,
                        fxrig::Knobs moveRight) {
    return fxrig::apartCase(id, what, 41u, std::move(left), std::move(right), std::move(moveRight), {15, 16, 13, 14, 40});
}

const fxrig::TwinCase kCases[] = {
    micCase("zema.cab2", "defaults, level moved", {}, {}, {{5, 0.6f}}),
    micCase("zema.cab2", "types apart", {{4, 0.002f}}, {{4, 0.003f}}, {{4, 0.001f}}),
    micCase("zema.cab2", "second microphone on one side", {{10, 0.002f}}, {}, {{10, 0.004f}}),
    micCase("zema.cab2", "both microphones, positions apart", {{10, 0.001f}, {7, 0.9f}, {14, 0.1f}},
            {{10, 0.001f}, {13, 0.3f}, {9, 0.7f}}, {{15, 0.9f}, {12, 1.f}}),
    micCase("zema.cab2", "second types apart, then off", {{10, 0.004f}, {4, 0.f}}, {{10, 0.002f}}, {{10, 0.f}}),
    micCase("zema.cab2celestion", "defaults, position moved", {}, {}, {{8, 0.9f}}),
    micCase("zema.cab2celestion", "cores apart", {{4, 0.004f}, {10, 0.f}}, {{4, 0.002f}, {11, 0.4f}},
            {{10, 0.003f}, {6, 1.f}}),
};
} // namespace

TEST(TwoMicCabTwins, JointPassEqualsEachChannelAlone) { fxrig::expectTwinsMatchAlone(kCases, std::size(kCases)); }

// The three meters of each channel read the same after the joint pass as after each alone.
TEST(TwoMicCabTwins, JointPassLeavesEachChannelsMeters)
{
    const fxrig::DenormalsOff ftz;
    const auto meters = [](const fxrig::TwinCase& c, float fs, bool twins, const std::vector<int>& blocks) {
        fxrig::EffectRig rig(c.id, fxrig::Setup{fs, 2});
        fxrig::setTwins(rig, twins, c.left, c.right);
        DSPLib::MultiChannelFx& h = *rig.holder();
        rig.powerOn();
        const fxrig::Channels in = fxrig::noiseChannels(2, size_t(fs * c.seconds), c.seed);
        std::vector<float> read;
        for (int stretch = 0; stretch < 2; ++stretch) {
            if (stretch == 1)
                for (const auto& [i, v] : c.moveRight) h.setParameter(i, v, 1);
            rig.render(in, blocks);
            for (int ch = 0; ch < 2; ++ch)
                for (int id = 0; id < 3; ++id) {
                    float v = 0.f;
                    EXPECT_TRUE(h.getRealtimeData(id, &v, 4, ch));
                    read.push_back(v);
                }
        }
        return read;
    };
    for (const fxrig::TwinCase& c : kCases)
        for (float fs : fxrig::kRates)
            for (const std::vector<int>& pattern : {std::vector<int>{16}, std::vector<int>{1, 17, 256, 64, 3}}) {
                const std::vector<float> alone = meters(c, fs, false, pattern), joint = meters(c, fs, true, pattern);
                EXPECT_EQ(0, std::memcmp(alone.data(), joint.data(), alone.size() * sizeof(float)))
                    << c.what << " " << fs << " " << pattern[0];
            }
}
