// The second engine's power amp: its two channel instances in one pass leave each channel as
// running its instance alone does, bit for bit: different knobs per channel, post filters and
// bands on one side only, knob moves mid-stream, ragged blocks, a power cycle, every rate.
#include "support/EffectRig.h"

#include <gtest/gtest.h>

namespace {
using fxrig::Channels;
using fxrig::Knobs;

struct Case {
    const char* what;
    Knobs left, right; // per channel, after the defaults
    Knobs moveRight;   // mid-stream, on the right channel only
};

const Case kCases[] = {
    {"defaults", {}, {}, {{1, 0.9f}}},
    {"masters apart", {{1, 0.8f}, {2, 0.003f}}, {{1, 0.2f}, {2, 0.001f}, {5, 12.f}}, {{2, 0.004f}}},
    {"bias and drive apart", {{5, 20.f}, {11, -3.f}, {10, 0.2f}}, {{5, 6.f}, {12, 0.5f}}, {{11, 2.f}}},
    {"post filters on one side", {{15, 1.f}, {14, 150.f}, {17, 1.f}, {16, 4000.f}}, {}, {{17, 1.f}}},
    {"bands on both, different", {{22, 1.f}, {18, 6.f}, {19, 900.f}}, {{27, 1.f}, {26, 1.f}, {24, 2500.f}, {23, -4.f}},
     {{32, 1.f}, {31, 2.f}}},
};

Channels run(const Case& c, float fs, bool twins, const std::vector<int>& blocks) {
    fxrig::EffectRig rig("zemaOne.Poweramp", fxrig::Setup{fs, 2});
    fxrig::setTwins(rig, twins, c.left, c.right);
    DSPLib::MultiChannelFx& h = *rig.holder();
    rig.powerOn();
    const size_t frames = size_t(fs * 0.2f);
    Channels in = fxrig::noiseChannels(2, frames, 57u);
    Channels out = rig.render(in, blocks);
    const auto append = [&](const Channels& more) {
        for (size_t ch = 0; ch < 2; ++ch) out[ch].insert(out[ch].end(), more[ch].begin(), more[ch].end());
    };
    for (const auto& [i, v] : c.moveRight) h.setParameter(i, v, 1);
    append(rig.render(in, blocks));
    rig.effect().powerOn(false);
    append(rig.render(in, blocks));
    rig.powerOn();
    append(rig.render(in, {37, 128, 5}));
    return out;
}
} // namespace

TEST(PowerampTwins, JointPassEqualsEachChannelAlone) {
    const fxrig::DenormalsOff ftz;
    const std::vector<int> blocks[] = {{128}, {1, 17, 256, 64, 3}};
    for (const Case& c : kCases)
        for (float fs : fxrig::kRates)
            for (const auto& pattern : blocks) {
                SCOPED_TRACE(testing::Message() << c.what << " at " << fs << " blocks from " << pattern[0]);
                const Channels alone = run(c, fs, false, pattern);
                const Channels joint = run(c, fs, true, pattern);
                EXPECT_TRUE(fxrig::sameBits(alone[0], joint[0]));
                EXPECT_TRUE(fxrig::sameBits(alone[1], joint[1]));
                EXPECT_GT(fxrig::rmsOf(joint[1], 0, joint[1].size()), 1e-4);
            }
}
